// Length matching without widgets: pairing by name, groups, gaps, tolerance, the report.
#include "core/match/Matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/files/SignalList.h"
#include "core/units/NumberText.h"

namespace {

using Names = std::vector<std::string>;
using NamePairs = std::vector<std::pair<std::string, std::string>>;

// Turns the index pairs from findPairs back into names so a case can be written as names. The
// pairs keep the order they came in, and the positive or true half stands first, so an EXPECT_EQ
// on the result checks order and roles as well as membership.
NamePairs pairsOf(const Names& names) {
  NamePairs out;
  for (const auto& [i, j] : findPairs(names)) out.emplace_back(names[i], names[j]);
  return out;
}

// Each case gives a list of names and the exact pairs expected, in order. Pairs follow the list,
// not the alphabet: B+ at index 2 comes before A at index 3. Suffixes count in upper case only, so
// clk_p and clk_n stay apart. A bare P or + leaves no stem and is refused, yet _P and _N pair,
// because to the P/N rule their stem is "_".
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
      {"several, ordered by their first name",
       {"B-", "A_N", "B+", "A"},
       {{"B+", "B-"}, {"A", "A_N"}}},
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
    // Puts the case's description into the message of a failure in this pass, since the
    // expectations below are shared by the whole table.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pairsOf(c.names), c.pairs);
  }
}

// Builds one signal for matchGroups, which takes only selected ones. With selected false the
// pointer keeps its default, and the signal must then stay out of the groups.
Signal sig(const std::string& name, float length, uint32_t color = 0, bool selected = true) {
  Signal s;
  s.name = name;
  s.length = length;
  s.colorIndex = color;
  // Any non-null pointer marks the signal selected; it is never dereferenced here.
  if (selected) s.selTable = reinterpret_cast<SelTable*>(&s.selTable);
  return s;
}

// Keeps the group's own order, longest first, so comparing the result checks the sorting together
// with the membership.
std::vector<std::string> memberNames(const MatchGroup& g) {
  std::vector<std::string> out;
  for (const MatchMember& m : g.members) out.push_back(m.name);
  return out;
}

// Colour 7 must land in the group of colour 1 while 5 stays 5, so indices wrap at six. D is not
// selected, so its colour 3 gives no group. Groups come in rising colour and members by falling
// length: E at 5 before B at 2.
TEST(MatchGroups, GroupsBySelectedColourInColourOrder) {
  const std::vector<Signal> signals = {
      sig("A", 1, 5),        sig("B", 2, 1), sig("C", 3, 5),
      sig("D", 4, 3, false), sig("E", 5, 7),  // colour indices wrap as the selection table's do
  };
  // Empty tolerances leave both bounds of each colour unset, so only grouping and sorting are at
  // work here.
  const auto groups = matchGroups(signals, {});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].color, 1u);
  EXPECT_EQ(memberNames(groups[0]), (std::vector<std::string>{"E", "B"}));
  EXPECT_EQ(groups[1].color, 5u);
  EXPECT_EQ(memberNames(groups[1]), (std::vector<std::string>{"C", "A"}));
  // With nothing selected the result has no groups at all, rather than one empty group.
  EXPECT_TRUE(matchGroups({sig("X", 1, 0, false)}, {}).empty());
  EXPECT_TRUE(matchGroups({}, {}).empty());
}

// A gap is the longest length minus the member's own, so it is never negative even where lengths
// are: with a longest of 1, N at -2.5 has a gap of 3.5. Members of equal length keep list order,
// which makes the first of a tie the longest and the last of a tie the shortest, as B and C in the
// case with ties at both ends.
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
      {"distinct",
       {sig("A", 2), sig("B", 5), sig("C", 3)},
       {{"B", 5, 0}, {"C", 3, 2}, {"A", 2, 3}},
       "B",
       "A",
       3},
      {"one signal", {sig("A", 7.5f)}, {{"A", 7.5, 0}}, "A", "A", 0},
      {"equal lengths keep list order",
       {sig("A", 4), sig("B", 4), sig("C", 4)},
       {{"A", 4, 0}, {"B", 4, 0}, {"C", 4, 0}},
       "A",
       "C",
       0},
      {"ties at both ends",
       {sig("A", 1), sig("B", 9), sig("C", 1), sig("D", 9)},
       {{"B", 9, 0}, {"D", 9, 0}, {"A", 1, 8}, {"C", 1, 8}},
       "B",
       "C",
       8},
      {"zero and negative",
       {sig("Z", 0), sig("N", -2.5f), sig("P", 1)},
       {{"P", 1, 0}, {"Z", 0, 1}, {"N", -2.5, 3.5}},
       "P",
       "N",
       3.5},
      {"all negative", {sig("A", -3), sig("B", -1)}, {{"B", -1, 0}, {"A", -3, 2}}, "B", "A", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto groups = matchGroups(c.signals, {});
    ASSERT_EQ(groups.size(), 1u);
    const MatchGroup& g = groups[0];
    // Must stop the test on a mismatch, because the loop below indexes members by the number of
    // expected rows.
    ASSERT_EQ(g.members.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(g.members[i].name, c.rows[i].name) << i;
      EXPECT_DOUBLE_EQ(g.members[i].length, c.rows[i].length) << i;
      // The lengths in the table are whole numbers and halves, exact in binary, so going from
      // float to double adds no noise and a strict comparison holds.
      EXPECT_DOUBLE_EQ(g.members[i].gap, c.rows[i].gap) << i;
      EXPECT_EQ(g.members[i].excess, 0.0) << "no tolerance, no excess";
    }
    EXPECT_EQ(g.longest().name, c.longest);
    EXPECT_EQ(g.shortest().name, c.shortest);
    EXPECT_DOUBLE_EQ(g.spread(), c.spread);
  }
}

// Names are paired within one colour group at a time. SDQS1 and SDQS1_N would pair by name, but
// one is in colour 1 and the other in colour 2, so the first group has three members and only one
// pair.
TEST(MatchGroups, PairsStayInsideTheirColour) {
  // The A20 board's first DQS lane: 11.172 against 11.768, a 0.60 skew.
  const std::vector<Signal> signals = {sig("SDQS0", 11.172f, 1), sig("SDQS0_N", 11.768f, 1),
                                       sig("SDQS1", 10.485f, 1), sig("SDQS1_N", 9.981f, 2)};
  const auto groups = matchGroups(signals, {}, 3);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].pairs.size(), 1u);
  const MatchPair& p = groups[0].pairs[0];
  EXPECT_EQ(p.first, "SDQS0");
  EXPECT_EQ(p.second, "SDQS0_N");
  // The skew carries no sign: the first half is the shorter here, 11.172 - 11.768 = -0.596, and
  // 0.596 is expected.
  EXPECT_NEAR(p.skew, 0.596, 1e-5);
  EXPECT_TRUE(groups[1].pairs.empty()) << "SDQS1 and SDQS1_N are in different colours";
}

// The verdict is taken on the digits shown: red exactly when the shown difference is more
// than the tolerance as typed, whatever binary noise the floats carry.
TEST(ExcessOver, DecidedOnTheShownDigits) {
  // The excess is the rounded difference minus the tolerance, and 0 when the tolerance is not
  // passed. The tolerance itself is not rounded to the decimals: 0.503 against 0.5025 at three
  // decimals is over by 0.0005. A difference equal to the tolerance is within it.
  const struct {
    const char* what;
    float a, b;  // as read from the file
    double tolerance;
    int decimals;
    double excess;  // 0: not over
  } cases[] = {
      {"well within", 10.25f, 10.0f, 0.5, 2, 0},
      {"beyond", 10.75f, 10.0f, 0.5, 2, 0.25},
      {"exactly the tolerance in decimals", 10.25f, 10.15f, 0.1, 2, 0},
      {"exactly, the other way round", 17.887f, 17.294f, 0.593, 3, 0},
      {"a thousandth over, shown", 10.251f, 10.15f, 0.1, 3, 0.001},
      {"0.503 against 0.5 at three decimals", 11.674f, 11.171f, 0.5, 3, 0.003},
      {"0.503 is 0.50 at two decimals: not over", 11.674f, 11.171f, 0.5, 2, 0},
      {"a tolerance finer than the digits", 11.674f, 11.171f, 0.5025, 3, 0.0005},
      {"zero tolerance, equal lengths", 3.3f, 3.3f, 0, 2, 0},
      {"zero tolerance, any gap", 3.31f, 3.3f, 0, 2, 0.01},
      {"negative lengths", -1.0f, -2.5f, 1, 2, 0.5},
      {"large lengths keep their last digit", 16000.001f, 16000.0f, 0, 3, 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // As matchGroups hands it over: both lengths at the decimals, then their difference.
    const double scale = std::pow(10.0, c.decimals);
    // Each length is rounded before subtracting, because the reader sees the rounded lengths:
    // 10.004 and 9.996 at two decimals both read 10.00 and differ by 0.00, where rounding the raw
    // difference would give 0.01. The second rounding removes what the subtraction leaves, as
    // 10.25 - 10.15 gives 0.09999999999999964 in doubles.
    const double a = std::round(c.a * scale) / scale, b = std::round(c.b * scale) / scale;
    const double difference = std::round(std::fabs(a - b) * scale) / scale;
    EXPECT_NEAR(excessOver(difference, c.tolerance, c.decimals), c.excess, 1e-9);
  }
  EXPECT_EQ(excessOver(NAN, 0.1, 2), 0.0) << "a NaN is never over";
}

// A board gets three decimals whatever its lengths, even with none. A lengths file gets the most
// decimals found in a length, kept between 2 and 6. Huge and non-finite values do not count:
// beside 1e30, infinity and NaN, 5.25 alone decides and gives 2.
TEST(LengthDecimals, ThreeForBoardsAndWhatALengthsFileUsed) {
  // These signals are not marked selected, yet their lengths count: the decimals come from the
  // whole list, not from the selection.
  auto list = [](std::initializer_list<float> lengths) {
    std::vector<Signal> out;
    for (float f : lengths) out.push_back(Signal{"S", f});
    return out;
  };
  const struct {
    const char* what;
    std::vector<Signal> signals;
    FileKind kind;
    int decimals;
  } cases[] = {
      {"a KiCad board", list({1.5f}), FileKind::kicadBoard, 3},
      {"an EAGLE board", list({}), FileKind::eagleBoard, 3},
      {"netdump's three decimals", list({912.142f, 268.818f, 0.0f}), FileKind::lengths, 3},
      {"the most any length uses", list({1.5f, 2.0f, 0.1234f}), FileKind::lengths, 4},
      {"never fewer than the tables show", list({1.0f, 12.5f}), FileKind::lengths, 2},
      {"no more than a float holds", list({0.12345678f}), FileKind::lengths, 6},
      {"huge and non-finite lengths", list({1e30f, INFINITY, NAN, 5.25f}), FileKind::lengths, 2},
      {"an empty list", list({}), FileKind::lengths, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(lengthDecimals(c.signals, c.kind), c.decimals) << c.what;
}

// Tolerances are indexed by colour, and each entry holds the gap bound first, then the skew bound.
// Members are judged only by the gap bound and pairs only by the skew bound, so a colour with one
// bound set leaves the other kind of row without an excess.
TEST(MatchGroups, GapAndSkewTolerancesEachBoundTheirOwn) {
  const std::vector<Signal> signals = {
      sig("A_P", 10.0f, 1), sig("A_N", 10.3f, 1), sig("B", 9.5f, 1),  // red: gap 0.25, skew 0.1
      sig("C+", 5.0f, 2),   sig("C-", 9.0f, 2),                       // magenta: skew only
      sig("D_P", 2.0f, 3),  sig("D_N", 2.5f, 3),                      // green: gap only
  };
  Tolerances tolerances;
  tolerances[1] = {0.25, 0.1};
  tolerances[2].skew = 5.0;
  tolerances[3].gap = 0.1;
  const auto groups = matchGroups(signals, tolerances);
  ASSERT_EQ(groups.size(), 3u);
  const MatchGroup& red = groups[0];
  ASSERT_EQ(memberNames(red), (std::vector<std::string>{"A_N", "A_P", "B"}));
  EXPECT_EQ(red.members[0].excess, 0.0);
  // The longest is A_N at 10.3, so A_P has a gap of 0.3, which is 0.05 over the bound of 0.25. B
  // has a gap of 0.8 and is 0.55 over. The pair's skew is the same 0.3, but over 0.1 it gives 0.2.
  EXPECT_NEAR(red.members[1].excess, 0.05, 1e-9);
  EXPECT_NEAR(red.members[2].excess, 0.55, 1e-9);
  ASSERT_EQ(red.pairs.size(), 1u);
  EXPECT_NEAR(red.pairs[0].excess, 0.2, 1e-9) << "against the skew bound, not the gap bound";
  const MatchGroup& magenta = groups[1];
  EXPECT_FALSE(magenta.gapTolerance.has_value());
  EXPECT_EQ(magenta.members[1].excess, 0.0) << "a 4.00 gap and no gap bound";
  ASSERT_EQ(magenta.pairs.size(), 1u);
  EXPECT_DOUBLE_EQ(magenta.pairs[0].skew, 4.0);
  EXPECT_EQ(magenta.pairs[0].excess, 0.0) << "within its skew bound of 5";
  const MatchGroup& green = groups[2];
  EXPECT_NEAR(green.members[1].excess, 0.4, 1e-9);
  EXPECT_EQ(green.pairs.at(0).excess, 0.0) << "a pair without a skew bound is never over";
}

// The board's three decimals: a skew of 0.503 against 0.5 reads 0.503 and is over, by the
// least step shown; at two decimals the same lengths read 11.67 and 11.17, 0.50 apart: within.
TEST(MatchGroups, WhatIsShownIsWhatIsJudged) {
  const std::vector<Signal> signals = {sig("CLK_P", 11.674f, 0), sig("CLK_N", 11.171f, 0)};
  Tolerances tolerances;
  tolerances[0] = {0.5, 0.5};
  const auto three = matchGroups(signals, tolerances, 3);
  const auto lines = matchLines(three);
  // The pair comes last because there is one group and its nets all have lengths; nets without a
  // delay would be listed after the pairs.
  ASSERT_EQ(lines.back().kind, MatchLine::pair);
  // The cells are name, length, difference and excess. The last one is empty when the row is
  // within its bound, and otherwise carries a plus sign.
  EXPECT_EQ(lineCells(three, lines.back()),
            (MatchCells{"CLK_P / CLK_N", "11.674 / 11.171", "0.503", "+0.003"}));
  EXPECT_TRUE(lineOver(three, lines.back()));
  const auto two = matchGroups(signals, tolerances, 2);
  EXPECT_EQ(lineCells(two, matchLines(two).back()),
            (MatchCells{"CLK_P / CLK_N", "11.67 / 11.17", "0.50", ""}));
  EXPECT_FALSE(lineOver(two, matchLines(two).back()));
  // Every red row's shown difference is more than the tolerance, every black row's is not.
  std::mt19937 random(3);
  std::vector<Signal> many;
  // The fixed seed gives the same lengths on each run. They are whole thousandths from 0 to
  // 99.999, so at two decimals many must be rounded, while at three they are shown as they are.
  for (int i = 0; i < 400; ++i) {
    const float length = static_cast<float>(random() % 100000) / 1000.0f;
    many.push_back(sig("N" + std::to_string(i) + (i % 2 ? "_N" : "_P"), length, 0));
  }
  for (int decimals : {2, 3}) {
    tolerances[0] = {0.25, 0.013};
    const auto groups = matchGroups(many, tolerances, decimals);
    for (const MatchLine& line : matchLines(groups)) {
      // Only member and pair rows are judged. Others hold words in the third cell, such as "Max
      // gap" in a group's first row, on which std::stod would throw.
      if (line.kind != MatchLine::member && line.kind != MatchLine::pair) continue;
      const MatchCells cells = lineCells(groups, line);
      // The difference is read back from the printed cell, not from the group, so the verdict is
      // compared with exactly what a reader sees. The 1e-12 of slack below is far smaller than the
      // least step shown, 0.001, and cannot hide a real excess.
      const double shown = std::stod(cells[2]);
      const double limit = line.kind == MatchLine::member ? 0.25 : 0.013;
      EXPECT_EQ(lineOver(groups, line), shown > limit + 1e-12) << cells[0] << " " << cells[2];
      // The excess cell and the red mark must agree: a row has text there exactly when it is over.
      EXPECT_EQ(cells[3].empty(), !lineOver(groups, line)) << cells[0];
      if (!cells[3].empty()) {
        EXPECT_GT(std::stod(cells[3]), 0.0) << "a red row never reads +0";
      }
    }
  }
}

// Checks the table as text, then the red marks line by line. The longest is 11.768, so SDQS0 at
// 11.172 has a gap of 0.596 and is 0.096 over the bound of 0.5, DM0 has 0.768 and is 0.268 over,
// and the pair's 0.596 is 0.546 over its own bound of 0.05.
TEST(MatchTable, TabSeparatedRowsAsTheWindowShowsThem) {
  const std::vector<Signal> signals = {
      sig("SDQS0", 11.172f, 1), sig("SDQS0_N", 11.768f, 1), sig("DM0", 11.0f, 1),
      sig("DQ1", 11.268f, 1),  // exactly the tolerance below the longest: not over
      sig("CLK", 40.0f, 3),
  };
  Tolerances tolerances;
  tolerances[1] = {0.5, 0.05};
  const auto groups = matchGroups(signals, tolerances, 3);
  // Measured values are padded to the three decimals passed in, while bounds appear as typed, 0.5
  // and not 0.500. Empty cells at the end of a row leave no trailing tabs, but empty ones in the
  // middle keep theirs, as in the Spread row.
  EXPECT_EQ(matchTable(groups),
            "Signal\tLength\tGap\tOver\n"
            "Red\t4 signals\tMax gap\t0.5\n"
            "\t1 pair\tMax difference\t0.05\n"
            "Longest: SDQS0_N\t11.768\n"
            "Shortest: DM0\t11.000\n"
            "Spread\t\t0.768\n"
            "SDQS0_N\t11.768\t0.000\n"
            "DQ1\t11.268\t0.500\n"
            "SDQS0\t11.172\t0.596\t+0.096\n"
            "DM0\t11.000\t0.768\t+0.268\n"
            "Pairs\t\tDifference\n"
            "SDQS0 / SDQS0_N\t11.172 / 11.768\t0.596\t+0.546\n"
            "\n"
            "Green\t1 signal\tMax gap\tnone\n"
            "\tno pairs\tMax difference\tnone\n"
            "Longest: CLK\t40.000\n"
            "Shortest: CLK\t40.000\n"
            "Spread\t\t0.000\n"
            "CLK\t40.000\t0.000\n");
  const auto lines = matchLines(groups);
  std::vector<bool> over;
  for (const MatchLine& line : lines) over.push_back(lineOver(groups, line));
  // There are 18 flags for 18 lines: the title row is not one of matchLines, but the blank line
  // between groups is. The three true ones are the member rows of SDQS0 and DM0 and the pair row.
  // The "Shortest: DM0" line stays unmarked although DM0 itself is over.
  EXPECT_EQ(over,
            (std::vector<bool>{false, false, false, false, false, false, false, true, true, false,
                               true, false, false, false, false, false, false, false}));
  // Without groups the title row is still written, and nothing after it.
  EXPECT_EQ(matchTable({}), "Signal\tLength\tGap\tOver\n");
}

// A report is read later by someone else: it says what was measured, how, and when.
TEST(MatchReport, HeadingSaysWhatWhereWhenAndInWhichUnit) {
#ifdef _WIN32
  // Windows' C runtime names the zone in its own words ("UT" under wine).
  _putenv_s("TZ", "UTC0");
  // The C runtime must read TZ again after the change, or the date could still be written in the
  // machine's own zone.
  _tzset();
  char zoneName[64] = "";
  std::tm utc{};
  const std::time_t noon = 1735732800;
  // Formats the instant used for the report below with %Z, so the expected text holds whatever
  // name this runtime gives the zone.
  localtime_s(&utc, &noon);
  std::strftime(zoneName, sizeof zoneName, "%Z", &utc);
  const std::string zone = zoneName;
#else
  const std::string zone = "UTC";
  setenv("TZ", "UTC", 1);
  // As on Windows, TZ takes effect for certain only once it is read again. The expected time of
  // 12:00 depends on it, since the report writes local time.
  tzset();
#endif
  const std::vector<Signal> signals = {sig("CLK", 40.0f, 0)};
  const auto groups = matchGroups(signals, {}, 3);
  ReportHeading heading;
  heading.file = "boards/video.kicad_pcb";
  heading.kind = FileKind::kicadBoard;
  heading.lengthRule = defaultLengthRule(FileKind::kicadBoard);
  heading.when = 1735732800;  // 2025-01-01 12:00 UTC
  // The title shows only the file's name, while the File row keeps the path as given. A blank line
  // then divides the heading from the same text that matchTable gives.
  EXPECT_EQ(matchReport(groups, heading),
            "Length matching: video.kicad_pcb\n"
            "File\tboards/video.kicad_pcb\n"
            "Kind\tKiCad board\n"
            "Length rule\tcopper tracks only\n"
            "Unit\tmm\n"
            "Date\t2025-01-01 12:00 " +
                zone +
                "\n"
                "\n" +
                matchTable(groups));
  const struct {
    FileKind kind;
    const char* kindLine;
    const char* ruleLine;
    const char* unitLine;
  } kinds[] = {
      {FileKind::lengths, "Kind\tlengths file\n", "Length rule\tas in the file\n",
       "Unit\tas the file gives it (netdump.ulp and the KiCad plugin write mm)\n"},
      {FileKind::eagleBoard, "Kind\tEAGLE board\n", "Length rule\tcopper tracks only\n",
       "Unit\tmm\n"},
  };
  // The heading is reused, so its date stays as set above; only the file, the kind and the length
  // rule change in each pass.
  for (const auto& k : kinds) {
    heading.file = "a.lengths";
    heading.kind = k.kind;
    heading.lengthRule = defaultLengthRule(k.kind);
    const std::string report = matchReport(groups, heading);
    // Calling rfind with position 0 can match only at the start, so this tests a prefix. A file
    // name without a directory reads the same in the title and in the File row.
    EXPECT_EQ(report.rfind("Length matching: a.lengths\nFile\ta.lengths\n", 0), 0u) << report;
    for (const char* line : {k.kindLine, k.ruleLine, k.unitLine})
      EXPECT_NE(report.find(line), std::string::npos) << line << " in\n" << report;
  }
}

}  // namespace

namespace {

// A board's delays stand in for its lengths: whole femtoseconds from its attoseconds, as
// whole micrometres from nanometres; a net without a delay takes no part in its group's
// arithmetic and is listed after it, so a group may hold no number at all.
TEST(MatchGroups, DelaysInWholeFemtosecondsAndNetsWithoutOne) {
  // Signals, nets and delays run in parallel: signal i takes the delay at index i, so the five
  // entries below must stay in the order of the signals. CLK, for example, is at index 3 and gets
  // 60000000 attoseconds, which is 60.000 ps.
  BoardLengths board;
  board.unit = LengthUnit::picoseconds;
  board.tuning.profiles.resize(1);
  board.tuning.profiles[0].name = "DDR";
  board.tuning.profiles[0].timeDomain = true;
  // The last value of a choice is an index into the profiles, and -1 means no profile. Nets 0, 1
  // and 3 use the DDR profile; nets 2 and 4 use the choice without one and are the two listed as
  // having no delay.
  board.tuning.choices = {{"DDR", "DDR", 0}, {"Default", "", -1}};
  board.nets.resize(5);
  board.delays.resize(5);
  // The 5 attoseconds of the third net, GND, show that a total above zero does not by itself give
  // a net a delay.
  const int64_t attoseconds[] = {127277530, 127278499, 5, 60000000, 0};
  const uint32_t choices[] = {0, 0, 1, 0, 1};
  for (size_t i = 0; i < 5; ++i) {
    board.delays[i].totalAs = attoseconds[i];
    board.delays[i].choice = choices[i];
  }
  // D_P and D_N carry 127.28 as their length, but the groups must show 127.278, so the number
  // comes from the board's attoseconds and not from the signal's rounded float.
  const std::vector<Signal> signals = {sig("D_P", 127.28f), sig("D_N", 127.28f),
                                       sig("GND", noDelayValue()), sig("CLK", 60, 1),
                                       sig("NC", noDelayValue(), 2)};
  const auto groups = matchGroups(signals, {}, 3, &board);
  ASSERT_EQ(groups.size(), 3u);
  // 127277.530 and 127278.499 fs are both 127278 whole femtoseconds: equal, in list order.
  EXPECT_EQ(memberNames(groups[0]), (std::vector<std::string>{"D_P", "D_N"}));
  EXPECT_DOUBLE_EQ(groups[0].longest().length, 127.278);
  EXPECT_DOUBLE_EQ(groups[0].shortest().length, 127.278);
  ASSERT_EQ(groups[0].pairs.size(), 1u);
  EXPECT_DOUBLE_EQ(groups[0].pairs[0].skew, 0);
  EXPECT_EQ(groups[0].withoutDelay, (std::vector<std::string>{"GND"}));
  // The group still exists for the sake of its one net, but it has no members, so there is no
  // longest or shortest to ask for. The table below leaves out its Longest, Shortest and Spread
  // rows for the same reason.
  EXPECT_TRUE(groups[2].members.empty());
  EXPECT_EQ(groups[2].withoutDelay, (std::vector<std::string>{"NC"}));
  // The signal count covers only nets with a delay: Grey reads 2 signals although GND is listed
  // under it, and Magenta reads 0.
  EXPECT_EQ(matchTable(groups),
            "Signal\tLength\tGap\tOver\n"
            "Grey\t2 signals\tMax gap\tnone\n"
            "\t1 pair\tMax difference\tnone\n"
            "Longest: D_P\t127.278\n"
            "Shortest: D_N\t127.278\n"
            "Spread\t\t0.000\n"
            "D_P\t127.278\t0.000\n"
            "D_N\t127.278\t0.000\n"
            "Pairs\t\tDifference\n"
            "D_P / D_N\t127.278 / 127.278\t0.000\n"
            "GND\tno delay\n"
            "\n"
            "Red\t1 signal\tMax gap\tnone\n"
            "\tno pairs\tMax difference\tnone\n"
            "Longest: CLK\t60.000\n"
            "Shortest: CLK\t60.000\n"
            "Spread\t\t0.000\n"
            "CLK\t60.000\t0.000\n"
            "\n"
            "Magenta\t0 signals\tMax gap\tnone\n"
            "\tno pairs\tMax difference\tnone\n"
            "NC\tno delay\n");
  ReportHeading heading;
  heading.kind = FileKind::kicadBoard;
  // The flag alone turns the unit into picoseconds; the same kind of board without it reports mm,
  // as the heading test above expects.
  heading.delays = true;
  EXPECT_NE(matchReport(groups, heading).find("\nUnit\tps (KiCad 10's delays"), std::string::npos);
}

}  // namespace

namespace {

// A chain's length is several nets' and parts' spans: the report names the selected
// signals that are chains, after the groups, with their pieces under each, one a line.
TEST(MatchReport, ListsTheChainsAndTheirPiecesAfterTheGroups) {
  const std::vector<Signal> signals = {sig("TX_P", 52.5f), sig("TX_N", 52.4f)};
  const auto groups = matchGroups(signals, {}, 3);
  ReportHeading heading;
  heading.kind = FileKind::kicadBoard;
  heading.lengthRule = defaultLengthRule(FileKind::kicadBoard);
  // With no chains in the heading the section is left out entirely, its title included.
  EXPECT_EQ(matchReport(groups, heading).find("Signals through series parts"), std::string::npos);
  // Each chain is a name and a text of several lines. The first line goes beside the name and each
  // later one on its own row after a tab. The report copies the lines and adds nothing up: 40 + 1
  // + 11.5 = 52.5 is already in the text. One text ends in a newline and the other does not, and
  // both must give the same row endings.
  heading.chains = {{"TX_P",
                     "through 1 series part\nTX_P 40.000 mm\nC1 span 1.000 mm\n"
                     "Net-(C1-Pad2) 11.500 mm\ntotal 52.500 mm\nrule: copper tracks only"},
                    {"TX_N", "through 1 series part\nTX_N 40.000 mm\n"}};
  const std::string report = matchReport(groups, heading);
  const std::string groupsEnd = matchTable(groups);
  // Has to hold before the substr below, where a failed find would make the offset wrap round to a
  // meaningless place.
  ASSERT_NE(report.find(groupsEnd), std::string::npos) << report;
  // Compares everything after the table to the end of the report, so text added behind the chains
  // fails the test as well.
  EXPECT_EQ(report.substr(report.find(groupsEnd) + groupsEnd.size()),
            "\n"
            "Signals through series parts\n"
            "TX_P\tthrough 1 series part\n"
            "\tTX_P 40.000 mm\n"
            "\tC1 span 1.000 mm\n"
            "\tNet-(C1-Pad2) 11.500 mm\n"
            "\ttotal 52.500 mm\n"
            "\trule: copper tracks only\n"
            "TX_N\tthrough 1 series part\n"
            "\tTX_N 40.000 mm\n");
}

}  // namespace
