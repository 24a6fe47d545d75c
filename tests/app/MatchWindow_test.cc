// The match window on real widgets: opened from the menu, it follows relabels, rebuilds,
// selection changes and colour clicks as they happen, and copies what it shows.
#include <gtest/gtest.h>

#include "app/MatchWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/FileWatcher.h"
#include "app/IntroViewer.h"
#include "app/Menu.h"
#include "core/files/SignalList.h"
#include "support/Boards.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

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
    matchTolerances = Tolerances{};
  }
  void writeAt(const std::string& content, time_t sec) {
    dir.write("board.lengths", content);
    struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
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
  EXPECT_GE(first->x(), main->window->x() + main->window->w()) << "beside, not over, the main window";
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
  ASSERT_TRUE(matchTolerances[0].gap.has_value());
  EXPECT_EQ(*matchTolerances[0].gap, 0.05);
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
  EXPECT_NE(shown().find("\t1 pair\tMax skew\t0.593\n"), std::string::npos) << shown();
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
  EXPECT_EQ(matchTolerances[0].gap, 0.5);
  forgetMatchTolerances();
  EXPECT_FALSE(matchTolerances[0].gap.has_value());
  EXPECT_FALSE(matchTolerances[0].skew.has_value());
  EXPECT_STREQ(gap->value(), "");
  EXPECT_STREQ(skew->value(), "");
  EXPECT_EQ(skew->textcolor(), FL_BLACK);
  EXPECT_TRUE(alerts.texts.empty());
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
  ASSERT_TRUE(reloadFile(dir.write("long.brd", eagleBoard({{"L_P", {20000.001}},
                                                           {"L_N", {20000}}}))));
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
    if (event == FL_PASTE) text.assign(Fl::event_text(), static_cast<size_t>(Fl::event_length()));
    return event == FL_PASTE ? 1 : Fl_Input::handle(event);
  }
  std::string text;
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
  EXPECT_EQ(target.text.rfind("Length matching: board.lengths\nFile\t" + path + "\n"
                              "Kind\tlengths file\nLength rule\tas in the file\n", 0),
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

}  // namespace
