// The colour groups as KiCad rules: the fragment's text, and netspan's own reading of it,
// judged as KiCad's DRC judges rules, giving the colour groups' verdicts.
#include "core/match/GroupRules.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/drc/BoardRules.h"
#include "core/files/SignalList.h"
#include "core/units/NumberText.h"

namespace {

Signal sig(const std::string& name, float length, uint32_t color = 0) {
  Signal s;
  s.name = name;
  s.length = length;
  s.colorIndex = color;
  // Any non-null pointer marks the signal selected; it is never dereferenced here.
  s.selTable = reinterpret_cast<SelTable*>(&s.selTable);
  return s;
}

GroupRulesSource source(std::optional<KicadRelease> release = KicadRelease::kicad9) {
  GroupRulesSource s;
  s.file = "board.kicad_pcb";
  s.kind = "KiCad board";
  s.lengthRule = "KiCad 9 DRC";
  s.release = release;
  return s;
}

std::string same(const std::string& shown) { return shown; }

std::vector<std::string> namesOf(const std::vector<Signal>& signals) {
  std::vector<std::string> out;
  for (const Signal& s : signals) out.push_back(s.name);
  return out;
}

// The fragment without its comments.
std::string rulesOnly(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // A rule written as a comment to take instead counts as one of the rules.
    const bool ruleLine = line.rfind("# (", 0) == 0 || line.rfind("#   (", 0) == 0;
    if (!line.empty() && (line[0] != '#' || ruleLine)) out += line + "\n";
    start = end + 1;
  }
  return out;
}

TEST(GroupRules, AGroupsGapAndItsPairsTighterBound) {
  const std::vector<Signal> signals = {sig("DQS_P", 10.5f), sig("DQS_N", 10.4f), sig("DQ0", 9.8f),
                                       sig("CLK", 30, 1)};
  Tolerances t;
  t[0].gap = 1;
  t[0].skew = 0.05;
  const std::string text = groupRulesText(matchGroups(signals, t, 3), source(), same,
                                          namesOf(signals));
  EXPECT_EQ(rulesOnly(text),
            "(rule \"netspan Grey group: max gap 1 mm\"\n"
            "  (condition \"A.NetName == 'DQS_P' || A.NetName == 'DQS_N' || "
            "A.NetName == 'DQ0'\")\n"
            "  (constraint skew (max 1.000mm)))\n"
            "# (rule \"netspan Grey pair DQS_P / DQS_N: max difference 0.05 mm\"\n"
            "#   (condition \"A.NetName == 'DQS_P' || A.NetName == 'DQS_N'\")\n"
            "#   (constraint skew (max 0.050mm)))\n");
  EXPECT_NE(text.find("# From board.kicad_pcb (KiCad board), lengths: KiCad 9 DRC, copied "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# Written for KiCad 9, whose DRC judges the board's rules.\n"),
            std::string::npos);
  EXPECT_NE(text.find("# Grey pair DQS_P / DQS_N: held by the group's rule;\n"
                      "# its own rule, to hold it to 0.05 mm instead and take it out of the "
                      "group's, is\n# these lines without their '# ':\n# (rule"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# Red (1 net): no tolerance, no rule.\n"), std::string::npos) << text;
}

// What becomes of each bound: a pair's bound no wider than the gap is held by the gap rule;
// KiCad 6 and 7 hold a pair at half its difference; a file that is no board is written for
// KiCad 8 on; limits never take an exponent.
TEST(GroupRules, EachBoundAsTheReleaseTakesIt) {
  const std::vector<Signal> signals = {sig("A+", 10), sig("A-", 9.9f), sig("B", 9)};
  const struct {
    const char* what;
    std::optional<double> gap, pairs;
    std::optional<KicadRelease> release;
    const char* rules;  // without comments
    const char* says;   // a comment it holds
  } cases[] = {
      {"pairs only", std::nullopt, 0.2, KicadRelease::kicad9,
       "(rule \"netspan Grey pair A+ / A-: max difference 0.2 mm\"\n"
       "  (condition \"A.NetName == 'A+' || A.NetName == 'A-'\")\n"
       "  (constraint skew (max 0.200mm)))\n",
       "# Max gap is a skew constraint"},
      {"pair bound wider than the gap", 0.5, 0.6, KicadRelease::kicad10,
       "(rule \"netspan Grey group: max gap 0.5 mm\"\n"
       "  (condition \"A.NetName == 'A+' || A.NetName == 'A-' || A.NetName == 'B'\")\n"
       "  (constraint skew (max 0.500mm)))\n",
       "# netspan Grey pair A+ / A-: max difference 0.6 mm: held by the group's rule, whose "
       "bound is no wider.\n"},
      {"KiCad 7 halves a pair's bound", std::nullopt, 0.05, KicadRelease::kicad7,
       "(rule \"netspan Grey pair A+ / A-: max difference 0.05 mm\"\n"
       "  (condition \"A.NetName == 'A+' || A.NetName == 'A-'\")\n"
       "  (constraint skew (max 0.025mm)))\n",
       "# a pair's rule holds half its Max difference"},
      {"KiCad 6 gap", 2, std::nullopt, KicadRelease::kicad6,
       "(rule \"netspan Grey group: max gap 2 mm\"\n"
       "  (condition \"A.NetName == 'A+' || A.NetName == 'A-' || A.NetName == 'B'\")\n"
       "  (constraint skew (max 2.000mm)))\n",
       "# Grey: 3 nets, each within 2 mm of the group's longest (KiCad 6-7: of the group's "
       "average).\n"},
      {"no board, a fine bound", 0.00001, std::nullopt, std::nullopt,
       "(rule \"netspan Grey group: max gap 1e-05 mm\"\n"
       "  (condition \"A.NetName == 'A+' || A.NetName == 'A-' || A.NetName == 'B'\")\n"
       "  (constraint skew (max 0.00001mm)))\n",
       "# Written for KiCad 8 on (the file is no KiCad board)"},
      {"nothing bound", std::nullopt, std::nullopt, KicadRelease::kicad9, "",
       "# Grey (3 nets): no tolerance, no rule.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tolerances t;
    t[0].gap = c.gap;
    t[0].skew = c.pairs;
    const std::string text = groupRulesText(matchGroups(signals, t, 3), source(c.release), same,
                                            namesOf(signals));
    EXPECT_EQ(rulesOnly(text), c.rules);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
  EXPECT_NE(groupRulesText({}, source(), same, {}).find("No colour group holds a signal"),
            std::string::npos);
}

// Names KiCad's condition would take otherwise: quotes and backslashes escaped so that the
// condition names exactly the net; a name that also takes others (case, wildcards) noted.
TEST(GroupRules, ConditionsNameExactlyTheirNets) {
  EXPECT_EQ(netsCondition({"it's", "say \"hi\"", "a\\b"}),
            "A.NetName == 'it\\\\'s' || A.NetName == 'say \\\"hi\\\"' || A.NetName == 'a\\\\b'");
  const std::vector<Signal> signals = {sig("clk", 1), sig("D*", 2), sig("CLK", 3, 1),
                                       sig("D1", 4, 1)};
  Tolerances t;
  t[0].gap = 1;
  const std::string text = groupRulesText(matchGroups(signals, t, 3), source(), same,
                                          namesOf(signals));
  EXPECT_NE(text.find("# note: 'clk' also takes 'CLK' (KiCad compares names without case, '*' "
                      "and '?' as wildcards)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# note: 'D*' also takes 'D1' "), std::string::npos) << text;
  // The condition name is KiCad's stored one.
  const std::string stored = groupRulesText(
      matchGroups(signals, t, 3), source(),
      [](const std::string& shown) { return shown == "clk" ? "/a{slash}b" : shown; }, {});
  EXPECT_NE(stored.find("A.NetName == '/a{slash}b'"), std::string::npos) << stored;
}

// netspan reads the fragment as KiCad does and its verdicts are the colour groups': every
// signal over its gap bound is a violation of its group's rule, every pair over its bound
// one of its pair's rule (the shorter net, against the longer; both nets against their
// average in KiCad 6 and 7), and nothing else.
TEST(GroupRules, ReadAsKicadReadsThemTheyJudgeAsTheColourGroups) {
  const std::vector<Signal> signals = {
      sig("DQS_P", 10.5f),    sig("DQS_N", 10.38f), sig("DQ0", 9.8f),       sig("DQ1", 9.2f),
      sig("DQ2", 10.1f),      sig("CLK_P", 30, 1),  sig("CLK_N", 29.9f, 1), sig("it's", 3, 2),
      sig("say \"x\"", 1, 2), sig("GND", 50, 3)};
  const struct {
    const char* what;
    KicadRelease release;
    std::array<GroupTolerance, 3> bounds;  // grey, red, magenta
  } cases[] = {
      {"gap and a tighter pair", KicadRelease::kicad9, {{{1.0, 0.1}, {{}, 0.05}, {1.0, {}}}}},
      {"gaps only", KicadRelease::kicad8, {{{0.5, {}}, {0.2, {}}, {1.5, {}}}}},
      {"pairs only", KicadRelease::kicad10, {{{{}, 0.1}, {{}, 0.2}, {}}}},
      {"a pair bound wider than the gap", KicadRelease::kicad9, {{{0.3, 0.5}, {}, {}}}},
      {"KiCad 7 pairs", KicadRelease::kicad7, {{{{}, 0.1}, {{}, 0.05}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tolerances t;
    for (size_t i = 0; i < 3; ++i) t[i] = c.bounds[i];
    const std::vector<MatchGroup> groups = matchGroups(signals, t, 3);
    const std::string text = groupRulesText(groups, source(c.release), same, namesOf(signals));
    // What the colour groups say is over, as (rule, net) pairs KiCad would report.
    std::set<std::pair<std::string, std::string>> expected;
    for (const MatchGroup& g : groups) {
      const std::string colour = markerColorNames[g.color];
      // A group with a gap bound holds its pairs in its own rule.
      if (g.skewTolerance && !g.gapTolerance) {
        for (const MatchPair& p : g.pairs) {
          if (p.excess <= 0) continue;
          const std::string rule = "netspan " + colour + " pair " + p.first + " / " + p.second +
                                   ": max difference " + toleranceText(*g.skewTolerance) + " mm";
          const bool firstShorter = p.firstLength < p.secondLength;
          if (c.release >= KicadRelease::kicad8) {
            expected.insert({rule, firstShorter ? p.first : p.second});
          } else {
            expected.insert({rule, p.first});
            expected.insert({rule, p.second});
          }
        }
      }
      if (!g.gapTolerance) continue;
      for (const MatchMember& m : g.members)
        if (m.excess > 0)
          expected.insert(
              {"netspan " + colour + " group: max gap " + toleranceText(*g.gapTolerance) + " mm",
               m.name});
    }
    RuleFile file = readRuleFile("(version 1)\n" + text, c.release);
    ASSERT_EQ(file.error, "") << text;
    BoardRules rules;
    rules.setKicad(c.release, ProjectSettings{}, std::move(file));
    std::vector<RuleNet> nets;
    for (const Signal& s : signals) {
      RuleNet n;
      n.name = s.name;
      n.length = static_cast<double>(s.length);
      nets.push_back(n);
    }
    const RulesReport& report = rules.evaluate(nets);
    EXPECT_TRUE(report.notUnderstood.empty());
    std::set<std::pair<std::string, std::string>> found;
    for (const Violation& v : report.violations)
      found.insert({rules.rules().rules[v.rule].name, nets[v.net].name});
    EXPECT_EQ(found, expected) << text;
    EXPECT_FALSE(expected.empty()) << "a case with nothing over proves nothing";
  }
}

}  // namespace
