// netspan-lengths: a board's lengths on standard output, by the same reading and the same
// length rules as the window (core only), for scripts, reviews and KiCad's own DRC beside
// it.
//   netspan-lengths [--rule RULE] [--chains] [--parts] BOARD
//   netspan-lengths --delay [--chains] [--parts] BOARD
//   netspan-lengths [--rule RULE] --check BOARD
//   netspan-lengths --version
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/chains/Chains.h"
#include "core/drc/BoardRules.h"
#include "core/files/FileText.h"
#include "core/files/LengthsFile.h"
#include "core/files/Platform.h"
#include "core/files/Quoting.h"
#include "core/files/ReadFile.h"
#include "core/lengths/LengthRules.h"
#include "core/units/NumberText.h"

namespace {

// Follows the message of each command line error on standard error, and stands in front of kHelp
// on standard output for --help. It ends in a newline because nothing is added after it.
const char* const kUsage =
    "usage: netspan-lengths [--rule kicad6|kicad8|kicad9|kicad10|tracks] [--chains] "
    "[--prefixes LIST] [--parts | --check] BOARD\n"
    "       netspan-lengths --delay [--chains [--prefixes LIST]] [--parts] BOARD\n";

// Written with fwrite behind kUsage, never as a format string. The rule keys, exit statuses and
// column names told here are set elsewhere in the program, so a change there needs one here too.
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
    "  --chains      signals through series parts: nets joined by a resistor, capacitor,\n"
    "                inductor, ferrite bead (references R, C, L, FB with a number) with two\n"
    "                copper pads, or a resistor network (RN) of 2n pads joining pad k to\n"
    "                pad 2n+1-k, neither net a supply or ground net, print as one chain: its\n"
    "                members' lengths plus each part's span (the distance of its two pads'\n"
    "                centres), named after the real net name nearest the driver end (else\n"
    "                the parts' pads, R12.1\u2013C7.2); nets outside any chain print as they are.\n"
    "                With --parts: per chain a line for each member net (its pads), each\n"
    "                part (its span) and its total (\"branched\" when a member has more\n"
    "                than two pads or the parts close a loop)\n"
    "  --prefixes LIST  with --chains, the reference prefixes of series parts instead of\n"
    "                R,C,L,FB,RN (comma-separated; RN's of four or more pads are networks)\n"
    "  --delay       KiCad 10's delays instead of lengths, in picoseconds with three\n"
    "                decimals: each net's tracks by its layer's delay per millimetre, its\n"
    "                vias by their height (or a fixed delay), its pads' die delays, as the\n"
    "                tuning profile of its net class in the project file sets them up\n"
    "                (time-domain tuning). The nets without a delay come last, each as a\n"
    "                comment line \"# NAME no delay: WHY\", where a lengths file's reader\n"
    "                stops. With --parts: tracks, vias, via delay, pad-to-die, total (ps to\n"
    "                the attosecond) and the profile, or why there is none. With --chains,\n"
    "                a chain's delay: its members' delays and each part's span at the\n"
    "                delay per millimetre of its pads' copper layer in the profile of the\n"
    "                driver-end member; with --chains --parts, the chain table in ps (a\n"
    "                line per member, part and total, \"no delay: WHY\" where one is\n"
    "                missing)\n"
    "  --check       check the board's own length rules instead: the net classes of the\n"
    "                project file (NAME.kicad_pro) and the length and skew constraints of\n"
    "                the rule file (NAME.kicad_dru) beside the board, as KiCad's DRC checks\n"
    "                them; one tab-separated line per violation: rule, constraint (length,\n"
    "                skew or via_count), net, measured length or skew in millimetres, and\n"
    "                the limit broken (\"max 12.500\"); a limit in ps or fs (KiCad 10) is\n"
    "                held against the delay, both in ps (\"31.502 ps\", \"max 29.850 ps\").\n"
    "                Exit status 1 when a limit is broken or the rule or project file\n"
    "                cannot be read; else 3 when a length, skew or via_count rule is one\n"
    "                netspan cannot evaluate (named on standard error); 0 when every rule\n"
    "                was checked and holds. With --rule, the rules are checked as the DRC\n"
    "                of that KiCad release checks them\n"
    "  --version     the program's name and version\n"
    "  -h, --help    this text\n"
    "\n"
    "Without --parts the output is a lengths file, as netspan reads it: one line per net in\n"
    "the board's order, the name (blanks written as U+00A0) and the length in millimetres\n"
    "with three decimals. An EAGLE board counts its copper tracks only, whatever the rule.\n"
    "A KiCad project file beside the board (same name, .kicad_pro) that switches off\n"
    "use_height_for_length_calcs leaves vias without length, as in KiCad.\n"
    "A missing, unreadable or damaged file, or one that is no board, gives a message on\n"
    "standard error and exit status 1; a wrong command line exit status 2. With --check,\n"
    "rules netspan cannot evaluate are named on standard error, and exit status 3 says\n"
    "that some rule went unchecked. Standard error also says what was checked: the board,\n"
    "the project and rule file (or that there is none), how many length rules were judged\n"
    "on how many nets; a board with no length rule says so and passes.\n";

// Returns the exit status 1 itself, so that main can write "return fail(...)" and end with message
// and status in one step.
int fail(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "netspan-lengths: %s: %s\n", path.c_str(), why.c_str());
  return 1;
}

// The flush is part of the test: standard output is buffered, so a full disk or a closed pipe may
// show only there, and without it the program would end with status 0 over a cut output. An empty
// text counts as written, which --check relies on when there are no violations.
bool writeOut(const std::string& out) {
  if (std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0)
    return true;
  std::fprintf(stderr, "netspan-lengths: cannot write the output: %s\n", std::strerror(errno));
  return false;
}

// Only 1 takes the singular: 1 gives "1 net", 0 gives "0 nets".
std::string countOf(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What --check looked at, on standard error: a run that judged nothing must not read like
// one in which everything held. One line per file (read, or not there), then how many
// length rules were judged on how many of the board's nets, and what became of them.
std::string checkSummary(const std::string& path, const RuleFilePaths& files,
                         const BoardRules& rules, const std::vector<RuleNet>& nets,
                         const BoardLengths& lengths) {
  const RulesReport& report = rules.report();
  const std::string me = "netspan-lengths: ";
  std::string text = me + "board: " + path + " (" + countOf(nets.size(), "net", "nets") +
                     ", lengths: " +
                     (lengths.kicad ? ruleTitle(lengths.rule) : "copper tracks only") + ")\n";
  // The files are named only when the rules came from KiCad's files. An EAGLE board has neither,
  // and checkRules says so in a line of its own.
  if (report.source == RulesReport::kicad) {
    FileStatus status;
    text += me + "project file: " +
            (platform::statusOf(files.project, status) ? files.project
                                                       : "none (" + files.project + ")") +
            "\n";
    // Whether there is a rule file comes from the rules as loaded, not from a fresh look at the
    // disk, so the line tells what was judged even if the file has come or gone since.
    text += me + "rule file: ";
    if (!rules.rules().present)
      text += "none (" + files.rules + ")";
    else
      text += files.rules + " (" + countOf(report.rules.size(), "length rule", "length rules") +
              ", " + std::to_string(report.otherRules) + " about other things)";
    text += "\n";
  }
  // One flag per net, since several rules and constraints can take the same net: a net under a
  // length rule and a skew rule adds 1 to judgedCount, not 2.
  std::vector<bool> judged(nets.size(), false);
  size_t judgedCount = 0, ignored = 0, empty = 0;
  for (const RuleVerdict& rule : report.rules) {
    if (rule.state == RuleVerdict::ignored) ++ignored;
    // These rules stay in the checked count below and are named as a part of it; the ignored ones
    // are taken out of it.
    if (rule.state == RuleVerdict::noMembers) ++empty;
    for (const ConstraintVerdict& c : rule.constraints) {
      // A constraint that was not checked judged nothing, so its members do not count as judged
      // through it. Another constraint may still count them.
      if (!c.checked) continue;
      for (const MemberVerdict& m : c.members)
        if (m.net < judged.size() && !judged[m.net]) {
          judged[m.net] = true;
          ++judgedCount;
        }
    }
  }
  // Must come before the counts below, which would otherwise speak of checked rules although the
  // file was refused. A project file error alone does not end here: the rules were still judged,
  // and checkRules reports that error itself.
  if (report.rules.empty() || !report.ruleFileError.empty()) {
    // A refused file's reason is said above; either way not a single limit was held.
    return text + me + "no length rule checked (" +
           (report.ruleFileError.empty() ? "the board has none" : "the rule file is refused") +
           "): none of the " + countOf(nets.size(), "net", "nets") + " judged\n";
  }
  // Of 5 rules with 1 ignored and 1 not understood, 3 were checked. The numbers are unsigned, so
  // this holds only as long as no rule is in both groups.
  const size_t checked = report.rules.size() - ignored - report.notUnderstood.size();
  text += me + "checked " + countOf(checked, "length rule", "length rules") + " as KiCad " +
          std::to_string(static_cast<int>(report.release)) + "'s DRC does, on " +
          std::to_string(judgedCount) + " of the " + countOf(nets.size(), "net", "nets") + ": " +
          std::to_string(report.passed) + " passed, " + std::to_string(report.failed) + " failed";
  // Follows a comma because these rules belong to the checked ones; the groups after a semicolon
  // are outside that count. Each part is left out at 0, so a plain run keeps a short line.
  if (empty > 0) text += ", " + std::to_string(empty) + " taking no net";
  if (ignored > 0) text += "; " + countOf(ignored, "rule", "rules") + " ignored (severity)";
  if (!report.notUnderstood.empty())
    text += "; " + countOf(report.notUnderstood.size(), "rule", "rules") + " not understood";
  return text + "\n";
}
// --check's own status: every limit netspan could judge holds, but a length, skew or
// via_count rule is one it cannot evaluate.
constexpr int kNotChecked = 3;

// --check: the board's own rules over its lengths. A rule or project file that cannot be
// read fails the check: a CI job must not pass on rules nobody checked.
int checkRules(const std::string& path, const std::vector<BoardNet>& nets,
               const BoardLengths& lengths) {
  // Loading, evaluating and reporting go in this order: evaluate needs the loaded rules, and the
  // messages, the summary and the violation lines all read the one report it returns. Only the
  // violations go to standard output, so that a script can take them without sorting out the
  // remarks.
  BoardRules rules;
  loadBoardRules(rules, path, &lengths, nets);
  const std::vector<RuleNet> ruleNets = ruleNetsOf(nets, lengths);
  const RulesReport& report = rules.evaluate(ruleNets);
  const RuleFilePaths files = ruleFilesOf(path);
  // Remembered instead of returned at once, so that one run reports a bad project file, a bad rule
  // file and whatever violations were still found.
  bool broken = false;
  if (!report.projectError.empty()) {
    std::fprintf(stderr, "netspan-lengths: %s: %s\n", files.project.c_str(),
                 report.projectError.c_str());
    broken = true;
  }
  if (!report.ruleFileError.empty()) {
    std::fprintf(stderr, "netspan-lengths: %s: %s\n", files.rules.c_str(),
                 report.ruleFileError.c_str());
    broken = true;
  }
  // Two steps of indices: i is a place in report.rules, and that entry's rule field is the place
  // in the loaded rules, where the name is kept.
  for (size_t i : report.notUnderstood)
    std::fprintf(stderr, "netspan-lengths: rule %s not checked: %s\n",
                 quote(rules.rules().rules[report.rules[i].rule].name).c_str(),
                 report.rules[i].why.c_str());
  for (const std::string& note : report.notes)
    std::fprintf(stderr, "netspan-lengths: %s\n", note.c_str());
  if (report.source == RulesReport::eagle)
    std::fprintf(stderr, "netspan-lengths: %s: EAGLE keeps no length rules\n", path.c_str());
  std::fputs(checkSummary(path, files, rules, ruleNets, lengths).c_str(), stderr);
  // The violations are written before the status is settled, and a failed write is status 1 even
  // when every limit holds.
  if (!writeOut(violationLines(report, rules.rules(), ruleNets))) return 1;
  // A broken limit or an unreadable file outranks an unevaluated rule: one violation beside one
  // rule not understood gives 1, not 3.
  if (broken || !report.violations.empty()) return 1;
  // A rule nobody checked is no pass: a CI job must see it.
  return report.notUnderstood.empty() ? 0 : kNotChecked;
}

// The --parts table: per net its name as a lengths file has it, then tracks, vias, via
// length, pad-to-die and total, millimetres to the nanometre.
std::string partsTable(const std::vector<BoardNet>& nets, const BoardLengths& lengths) {
  std::string out = "name\ttracks\tvias\tvia length\tpad-to-die\ttotal\n";
  // A guess at the bytes per line that saves regrowing the text; longer names only cost another
  // allocation.
  out.reserve(nets.size() * 60);
  for (size_t i = 0; i < nets.size(); ++i) {
    // The two lists run side by side: entry i of lengths.nets belongs to nets[i], so neither may
    // be sorted or filtered alone.
    const NetLength& n = lengths.nets[i];
    out += lengthsFileName(nets[i].name);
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
    out += '\n';
  }
  return out;
}

// --delay: every net's delay in ps, in the board's order, those without one after them as
// comment lines (or, as parts, with their numbers empty and why).
std::string delaysText(const std::vector<BoardNet>& nets, const BoardLengths& lengths, bool parts) {
  std::string out;
  // Gathered apart and added at the end, because a reader of lengths files stops at the first such
  // comment line and would lose every net after it. The table of --parts does not use this: there
  // a net without a delay keeps its place in the board's order.
  std::string without;
  out.reserve(nets.size() * 40);
  if (parts) out += "name\ttracks\tvias\tvia delay\tpad-to-die\ttotal\tprofile\n";
  for (size_t i = 0; i < nets.size(); ++i) {
    // An empty reason means that the net has a delay. The test must come before delays[i] is read,
    // since that list can be empty when the board has no delays.
    const std::string why = lengths.noDelayReason(i);
    if (!why.empty()) {
      // Six tabs leave the five number columns empty and put the reason in the last one, under
      // "profile", so each row has the same seven columns.
      if (parts)
        out += lengthsFileName(nets[i].name) + "\t\t\t\t\t\tno delay: " + why + "\n";
      else
        without += "# " + lengthsFileName(nets[i].name) + " no delay: " + why + "\n";
      continue;
    }
    const NetDelay& d = lengths.delays[i];
    out += lengthsFileName(nets[i].name);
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
      // The delay keeps only an index into the tuning choices, from which the profile's name is
      // looked up.
      out += lengths.tuning.choices[d.choice].profile;
    } else {
      // The form of a lengths file: name, one blank, number. Without a count of decimals
      // picosecondsText uses its default, where the table above asks for the finer one.
      out += ' ';
      out += picosecondsText(d.totalAs);
    }
    out += '\n';
  }
  return out + without;
}

// What --delay says on standard error: a project whose profiles KiCad stops reading, a
// board where no net has a delay.
void delayNotes(const std::string& path, const BoardLengths& lengths) {
  // Notes only: main goes on to write the delays, and the exit status does not change for either
  // of them.
  if (!lengths.tuning.stopped.empty())
    std::fprintf(stderr, "netspan-lengths: %s: %s\n", ruleFilesOf(path).project.c_str(),
                 lengths.tuning.stopped.c_str());
  // Two cases give no delay at all. With an empty list of delays the reading left its own reason
  // in noDelays; otherwise delays were set up but no net uses time-domain tuning.
  if (!lengths.timeDomain())
    std::fprintf(stderr, "netspan-lengths: %s: no net has a delay (%s)\n", path.c_str(),
                 lengths.delays.empty()
                     ? lengths.noDelays.c_str()
                     : "no net class names a tuning profile with time-domain tuning");
}

// The --chains --parts table: per chain its member nets (with their pad counts), its parts
// (with their spans) in order from the driver end, then its total; millimetres to the
// nanometre.
std::string chainTable(const std::vector<BoardNet>& nets, const BoardSeries& series,
                       const std::vector<SeriesChain>& chains,
                       const std::vector<int64_t>& memberNm) {
  // Counted once over all pads, so that the rows below only look the number up. Pads on no net
  // carry a negative index and are skipped, as is an index past the list.
  std::vector<int32_t> padsOf(nets.size(), 0);
  for (const BoardPad& pad : series.pads)
    if (pad.net >= 0 && static_cast<size_t>(pad.net) < nets.size()) ++padsOf[pad.net];
  std::string out = "chain\tkind\tpiece\tlength\tnote\n";
  for (const SeriesChain& chain : chains) {
    // Holds the chain's name with its tab, since each row of the chain begins with it and can be
    // filtered by that column.
    const std::string name = lengthsFileName(chain.name) + '\t';
    for (int32_t net : chain.members)
      out += name + "net\t" + lengthsFileName(nets[net].name) + '\t' +
             millimetresText(memberNm[net], nanometreDecimals) + '\t' +
             std::to_string(padsOf[net]) + " pads\n";
    for (const ChainPart& p : chain.parts) {
      const BoardPart& part = series.parts[p.part];
      // ChainPart counts pads over the whole board, padNumbers only within the part: with firstPad
      // 40, pad 41 is padNumbers[1]. The subtraction needs a pad of this very part.
      auto pad = [&](int32_t k) { return part.padNumbers[static_cast<size_t>(k) - part.firstPad]; };
      out += name + "part\t" +
             lengthsFileName(part.reference + "." + pad(p.padIn) + "-" + part.reference + "." +
                             pad(p.padOut)) +
             '\t' + millimetresText(p.spanNm, nanometreDecimals) + "\tspan\n";
    }
    // The piece column stays empty, hence two tabs. The total is worked out anew from the chain
    // and memberNm rather than added up from the rows, so it is the same sum that chainNanometres
    // gives elsewhere.
    out += name + "total\t\t" +
           millimetresText(chainNanometres(chain, memberNm), nanometreDecimals) + '\t' +
           (chain.branched() ? "branched" : "") + '\n';
  }
  return out;
}

// The --delay --chains --parts table: chainTable's lines with delays, picoseconds to the
// attosecond; a piece or a total without a delay says why in the note.
std::string chainDelayTable(const std::vector<BoardNet>& nets, const BoardSeries& series,
                            const std::vector<SeriesChain>& chains, const BoardLengths& lengths) {
  // chainDelay takes plain names in the nets' order, so the list is made once here and not for
  // each chain.
  std::vector<std::string> names;
  std::vector<int32_t> padsOf(nets.size(), 0);
  for (const BoardNet& net : nets) names.push_back(net.name);
  for (const BoardPad& pad : series.pads)
    if (pad.net >= 0 && static_cast<size_t>(pad.net) < nets.size()) ++padsOf[pad.net];
  std::string out = "chain\tkind\tpiece\tdelay\tnote\n";
  for (const SeriesChain& chain : chains) {
    const std::string name = lengthsFileName(chain.name) + '\t';
    // Worked out once per chain, before its rows: the part rows take partAs from it, and the total
    // row takes either its delay or its reason.
    const ChainDelay delay = chainDelay(chain, names, lengths, series);
    for (int32_t net : chain.members) {
      out += name + "net\t" + lengthsFileName(nets[net].name) + '\t';
      // Asked for each member on its own, so a chain without a total still shows the delays of
      // those members that have one.
      if (lengths.hasDelay(static_cast<size_t>(net)))
        out += picosecondsText(lengths.delays[net].totalAs, nanometreDecimals) + '\t' +
               std::to_string(padsOf[net]) + " pads\n";
      else
        out += "\tno delay: " + lengths.noDelayReason(static_cast<size_t>(net)) + '\n';
    }
    // Goes by index because partAs runs beside chain.parts. It may be shorter, and a part past its
    // end gets an empty delay and "no delay" in the note.
    for (size_t k = 0; k < chain.parts.size(); ++k) {
      const ChainPart& p = chain.parts[k];
      const BoardPart& part = series.parts[p.part];
      auto pad = [&](int32_t i) { return part.padNumbers[static_cast<size_t>(i) - part.firstPad]; };
      out += name + "part\t" +
             lengthsFileName(part.reference + "." + pad(p.padIn) + "-" + part.reference + "." +
                             pad(p.padOut)) +
             '\t' +
             (k < delay.partAs.size()
                  ? picosecondsText(delay.partAs[k], nanometreDecimals) + "\tspan " +
                        millimetresText(p.spanNm, nanometreDecimals) + " mm"
                  : "\tno delay") +
             '\n';
    }
    // Here too the piece is empty. If the total is missing, one more tab leaves the delay column
    // empty as well, and the reason lands under "note".
    out += name + "total\t\t";
    if (delay.why.empty())
      out += picosecondsText(delay.delay.totalAs, nanometreDecimals) + '\t' +
             (chain.branched() ? "branched" : "") + '\n';
    else
      out += "\tno delay: " + delay.why + '\n';
  }
  return out;
}

// What the command line asks for.
struct Options {
  // Unset means the rule of the KiCad that wrote the board, unless --delay fills it in.
  std::optional<LengthRule> rule;
  bool chains = false;
  // Unset keeps the default prefixes of ChainOptions, while a list that was given replaces them
  // whole, even one that came out empty.
  std::optional<std::vector<std::string>> prefixes;
  bool parts = false;
  bool check = false;
  bool delay = false;
  std::string board;
};

// --rule's value, at argv[i] or glued to it (--rule=RULE); the exit status 2 on a wrong one.
int takeRule(int argc, char** argv, int& i, Options& options) {
  // Called only for "--rule" or an argument starting with "--rule=", so anything but the first
  // form has its seven characters to cut off.
  const std::string_view arg = argv[i];
  std::string_view value;
  if (arg == "--rule") {
    if (i + 1 == argc) {
      std::fprintf(stderr, "netspan-lengths: --rule needs a rule\n%s", kUsage);
      return 2;
    }
    // Moves the caller's index along, so that its loop does not take the value for a board's name.
    value = argv[++i];
  } else {
    value = arg.substr(7);
  }
  options.rule = ruleFromKey(value);
  if (options.rule) return 0;
  std::fprintf(stderr, "netspan-lengths: unknown rule %s\n%s", quote(value, '\'').c_str(), kUsage);
  return 2;
}

// Reads the command line into options. Returns -1 to go on, else the exit status to end
// with at once (0 after --help or --version, 1 when their text cannot be written, 2 for a
// wrong command line).
int parseArguments(int argc, char** argv, Options& options) {
  // Names are gathered and counted after the loop, so options may stand before or after the board
  // and the message can say how many boards were given.
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help and version end the parsing where they stand: a wrong option before them is reported
    // first, one after them is never looked at.
    if (arg == "-h" || arg == "--help") return writeOut(std::string(kUsage) + kHelp) ? 0 : 1;
    if (arg == "--version")
      return writeOut(std::string("netspan-lengths ") + NETSPAN_VERSION + "\n") ? 0 : 1;
    if (arg == "--parts") {
      options.parts = true;
    } else if (arg == "--chains") {
      options.chains = true;
    } else if (arg == "--prefixes") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "netspan-lengths: --prefixes needs a list\n%s", kUsage);
        return 2;
      }
      std::vector<std::string> list;
      const std::string_view all = argv[++i];
      // Splits at commas and drops empty pieces: "R,,FB" gives R and FB. The last piece has no
      // comma, so find's npos is cut to the list's size; uncut, comma + 1 would wrap to 0 and the
      // loop would never end.
      for (size_t at = 0; at <= all.size();) {
        const size_t comma = std::min(all.find(',', at), all.size());
        if (comma > at) list.emplace_back(all.substr(at, comma - at));
        at = comma + 1;
      }
      options.prefixes = std::move(list);
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--delay") {
      // The test includes the equals sign, so "--rules" falls through to the unknown options.
      options.delay = true;
    } else if (arg == "--rule" || arg.substr(0, 7) == "--rule=") {
      if (const int status = takeRule(argc, argv, i, options)) return status;
    } else if (arg == "--") {
      // After "--" each argument is a name, even one that begins with a dash; the inner loop uses
      // up the rest, which also ends the outer one.
      for (++i; i < argc; ++i) files.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here: it is one character long and is taken as a file name.
      std::fprintf(stderr, "netspan-lengths: unknown option %s\n%s", quote(arg, '\'').c_str(),
                   kUsage);
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  // Options that do not go together are sought only now, so their order on the command line does
  // not matter. Several faults at once give one message, the first that fits below, and then the
  // usage.
  if (files.size() != 1 || (options.parts && options.check) || (options.chains && options.check) ||
      (options.prefixes && !options.chains) || (options.delay && options.check)) {
    if (options.parts && options.check)
      std::fputs("netspan-lengths: --parts and --check go separately\n", stderr);
    else if (options.prefixes && !options.chains)
      std::fputs("netspan-lengths: --prefixes goes with --chains\n", stderr);
    else if (options.chains && options.check)
      std::fputs("netspan-lengths: --chains and --check go separately\n", stderr);
    else if (options.delay && options.check)
      std::fputs("netspan-lengths: --delay and --check go separately\n", stderr);
    else if (files.empty())
      std::fputs("netspan-lengths: no board given\n", stderr);
    else
      std::fprintf(stderr, "netspan-lengths: one board at a time, not %zu\n", files.size());
    std::fputs(kUsage, stderr);
    return 2;
  }
  // An explicit --rule kicad10 says what --delay means anyway and is let through.
  if (options.delay && options.rule && *options.rule != LengthRule::kicad10) {
    std::fprintf(stderr,
                 "netspan-lengths: delays are KiCad 10's: --delay goes with no --rule but "
                 "kicad10\n%s",
                 kUsage);
    return 2;
  }
  // Set for the reading itself: the board is then counted as KiCad 10 does, whichever release
  // wrote it. Only after the test above, which must see what the user gave.
  if (options.delay) options.rule = LengthRule::kicad10;
  options.board = files[0];
  // Marks "go on", as 0 is already the status of a written help or version text.
  return -1;
}

}  // namespace

// Works in stages, each ending the program on failure: the command line, the file's status and
// kind, the whole text, the nets and lengths, then one of the outputs. The output is built as one
// string and written last, so a board that cannot be read leaves standard output empty.
int main(int argc, char** argv) {
  // The same bytes on every system, and every file nameable (UTF-8 arguments on Windows too).
  platform::binaryStandardOutput();
  // Must live as long as argv is used: the pointers gathered below point into these strings. No
  // null pointer closes the new list, so the parsing goes by argc alone.
  const std::vector<std::string> arguments = platform::arguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (const std::string& a : arguments) utf8Argv.push_back(const_cast<char*>(a.c_str()));
  argc = static_cast<int>(utf8Argv.size());
  argv = utf8Argv.data();
  Options options;
  if (const int status = parseArguments(argc, argv, options); status >= 0) return status;
  const std::string& path = options.board;

  FileStatus status;
  int error = 0;
  if (!platform::statusOf(path, status, &error)) return fail(path, std::strerror(error));
  // Directories, pipes and devices are turned away by their status, before anything is opened or
  // read.
  if (status.kind == FileStatus::Kind::directory) return fail(path, "is a directory, not a board");
  if (status.kind != FileStatus::Kind::regular) return fail(path, "is not a regular file");
  const int fd = platform::openForReading(path);
  if (fd < 0) return fail(path, std::strerror(errno));
  // The start tells what the file is, so that no other file is read whole: only a board's
  // XML prolog may run past it.
  char head[sniffBytes];
  // A failed read and an empty file both give an empty start. A start shorter than the buffer is
  // taken as the whole file, which fileKind is told by its second argument.
  const int64_t got = platform::readAt(fd, head, sizeof head, 0);
  const std::string_view start(head, got > 0 ? static_cast<size_t>(got) : 0);
  std::optional<FileKind> found = fileKind(start, start.size() < sizeof head);
  FileText text;
  // Cleared so that a failed read can be told apart below: a value set since then is the system's
  // reason, while 0 means there is none to quote and the plain words are used.
  errno = 0;
  // A file already known to be no board skips the read and is refused further down. One whose kind
  // is still open is read, since the rest may settle it.
  if (found != FileKind::lengths &&
      !text.readUntilLineOver(fd, boardLineLimit(found, start, options.rule))) {
    // Kept before the file is closed, as closing may set errno anew and the message would then
    // name the wrong cause.
    error = errno;
    platform::closeFile(fd);
    return fail(path, error ? std::strerror(error) : "could not be read");
  }
  platform::closeFile(fd);
  // If the start did not settle the kind, the whole text is asked. What is still unknown then
  // counts as a lengths file and so gets the same refusal as one.
  const FileKind kind = found ? *found : fileKind(text.view(), true).value_or(FileKind::lengths);
  if (kind == FileKind::lengths) {
    const std::string what = otherKindMessage(start);
    return fail(path,
                "not a KiCad or EAGLE board" + (what.empty() ? std::string() : " (" + what + ")"));
  }
  std::vector<BoardNet> nets;
  BoardLengths lengths;
  std::string why;
  LengthSettings settings(options.rule);
  // Only a KiCad board has a project file beside it whose settings change the count, such as vias
  // without height; an EAGLE board keeps the settings made from the rule alone.
  if (kind == FileKind::kicadBoard) settings = lengthSettingsFor(path, options.rule);
  BoardSeries series;
  // The series parts are gathered only for --chains. Otherwise a null pointer is passed and series
  // stays empty, which no later branch reads.
  if (!readBoard(kind, text.view(), settings, nets, why, &lengths,
                 options.chains ? &series : nullptr))
    return fail(path, why);
  // Comes after the reading because lengths.kicad is filled in by it.
  if (options.delay && !lengths.kicad)
    return fail(path, "an EAGLE board has no delays (they are KiCad 10's, by its tuning profiles)");
  // A remark, not an error: the lengths are still printed. With --rule tracks nothing is said,
  // since that is how an EAGLE board is counted anyway.
  if (!lengths.kicad && options.rule && *options.rule != LengthRule::tracks)
    std::fprintf(stderr,
                 "netspan-lengths: %s: an EAGLE board counts its copper tracks only; "
                 "--rule %s does not apply\n",
                 path.c_str(), ruleKey(*options.rule));

  // Leaves before the chain options are looked at; the parsing has already refused --check
  // together with --chains, --parts or --delay.
  if (options.check) return checkRules(path, nets, lengths);
  ChainOptions chainOptions;
  if (options.prefixes) chainOptions.prefixes = *options.prefixes;
  if (options.delay) {
    delayNotes(path, lengths);
    if (options.chains && options.parts) {
      std::vector<std::string> names;
      for (const BoardNet& net : nets) names.push_back(net.name);
      return writeOut(
                 chainDelayTable(nets, series, findChains(names, series, chainOptions), lengths))
                 ? 0
                 : 1;
    }
    // The records as the window shows them with chains on: each chain's delay, and why
    // where it has none.
    if (options.chains) showAsChains(nets, lengths, series, chainOptions);
    // With --chains, nets and lengths have been changed in place to hold the chains, so the same
    // function prints them without knowing of chains. The table of both options needs the members
    // one by one and has returned above.
    return writeOut(delaysText(nets, lengths, options.parts)) ? 0 : 1;
  }
  if (options.chains) {
    // Names and lengths are copied in the nets' order, because the chains name their members by
    // index and the tables look both up with it.
    std::vector<std::string> names;
    std::vector<int64_t> memberNm;
    for (size_t i = 0; i < nets.size(); ++i) {
      names.push_back(nets[i].name);
      memberNm.push_back(lengths.nets[i].totalNm);
    }
    const std::vector<SeriesChain> chains = findChains(names, series, chainOptions);
    // One list of chains serves both forms: the table shows each member and part, while
    // chainedNets puts one entry in the place of a chain's members and keeps the nets outside any
    // chain.
    return writeOut(options.parts ? chainTable(nets, series, chains, memberNm)
                                  : lengthsFileText(chainedNets(nets, chains, memberNm)))
               ? 0
               : 1;
  }
  // The plain output takes names and lengths from nets alone, as readBoard filled them in; the
  // table also needs the separate sums in lengths.
  return writeOut(options.parts ? partsTable(nets, lengths) : lengthsFileText(nets)) ? 0 : 1;
}
