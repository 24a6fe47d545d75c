// The Board rules view: the rows the match window's tab draws and its report writes. What
// each row shows, how it is inked and styled, what its tooltip adds, the line above the
// rows, and the report as those rows in text.
#include "core/drc/RulesView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr KicadRelease k9 = KicadRelease::kicad9;

RuleNet net(const std::string& name, double length) {
  RuleNet n;
  n.name = name;
  n.length = length;
  return n;
}

const char* const usbProject = R"x({"net_settings": {"meta": {"version": 4},
    "classes": [{"name": "Default", "priority": 2147483647}, {"name": "USB", "priority": 0}],
    "netclass_patterns": [{"pattern": "D?", "netclass": "USB"}]}})x";

// A board's verdicts and the view of them; the verdicts stay while the view reads them.
struct Shown {
  BoardRules rules;
  std::vector<RuleNet> nets;
  RulesView view;
  Shown(const std::string& ruleText, std::vector<RuleNet> n, KicadRelease release = k9,
        const std::string& project = "")
      : nets(std::move(n)) {
    ProjectSettings p;
    if (!project.empty()) p = readProjectFile(project);
    RuleFile f = readRuleFile(ruleText, release, p.textVariables);
    rules.setKicad(release, std::move(p), std::move(f));
    view.build(rules.evaluate(nets), rules.rules(), nets);
  }
  // Each row's cells joined by '|', cut after the last that shows text.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (size_t r = 0; r < view.size(); ++r) {
      const RulesRow row = view.row(r);
      std::string text = row.cells[0], rest;
      for (size_t c = 1; c < rulesColumnCount; ++c) {
        rest += "|" + row.cells[c];
        if (!row.cells[c].empty()) text += rest, rest.clear();
      }
      out.push_back(text);
    }
    return out;
  }
  size_t rowOf(const std::string& text) const {
    const std::vector<std::string> all = rows();
    for (size_t r = 0; r < all.size(); ++r)
      if (all[r] == text) return r;
    ADD_FAILURE() << "no row " << text;
    return 0;
  }
};

const char* const usbRules = R"x((version 1)
(rule usb (condition "A.NetClass == 'USB'") (constraint length (min 10mm) (opt 12mm))
  (constraint skew (max 0.1mm)))
(rule sheet (condition "A.memberOfSheet('/x/')") (constraint length (max 1mm)))
)x";

// The report is the tab's rows as text: the line above them, the column headings, each
// row's cells by tabs, a blank line before each head.
TEST(RulesView, TheReportIsTheRowsAsText) {
  Shown s(usbRules, {net("D+", 12.5), net("D-", 9.75), net("GND", 3)}, k9, usbProject);
  EXPECT_EQ(s.view.text(), rulesReportText(s.rules.report(), s.rules.rules(), s.nets));
  EXPECT_EQ(
      s.view.text(),
      "Board rules (KiCad 9): 0 passed, 1 failed, 1 not understood\n"
      "Net\tLength\tDifference\tVerdict\n"
      "Rule usb\t\t\tfailed\n"
      "length min 10.000 opt 12.000\n"
      "D+\t12.500\t0.500\tok\n"
      "D-\t9.750\t-2.250\tunder min by 0.250\n"
      "skew max 0.100: each net to the group's longest\n"
      "D+\t12.500\t0.000\tok\n"
      "D-\t9.750\t-2.750\tover max by 2.650\n"
      "\nRule sheet\t\t\tnot understood\n"
      "the condition uses memberOfSheet(), which netspan does not evaluate\n"
      "    (rule sheet (condition \"A.memberOfSheet('/x/')\") (constraint length (max 1mm)))\n"
      "\nNet class Default: 1 net, spread 0.000\n"
      "GND\t3.000\n"
      "\nNet class USB: 2 nets, spread 2.750\n"
      "D+\t12.500\n"
      "D-\t9.750\n");
  BoardRules none;
  const std::vector<RuleNet> nets = {net("A", 1)};
  EXPECT_EQ(rulesReportText(none.evaluate(nets), none.rules(), nets),
            "No board rules: a lengths file holds none\n"
            "Net\tLength\tDifference\tVerdict\n"
            "A lengths file holds no rules: open the KiCad or EAGLE board itself.\n");
}

// Inks and styles are data: the tab colours and shades by them, the report leaves them out.
TEST(RulesView, RowsCarryTheirInksAndStyles) {
  Shown s(R"x((version 1)
(rule usb (condition "A.NetClass == 'USB'") (constraint length (min 10mm) (opt 12mm)))
(rule quiet (severity ignore) (constraint length (max 1mm)) (condition "A.NetName == 'GND'"))
(rule sheet (condition "A.memberOfSheet('/x/')") (constraint length (max 1mm)))
)x",
          {net("D+", 12.5), net("D-", 9.75), net("GND", 3)}, k9, usbProject);
  using Ink = RulesInk;
  const struct {
    const char* row;
    std::array<Ink, rulesColumnCount> inks;
    bool across, heading, numbers;
  } cases[] = {
      {"Rule usb|||failed", {Ink::plain, Ink::plain, Ink::plain, Ink::broken}, false, true, false},
      {"length min 10.000 opt 12.000", {}, true, false, false},
      {"D+|12.500|0.500|ok", {}, false, false, true},
      {"D-|9.750|-2.250|under min by 0.250",
       {Ink::plain, Ink::broken, Ink::plain, Ink::broken},
       false,
       false,
       true},
      {"Rule quiet|||not checked", {}, false, true, false},
      {"length max 1.000 (not checked: its severity is ignore)", {Ink::quiet}, true, false, false},
      {"GND|3.000", {}, false, false, true},
      {"Rule sheet|||not understood", {}, false, true, false},
      {"the condition uses memberOfSheet(), which netspan does not evaluate",
       {Ink::quiet},
       true,
       false,
       false},
      {"Net class USB: 2 nets, spread 2.750", {}, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const RulesRow row = s.view.row(s.rowOf(c.row));
    EXPECT_EQ(row.inks, c.inks);
    EXPECT_EQ(row.across, c.across);
    EXPECT_EQ(row.heading, c.heading);
    EXPECT_EQ(row.numbers, c.numbers);
  }
}

// The line above the rows says what the rules came to, broken when a rule failed or a file
// is refused.
TEST(RulesView, TheSummaryAndItsInk) {
  const struct {
    const char* what;
    std::string rules;
    const char* project;
    const char* summary;
    RulesInk ink;
  } cases[] = {
      {"all kept", "(version 1)\n(rule a (constraint length (max 50mm)))", "",
       "Board rules (KiCad 9): 1 passed, 0 failed", RulesInk::plain},
      {"one failed", "(version 1)\n(rule a (constraint length (max 5mm)))", "",
       "Board rules (KiCad 9): 0 passed, 1 failed", RulesInk::broken},
      {"the rule file refused", "(version 1)\n(rule a (constraint length (max 1 mm)))", "",
       "Board rules (KiCad 9): the rule file is refused, no rule applies", RulesInk::broken},
      {"the project file refused", "(version 1)\n(rule a (constraint length (max 50mm)))", "{",
       "Board rules (KiCad 9): 1 passed, 0 failed", RulesInk::broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shown s(c.rules, {net("A", 10)}, k9, c.project);
    EXPECT_EQ(s.view.summary(), c.summary);
    EXPECT_EQ(s.view.summaryInk(), c.ink);
  }
  // No rule file: the classes alone.
  BoardRules rules;
  rules.setKicad(k9, ProjectSettings{}, RuleFile{});
  const std::vector<RuleNet> nets = {net("A", 10)};
  RulesView view;
  view.build(rules.evaluate(nets), rules.rules(), nets);
  EXPECT_EQ(view.summary(), "Board rules (KiCad 9): no rule file beside the board");
  EXPECT_EQ(view.row(0).cells[0],
            "No rule file (.kicad_dru) beside the board; its net classes follow.");
}

// A skew row says which skew the rule takes: to the group's longest from KiCad 8, to its
// average in KiCad 6 and 7, each pair on its own with within_diff_pairs; the numbers under it
// are those skews (D+ 10, D- 10.5: the longer is the reference, or their average 10.25).
TEST(RulesView, ASkewRowSaysWhichSkewTheRuleTakes) {
  const struct {
    KicadRelease release;
    const char* pairs;  // "" or " (within_diff_pairs)"
    const char* row;
    const char* dPlus;
  } cases[] = {
      {k9, "", "skew max 1.000: each net to the group's longest", "D+|10.000|-0.500|ok"},
      {KicadRelease::kicad8, " (within_diff_pairs)",
       "skew max 1.000 within pairs: each net to its pair's longer", "D+|10.000|-0.500|ok"},
      {KicadRelease::kicad6, "", "skew max 1.000: each net to the group's average",
       "D+|10.000|-0.250|ok"},
      {KicadRelease::kicad7, " (within_diff_pairs)",
       "skew max 1.000 within pairs: each net to its pair's average", "D+|10.000|-0.250|ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Shown s(std::string("(version 1)\n(rule s (condition \"A.NetName == 'D*'\") "
                        "(constraint skew (max 1mm)") +
                c.pairs + "))",
            {net("D+", 10), net("D-", 10.5)}, c.release);
    const std::vector<std::string> rows = s.rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1], c.row);
    EXPECT_EQ(rows[2], c.dPlus);
    EXPECT_NE(s.view.text().find(std::string("\n") + c.row + "\n"), std::string::npos)
        << "the report says it as the tab does";
  }
}

// Tooltips say what the cells cannot: where a rule stands and what its state means, what a
// constraint holds each net against, and the reference a net's skew is taken to.
TEST(RulesView, TooltipsSayWhatTheCellsDoNot) {
  Shown nine(usbRules, {net("D+", 12.5), net("D-", 9.75), net("GND", 3)}, k9, usbProject);
  const struct {
    const char* row;
    const char* tooltip;
  } cases[] = {
      {"Rule usb|||failed", "rule 'usb', line 2 of the rule file: 2 limits broken"},
      {"length min 10.000 opt 12.000",
       "each net's length against the limits; the difference is to the target (opt)"},
      {"D-|9.750|-2.250|under min by 0.250", "difference to the target, 12.000 mm"},
      {"skew max 0.100: each net to the group's longest",
       "each net's skew to the longest net of its group (KiCad 8 on); every net under the rule "
       "is one group"},
      {"D-|9.750|-2.750|over max by 2.650", "skew to the group's longest, 12.500 mm, of 2 nets"},
      {"Rule sheet|||not understood",
       "rule 'sheet', line 4 of the rule file: netspan cannot evaluate it, so it counts "
       "neither way here; KiCad checks it"},
      {"Net class USB: 2 nets, spread 2.750",
       "spread: the longest, D+ 12.500 mm, less the shortest, D- 9.750 mm"},
      {"GND|3.000", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nine.view.tooltip(nine.rowOf(c.row)), c.tooltip) << c.row;

  // KiCad 7 takes the skew to the average, in whole nanometres.
  Shown seven("(version 1)\n(rule s (constraint skew (max 1mm) (within_diff_pairs)))",
              {net("D+", 10), net("D-", 10.5), net("X", 3)}, KicadRelease::kicad7);
  EXPECT_EQ(seven.view.tooltip(
                seven.rowOf("skew max 1.000 within pairs: each net to its pair's average")),
            "each net's skew to its group's average (KiCad 6 and 7); each differential pair is "
            "a group");
  EXPECT_EQ(seven.view.tooltip(seven.rowOf("D+|10.000|-0.250|ok")),
            "skew to the group's average, 10.250 mm, of 2 nets");
  EXPECT_EQ(seven.view.tooltip(seven.rowOf("X|3.000|0.000|ok")),
            "in no pair: no skew to hold against the limit");
}

// A net's share under a layer clause says so in its row and its tooltip.
TEST(RulesView, APartOfANetSaysSo) {
  RuleNet n = net("/SIG", 30);
  LengthShare front, back;
  front.nm = 10000000;
  back.place = kBackCopper;
  back.nm = 20000000;
  n.parts = {front, back};
  Shown s("(version 1)\n(rule bottom (layer B.Cu) (constraint length (max 15mm)))", {n});
  const size_t r = s.rowOf("/SIG (part of the net)|20.000||over max by 5.000");
  EXPECT_NE(s.view.tooltip(r).find("only the items the rule takes"), std::string::npos);
}

}  // namespace

namespace {

RuleNet delayed(const std::string& name, double mm, double ps, bool has = true) {
  RuleNet n = net(name, mm);
  n.delay = ps;
  n.timed = true;
  n.delaysShown = true;
  n.hasDelay = has;
  return n;
}

// A delay limit's numbers say they are picoseconds; where the board's numbers are shown as
// delays, so are the classes' spreads, and a net without a delay shows none.
TEST(RulesView, DelaysReadInPicoseconds) {
  const char* project = R"x({"net_settings": {"meta": {"version": 5},
    "classes": [{"name": "Default", "priority": 2147483647}, {"name": "USB", "priority": 0}],
    "netclass_patterns": [{"pattern": "D?", "netclass": "USB"}]}})x";
  Shown s(R"x((version 1)
(rule fast (condition "A.NetClass == 'USB'") (constraint length (max 120ps)))
)x",
          {delayed("DP", 20, 127.278), delayed("DN", 20, 119.5), delayed("GND", 90, 0, false)},
          KicadRelease::kicad10, project);
  const std::vector<std::string> rows = s.rows();
  auto has = [&rows](const std::string& text) {
    return std::find(rows.begin(), rows.end(), text) != rows.end();
  };
  EXPECT_TRUE(has("length max 120.000 ps")) << ::testing::PrintToString(rows);
  EXPECT_TRUE(has("DP|127.278 ps||over max by 7.278 ps")) << ::testing::PrintToString(rows);
  EXPECT_TRUE(has("DN|119.500 ps||ok")) << ::testing::PrintToString(rows);
  EXPECT_TRUE(has("Net class USB: 2 nets, spread 7.778 ps")) << ::testing::PrintToString(rows);
  EXPECT_TRUE(has("GND|no delay")) << ::testing::PrintToString(rows);
}

}  // namespace
