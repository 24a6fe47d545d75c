/*
 * Writes colour groups out as text for a KiCad rule file, with comments that explain each choice.
 * groupRulesText indexes the board's net names in Others, then hands one Writer the source, the
 * naming function and that index; the Writer appends the heading first and each group after it to
 * its text. What a group yields depends on which tolerances it has and on the release, since
 * toLongest decides both the wording and whether a pair's bound is halved.
 */
#include "core/match/GroupRules.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "core/files/Platform.h"
#include "core/kicad/KicadNames.h"
#include "core/units/NumberText.h"

namespace {

// A text as the rule file quotes it: a backslash and a double quote escaped.
std::string quotedText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A limit in millimetres as KiCad's rules take it: digits and a point, never an exponent
// (KiCad refuses 1e-05mm), to the nanometre.
std::string limit(double millimetres) { return limitText(millimetres) + "mm"; }

// A bound as the rule names it: the tolerance as typed.
std::string bound(double value) { return toleranceText(value) + " mm"; }

bool hasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string::npos; }

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 letters stay as they
// are.
std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Which other nets of the board a condition term of name would take too.
class Others {
 public:
  // The index holds pointers to the strings in names, and names_ is a reference, so the vector
  // must outlive this object and not change while it is in use.
  explicit Others(const std::vector<std::string>& names) : names_(names) {
    for (const std::string& n : names) byLower_[lowered(n)].push_back(&n);
  }
  // A wildcard name is tried against the whole board, any other is looked up by its lower-case
  // form. The name itself is left out by exact comparison: on a board with CLK and clk, asking for
  // clk returns CLK.
  std::vector<std::string> of(const std::string& name) const {
    std::vector<std::string> out;
    if (hasWildcard(name)) {
      for (const std::string& n : names_)
        if (n != name && wildcardMatch(name, n)) out.push_back(n);
      return out;
    }
    const auto at = byLower_.find(lowered(name));
    if (at != byLower_.end())
      for (const std::string* n : at->second)
        if (*n != name) out.push_back(*n);
    return out;
  }

 private:
  const std::vector<std::string>& names_;
  std::unordered_map<std::string, std::vector<const std::string*>> byLower_;
};

// Returns an empty text when the platform cannot convert the time.
std::string localTime(std::time_t when) {
  char text[64] = "";
  struct tm local {};
  if (platform::localTime(when, local))
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
  return text;
}

// Filled by position in groupRulesText, so the order of the fields matters. The three references
// must outlive the writer.
struct Writer {
  const GroupRulesSource& source;
  const ConditionName& conditionName;
  const Others& others;
  std::string text;

  // A source without a release is treated as KiCad 8 or later.
  bool toLongest() const { return !source.release || *source.release >= KicadRelease::kicad8; }

  void comment(const std::string& line) { text += "# " + line + "\n"; }

  // Notes for members whose condition term takes other nets too.
  void noteOthers(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const std::vector<std::string> also = others.of(name);
      if (also.empty()) continue;
      std::string line = "note: '" + name + "' also takes ";
      for (size_t i = 0; i < also.size(); ++i) line += (i > 0 ? ", '" : "'") + also[i] + "'";
      comment(line + " (KiCad compares names without case, '*' and '?' as wildcards)");
    }
  }

  // A rule of nets, or, as a comment the user may take instead (mark "# "), its lines.
  void rule(const std::string& name, const std::vector<std::string>& nets, double max,
            const char* mark = "") {
    noteOthers(nets);
    // mark goes before each of the three lines, so that removing it from all of them leaves a
    // working rule. The parentheses make the right side a std::string first; mark and a bare
    // literal are both pointers and could not be added.
    text += mark + ("(rule " + quotedText(name) + "\n");
    text += mark + ("  (condition \"" + netsCondition(nets) + "\")\n");
    text += mark + ("  (constraint skew (max " + limit(max) + ")))\n");
  }

  void head() {
    comment("Length matching rules from netspan's colour groups. Paste them into the board's");
    comment("rule file (NAME.kicad_dru beside NAME.kicad_pcb) after its (version 1) line; a new");
    comment("rule file starts with that line. KiCad's DRC and netspan's Board rules tab then");
    comment("check them, and the tolerances outlive netspan, which stores nothing.");
    comment("From " + source.file + " (" + source.kind + "), lengths: " + source.lengthRule +
            ", copied " + localTime(source.when) + ".");
    if (source.unitAssumed)
      comment("The lengths file does not say its unit: its numbers are taken as millimetres.");
    if (!source.release)
      comment("Written for KiCad 8 on (the file is no KiCad board): see below for KiCad 6 and 7.");
    else
      comment("Written for KiCad " + std::to_string(static_cast<int>(*source.release)) +
              ", whose DRC judges the board's rules.");
    if (toLongest()) {
      comment("Max gap is a skew constraint: KiCad takes each net's skew to the longest net");
      comment("under the rule, which is its gap. A pair's Max difference is a skew rule of its");
      comment("two nets: the shorter's skew to the longer is their difference. (KiCad 6 and 7");
      comment("take skew to the average: there a gap rule bounds each net's distance from the");
      comment("group's average, and a pair's rule should hold half the difference.)");
    } else {
      comment("KiCad 6 and 7 take each net's skew to the average of the nets under the rule:");
      comment("a group's rule below bounds each net's distance from the group's average, not");
      comment("its gap to the longest. A pair's average lies halfway between its two nets, so");
      comment("a pair's rule holds half its Max difference, which is exactly that difference.");
    }
    comment("KiCad holds a net to one skew rule, the later one in the file: where a group has a");
    comment("gap bound, its rule holds its pairs too, and a pair's own, tighter bound follows as");
    comment("a comment, to take instead (the pair then leaves the group's rule).");
  }

  void group(const MatchGroup& g) {
    const std::string colour = markerColorNames[g.color % markerColorCount];
    std::vector<std::string> names;
    for (const MatchMember& m : g.members) names.push_back(conditionName(m.name));
    text += "\n";
    // A difference tolerance counts only where the group has pairs to apply it to. Without that
    // and without a gap tolerance, the group gets one comment and no rule.
    if (!g.gapTolerance && !(g.skewTolerance && !g.pairs.empty())) {
      comment(colour + " (" + countOf(g.members.size(), "net", "nets") +
              "): no tolerance, no rule.");
      return;
    }
    if (g.gapTolerance) {
      comment(colour + ": " + countOf(g.members.size(), "net", "nets") + ", each within " +
              bound(*g.gapTolerance) + " of the group's longest" +
              (toLongest() ? "." : " (KiCad 6-7: of the group's average)."));
      rule("netspan " + colour + " group: max gap " + bound(*g.gapTolerance), names,
           *g.gapTolerance);
    }
    if (!g.skewTolerance) return;
    if (!g.gapTolerance)
      comment(colour + ": " + countOf(g.pairs.size(), "pair", "pairs") +
              ", the two nets of each within " + bound(*g.skewTolerance) + " of each other.");
    for (const MatchPair& p : g.pairs) {
      const std::vector<std::string> pair = {conditionName(p.first), conditionName(p.second)};
      const std::string title = "netspan " + colour + " pair " + p.first + " / " + p.second +
                                ": max difference " + bound(*g.skewTolerance);
      // With a gap bound of 0.5, a pair bound of 0.5 or 1 is only mentioned, while one of 0.2 is
      // written as a commented-out rule below. Without a gap bound the pair's rule is written
      // live.
      if (g.gapTolerance && *g.skewTolerance >= *g.gapTolerance) {
        // Within the gap bound no two nets of the group differ by more: the gap rule holds
        // the pair too, and keeps it in the group.
        comment(title + ": held by the group's rule, whose bound is no wider.");
        continue;
      }
      // Against the average each net of a pair is off by half their difference: lengths of 10.0
      // and 10.2 average 10.1, so a bound of 0.2 becomes 0.1.
      const double max = toLongest() ? *g.skewTolerance : *g.skewTolerance / 2;
      if (g.gapTolerance) {
        // One skew rule per net: the group's keeps every gap as the colour groups take it,
        // to the longest of all its nets.
        comment(colour + " pair " + p.first + " / " + p.second + ": held by the group's rule;");
        comment("its own rule, to hold it to " + bound(*g.skewTolerance) +
                " instead and take it out of the group's, is");
        comment("these lines without their '# ':");
        rule(title, pair, max, "# ");
        continue;
      }
      rule(title, pair, max);
    }
  }

  static std::string countOf(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  }
};

}  // namespace

// Joins one comparison per name with ||; an empty list gives an empty condition. The result is
// already escaped for the rule file, so rule puts it between plain quotes, and passing it through
// quotedText would escape it twice.
std::string netsCondition(const std::vector<std::string>& conditionNames) {
  std::string condition;
  for (const std::string& name : conditionNames) {
    if (!condition.empty()) condition += " || ";
    condition += "A.NetName == '";
    // The condition's own quote escaped, then both escapes of the rule file's quoted text.
    for (const char c : name) {
      // The literal is two backslashes. A name D'1 is written D\\'1, the file's quoting reduces
      // that to D\'1, and the condition then reads D'1. A backslash or double quote gets a single
      // extra backslash, for the file's quoting alone.
      if (c == '\'') condition += "\\\\";
      if (c == '\\' || c == '"') condition += '\\';
      condition += c;
    }
    condition += "'";
  }
  return condition;
}

std::string groupRulesText(const std::vector<MatchGroup>& groups, const GroupRulesSource& source,
                           const ConditionName& conditionName,
                           const std::vector<std::string>& boardNames) {
  // Must be declared before writer, which keeps a reference to it until the text is returned.
  const Others others(boardNames);
  Writer writer{source, conditionName, others, {}};
  writer.head();
  if (groups.empty()) {
    writer.text += "\n";
    writer.comment("No colour group holds a signal: nothing to check.");
  }
  for (const MatchGroup& g : groups) writer.group(g);
  return writer.text;
}
