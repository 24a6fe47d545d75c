// The match window on real widgets: opened from the menu, it follows relabels, rebuilds,
// selection changes and colour clicks as they happen, and copies what it shows; its Board
// rules tab shows the board's own rules with their verdicts.
#include <gtest/gtest.h>

#include "app/MatchWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/FileWatcher.h"
#include "app/IntroViewer.h"
#include "app/Menu.h"
#include "core/files/SignalList.h"
#include "support/Boards.h"
#include "support/RuledBoard.h"
#include "support/Stamped.h"
#include "support/TableProbe.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Selection.h"
#include "tables/Tables.h"
// Last: Xlib's macros (None, Bool) break gtest's headers.
#include <FL/x.H>

namespace {

class MatchWindowTest : public ::testing::Test, NoCurrentGroup {
 protected:
  void SetUp() override {
    path = dir.file("board.lengths");
    writeAt("SDQS0 11.172\nSDQS0_N 11.768\nDM0 11.5\nCLK 40\n", 1000);
    showWatched(path, main);
  }
  void TearDown() override {
    destroyMatchWindow();
    shownFile.matchTolerances() = Tolerances{};
  }
  void writeAt(const std::string& content, time_t sec) {
    ::writeAt(dir, "board.lengths", content, sec);
  }
  // A click on the light button of signal i.
  void toggle(size_t i) {
    clickLight(i);
    settle();
  }
  // A click on the marker button of selection row r.
  void mark(size_t r) {
    auto* b = dynamic_cast<Fl_Button*>(selTable->cellWidgets()[2 * r]);
    ASSERT_NE(b, nullptr);
    b->do_callback();
    settle();
  }
  // The window's rows as the report gives them: exactly what the rows show.
  std::string shown() { return matchTable(matchWindow->table->groups()); }
  std::vector<std::string> rowsOf(size_t group) {
    std::vector<std::string> out;
    for (const MatchMember& m : matchWindow->table->groups().at(group).members)
      out.push_back(m.name + " " + std::to_string(static_cast<int>(m.gap * 1000 + 0.5)));
    return out;
  }

  TempDir dir;
  std::string path;
  std::unique_ptr<MainWindow> main;
  AlertCatcher alerts;
};

int shownWindows() {
  int count = 0;
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) ++count;
  return count;
}

TEST_F(MatchWindowTest, OpensOnceBesideTheMainWindowAndClosesAlone) {
  matchGroupsCB(nullptr, nullptr);
  settle();
  ASSERT_NE(matchWindow, nullptr);
  MatchWindow* first = matchWindow;
  EXPECT_TRUE(first->shown());
  EXPECT_STREQ(first->label(), "Match groups");
  EXPECT_GE(first->x(), main->window->x() + main->window->w())
      << "beside, not over, the main window";
  EXPECT_EQ(first->table->rows(), 0) << "nothing selected yet";
  matchGroupsCB(nullptr, nullptr);
  settle();
  EXPECT_EQ(matchWindow, first);
  EXPECT_EQ(shownWindows(), 2);

  first->hide();
  settle();
  EXPECT_TRUE(main->window->shown());
  toggle(0);  // the main window works on, and the hidden window catches up when shown again
  matchGroupsCB(nullptr, nullptr);
  settle();
  ASSERT_EQ(matchWindow->table->groups().size(), 1u);
  EXPECT_EQ(matchWindow->table->groups()[0].members[0].name, "SDQS0");
}

TEST_F(MatchWindowTest, FollowsSelectionColourClicksRelabelsAndRebuilds) {
  showMatchWindow();
  settle();
  for (size_t i : {0, 1, 2}) toggle(i);
  ASSERT_EQ(matchWindow->table->groups().size(), 1u);
  EXPECT_EQ(rowsOf(0), (std::vector<std::string>{"SDQS0_N 0", "DM0 268", "SDQS0 596"}));
  ASSERT_EQ(matchWindow->table->groups()[0].pairs.size(), 1u);

  // A colour click moves DM0 (selection row 2) into the red group, at once.
  mark(2);
  ASSERT_EQ(matchWindow->table->groups().size(), 2u);
  EXPECT_EQ(matchWindow->table->groups()[1].color, 1u);
  EXPECT_EQ(rowsOf(0), (std::vector<std::string>{"SDQS0_N 0", "SDQS0 596"}));
  EXPECT_EQ(rowsOf(1), (std::vector<std::string>{"DM0 0"}));

  // Deselecting drops the signal and its pair.
  toggle(1);
  EXPECT_EQ(rowsOf(0), (std::vector<std::string>{"SDQS0 0"}));
  EXPECT_TRUE(matchWindow->table->groups()[0].pairs.empty());
  toggle(1);

  // A relabel from the watcher: new lengths, new order, new skew.
  writeAt("SDQS0 12.0\nSDQS0_N 11.9\nDM0 11.5\nCLK 40\n", 2000);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(rowsOf(0), (std::vector<std::string>{"SDQS0 0", "SDQS0_N 100"}));
  EXPECT_NEAR(matchWindow->table->groups()[0].pairs.at(0).skew, 0.1, 1e-5);

  // A rebuild for a new name keeps the selection, and with it the groups and tolerances.
  mark(2);  // DM0 back to red
  Fl_Input* field = matchWindow->table->gapField(0);
  field->value("0.05");
  field->do_callback();
  settle();
  const std::vector<std::string> grey = rowsOf(0), red = rowsOf(1);
  writeAt("NEW 1\nSDQS0 12.0\nSDQS0_N 11.9\nDM0 11.5\nCLK 40\n", 3000);
  updateFromFile(currentFile);
  settle();
  ASSERT_EQ(signalList.size(), 5u);
  ASSERT_EQ(matchWindow->table->groups().size(), 2u);
  EXPECT_EQ(rowsOf(0), grey);
  EXPECT_EQ(rowsOf(1), red);
  EXPECT_EQ(matchWindow->table->gapField(0), field);
  EXPECT_STREQ(field->value(), "0.05");
  ASSERT_TRUE(shownFile.matchTolerances()[0].gap.has_value());
  EXPECT_EQ(*shownFile.matchTolerances()[0].gap, 0.05);
  EXPECT_TRUE(alerts.texts.empty());
}

// Closing the main window closes the match window, which would otherwise keep netspan
// running with no way back to the tables. The intro viewer may stay on its own.
TEST_F(MatchWindowTest, ClosesWithTheMainWindowWhileTheIntroMayStay) {
  matchGroupsCB(nullptr, nullptr);
  SimpleViewer intro(300, 200, "Info Text");
  intro.show();
  settle();
  ASSERT_TRUE(matchWindow->shown());
  mainWindowCB(main->window, nullptr);
  settle();
  EXPECT_FALSE(main->window->shown());
  EXPECT_FALSE(matchWindow->shown());
  EXPECT_TRUE(intro.shown());
  EXPECT_EQ(shownWindows(), 1);
}

// Each colour has two fields: the gap field bounds every signal's gap to the longest, the
// skew field every pair's skew. The board's three decimals are shown and judged.
TEST_F(MatchWindowTest, GapAndSkewFieldsMarkTheirOwnExcessAndOutliveTheBlock) {
  showMatchWindow();
  settle();
  for (size_t i : {0, 1, 2}) toggle(i);
  Fl_Input* gap = matchWindow->table->gapField(0);
  Fl_Input* skew = matchWindow->table->skewField(0);
  EXPECT_TRUE(gap->visible());
  EXPECT_TRUE(skew->visible());
  EXPECT_GT(skew->y(), gap->y()) << "the skew field stands below the gap field";
  EXPECT_FALSE(matchWindow->table->gapField(1)->visible()) << "no red block";
  EXPECT_FALSE(matchWindow->table->skewField(1)->visible());

  // A gap bound alone marks the signals, never the pair.
  gap->value("0.5");
  gap->do_callback();
  settle();
  {
    const MatchGroup& g = matchWindow->table->groups().at(0);
    ASSERT_EQ(g.gapTolerance, 0.5);
    EXPECT_FALSE(g.skewTolerance.has_value());
    EXPECT_EQ(g.decimals, 3);
    EXPECT_NEAR(g.members.at(2).excess, 0.096, 1e-9);
    EXPECT_EQ(g.pairs.at(0).excess, 0.0);
  }
  EXPECT_NE(shown().find("SDQS0\t11.172\t0.596\t+0.096\n"), std::string::npos) << shown();
  EXPECT_NE(shown().find("SDQS0 / SDQS0_N\t11.172 / 11.768\t0.596\n"), std::string::npos)
      << shown();

  // The skew bound marks the pair, by what the three decimals show.
  skew->value("0,593");
  skew->do_callback();
  settle();
  EXPECT_NEAR(matchWindow->table->groups().at(0).pairs.at(0).excess, 0.003, 1e-9);
  EXPECT_NE(shown().find("\t1 pair\tMax difference\t0.593\n"), std::string::npos) << shown();
  EXPECT_NE(shown().find("SDQS0 / SDQS0_N\t11.172 / 11.768\t0.596\t+0.003\n"), std::string::npos)
      << shown();

  // A typo counts as none and shows red.
  skew->value("0.5x");
  skew->do_callback();
  settle();
  EXPECT_EQ(skew->textcolor(), FL_RED);
  EXPECT_FALSE(matchWindow->table->groups().at(0).skewTolerance.has_value());
  EXPECT_EQ(matchWindow->table->groups().at(0).gapTolerance, 0.5);

  // The tolerances stay with the colour while its block is gone and come back with it.
  skew->value("0.1");
  skew->do_callback();
  for (size_t i : {0, 1, 2}) toggle(i);
  EXPECT_FALSE(gap->visible());
  EXPECT_FALSE(skew->visible());
  toggle(0);
  EXPECT_TRUE(gap->visible());
  EXPECT_EQ(matchWindow->table->groups().at(0).gapTolerance, 0.5);
  EXPECT_EQ(matchWindow->table->groups().at(0).skewTolerance, 0.1);

  // The watcher's rebuild of the same file keeps them; a new file starts without any.
  writeAt("SDQS0 12.0\nSDQS0_N 11.9\nDM0 11.5\nCLK 40\nNEW 1\n", 3000);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(shownFile.matchTolerances()[0].gap, 0.5);
  ASSERT_TRUE(reloadFile(dir.write("other.lengths", "SDQS0 1\nSDQS0_N 1\n")));  // File/Open
  settle();
  EXPECT_FALSE(shownFile.matchTolerances()[0].gap.has_value());
  EXPECT_FALSE(shownFile.matchTolerances()[0].skew.has_value());
  EXPECT_STREQ(gap->value(), "");
  EXPECT_STREQ(skew->value(), "");
  EXPECT_EQ(skew->textcolor(), FL_BLACK);
  EXPECT_TRUE(alerts.texts.empty());
}

// A unit typed into a field of a lengths file: the file does not say its unit, so netspan
// converts nothing and the field says so; a plain number is in the file's unit.
TEST_F(MatchWindowTest, ALengthsFileTakesNumbersAloneAndSaysWhyAUnitDoesNotFit) {
  showMatchWindow();
  settle();
  for (size_t i : {0, 1}) toggle(i);
  Fl_Input* gap = matchWindow->table->gapField(0);
  const std::string plain = gap->tooltip();
  EXPECT_NE(plain.find("in the file's unit"), std::string::npos) << plain;
  gap->value("0.5mm");
  gap->do_callback();
  settle();
  EXPECT_EQ(gap->textcolor(), FL_RED);
  EXPECT_FALSE(matchWindow->table->groups().at(0).gapTolerance.has_value());
  EXPECT_NE(std::string(gap->tooltip()).find("this lengths file does not say its unit"),
            std::string::npos)
      << gap->tooltip();
  gap->value("0.5");
  gap->do_callback();
  settle();
  EXPECT_EQ(gap->textcolor(), FL_BLACK);
  EXPECT_EQ(matchWindow->table->groups().at(0).gapTolerance, 0.5);
  EXPECT_EQ(gap->tooltip(), plain);
}

// At its least size the window shows its button whole and its columns within its width.
TEST_F(MatchWindowTest, LeastSizeShowsTheButtonWholeAndNeverScrollsSideways) {
  showMatchWindow();
  settle();
  for (size_t i : {0, 1, 2, 3}) toggle(i);
  MatchWindow* w = matchWindow;
  for (const auto& [width, height] : {std::pair{560, 500}, std::pair{1, 1}, std::pair{900, 300}}) {
    // A window manager holds a window to its size range; without one, the test does.
    w->size(std::max(width, w->table->leastWidth(3)), std::max(height, 200));
    settle();
    SCOPED_TRACE(std::to_string(w->w()) + "x" + std::to_string(w->h()));
    Fl_Button* b = w->copyButton;
    fl_font(b->labelfont(), b->labelsize());
    EXPECT_GE(b->w() - Fl::box_dw(b->box()), fl_width(b->label())) << "the label whole";
    EXPECT_GE(b->x(), 0);
    EXPECT_LE(b->x() + b->w(), w->w());
    EXPECT_LE(b->y() + b->h(), w->h());
    int columns = 0;
    for (int c = 0; c < w->table->cols(); ++c) columns += w->table->col_width(c);
    EXPECT_LE(columns, w->table->w() - Fl::scrollbar_size() - Fl::box_dw(w->table->box()));
    // The pair row's lengths, the widest numbers, fit their column at three decimals.
    fl_font(FL_HELVETICA, 14);
    EXPECT_LE(fl_width("11.172 / 11.768") + 8, w->table->col_width(1));
  }
}

// A name of megabytes is drawn by its head only (X refuses strings of millions of glyphs),
// yet pairs and reports by the whole name.
TEST_F(MatchWindowTest, HugeNamesAreDrawnWithoutHarm) {
  const std::string stem(10u << 20, 'N');
  writeAt(stem + "_P 1\n" + stem + "_N 1.5\n", 2000);
  updateFromFile(currentFile);
  showMatchWindow();
  toggle(0);
  toggle(1);
  matchWindow->table->redraw();
  settle();
  ASSERT_EQ(matchWindow->table->groups().size(), 1u);
  ASSERT_EQ(matchWindow->table->groups()[0].pairs.size(), 1u);
  EXPECT_EQ(matchWindow->table->groups()[0].pairs[0].first, stem + "_P");
  const auto& lines = matchWindow->table->lines();
  ASSERT_EQ(lines.back().kind, MatchLine::pair);
  const MatchCells pairRow = lineCells(matchWindow->table->groups(), lines.back());
  EXPECT_TRUE(pairRow[0] == stem + "_P / " + stem + "_N") << "the whole names";
  EXPECT_EQ(pairRow[2], "0.50");
  EXPECT_TRUE(alerts.texts.empty());
}

// A board's groups count its exact micrometres, not the float a Signal holds: above
// 16,384 mm a float's step is more than a micrometre (20000.001 would read 20000.002), and
// a pair's skew with it.
TEST_F(MatchWindowTest, ABoardsLongTracksKeepTheirThirdDecimal) {
  ASSERT_TRUE(
      reloadFile(dir.write("long.brd", eagleBoard({{"L_P", {20000.001}}, {"L_N", {20000}}}))));
  showMatchWindow();
  toggle(0);
  toggle(1);
  EXPECT_NE(shown().find("\nL_P\t20000.001\t0.000\n"), std::string::npos) << shown();
  EXPECT_NE(shown().find("\nL_P / L_N\t20000.001 / 20000.000\t0.001\n"), std::string::npos)
      << shown();
  EXPECT_TRUE(alerts.texts.empty());
}

// Receives what Fl::paste delivers.
struct PasteTarget : Fl_Input {
  PasteTarget() : Fl_Input(0, 0, 10, 10) {}
  int handle(int event) override {
    if (event == FL_PASTE) {
      text.assign(Fl::event_text(), static_cast<size_t>(Fl::event_length()));
      pasted = true;
    }
    return event == FL_PASTE ? 1 : Fl_Input::handle(event);
  }
  std::string text;
  bool pasted = false;
};

TEST_F(MatchWindowTest, CtrlCAndTheButtonCopyTheWholeWindow) {
  showMatchWindow();
  settle();
  for (size_t i : {0, 1, 3}) toggle(i);
  mark(2);  // CLK red
  PasteTarget target;
  Fl_Group::current(nullptr);

  matchWindow->copyButton->do_callback();
  Fl::paste(target, 1);
  // A heading naming the file, then the rows as shown.
  EXPECT_EQ(target.text.rfind("Length matching: board.lengths\nFile\t" + path +
                                  "\n"
                                  "Kind\tlengths file\nLength rule\tas in the file\n",
                              0),
            0u)
      << target.text;
  // The board's rules close it: a lengths file has none.
  const std::string rows = shown() +
                           "\nNo board rules: a lengths file holds none\n"
                           "Net\tLength\tDifference\tVerdict\n"
                           "A lengths file holds no rules: open the KiCad or EAGLE board itself.\n";
  ASSERT_GE(target.text.size(), rows.size());
  EXPECT_EQ(target.text.substr(target.text.size() - rows.size()), rows);
  EXPECT_NE(target.text.find("SDQS0 / SDQS0_N\t11.172 / 11.768\t0.596\n"), std::string::npos)
      << target.text;
  EXPECT_NE(target.text.find("\nRed\t1 signal\tMax gap\tnone\n"), std::string::npos);

  Fl::copy("other", 5, 1);
  Fl::e_keysym = 'c';
  Fl::e_state = FL_CTRL;
  EXPECT_EQ(matchWindow->handle(FL_SHORTCUT), 1);
  Fl::e_state = 0;
  target.text.clear();
  Fl::paste(target, 1);
  EXPECT_NE(target.text.find(shown()), std::string::npos);
  EXPECT_NE(target.text, "other");
}

// What another program reads from the clipboard (xclip, which takes a large selection in
// pieces as X11 hands them over), the event loop running meanwhile to answer it.
std::string clipboardOfAnotherProgram() {
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execlp("xclip", "xclip", "-o", "-selection", "clipboard", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EAGAIN || std::chrono::steady_clock::now() > deadline) {
      break;
    } else {
      Fl::wait(0.005);
    }
  }
  close(out[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return text;
}

// The report without its date, which moves with the minute.
std::string undated(std::string report) {
  const size_t date = report.find("\nDate\t");
  if (date != std::string::npos) report.erase(date, report.find('\n', date + 1) - date);
  return report;
}

// A report larger than the X server takes in one request, as a board of 20,000 nets in 40
// classes makes it: other programs get all of it, handed over in pieces; small ones come
// whole as before. Netspan's own fields get nothing of a large one, at once.
TEST_F(MatchWindowTest, AReportTooLargeForOneXRequestReachesOtherPrograms) {
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "no xclip";
  // A KiCad 9 board of 20,000 nets, each one straight track on F.Cu.
  std::string board =
      "(kicad_pcb (version 20241229) (generator \"pcbnew\") (generator_version \"9.0\")\n"
      "  (general (thickness 1.6))\n  (layers (0 \"F.Cu\" signal) (2 \"B.Cu\" signal))\n"
      "  (net 0 \"\")\n";
  for (int i = 1; i <= 20000; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "  (net %d \"/BUS_LANE_SIGNAL_%05d\")\n", i, i);
    board += line;
  }
  for (int i = 1; i <= 20000; ++i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "  (segment (start 10 %d.%02d) (end %d %d.%02d) (width 0.1) (layer \"F.Cu\") "
                  "(net %d))\n",
                  i / 20, i % 20 * 5, 20 + i % 50, i / 20, i % 20 * 5, i);
    board += line;
  }
  board += ")\n";
  std::string project = R"({"net_settings": {"meta": {"version": 4}, "classes": [)";
  std::string patterns;
  for (int c = 0; c < 40; ++c) {
    const std::string name = "\"C" + std::to_string(c) + "\"";
    project += "{\"name\": " + name + ", \"priority\": " + std::to_string(c) + "}, ";
    patterns += std::string(c ? ", " : "") + "{\"pattern\": \"*\", \"netclass\": " + name + "}";
  }
  project += R"({"name": "Default", "priority": 2147483647}], "netclass_patterns": [)" + patterns +
             "]}}";
  dir.write("big.kicad_pro", project);
  ReadInfo read;
  ASSERT_TRUE(reloadFile(dir.write("big.kicad_pcb", board), &read)) << read.why;
  showMatchWindow();
  settle();
  const std::string report = undated(matchWindow->report());
  const long oneRequest = 4 * (XExtendedMaxRequestSize(fl_display) > 0
                                   ? XExtendedMaxRequestSize(fl_display)
                                   : XMaxRequestSize(fl_display));
  ASSERT_GT(static_cast<long>(report.size()), oneRequest);
  std::printf("a report of 20,000 nets in 40 classes: %zu bytes; one X request: %ld bytes\n",
              report.size(), oneRequest);

  matchWindow->copyReport();
  const std::string got = undated(clipboardOfAnotherProgram());
  EXPECT_EQ(got.size(), report.size());
  EXPECT_TRUE(got == report) << "the text differs";  // 20 MB, not printed
  PasteTarget own;
  Fl_Group::current(nullptr);
  Fl::paste(own, 1);
  for (int i = 0; i < 100 && !own.pasted; ++i) Fl::wait(0.01);
  EXPECT_TRUE(own.text.empty()) << own.text.size() << " bytes";

  // Back to a small file: its report comes whole, to netspan and to the others.
  ASSERT_TRUE(reloadFile(path));
  settle();
  matchWindow->copyReport();
  const std::string small = undated(matchWindow->report());
  EXPECT_EQ(undated(clipboardOfAnotherProgram()), small);
  own.text.clear();
  Fl::paste(own, 1);
  EXPECT_EQ(undated(own.text), small);
}

// ---- The Board rules tab ---------------------------------------------------------------
//
// A hand-made KiCad board with its project and rule file: what the tab shows of the
// verdicts (counts, members, red for a broken limit, rules netspan cannot evaluate, net
// classes, tooltips, the board's decimals) and what the report adds.

class RulesTabTest : public RuledBoardTest {};

TEST_F(RulesTabTest, TheTabShowsEveryRuleItsMembersAndTheNetClasses) {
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
                        "skew max 1.000: each net to the group's longest",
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
    // Not drawn yet: FLTK 1.4 reads a double window from its back buffer, made by the
    // first draw, and crashes without one.
    if (w->damage()) return 0;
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
TEST_F(RulesTabTest, ARowsTooltipFollowsTheMouse) {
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

TEST_F(RulesTabTest, TheReportAddsTheRulesAfterTheColourGroups) {
  MatchWindow* w = openRules();
  clickLight(0);
  settle();
  const std::string report = w->report();
  const std::string groups = matchTable(w->table->groups());
  const size_t at = report.find(groups);
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_EQ(
      report.substr(at + groups.size()),
      // The tab's line above the rows, its column headings, its rows: cells by tabs,
      // a blank line before each shaded head.
      "\nBoard rules (KiCad 9): 1 passed, 1 failed, 1 not understood\n"
      "Net\tLength\tDifference\tVerdict\n"
      "Rule clock\t\t\tpassed\n"
      "length min 20.000 max 40.000\n"
      "/CLK\t30.000\t\tok\n"
      "\nRule data\t\t\tfailed\n"
      "skew max 1.000: each net to the group's longest\n"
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
  EXPECT_NE(report.find("Length rule\t" + shownFile.lengthRuleText() + "\n"), std::string::npos)
      << report;
}

// Counts, parts of a net and rules KiCad does not check read as such in their rows.
TEST_F(RulesTabTest, ViaCountsSharesOfANetAndUncheckedRules) {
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
  EXPECT_EQ(all, (std::vector<std::string>{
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

// Board numbers with the board's own precision: three decimals, more where a limit is
// finer, and a broken limit never reads as kept ("over max by 0.000").
TEST_F(RulesTabTest, LimitsAndAmountsWithTheBoardsDecimals) {
  const struct {
    const char* rule;
    const char* limits;  // the constraint's row
    const char* d0;      // /D0's row: 10 mm, 2 mm short of /D1
  } cases[] = {
      {"(constraint length (max 9.999mm)) (condition \"A.NetName == '/D0'\")", "length max 9.999",
       "/D0|10.000||over max by 0.001"},
      {"(constraint skew (max 1.997mm)) (condition \"A.NetName == '/D*'\")",
       "skew max 1.997: each net to the group's longest", "/D0|10.000|-2.000|over max by 0.003"},
      {"(constraint length (max 9.9996mm)) (condition \"A.NetName == '/D0'\")", "length max 9.9996",
       "/D0|10.000||over max by 0.001"},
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

// A board's lengths are millimetres: a tolerance typed in any length unit is converted, one
// of a delay turns red and says why, and the report writes the bound in millimetres.
TEST_F(RulesTabTest, TolerancesWithLengthUnitsAreConvertedOthersSayWhyNot) {
  showMatchWindow();
  settle();
  for (size_t i : {1, 2}) clickLight(i);  // /D0 and /D1
  settle();
  Fl_Input* gap = matchWindow->table->gapField(0);
  Fl_Input* skew = matchWindow->table->skewField(0);
  EXPECT_NE(std::string(gap->tooltip()).find("in mm or with its unit (8mil)"), std::string::npos)
      << gap->tooltip();
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"5mm", 5.0},    {"0.2 mm", 0.2},        {"8mil", 0.2032},
               {"0.1in", 2.54}, {"50 \xc2\xb5m", 0.05}, {"2,5", 2.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    gap->value(c.text);
    gap->do_callback();
    settle();
    EXPECT_EQ(gap->textcolor(), FL_BLACK);
    EXPECT_EQ(matchWindow->table->groups().at(0).gapTolerance, c.value);
  }
  // 2.000 is the gap of /D0 to /D1: within 2.5, over 8mil by 1.797.
  gap->value("8mil");
  gap->do_callback();
  settle();
  EXPECT_NE(matchWindow->report().find("\tMax gap\t0.2032\n"), std::string::npos);
  EXPECT_NE(matchWindow->report().find("/D0\t10.000\t2.000\t+1.797\n"), std::string::npos)
      << matchWindow->report();
  skew->value("20ps");
  skew->do_callback();
  settle();
  EXPECT_EQ(skew->textcolor(), FL_RED);
  EXPECT_FALSE(matchWindow->table->groups().at(0).skewTolerance.has_value());
  EXPECT_STREQ(skew->tooltip(), "ps is a delay, and the window shows lengths in mm");
  EXPECT_NE(matchWindow->report().find("\tMax difference\tnone\n"), std::string::npos);
  EXPECT_TRUE(alerts.texts.empty());
}

// Copy as KiCad rules (the button or Ctrl+Shift+C): pasted into the board's rule file and
// saved, the Board rules tab shows the groups' rules at once, with the groups' verdicts.
TEST_F(RulesTabTest, TheGroupsCopiedAsKicadRulesAndSavedAreJudgedAsTheGroupsJudge) {
  showMatchWindow();
  settle();
  for (size_t i : {1, 2}) clickLight(i);  // /D0 10 mm and /D1 12 mm
  settle();
  Fl_Input* gap = matchWindow->table->gapField(0);
  gap->value("1.5");
  gap->do_callback();
  settle();
  ASSERT_GT(matchWindow->table->groups().at(0).members.at(1).excess, 0) << "/D0 is over";
  PasteTarget target;
  Fl_Group::current(nullptr);
  Fl::e_keysym = 'c';
  Fl::e_state = FL_CTRL | FL_SHIFT;
  EXPECT_EQ(matchWindow->handle(FL_SHORTCUT), 1);
  Fl::e_state = 0;
  Fl::paste(target, 1);
  EXPECT_EQ(target.text, matchWindow->rulesText().substr(0, target.text.size()));
  EXPECT_NE(target.text.find("(rule \"netspan Grey group: max gap 1.5 mm\"\n"
                             "  (condition \"A.NetName == '/D1' || A.NetName == '/D0'\")\n"
                             "  (constraint skew (max 1.500mm)))\n"),
            std::string::npos)
      << target.text;
  EXPECT_NE(target.text.find("# From " + board + " (KiCad board), lengths: KiCad 9 DRC"),
            std::string::npos)
      << target.text;
  // The button copies the same.
  target.text.clear();
  matchWindow->rulesButton->do_callback();
  Fl::paste(target, 1);
  EXPECT_NE(target.text.find("netspan Grey group"), std::string::npos);

  openRules();
  writeAt("board.kicad_dru", ruleFile("1mm") + target.text, 2000);
  tick();
  const std::vector<std::string> shown = rows();
  const auto at = std::find(shown.begin(), shown.end(),
                            "Rule netspan Grey group: max gap 1.5 mm|||failed");
  ASSERT_NE(at, shown.end()) << ::testing::PrintToString(shown);
  EXPECT_EQ(*(at + 1), "skew max 1.500: each net to the group's longest");
  EXPECT_EQ(*(at + 2), "/D0|10.000|-2.000|over max by 0.500");
  EXPECT_EQ(*(at + 3), "/D1|12.000|0.000|ok");
  // The data rule took the same nets before; KiCad holds a net to the later rule.
  EXPECT_NE(rowOf("Rule data|||no net falls under it"), -1) << ::testing::PrintToString(shown);
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(RulesTabTest, ABoardLengthReadsAlikeInTheTablesTheRulesTabAndTheGroups) {
  expectA0ReadsAlike(dir.write("a0.brd", eagleBoard({{"GND", {5}}, {"A0", {20, 3.915}}})));
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(RulesTabTest, OnTheFeatherA0ReadsAlikeInTheTablesTheRulesTabAndTheGroups) {
  const std::string feather = NETSPAN_BOARDS_DIR "/feather-rp2040.brd";
  struct stat st;
  if (stat(feather.c_str(), &st) != 0) GTEST_SKIP() << "no " << feather;
  expectA0ReadsAlike(feather);
  EXPECT_TRUE(alerts.texts.empty());
}

}  // namespace

namespace {

// With signals through series parts shown, a selected chain is matched as a net is, and
// the report says its length is a chain's and what it is made of.
TEST_F(RulesTabTest, TheReportListsASelectedChainsPieces) {
  ASSERT_TRUE(shownFile.showChains(true));
  ASSERT_TRUE(reloadFile(NETSPAN_FIXTURES_DIR "/chains/chains9.kicad_pcb"));
  size_t tx = signalList.size();
  for (size_t i = 0; i < signalList.size(); ++i)
    if (signalList[i].name == "TX_P") tx = i;
  ASSERT_LT(tx, signalList.size());
  showMatchWindow();
  clickLight(tx);
  settle();
  const std::string groups = matchTable(matchWindow->table->groups());
  EXPECT_NE(groups.find("\nTX_P\t"), std::string::npos) << groups;
  const std::string report = matchWindow->report();
  EXPECT_NE(report.find("\nSignals through series parts\nTX_P\tthrough 1 series part\n\tTX_P "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\n\tC1 span 2.000 mm\n"), std::string::npos) << report;
}

}  // namespace
