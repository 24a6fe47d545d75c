// The colour groups of a board as the match window copies them as KiCad rules, and what the
// Colour groups tab says of them, for the test that holds KiCad's own DRC against the tab
// (written in Python, it cannot call the C++ core):
//   netspan_group_rules BOARD RULE < GROUPS
// reads the board by RULE (kicad6, kicad8, kicad9, kicad10), and GROUPS, one colour a line,
// tab-separated: COLOUR (0-5), MAX GAP, MAX DIFFERENCE (either may be empty), then the nets
// (as netspan shows them). Prints the rules the window copies, then a line holding a form
// feed, then the tab's verdicts, tab-separated:
//   member COLOUR NAME OVER(0|1)
//   pair COLOUR FIRST SECOND FIRST-LENGTH SECOND-LENGTH OVER(0|1)
// Exit status 2 for a usage or file error.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/drc/BoardRules.h"
#include "core/files/FileText.h"
#include "core/files/SignalList.h"
#include "core/match/GroupRules.h"
#include "core/units/NumberText.h"
#include "core/units/UnitText.h"

namespace {

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: netspan_group_rules BOARD RULE < GROUPS\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::optional<LengthRule> rule = ruleFromKey(argv[2]);
  FileText text;
  if (!rule || !text.read(path)) {
    std::fprintf(stderr, "netspan_group_rules: no rule %s or no board %s\n", argv[2], argv[1]);
    return 2;
  }
  std::vector<BoardNet> nets;
  BoardLengths lengths;
  std::string why;
  if (!readBoard(FileKind::kicadBoard, text.view(), lengthSettingsFor(path, rule), nets, why,
                 &lengths)) {
    std::fprintf(stderr, "netspan_group_rules: %s: %s\n", argv[1], why.c_str());
    return 2;
  }
  std::vector<Signal> signals;
  std::unordered_map<std::string, size_t> byName;
  for (const BoardNet& n : nets) {
    byName[n.name] = signals.size();
    Signal s;
    s.name = n.name;
    s.length = static_cast<float>(n.micrometres) / 1000.0f;
    signals.push_back(s);
  }
  Tolerances tolerances;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() < 4) continue;
    const auto colour = static_cast<uint32_t>(std::stoul(fields[0]));
    tolerances.at(colour).gap = parseTolerance(fields[1], ShownUnit::millimetres).value;
    tolerances.at(colour).skew = parseTolerance(fields[2], ShownUnit::millimetres).value;
    for (size_t f = 3; f < fields.size(); ++f) {
      const auto at = byName.find(fields[f]);
      if (at == byName.end()) {
        std::fprintf(stderr, "netspan_group_rules: no net '%s'\n", fields[f].c_str());
        return 2;
      }
      Signal& s = signals[at->second];
      s.colorIndex = colour;
      // Any non-null pointer marks the signal selected; it is never dereferenced here.
      s.selTable = reinterpret_cast<SelTable*>(&s.selTable);
    }
  }
  const std::vector<MatchGroup> groups = matchGroups(signals, tolerances, boardDecimals, &lengths);
  GroupRulesSource source;
  source.file = path;
  source.kind = "KiCad board";
  source.lengthRule = ruleTitle(lengths.rule);
  source.release = releaseForRule(lengths.rule, lengths.fileVersion);
  std::unordered_map<std::string, std::string> stored;
  std::vector<std::string> names;
  for (const RuleNet& n : ruleNetsOf(nets, lengths)) {
    stored[n.name] = n.conditionName();
    names.push_back(n.conditionName());
  }
  std::cout << groupRulesText(
                   groups, source, [&stored](const std::string& shown) { return stored.at(shown); },
                   names)
            << "\f\n";
  for (const MatchGroup& g : groups) {
    for (const MatchMember& m : g.members)
      std::cout << "member\t" << g.color << "\t" << m.name << "\t" << (m.excess > 0) << "\n";
    for (const MatchPair& p : g.pairs)
      std::cout << "pair\t" << g.color << "\t" << p.first << "\t" << p.second << "\t"
                << decimalText(p.firstLength, g.decimals) << "\t"
                << decimalText(p.secondLength, g.decimals) << "\t" << (p.excess > 0) << "\n";
  }
  return 0;
}
