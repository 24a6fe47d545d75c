// Length matching without widgets: pairing by name, groups, gaps, tolerance, the report.
#include "core/Matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/SignalList.h"

namespace {

using Names = std::vector<std::string>;
using NamePairs = std::vector<std::pair<std::string, std::string>>;

// Turns the index pairs of findPairs back into names so that a case can be written as text. The
// order of the pairs and the order inside each pair are kept, so a case fails when the positive or
// true half does not come first. Names cannot show which copy of a repeated name was taken: for
// D+, D-, D+ the indices 0 and 2 look alike here.
NamePairs pairsOf(const Names& names) {
  NamePairs out;
  for (const auto& [i, j] : findPairs(names)) out.emplace_back(names[i], names[j]);
  return out;
}

// The vectors are compared whole, so an empty expected list means that findPairs must return
// nothing. Results follow the list and not the alphabet: in B-, A_N, B+, A the B pair comes first
// because B+ stands at index 2 and A at index 3.
TEST(FindPairs, EachRuleAndEachLookAlike) {
  const struct {
    const char* what;
    Names names;
    NamePairs pairs;
  } cases[] = {
      {"_P/_N", {"LVDS_CLK_N", "LVDS_CLK_P"}, {{"LVDS_CLK_P", "LVDS_CLK_N"}}},
      {"P/N", {"HTX0P", "HTX0N"}, {{"HTX0P", "HTX0N"}}},
      {"+/-", {"USB_D-", "USB_D+"}, {{"USB_D+", "USB_D-"}}},
      {"true/#", {"DDR3_SDQS0", "DDR3_SDQS0#"}, {{"DDR3_SDQS0", "DDR3_SDQS0#"}}},
      {"true/_N", {"SDQS0", "SDQS0_N"}, {{"SDQS0", "SDQS0_N"}}},
      {"several, ordered by their first name", {"B-", "A_N", "B+", "A"}, {{"B+", "B-"}, {"A", "A_N"}}},
      // Look-alikes that are not pairs.
      {"complement without its true half", {"RESET_N", "NMI_N"}, {}},
      {"different stems", {"X_P", "Y_N", "SDQS0", "SDQS1_N"}, {}},
      {"suffixes of two rules", {"X_P", "X-", "XN", "X#_N"}, {}},
      {"empty stem", {"P", "N", "+", "-", "_P", "_N"}, {{"_P", "_N"}}},
      {"case differs", {"clk_p", "clk_n", "CLK_p", "CLK_N"}, {}},
      {"suffix mid-name", {"X_PA", "X_NA", "X#1", "X1"}, {}},
      {"only one half", {"SDQS0"}, {}},
      {"two positives", {"X_P", "X_P"}, {}},
      // A stem with three candidates: the earlier rule wins, the third stays alone.
      {"X_P, X_N and X", {"X", "X_N", "X_P"}, {{"X_P", "X_N"}}},
      {"X, X# and X_N", {"X_N", "X", "X#"}, {{"X", "X#"}}},
      // Repeated names pair in order; the extra copy stays alone.
      {"duplicates", {"D+", "D-", "D+"}, {{"D+", "D-"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pairsOf(c.names), c.pairs);
  }
}

// A blank text and a typo both give no value, and only the valid flag tells them apart: blank is a
// legitimate "no tolerance", while a typo has to be reported. A comma counts as the decimal point,
// so " 0,25 " gives 0.25, and zero is a real tolerance, distinct from none. Negative and
// non-finite numbers and trailing text such as "0.5mm" are refused.
TEST(ParseTolerance, BlankIsNoneTyposAreNone) {
  const struct {
    const char* text;
    std::optional<double> value;
    bool valid;
  } cases[] = {
      {"", std::nullopt, true},     {"  ", std::nullopt, true},  {"0.5", 0.5, true},
      {" 0,25 ", 0.25, true},       {"0", 0.0, true},            {"2", 2.0, true},
      {"1e-1", 0.1, true},          {"-0.1", std::nullopt, false}, {"abc", std::nullopt, false},
      {"0.5mm", std::nullopt, false}, {"inf", std::nullopt, false}, {"nan", std::nullopt, false},
      {"1 2", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    // Starts as the opposite of the expected flag, so the check below also fails if parseTolerance
    // returns without writing it.
    bool valid = !c.valid;
    EXPECT_EQ(parseTolerance(c.text, &valid), c.value);
    EXPECT_EQ(valid, c.valid);
  }
}

// Builds a signal with just the fields that matchGroups is tested on. The defaults, selected and
// colour 0, put signals made from a name and a length alone into one common group.
Signal sig(const std::string& name, float length, uint32_t color = 0, bool selected = true) {
  Signal s;
  s.name = name;
  s.length = length;
  s.colorIndex = color;
  // Any non-null pointer marks the signal selected; it is never dereferenced here.
  if (selected) s.selTable = reinterpret_cast<SelTable*>(&s.selTable);
  return s;
}

std::vector<std::string> memberNames(const MatchGroup& g) {
  std::vector<std::string> out;
  for (const MatchMember& m : g.members) out.push_back(m.name);
  return out;
}

// E has colour index 7 and lands beside B in colour 1, while index 5 stays 5, so the indices wrap
// at six. E then leads its group because its 5 is longer than B's 2. D is not selected, so colour
// 3 yields no group at all instead of an empty one, and the second group is colour 5.
TEST(MatchGroups, GroupsBySelectedColourInColourOrder) {
  const std::vector<Signal> signals = {
      sig("A", 1, 5), sig("B", 2, 1), sig("C", 3, 5), sig("D", 4, 3, false),
      sig("E", 5, 7),  // colour indices wrap as the selection table's do
  };
  const auto groups = matchGroups(signals, {});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].color, 1u);
  EXPECT_EQ(memberNames(groups[0]), (std::vector<std::string>{"E", "B"}));
  EXPECT_EQ(groups[1].color, 5u);
  EXPECT_EQ(memberNames(groups[1]), (std::vector<std::string>{"C", "A"}));
  EXPECT_TRUE(matchGroups({sig("X", 1, 0, false)}, {}).empty());
  EXPECT_TRUE(matchGroups({}, {}).empty());
}

// A gap is the distance to the longest member of the group: with lengths 5, 3 and 2 the gaps are
// 0, 2 and 3, and the last one equals the spread. Equal lengths keep their list order, so among
// ties longest() names the earliest signal and shortest() the latest. The lengths here are exact
// in binary, which is why the comparisons need no wider margin.
TEST(MatchGroups, LongestShortestSpreadAndGaps) {
  struct Row {
    const char* name;
    double length, gap;
  };
  const struct {
    const char* what;
    std::vector<Signal> signals;
    std::vector<Row> rows;  // longest first
    const char* longest;
    const char* shortest;
    double spread;
  } cases[] = {
      {"distinct", {sig("A", 2), sig("B", 5), sig("C", 3)},
       {{"B", 5, 0}, {"C", 3, 2}, {"A", 2, 3}}, "B", "A", 3},
      {"one signal", {sig("A", 7.5f)}, {{"A", 7.5, 0}}, "A", "A", 0},
      {"equal lengths keep list order", {sig("A", 4), sig("B", 4), sig("C", 4)},
       {{"A", 4, 0}, {"B", 4, 0}, {"C", 4, 0}}, "A", "C", 0},
      {"ties at both ends", {sig("A", 1), sig("B", 9), sig("C", 1), sig("D", 9)},
       {{"B", 9, 0}, {"D", 9, 0}, {"A", 1, 8}, {"C", 1, 8}}, "B", "C", 8},
      {"zero and negative", {sig("Z", 0), sig("N", -2.5f), sig("P", 1)},
       {{"P", 1, 0}, {"Z", 0, 1}, {"N", -2.5, 3.5}}, "P", "N", 3.5},
      {"all negative", {sig("A", -3), sig("B", -1)}, {{"B", -1, 0}, {"A", -3, 2}}, "B", "A", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto groups = matchGroups(c.signals, {});
    ASSERT_EQ(groups.size(), 1u);
    const MatchGroup& g = groups[0];
    // Has to stop the test on a mismatch, since the loop indexes the members by the number of
    // expected rows.
    ASSERT_EQ(g.members.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(g.members[i].name, c.rows[i].name) << i;
      EXPECT_DOUBLE_EQ(g.members[i].length, c.rows[i].length) << i;
      EXPECT_DOUBLE_EQ(g.members[i].gap, c.rows[i].gap) << i;
      EXPECT_EQ(g.members[i].excess, 0.0) << "no tolerance, no excess";
    }
    EXPECT_EQ(g.longest().name, c.longest);
    EXPECT_EQ(g.shortest().name, c.shortest);
    EXPECT_DOUBLE_EQ(g.spread(), c.spread);
  }
}

// Pairs are sought within a group, not across the whole list. SDQS1 is in colour 1 and its
// complement in colour 2, so neither group may list them as a pair, although their names match.
TEST(MatchGroups, PairsStayInsideTheirColour) {
  // The A20 board's first DQS lane: 11.172 against 11.768, a 0.60 skew.
  const std::vector<Signal> signals = {sig("SDQS0", 11.172f, 1), sig("SDQS0_N", 11.768f, 1),
                                       sig("SDQS1", 10.485f, 1), sig("SDQS1_N", 9.981f, 2)};
  const auto groups = matchGroups(signals, {});
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].pairs.size(), 1u);
  const MatchPair& p = groups[0].pairs[0];
  EXPECT_EQ(p.first, "SDQS0");
  EXPECT_EQ(p.second, "SDQS0_N");
  // The lengths are floats, so their difference only comes near the decimal 0.596 and an exact
  // comparison would fail.
  EXPECT_NEAR(p.skew, 0.596, 1e-5);
  EXPECT_TRUE(groups[1].pairs.empty()) << "SDQS1 and SDQS1_N are in different colours";
}

TEST(ExcessOver, OnlyWhatLiesBeyondTheLengthsRounding) {
  const struct {
    const char* what;
    float a, b;  // as read from the file
    double tolerance;
    bool over;
    double excess;  // when over
  } cases[] = {
      {"well within", 10.25f, 10.0f, 0.5, false, 0},
      {"beyond", 10.75f, 10.0f, 0.5, true, 0.25},
      {"exactly the tolerance in decimals", 10.25f, 10.15f, 0.1, false, 0},
      {"exactly, the other way round", 17.887f, 17.294f, 0.593, false, 0},
      {"a thousandth over", 10.251f, 10.15f, 0.1, true, 0.001},
      {"zero tolerance, equal lengths", 3.3f, 3.3f, 0, false, 0},
      {"zero tolerance, any gap", 3.31f, 3.3f, 0, true, 0.01},
      {"negative lengths", -1.0f, -2.5f, 1, true, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double a = c.a, b = c.b;
    // The lengths are passed along with the gap because the gap alone does not show how coarsely
    // they were rounded: the spacing of floats grows with their magnitude.
    const double excess = excessOver(std::fabs(a - b), c.tolerance, a, b);
    EXPECT_EQ(excess > 0, c.over) << excess;
    if (c.over) {
      EXPECT_NEAR(excess, c.excess, 1e-5);
    }
  }
}

// The longest red signal is A_N at 10.3, so A_P has a gap of 0.3 and B one of 0.8; less the
// tolerance of 0.25 this leaves 0.05 and 0.55. The pair's skew is held against the same tolerance,
// which again gives 0.05. Magenta has a skew of 4.0 but no tolerance, so nothing there may be
// marked.
TEST(MatchGroups, ToleranceMarksGapsAndSkewsPerColour) {
  const std::vector<Signal> signals = {
      sig("A_P", 10.0f, 1), sig("A_N", 10.3f, 1), sig("B", 9.5f, 1),  // red, tolerance 0.25
      sig("C+", 5.0f, 2), sig("C-", 9.0f, 2),                          // magenta, none
  };
  Tolerances tolerances;
  // Tolerances are indexed by colour, and an entry left unset, such as the one for colour 2, means
  // none rather than zero.
  tolerances[1] = 0.25;
  const auto groups = matchGroups(signals, tolerances);
  ASSERT_EQ(groups.size(), 2u);
  const MatchGroup& red = groups[0];
  ASSERT_EQ(memberNames(red), (std::vector<std::string>{"A_N", "A_P", "B"}));
  EXPECT_EQ(red.members[0].excess, 0.0);
  EXPECT_NEAR(red.members[1].excess, 0.05, 1e-5);
  EXPECT_NEAR(red.members[2].excess, 0.55, 1e-5);
  ASSERT_EQ(red.pairs.size(), 1u);
  EXPECT_NEAR(red.pairs[0].excess, 0.05, 1e-5);
  const MatchGroup& magenta = groups[1];
  EXPECT_FALSE(magenta.tolerance.has_value());
  EXPECT_EQ(magenta.members[1].excess, 0.0);
  ASSERT_EQ(magenta.pairs.size(), 1u);
  EXPECT_DOUBLE_EQ(magenta.pairs[0].skew, 4.0);
  EXPECT_EQ(magenta.pairs[0].excess, 0.0);
}

TEST(MatchReport, TabSeparatedRowsAsTheWindowShowsThem) {
  const std::vector<Signal> signals = {
      sig("SDQS0", 11.172f, 1), sig("SDQS0_N", 11.768f, 1), sig("DM0", 11.0f, 1),
      sig("DQ1", 11.266f, 1),  // over by 0.002: shown as the least excess the window can show
      sig("CLK", 40.0f, 3),
  };
  Tolerances tolerances;
  tolerances[1] = 0.5;
  const auto groups = matchGroups(signals, tolerances);
  EXPECT_EQ(matchReport(groups),
            "Signal\tLength\tGap\tOver\n"
            "Red\t4 signals\tTolerance\t0.5\n"
            "Longest: SDQS0_N\t11.77\n"
            "Shortest: DM0\t11.00\n"
            "Spread\t\t0.77\n"
            "SDQS0_N\t11.77\t0.00\n"
            "DQ1\t11.27\t0.50\t+0.01\n"
            "SDQS0\t11.17\t0.60\t+0.10\n"
            "DM0\t11.00\t0.77\t+0.27\n"
            "Pairs\t\tSkew\n"
            "SDQS0 / SDQS0_N\t11.17 / 11.77\t0.60\t+0.10\n"
            "\n"
            "Green\t1 signal\tTolerance\tnone\n"
            "Longest: CLK\t40.00\n"
            "Shortest: CLK\t40.00\n"
            "Spread\t\t0.00\n"
            "CLK\t40.00\t0.00\n");
  const auto lines = matchLines(groups);
  std::vector<bool> over;
  for (const MatchLine& line : lines) over.push_back(lineOver(groups, line));
  // There is one flag for each report line below the column header, sixteen in all. The blank line
  // between the groups has its own entry, so the flags after it shift if that separator goes. The
  // four set flags are the rows that end in a + figure: three members and the pair.
  EXPECT_EQ(over, (std::vector<bool>{false, false, false, false, false, true, true, true, false,
                                     true, false, false, false, false, false, false}));
  // The column header is printed even when there are no groups.
  EXPECT_EQ(matchReport({}), "Signal\tLength\tGap\tOver\n");
}

}  // namespace
