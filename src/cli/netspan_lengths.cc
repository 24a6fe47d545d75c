// netspan-lengths: a board's lengths on standard output, by the same reading and the same
// length rules as the window (core only), for scripts, reviews and KiCad's own DRC beside
// it.
//   netspan-lengths [--rule RULE] [--parts] BOARD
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
    "usage: netspan-lengths [--rule kicad6|kicad8|kicad9|kicad10|tracks] [--parts | --check] BOARD\n";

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
    "  --check       check the board's own length rules instead: the net classes of the\n"
    "                project file (NAME.kicad_pro) and the length and skew constraints of\n"
    "                the rule file (NAME.kicad_dru) beside the board, as KiCad's DRC checks\n"
    "                them; one tab-separated line per violation: rule, constraint (length,\n"
    "                skew or via_count), net, measured length or skew in millimetres, and\n"
    "                the limit broken (\"max 12.500\"). Exit status 1 when a limit is broken\n"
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
  if (files.size() != 1 || (parts && check)) {
    if (parts && check) std::fputs("netspan-lengths: --parts and --check go separately\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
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
  if (!lengths.kicad && rule && *rule != LengthRule::tracks)
    std::fprintf(stderr, "netspan-lengths: %s: an EAGLE board counts its copper tracks only; "
                 "--rule %s does not apply\n", path.c_str(), ruleKey(*rule));

  if (check) return checkRules(path, nets, lengths);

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
