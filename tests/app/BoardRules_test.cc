// The board's own length rules in the match window, on real widgets: a hand-made KiCad board
// with its project and rule file beside it. What the rules tab shows (counts, members, red
// for a broken limit, rules netspan cannot evaluate, net classes), what the report adds, and
// how the verdicts follow the files: the board saved, the rule file saved, caught half-way,
// refused for good, removed. Real files with explicit modification times, no sleeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/FileWatcher.h"
#include "app/MatchWindow.h"
#include "app/Menu.h"
#include "app/ShownRules.h"
#include "core/drc/BoardRules.h"
#include "core/lengths/LengthRules.h"
#include "core/files/SignalList.h"
#include "support/Boards.h"
#include "support/TableProbe.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Tables.h"
// After gtest: these pull in Xlib, whose macros (None, Bool) break gtest's headers.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

namespace {

using Nets = std::vector<std::pair<std::string, double>>;

// A KiCad 9 board whose nets are straight tracks on F.Cu: a net's length is its track's
// under every length rule.
std::string kicadBoard(const Nets& nets) {
  std::string text =
      "(kicad_pcb (version 20241229) (generator \"pcbnew\") (generator_version \"9.0\")\n"
      "  (general (thickness 1.6))\n  (paper \"A4\")\n"
      "  (layers (0 \"F.Cu\" signal) (2 \"B.Cu\" signal) (25 \"Edge.Cuts\" user))\n"
      "  (setup (pad_to_mask_clearance 0))\n  (net 0 \"\")\n";
  for (size_t i = 0; i < nets.size(); ++i)
    text += "  (net " + std::to_string(i + 1) + " \"" + nets[i].first + "\")\n";
  for (size_t i = 0; i < nets.size(); ++i) {
    const std::string y = std::to_string(10 + 5 * i);
    text += "  (segment (start 10 " + y + ") (end " + std::to_string(10 + nets[i].second) + " " +
            y + ") (width 0.2) (layer \"F.Cu\") (net " + std::to_string(i + 1) + ") (uuid \"s" +
            std::to_string(i) + "\"))\n";
  }
  return text + ")\n";
}

const Nets boardNets = {{"/CLK", 30}, {"/D0", 10}, {"/D1", 12}, {"GND", 5}};

// The data lines in a class of their own.
constexpr const char* project = R"({"net_settings": {"meta": {"version": 4},
  "classes": [{"name": "Default", "priority": 2147483647}, {"name": "DATA", "priority": 0}],
  "netclass_patterns": [{"pattern": "/D*", "netclass": "DATA"}]}}
)";

// The clock within its window, the data lines' skew at most skew, and a rule netspan cannot
// evaluate.
std::string ruleFile(const std::string& skew) {
  return "(version 1)\n"
         "(rule clock (constraint length (min 20mm) (max 40mm)) (condition \"A.NetName == '/CLK'\"))\n"
         "(rule data (constraint skew (max " + skew + ")) (condition \"A.NetName == '/D*'\"))\n"
         "(rule sheet (constraint length (max 1mm)) (condition \"A.memberOfSheet('/x/')\"))\n";
}

class BoardRulesTest : public ::testing::Test, NoCurrentGroup {
 protected:
  void SetUp() override {
    board = dir.file("board.kicad_pcb");
    rules = dir.file("board.kicad_dru");
    writeAt("board.kicad_pro", project, 1000);
    writeAt("board.kicad_dru", ruleFile("1mm"), 1000);
    writeAt("board.kicad_pcb", kicadBoard(boardNets), 1000);
    resetWatch();
    showWatched(board, main);
  }
  void TearDown() override {
    stopEvents();
    Fl::remove_timeout(pollTimerCB);
    destroyMatchWindow();
    resetWatch();
  }
  void writeAt(const std::string& name, const std::string& content, time_t sec) {
    const std::string file = dir.write(name, content);
    const struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  // One tick of the watcher's timer, as the event loop runs it.
  void tick() {
    pollTimerCB(nullptr);
    Fl::remove_timeout(pollTimerCB);
    settle();
  }
  MatchWindow* openRules() {
    showMatchWindow();
    matchWindow->tabs->value(matchWindow->rulesTab);
    settle();
    return matchWindow;
  }
  // The rules table's rows, cells joined by '|' and cut at the last one that shows text.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    RulesTable* t = matchWindow->rulesTable;
    for (int r = 0; r < t->rows(); ++r) {
      std::string row = t->cellText(r, 0);
      std::string rest;
      for (int c = 1; c < t->cols(); ++c) {
        rest += "|" + t->cellText(r, c);
        if (!t->cellText(r, c).empty()) row += rest, rest.clear();
      }
      out.push_back(row);
    }
    return out;
  }
  // The row that shows exactly text, -1 if none.
  int rowOf(const std::string& text) {
    const std::vector<std::string> all = rows();
    for (size_t r = 0; r < all.size(); ++r)
      if (all[r] == text) return static_cast<int>(r);
    return -1;
  }
  std::string summary() { return matchWindow->rulesLine->label(); }

  TempDir dir;
  std::string board, rules;
  std::unique_ptr<MainWindow> main;
  AlertCatcher alerts;
};

TEST_F(BoardRulesTest, TheTabShowsEveryRuleItsMembersAndTheNetClasses) {
  MatchWindow* w = openRules();
  EXPECT_STREQ(w->groupsTab->label(), "Colour groups");
  EXPECT_STREQ(w->rulesTab->label(), "Board rules");
  EXPECT_TRUE(w->rulesTable->visible_r());
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_EQ(w->rulesLine->labelcolor(), FL_RED);
  // The skew against the longest (KiCad 8 on): /D0 is 2 mm short of /D1, 1 mm more than
  // the rule allows.
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "Rule clock|||passed",
                        "length min 20.000 max 40.000",
                        "/CLK|30.000||ok",
                        "Rule data|||failed",
                        "skew max 1.000",
                        "/D0|10.000|-2.000|over max by 1.000",
                        "/D1|12.000|0.000|ok",
                        "Rule sheet|||not understood",
                        "the condition uses memberOfSheet(), which netspan does not evaluate",
                        "    (rule sheet (constraint length (max 1mm)) (condition "
                        "\"A.memberOfSheet('/x/')\"))",
                        "Net class Default: 2 nets, spread 25.000",
                        "/CLK|30.000",
                        "GND|5.000",
                        "Net class DATA: 2 nets, spread 2.000",
                        "/D0|10.000",
                        "/D1|12.000",
                    }));
  RulesTable* t = w->rulesTable;
  const int d0 = rowOf("/D0|10.000|-2.000|over max by 1.000"), d1 = rowOf("/D1|12.000|0.000|ok");
  ASSERT_GE(d0, 0);
  EXPECT_EQ(t->cellColor(d0, 0), FL_BLACK);
  EXPECT_EQ(t->cellColor(d0, 1), FL_RED);
  EXPECT_EQ(t->cellColor(d0, 3), FL_RED);
  EXPECT_EQ(t->cellColor(d1, 3), FL_BLACK);
  EXPECT_EQ(t->cellColor(rowOf("Rule data|||failed"), 3), FL_RED);
  EXPECT_EQ(t->cellColor(rowOf("Rule clock|||passed"), 3), FL_BLACK);

  // And on the screen: the failing verdict is drawn in red, the good one is not.
  auto redPixels = [&](int row) {
    int X, Y, W, H;
    EXPECT_EQ((t->*probe::Access::findCell)(Fl_Table::CONTEXT_TABLE, row, 3, X, Y, W, H), 0);
    settle();
    w->make_current();
    std::vector<unsigned char> rgb(static_cast<size_t>(3 * W * H));
    fl_read_image(rgb.data(), X, Y, W, H);
    int red = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      if (rgb[i] > 180 && rgb[i + 1] < 90 && rgb[i + 2] < 90) ++red;
    return red;
  };
  // The server maps the window a moment after show(); until then it reads nothing.
  for (int i = 0; i < 200 && redPixels(d0) == 0; ++i) Fl::wait(0.01);
  EXPECT_GT(redPixels(d0), 10);
  EXPECT_EQ(redPixels(d1), 0);

  // The colour groups stay as they were on their own tab.
  w->tabs->value(w->groupsTab);
  settle();
  EXPECT_TRUE(w->table->visible_r());
  EXPECT_FALSE(w->rulesTable->visible_r());
  EXPECT_TRUE(alerts.texts.empty());
}

// Where the mouse rests on a row, the table hands FLTK that row's tooltip from the view.
TEST_F(BoardRulesTest, ARowsTooltipFollowsTheMouse) {
  MatchWindow* w = openRules();
  RulesTable* t = w->rulesTable;
  const int d0 = rowOf("/D0|10.000|-2.000|over max by 1.000");
  ASSERT_GE(d0, 0);
  EXPECT_EQ(t->rowTooltip(d0), "skew to the group's longest, 12.000 mm, of 2 nets");
  EXPECT_EQ(t->rowTooltip(rowOf("Rule clock|||passed")),
            "rule 'clock', line 2 of the rule file: every net under it keeps every limit");
  int X, Y, W, H;
  ASSERT_EQ((t->*probe::Access::findCell)(Fl_Table::CONTEXT_TABLE, d0, 2, X, Y, W, H), 0);
  Fl::e_x = X + W / 2;
  Fl::e_y = Y + H / 2;
  EXPECT_EQ(t->handle(FL_ENTER), 1);
  EXPECT_EQ(t->handle(FL_MOVE), 1);
  EXPECT_EQ(Fl_Tooltip::current(), t);
  // Over the column headings: no row, no tooltip.
  Fl::e_y = t->y() + 5;
  t->handle(FL_MOVE);
  EXPECT_NE(Fl_Tooltip::current(), t);
}

TEST_F(BoardRulesTest, TheReportAddsTheRulesAfterTheColourGroups) {
  MatchWindow* w = openRules();
  clickLight(0);
  settle();
  const std::string report = w->report();
  const std::string groups = matchTable(w->table->groups());
  const size_t at = report.find(groups);
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_EQ(report.substr(at + groups.size()),
            // The tab's line above the rows, its column headings, its rows: cells by tabs,
            // a blank line before each shaded head.
            "\nBoard rules (KiCad 9): 1 passed, 1 failed, 1 not understood\n"
            "Net\tLength\tDifference\tVerdict\n"
            "Rule clock\t\t\tpassed\n"
            "length min 20.000 max 40.000\n"
            "/CLK\t30.000\t\tok\n"
            "\nRule data\t\t\tfailed\n"
            "skew max 1.000\n"
            "/D0\t10.000\t-2.000\tover max by 1.000\n"
            "/D1\t12.000\t0.000\tok\n"
            "\nRule sheet\t\t\tnot understood\n"
            "the condition uses memberOfSheet(), which netspan does not evaluate\n"
            "    (rule sheet (constraint length (max 1mm)) (condition \"A.memberOfSheet('/x/')\"))\n"
            "\nNet class Default: 2 nets, spread 25.000\n"
            "/CLK\t30.000\n"
            "GND\t5.000\n"
            "\nNet class DATA: 2 nets, spread 2.000\n"
            "/D0\t10.000\n"
            "/D1\t12.000\n");
  // The heading still names the length rule in force.
  EXPECT_NE(report.find("Length rule\t" + lengthRuleText() + "\n"), std::string::npos) << report;
}

TEST_F(BoardRulesTest, ALengthsFileAndAnEagleBoardSayWhatTheyHold) {
  const std::string lengths = dir.write("plain.lengths", "/D0 10\n/D1 12\n");
  ASSERT_TRUE(reloadFile(lengths));
  MatchWindow* w = openRules();
  EXPECT_EQ(summary(), "No board rules: a lengths file holds none");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "A lengths file holds no rules: open the KiCad or EAGLE board itself."}));
  EXPECT_NE(w->report().find("\nNo board rules: a lengths file holds none\n"
                             "Net\tLength\tDifference\tVerdict\n"
                             "A lengths file holds no rules: open the KiCad or EAGLE board itself.\n"),
            std::string::npos);

  // An EAGLE board keeps classes, no limits.
  const std::string eagle = dir.write("eagle.brd", eagleBoard({{"GND", {1, 2}}, {"VCC", {4}}}));
  ASSERT_TRUE(reloadFile(eagle));
  settle();
  EXPECT_EQ(summary(), "EAGLE board: net classes, no length rules");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "EAGLE keeps no length rules; the board's net classes follow.",
                        "Net class default: 2 nets, spread 1.000", "GND|3.000", "VCC|4.000"}));

  // Back to the board: its rules again, read anew.
  ASSERT_TRUE(reloadFile(board));
  settle();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_TRUE(alerts.texts.empty());
}

// The board saved with new lengths: the same rules judge them, at the watcher's poll.
TEST_F(BoardRulesTest, NewLengthsAreJudgedAtOnce) {
  openRules();
  writeAt("board.kicad_pcb", kicadBoard({{"/CLK", 45}, {"/D0", 11.5}, {"/D1", 12}, {"GND", 5}}),
          2000);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_NE(rowOf("/CLK|45.000||over max by 5.000"), -1);
  EXPECT_NE(rowOf("/D0|11.500|-0.500|ok"), -1);
  // A net added: the reload reads the rules again.
  writeAt("board.kicad_pcb",
          kicadBoard({{"/CLK", 30}, {"/D0", 11.5}, {"/D1", 12}, {"GND", 5}, {"/D2", 14}}), 2001);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_NE(rowOf("/D0|11.500|-2.500|over max by 1.500"), -1);
  EXPECT_NE(rowOf("/D2|14.000|0.000|ok"), -1);
  EXPECT_TRUE(alerts.texts.empty());
}

// Counts, parts of a net and rules KiCad does not check read as such in their rows.
TEST_F(BoardRulesTest, ViaCountsSharesOfANetAndUncheckedRules) {
  std::string text = kicadBoard(boardNets);
  text.insert(text.rfind(")"),
              "  (via (at 20 10) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (net 1) "
              "(uuid \"v\"))\n  (segment (start 20 10) (end 20 12) (width 0.2) (layer \"B.Cu\") "
              "(net 1) (uuid \"b\"))\n");
  writeAt("board.kicad_pcb", text, 2000);
  writeAt("board.kicad_dru",
          "(version 1)\n"
          "(rule vias (constraint via_count (max 0)) (condition \"A.NetName == '/CLK'\"))\n"
          "(rule front (layer \"F.Cu\") (constraint length (max 100mm)) "
          "(condition \"A.NetName == '/CLK'\"))\n"
          "(rule quiet (severity ignore) (constraint length (max 1mm)) "
          "(condition \"A.NetName == 'GND'\"))\n",
          2000);
  ASSERT_TRUE(reloadFile(board));
  MatchWindow* w = openRules();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed");
  std::vector<std::string> all = rows();
  ASSERT_GE(all.size(), 9u);
  all.resize(9);  // the net classes follow
  EXPECT_EQ(all,
            (std::vector<std::string>{
                "Rule vias|||failed",
                "via_count max 0",
                "/CLK|1||over max by 1",
                "Rule front|||passed",
                "length max 100.000",
                // F.Cu's share: the tracks there and the via, which KiCad files under its
                // top layer; not the 2 mm on B.Cu.
                "/CLK (part of the net)|31.565||ok",
                "Rule quiet|||not checked",
                "length max 1.000 (not checked: its severity is ignore)",
                "GND|5.000",
            }));
  EXPECT_EQ(w->rulesTable->cellColor(7, 0), FL_DARK3);
  EXPECT_EQ(w->rulesTable->cellColor(8, 3), FL_BLACK);
}

// A save that moves a track to another layer changes which rule takes the net: the rules
// see the net's parts by layer anew, not only its new length.
TEST_F(BoardRulesTest, ATrackMovedToAnotherLayerMovesItsNetBetweenRules) {
  writeAt("board.kicad_dru",
          "(version 1)\n(rule back (layer \"B.Cu\") (constraint length (max 1mm)))\n", 2000);
  ASSERT_TRUE(reloadFile(board));
  openRules();
  EXPECT_EQ(rows().at(0), "Rule back|||no net falls under it");
  auto onBack = [](std::string text) {
    const std::string front = "(layer \"F.Cu\") (net 3)";
    text.replace(text.find(front), front.size(), "(layer \"B.Cu\") (net 3)");
    return text;
  };
  writeAt("board.kicad_pcb", onBack(kicadBoard(boardNets)), 2001);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(rows().at(0), "Rule back|||failed");
  EXPECT_EQ(rows().at(2), "/D1|12.000||over max by 11.000");
  // Lengths only: judged in place.
  writeAt("board.kicad_pcb",
          onBack(kicadBoard({{"/CLK", 30}, {"/D0", 10}, {"/D1", 0.5}, {"GND", 5}})), 2002);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(rows().at(0), "Rule back|||passed");
  EXPECT_EQ(rows().at(2), "/D1|0.500||ok");
  // Back on the front: the rule takes no net again.
  writeAt("board.kicad_pcb", kicadBoard(boardNets), 2003);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(rows().at(0), "Rule back|||no net falls under it");
  EXPECT_TRUE(alerts.texts.empty());
}

// The rule file saved beside the board, each save with its own time: the next tick reads it.
TEST_F(BoardRulesTest, RuleFileSavesAreReadOnTheNextTick) {
  openRules();
  const uint64_t before = shownRulesGeneration();
  tick();
  EXPECT_EQ(shownRulesGeneration(), before) << "nothing changed, nothing read";

  writeAt("board.kicad_dru", ruleFile("3mm"), 2000);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 2 passed, 0 failed, 1 not understood");
  EXPECT_EQ(matchWindow->rulesLine->labelcolor(), FL_BLACK);
  EXPECT_NE(rowOf("/D0|10.000|-2.000|ok"), -1);

  // Same size, same second, a new nanosecond: still a save.
  writeAt("board.kicad_dru", ruleFile("1mm"), 2000);
  struct timespec times[2] = {{2000, 5}, {2000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, rules.c_str(), times, 0), 0);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");

  // The project saved: the data lines leave their class.
  writeAt("board.kicad_pro", "{}\n", 2001);
  tick();
  EXPECT_EQ(rowOf("Net class DATA: 2 nets, spread 2.000"), -1);
  EXPECT_NE(rowOf("Net class Default: 4 nets, spread 25.000"), -1);

  // The rule file removed: no rule left, the classes stay; written again: back.
  ASSERT_EQ(unlink(rules.c_str()), 0);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): no rule file beside the board");
  EXPECT_EQ(rowOf("Rule data|||failed"), -1);
  writeAt("board.kicad_dru", ruleFile("1mm"), 2002);
  tick();
  EXPECT_NE(rowOf("Rule data|||failed"), -1);
  EXPECT_TRUE(alerts.texts.empty());
}

// A save caught half-way reads as a file KiCad refuses: the verdicts stay until the file
// has stood still for a tick, and a refusal that stays is then shown with KiCad's reason.
TEST_F(BoardRulesTest, ARefusedRuleFileWaitsOneTickThenShowsItsError) {
  MatchWindow* w = openRules();
  const std::string good = ruleFile("3mm");
  writeAt("board.kicad_dru", good.substr(0, good.size() / 2), 2000);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  writeAt("board.kicad_dru", good, 2001);  // the save ends
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 2 passed, 0 failed, 1 not understood");

  // Half-way again, and this time it stays so.
  writeAt("board.kicad_dru", good.substr(0, good.size() / 2), 2002);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 2 passed, 0 failed, 1 not understood");
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): the rule file is refused, no rule applies");
  EXPECT_EQ(w->rulesLine->labelcolor(), FL_RED);
  const std::vector<std::string> shown = rows();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0].rfind("Rule file refused, as KiCad refuses it: line ", 0), 0u) << shown[0];
  EXPECT_EQ(shown[1], "KiCad then checks no custom rule at all.");
  EXPECT_EQ(w->rulesTable->cellColor(0, 0), FL_RED);
  EXPECT_EQ(rowOf("Rule clock|||passed"), -1);
  EXPECT_NE(
      w->report().find("\nRule file refused, as KiCad refuses it: line "),
      std::string::npos);

  // Refused again while a refusal is shown: no verdicts to keep, the new error at once.
  writeAt("board.kicad_dru", ruleFile("1 mm"), 2003);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): the rule file is refused, no rule applies");
  writeAt("board.kicad_dru", ruleFile("1mm"), 2004);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");

  // The same for the project file: cut short, it keeps the verdicts for a tick.
  const std::string proj = project;
  writeAt("board.kicad_pro", proj.substr(0, proj.size() / 2), 2004);
  tick();
  EXPECT_EQ(rows().at(0), "Rule clock|||passed");
  tick();
  EXPECT_EQ(rows().at(0).rfind("Project file: ", 0), 0u) << rows().at(0);
  EXPECT_EQ(w->rulesTable->cellColor(0, 0), FL_RED);
  EXPECT_EQ(w->rulesLine->labelcolor(), FL_RED);
  writeAt("board.kicad_pro", project, 2005);
  tick();
  EXPECT_EQ(rows().at(0), "Rule clock|||passed");

  EXPECT_TRUE(alerts.texts.empty());
}

// Board numbers with the board's own precision: three decimals, more where a limit is
// finer, and a broken limit never reads as kept ("over max by 0.000").
TEST_F(BoardRulesTest, LimitsAndAmountsWithTheBoardsDecimals) {
  const struct {
    const char* rule;
    const char* limits;  // the constraint's row
    const char* d0;      // /D0's row: 10 mm, 2 mm short of /D1
  } cases[] = {
      {"(constraint length (max 9.999mm)) (condition \"A.NetName == '/D0'\")",
       "length max 9.999", "/D0|10.000||over max by 0.001"},
      {"(constraint skew (max 1.997mm)) (condition \"A.NetName == '/D*'\")", "skew max 1.997",
       "/D0|10.000|-2.000|over max by 0.003"},
      {"(constraint length (max 9.9996mm)) (condition \"A.NetName == '/D0'\")",
       "length max 9.9996", "/D0|10.000||over max by 0.001"},
      {"(constraint length (min 10.0004mm) (opt 10.0001mm)) (condition \"A.NetName == '/D0'\")",
       "length min 10.0004 opt 10.0001", "/D0|10.000|0.000|under min by 0.001"},
      {"(constraint length (max 20mil)) (condition \"A.NetName == '/D0'\")", "length max 0.508",
       "/D0|10.000||over max by 9.492"},
  };
  MatchWindow* w = openRules();
  time_t when = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    writeAt("board.kicad_dru", std::string("(version 1)\n(rule r ") + c.rule + ")\n", when++);
    tick();
    const std::vector<std::string> shown = rows();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Rule r|||failed");
    EXPECT_EQ(shown[1], c.limits);
    EXPECT_NE(rowOf(c.d0), -1) << shown[2];
    std::string line = c.d0;
    for (char& ch : line)
      if (ch == '|') ch = '\t';
    EXPECT_NE(w->report().find("\n" + line + "\n"), std::string::npos) << w->report();
  }
  EXPECT_TRUE(alerts.texts.empty());
}

// A board's length reads alike wherever it is shown: the tables' two decimals of the float
// a Signal holds, the rules tab and the colour groups the board's three, from the board's
// exact micrometres. 23.915 mm is a float a little above it and a double a little below,
// so two decimals of each would read 23.92 and 23.91.
void expectA0ReadsAlike(const std::string& path) {
  ASSERT_TRUE(reloadFile(path)) << path;
  size_t a0 = signalList.size();
  for (size_t i = 0; i < signalList.size(); ++i)
    if (signalList[i].name == "A0") a0 = i;
  ASSERT_LT(a0, signalList.size()) << "no A0 on " << path;
  ASSERT_NE(signalList[a0].sigBox, nullptr);
  EXPECT_STREQ(signalList[a0].sigBox->label(), "23.92");
  showMatchWindow();
  matchWindow->tabs->value(matchWindow->rulesTab);
  clickLight(a0);
  settle();
  bool inClass = false;
  RulesTable* t = matchWindow->rulesTable;
  for (int r = 0; r < t->rows(); ++r)
    if (t->cellText(r, 0) == "A0") {
      inClass = true;
      EXPECT_EQ(t->cellText(r, 1), "23.915");
    }
  EXPECT_TRUE(inClass) << "A0 is in the default class";
  const std::string groups = matchTable(matchWindow->table->groups());
  EXPECT_NE(groups.find("\nA0\t23.915\t0.000\n"), std::string::npos) << groups;
  EXPECT_NE(matchWindow->report().find("\nA0\t23.915\n"), std::string::npos);
}

TEST_F(BoardRulesTest, ABoardLengthReadsAlikeInTheTablesTheRulesTabAndTheGroups) {
  expectA0ReadsAlike(dir.write("a0.brd", eagleBoard({{"GND", {5}}, {"A0", {20, 3.915}}})));
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(BoardRulesTest, OnTheFeatherA0ReadsAlikeInTheTablesTheRulesTabAndTheGroups) {
  const std::string feather = NETSPAN_BOARDS_DIR "/feather-rp2040.brd";
  struct stat st;
  if (stat(feather.c_str(), &st) != 0) GTEST_SKIP() << "no " << feather;
  expectA0ReadsAlike(feather);
  EXPECT_TRUE(alerts.texts.empty());
}

#ifdef __linux__
// With the kernel's events on, a save of the rule file wakes the watcher by itself: the
// folder's event, no tick (no timer runs here).
TEST_F(BoardRulesTest, TheFoldersEventsWakeTheRules) {
  openRules();
  startEvents(board);
  ASSERT_TRUE(eventsArmed());
  writeAt("board.kicad_dru", ruleFile("3mm"), 2000);
  const std::string relaxed = "Board rules (KiCad 9): 2 passed, 0 failed, 1 not understood";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (summary() != relaxed && std::chrono::steady_clock::now() < deadline) Fl::wait(0.1);
  EXPECT_EQ(summary(), relaxed);
  EXPECT_FALSE(Fl::has_timeout(pollTimerCB));
}
#endif

// The View/Lengths choice reads the board again: the verdicts follow the new lengths.
TEST_F(BoardRulesTest, ALengthRuleChoiceJudgesAgain) {
  // /CLK goes down a via to a 2 mm stub on B.Cu: the board's own rule counts the via,
  // copper tracks only do not.
  std::string text = kicadBoard(boardNets);
  text.insert(text.rfind(")"),
              "  (via (at 20 10) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (net 1) (uuid \"v\"))\n"
              "  (segment (start 20 10) (end 20 12) (width 0.2) (layer \"B.Cu\") (net 1) (uuid \"b\"))\n");
  writeAt("board.kicad_pcb", text, 3000);
  ASSERT_TRUE(reloadFile(board));
  openRules();
  const std::string tracksOnly = "/CLK|32.000||ok";
  ASSERT_EQ(rows().at(2).rfind("/CLK|3", 0), 0u);
  EXPECT_NE(rows().at(2), tracksOnly) << "the via counts";
  lengthRuleCB(nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(LengthRule::tracks)));
  settle();
  EXPECT_EQ(rows().at(2), tracksOnly);
  setRuleChoice(std::nullopt);
  EXPECT_TRUE(alerts.texts.empty());
}

}  // namespace
