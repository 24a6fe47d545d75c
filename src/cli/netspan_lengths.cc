// netspan-lengths: a board's lengths on standard output, by the same reading and the same
// length rules as the window (core only), for scripts, reviews and KiCad's own DRC beside
// it.
//   netspan-lengths [--rule RULE] [--parts] BOARD
//   netspan-lengths --delay [--parts] BOARD
//   netspan-lengths [--rule RULE] --check BOARD
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/BoardFile.h"
#include "core/drc/BoardRules.h"
#include "core/files/FileText.h"
#include "core/files/Platform.h"
#include "core/lengths/LengthRules.h"
#include "core/units/NumberText.h"

namespace {

const char* const kUsage =
    "usage: netspan-lengths [--rule kicad6|kicad8|kicad9|kicad10|tracks] [--parts | --check] BOARD\n"
    "       netspan-lengths --delay [--parts] BOARD\n";

const char* const kHelp =
    "Prints the lengths of every net of a KiCad or EAGLE board.\n"
    "\n"
    "  --rule RULE   count as RULE instead of the rule of the KiCad that wrote the board:\n"
    "                  kicad6   the DRC of KiCad 6 and 7 (every via its full span)\n"
    "                  kicad8   the DRC of KiCad 8 (vias between the layers they connect,\n"
    "                           pad-to-die)\n"
    "                  kicad9   the DRC of KiCad 9 (as 8, but vias between inner layers\n"
    "                           count nothing)\n"
    "                  kicad10  KiCad 10's length calculation (tracks clipped in pads)\n"
    "                  tracks   copper tracks only\n"
    "  --parts       a tab-separated table instead: name, tracks, vias, via length,\n"
    "                pad-to-die, total (millimetres to the nanometre, vias counted)\n"
    "  --delay       KiCad 10's delays instead of lengths, in picoseconds with three\n"
    "                decimals: each net's tracks by its layer's delay per millimetre, its\n"
    "                vias by their height (or a fixed delay), its pads' die delays, as the\n"
    "                tuning profile of its net class in the project file sets them up\n"
    "                (time-domain tuning). The nets without a delay come last, each as a\n"
    "                comment line \"# NAME no delay: WHY\", where a lengths file's reader\n"
    "                stops. With --parts: tracks, vias, via delay, pad-to-die, total (ps to\n"
    "                the attosecond) and the profile, or why there is none\n"
    "  --check       check the board's own length rules instead: the net classes of the\n"
    "                project file (NAME.kicad_pro) and the length and skew constraints of\n"
    "                the rule file (NAME.kicad_dru) beside the board, as KiCad's DRC checks\n"
    "                them; one tab-separated line per violation: rule, constraint (length,\n"
    "                skew or via_count), net, measured length or skew in millimetres, and\n"
    "                the limit broken (\"max 12.500\"); a limit in ps or fs (KiCad 10) is\n"
    "                held against the delay, both in ps (\"31.502 ps\", \"max 29.850 ps\").\n"
    "                Exit status 1 when a limit is broken\n"
    "                or the rule or project file cannot be read, else 0. With --rule,\n"
    "                the rules are checked as the DRC of that KiCad release checks them\n"
    "  -h, --help    this text\n"
    "\n"
    "Without --parts the output is a lengths file, as netspan reads it: one line per net in\n"
    "the board's order, the name (blanks written as U+00A0) and the length in millimetres\n"
    "with three decimals. An EAGLE board counts its copper tracks only, whatever the rule.\n"
    "A KiCad project file beside the board (same name, .kicad_pro) that switches off\n"
    "use_height_for_length_calcs leaves vias without length, as in KiCad.\n"
    "A missing, unreadable or damaged file, or one that is no board, gives a message on\n"
    "standard error and exit status 1; a wrong command line exit status 2. With --check,\n"
    "rules netspan cannot evaluate are named on standard error and not counted.\n";

// A lengths file separates name and length by white space: every blank in a name becomes
// U+00A0, so the name reads as the board shows it and stays one token.
std::string oneToken(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
      out += "\xc2\xa0";
    else
      out += c;
  }
  return out;
}

int fail(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "netspan-lengths: %s: %s\n", path.c_str(), why.c_str());
  return 1;
}

bool writeOut(const std::string& out) {
  if (std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0)
    return true;
  std::fprintf(stderr, "netspan-lengths: cannot write the output: %s\n", std::strerror(errno));
  return false;
}

// --check: the board's own rules over its lengths. A rule or project file that cannot be
// read fails the check: a CI job must not pass on rules nobody checked.
int checkRules(const std::string& path, const std::vector<BoardNet>& nets,
               const BoardLengths& lengths) {
  BoardRules rules;
  loadBoardRules(rules, path, &lengths, nets);
  const std::vector<RuleNet> ruleNets = ruleNetsOf(nets, lengths);
  const RulesReport& report = rules.evaluate(ruleNets);
  const RuleFilePaths files = ruleFilesOf(path);
  bool broken = false;
  if (!report.projectError.empty()) {
    std::fprintf(stderr, "netspan-lengths: %s: %s\n", files.project.c_str(), report.projectError.c_str());
    broken = true;
  }
  if (!report.ruleFileError.empty()) {
    std::fprintf(stderr, "netspan-lengths: %s: %s\n", files.rules.c_str(), report.ruleFileError.c_str());
    broken = true;
  }
  for (size_t i : report.notUnderstood)
    std::fprintf(stderr, "netspan-lengths: rule \"%s\" not checked: %s\n",
                 rules.rules().rules[report.rules[i].rule].name.c_str(), report.rules[i].why.c_str());
  for (const std::string& note : report.notes)
    std::fprintf(stderr, "netspan-lengths: %s\n", note.c_str());
  if (report.source == RulesReport::eagle)
    std::fprintf(stderr, "netspan-lengths: %s: EAGLE keeps no length rules\n", path.c_str());
  if (!writeOut(violationLines(report, rules.rules(), ruleNets))) return 1;
  return broken || !report.violations.empty() ? 1 : 0;
}

// --delay: every net's delay in ps, those without one last, as comments.
int writeDelays(const std::string& path, const std::vector<BoardNet>& nets,
                const BoardLengths& lengths, bool parts) {
  const std::string project = ruleFilesOf(path).project;
  if (!lengths.tuning.stopped.empty())
    std::fprintf(stderr, "netspan-lengths: %s: %s\n", project.c_str(),
                 lengths.tuning.stopped.c_str());
  if (!lengths.timeDomain())
    std::fprintf(stderr, "netspan-lengths: %s: no net has a delay (%s)\n", path.c_str(),
                 lengths.delays.empty() ? lengths.noDelays.c_str()
                                        : "no net class names a tuning profile with time-domain"
                                          " tuning");
  std::string out;
  std::string without;
  out.reserve(nets.size() * 40);
  if (parts) out += "name\ttracks\tvias\tvia delay\tpad-to-die\ttotal\tprofile\n";
  for (size_t i = 0; i < nets.size(); ++i) {
    const std::string why = lengths.noDelayReason(i);
    if (!why.empty()) {
      if (parts)
        out += oneToken(nets[i].name) + "\t\t\t\t\t\tno delay: " + why + "\n";
      else
        without += "# " + oneToken(nets[i].name) + " no delay: " + why + "\n";
      continue;
    }
    const NetDelay& d = lengths.delays[i];
    out += oneToken(nets[i].name);
    if (parts) {
      out += '\t';
      out += picosecondsText(d.tracksAs, nanometreDecimals);
      out += '\t';
      out += std::to_string(d.vias);
      out += '\t';
      out += picosecondsText(d.viasAs, nanometreDecimals);
      out += '\t';
      out += picosecondsText(d.padToDieAs, nanometreDecimals);
      out += '\t';
      out += picosecondsText(d.totalAs, nanometreDecimals);
      out += '\t';
      out += lengths.tuning.choices[d.choice].profile;
    } else {
      out += ' ';
      out += picosecondsText(d.totalAs);
    }
    out += '\n';
  }
  return writeOut(out + without) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The same bytes on every system, and every file nameable (UTF-8 arguments on Windows too).
  platform::binaryStandardOutput();
  const std::vector<std::string> arguments = platform::arguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (const std::string& a : arguments) utf8Argv.push_back(const_cast<char*>(a.c_str()));
  argc = static_cast<int>(utf8Argv.size());
  argv = utf8Argv.data();
  std::optional<LengthRule> rule;
  bool parts = false;
  bool check = false;
  bool delay = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--parts") {
      parts = true;
      continue;
    }
    if (arg == "--check") {
      check = true;
      continue;
    }
    if (arg == "--delay") {
      delay = true;
      continue;
    }
    if (arg == "--rule" || arg.substr(0, 7) == "--rule=") {
      std::string_view value;
      if (arg == "--rule") {
        if (i + 1 == argc) {
          std::fprintf(stderr, "netspan-lengths: --rule needs a rule\n%s", kUsage);
          return 2;
        }
        value = argv[++i];
      } else {
        value = arg.substr(7);
      }
      rule = ruleFromKey(value);
      if (!rule) {
        std::fprintf(stderr, "netspan-lengths: unknown rule '%.*s'\n%s",
                     static_cast<int>(value.size()), value.data(), kUsage);
        return 2;
      }
      continue;
    }
    if (arg == "--") {
      for (++i; i < argc; ++i) files.emplace_back(argv[i]);
      break;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "netspan-lengths: unknown option '%s'\n%s", argv[i], kUsage);
      return 2;
    }
    files.emplace_back(arg);
  }
  if (files.size() != 1 || (parts && check) || (delay && check)) {
    if (parts && check) std::fputs("netspan-lengths: --parts and --check go separately\n", stderr);
    if (delay && check) std::fputs("netspan-lengths: --delay and --check go separately\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (delay && rule && *rule != LengthRule::kicad10) {
    std::fprintf(stderr, "netspan-lengths: delays are KiCad 10's: --delay goes with no --rule "
                 "but kicad10\n%s", kUsage);
    return 2;
  }
  if (delay) rule = LengthRule::kicad10;
  const std::string& path = files[0];

  FileStatus status;
  int error = 0;
  if (!platform::statusOf(path, status, &error)) return fail(path, std::strerror(error));
  if (status.kind == FileStatus::Kind::directory) return fail(path, "is a directory, not a board");
  if (status.kind != FileStatus::Kind::regular) return fail(path, "is not a regular file");
  FileText text;
  errno = 0;
  if (!text.read(path)) return fail(path, errno ? std::strerror(errno) : "could not be read");
  // The whole text is at hand: an XML prolog of any length is stepped over.
  const FileKind kind = fileKind(text.view(), true).value_or(FileKind::lengths);
  if (kind == FileKind::lengths) {
    const std::string what = otherKindMessage(text.view().substr(0, sniffBytes));
    return fail(path, "not a KiCad or EAGLE board" + (what.empty() ? std::string() : " (" + what + ")"));
  }
  std::vector<BoardNet> nets;
  BoardLengths lengths;
  std::string why;
  if (!readBoardByRule(kind, text.view(), rule, nets, why, &lengths, path)) return fail(path, why);
  if (delay && !lengths.kicad)
    return fail(path, "an EAGLE board has no delays (they are KiCad 10's, by its tuning profiles)");
  if (!lengths.kicad && rule && *rule != LengthRule::tracks)
    std::fprintf(stderr, "netspan-lengths: %s: an EAGLE board counts its copper tracks only; "
                 "--rule %s does not apply\n", path.c_str(), ruleKey(*rule));

  if (check) return checkRules(path, nets, lengths);
  if (delay) return writeDelays(path, nets, lengths, parts);

  std::string out;
  out.reserve(nets.size() * 40);
  if (parts) out += "name\ttracks\tvias\tvia length\tpad-to-die\ttotal\n";
  for (size_t i = 0; i < nets.size(); ++i) {
    const NetLength& n = lengths.nets[i];
    out += oneToken(nets[i].name);
    if (parts) {
      out += '\t';
      out += millimetresText(n.tracksNm, nanometreDecimals);
      out += '\t';
      out += std::to_string(n.vias);
      out += '\t';
      out += millimetresText(n.viaNm, nanometreDecimals);
      out += '\t';
      out += millimetresText(n.padToDieNm, nanometreDecimals);
      out += '\t';
      out += millimetresText(n.totalNm, nanometreDecimals);
    } else {
      out += ' ';
      out += millimetresText(nets[i].micrometres * 1000);
    }
    out += '\n';
  }
  return writeOut(out) ? 0 : 1;
}
