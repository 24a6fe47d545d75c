// Finding a net on real widgets: Ctrl+F opens the bar under the tables, typing and Enter
// move the searched table to the next match and frame it, Escape closes the bar.
#include <gtest/gtest.h>

#include "app/FindBar.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MatchWindow.h"
#include "app/Menu.h"
#include "core/files/SignalList.h"
#include "core/match/Matching.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

namespace {

class FindBarTest : public ::testing::Test, NoCurrentGroup {
 protected:
  void SetUp() override {
    signalList.clear();
    for (const char* n : {"GND", "DDR3_SDQS0", "DDR3_SDQS0#", "CLK", "USB_D+", "USB_D-",
                          "DDR3_SDQS1", "DDR3_SDQS1#", "VCC"})
      signalList.push_back(Signal{n, 1.0f});
    for (int i = 0; i < 200; ++i) signalList.push_back(Signal{"N$" + std::to_string(i), 2.0f});
    signalList.push_back(Signal{"LAST_CLK", 3.0f});
    main = std::make_unique<MainWindow>("test");
    main->window->show();
    settle();
    sigTable->take_focus();
  }
  void key(int keysym, const char* text = "", int state = 0) {
    Fl::e_keysym = keysym;
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = static_cast<int>(std::strlen(text));
    Fl::e_state = state;
    Fl::handle(FL_KEYBOARD, main->window);
    Fl::e_state = 0;
    settle();
  }
  // What the user types into the field: its new text, then the change callback.
  void typeInto(const char* text) {
    findBar->field->value(text);
    findBar->field->do_callback();
    settle();
  }
  const std::string& currentName(BaseTable* t) { return t->rowSignals().at(t->currentRow())->name; }
  // The first and last rows wholly in view.
  bool inView(BaseTable* t, int row) {
    return row >= t->firstWholeRow() && row < t->firstWholeRow() + t->wholeRowsInView();
  }

  std::unique_ptr<MainWindow> main;
};

TEST_F(FindBarTest, CtrlFOpensTheBarUnderTheTablesAndEscapeClosesIt) {
  const int tablesH = main->group->h();
  EXPECT_FALSE(findBar->visible());
  key('f', "\x06", FL_CTRL);  // through the menu's shortcut
  ASSERT_TRUE(findBar->visible());
  EXPECT_EQ(findBar->target(), sigTable);
  EXPECT_EQ(Fl::focus(), findBar->field);
  EXPECT_EQ(main->group->h(), tablesH - findBarH) << "the tables give the bar its room";
  EXPECT_EQ(findBar->y(), main->window->h() - findBarH);
  // A window resize keeps the bar at the foot.
  main->window->size(500, 600);
  settle();
  EXPECT_EQ(findBar->y() + findBar->h(), 600);
  EXPECT_EQ(main->group->y() + main->group->h(), findBar->y());
  key(FL_Escape);
  EXPECT_FALSE(findBar->visible());
  EXPECT_EQ(main->group->h(), 600 - menuBarH);
  EXPECT_EQ(Fl::focus(), sigTable) << "back to the table, on the row found";
  main->window->size(400, 500);
  settle();
  EXPECT_EQ(main->group->h(), 500 - menuBarH);
}

TEST_F(FindBarTest, TypingFindsEnterGoesOnAndTheMatchIsScrolledToAndFramed) {
  findCB(nullptr, nullptr);
  typeInto("sdqs");
  EXPECT_EQ(currentName(sigTable), "DDR3_SDQS0") << "parts of names, without case";
  EXPECT_STREQ(findBar->status->label(), "4 matches");
  key(FL_Enter);
  EXPECT_EQ(currentName(sigTable), "DDR3_SDQS0#");
  key(FL_Enter, "", FL_SHIFT);
  EXPECT_EQ(currentName(sigTable), "DDR3_SDQS0") << "Shift+Enter goes back";
  // Wildcards match whole names.
  typeInto("DDR*#");
  EXPECT_EQ(currentName(sigTable), "DDR3_SDQS0#");
  key(FL_Enter);
  EXPECT_EQ(currentName(sigTable), "DDR3_SDQS1#");
  key(FL_Enter);
  EXPECT_EQ(currentName(sigTable), "DDR3_SDQS0#") << "round past the end";
  typeInto("usb_d?");
  EXPECT_EQ(currentName(sigTable), "USB_D+");
  // A match far below is scrolled to, and framed although the field has the focus.
  typeInto("last");
  EXPECT_EQ(currentName(sigTable), "LAST_CLK");
  EXPECT_TRUE(inView(sigTable, sigTable->currentRow()));
  EXPECT_EQ(Fl::focus(), findBar->field);
  // No match: said so; the row stays.
  typeInto("nothing*like*this");
  EXPECT_STREQ(findBar->status->label(), "no match");
  EXPECT_EQ(currentName(sigTable), "LAST_CLK");
  key(FL_Escape);
  // Space now works the row found.
  key(' ', " ");
  EXPECT_EQ(selTable->rows(), 1);
  EXPECT_EQ(selTable->rowSignals().at(0)->name, "LAST_CLK");
}

// The count is of the rows shown: a load while the bar is open says the new one.
TEST_F(FindBarTest, ALoadCountsAgain) {
  TempDir dir;
  findCB(nullptr, nullptr);
  typeInto("sdqs");
  ASSERT_STREQ(findBar->status->label(), "4 matches");
  ASSERT_TRUE(reloadFile(dir.write("two.lengths", "DDR3_SDQS0 1\nVCC 2\nDDR3_SDQS1 3\n")));
  settle();
  EXPECT_STREQ(findBar->status->label(), "2 matches");
  EXPECT_EQ(findBar->target(), sigTable);
  ASSERT_TRUE(reloadFile(dir.write("none.lengths", "VCC 2\n")));
  settle();
  EXPECT_STREQ(findBar->status->label(), "no match");
  EXPECT_EQ(findBar->field->textcolor(), FL_RED);
}

TEST_F(FindBarTest, SearchesTheTableThatHasTheFocus) {
  for (size_t i : {3, 9, 209}) clickLight(i);  // CLK, N$0, LAST_CLK
  settle();
  selTable->take_focus();
  key('f', "\x06", FL_CTRL);
  ASSERT_EQ(findBar->target(), selTable);
  typeInto("clk");
  EXPECT_EQ(currentName(selTable), "CLK");
  key(FL_Enter);
  EXPECT_EQ(currentName(selTable), "LAST_CLK");
  EXPECT_STREQ(findBar->status->label(), "2 matches");
  // Ctrl+F from the field keeps its table.
  key('f', "\x06", FL_CTRL);
  EXPECT_EQ(findBar->target(), selTable);
  key(FL_Escape);
  EXPECT_EQ(Fl::focus(), selTable);
}

// The names of the selection table's rows with their marker colours, in row order.
std::vector<std::string> selectionRows() {
  std::vector<std::string> out;
  const std::vector<Fl_Widget*> cells = selTable->cellWidgets();
  for (size_t r = 0; r < selTable->rowSignals().size(); ++r) {
    const Signal* s = selTable->rowSignals()[r];
    EXPECT_EQ(cells.at(2 * r)->color(), selColors[s->colorIndex]) << s->name;
    out.push_back(s->name + " " + markerColorNames[s->colorIndex]);
  }
  return out;
}

bool lightOn(size_t row) {
  return static_cast<LightButGrp*>(sigTable->cellWidgets().at(2 * row))->button.value() != 0;
}

int heard = 0;
void countChange() { ++heard; }

// Ctrl+Enter (or "All on") switches every match on in the colour picked last, Ctrl+Shift+
// Enter (or "All off") switches every match off; the field keeps the keys for the next one.
TEST_F(FindBarTest, EveryMatchSwitchedOnInTheColourPickedLastAndOffAgain) {
  heard = 0;
  selectionChanged = countChange;
  lastPickedColor = 0;
  findCB(nullptr, nullptr);
  typeInto("DDR3_SDQS?");
  key(FL_Enter, "", FL_CTRL);
  EXPECT_EQ(selectionRows(), (std::vector<std::string>{"DDR3_SDQS0 Grey", "DDR3_SDQS1 Grey"}));
  EXPECT_TRUE(lightOn(1));
  EXPECT_TRUE(lightOn(6));
  EXPECT_FALSE(lightOn(2));
  EXPECT_STREQ(findBar->status->label(), "2 on in Grey");
  EXPECT_EQ(heard, 1) << "one change for the views, not one per signal";
  EXPECT_EQ(Fl::focus(), findBar->field);

  // A click on a marker picks its colour: the next switch takes it, also for those on.
  selTable->cellWidgets().at(0)->do_callback();  // DDR3_SDQS0: grey to red
  settle();
  EXPECT_EQ(lastPickedColor, 1u);
  typeInto("usb");
  findBar->onButton->do_callback();
  settle();
  EXPECT_EQ(Fl::focus(), findBar->field) << "the button leaves the keys in the field";
  EXPECT_STREQ(findBar->status->label(), "2 on in Red");
  typeInto("sdqs");  // the two on already take the colour; the two # are new
  key(FL_KP_Enter, "", FL_CTRL);
  EXPECT_EQ(selectionRows(),
            (std::vector<std::string>{"DDR3_SDQS0 Red", "DDR3_SDQS1 Red", "USB_D+ Red",
                                      "USB_D- Red", "DDR3_SDQS0# Red", "DDR3_SDQS1# Red"}));
  EXPECT_EQ(findBar->switchMatches(true), 0u) << "nothing left to change";

  // Off: the matches lose their lights and rows, the rest stays in list order.
  typeInto("sdqs0");
  key(FL_Enter, "", FL_CTRL | FL_SHIFT);
  EXPECT_STREQ(findBar->status->label(), "2 off");
  EXPECT_FALSE(lightOn(1));
  EXPECT_FALSE(lightOn(2));
  EXPECT_TRUE(lightOn(6));
  EXPECT_EQ(selectionRows(), (std::vector<std::string>{"USB_D+ Red", "USB_D- Red", "DDR3_SDQS1 Red",
                                                       "DDR3_SDQS1# Red"}));
  EXPECT_EQ(signalList[1].colorIndex, 1u) << "a signal switched off keeps its colour";
  EXPECT_EQ(signalList[1].selBox, nullptr);
  findBar->offButton->do_callback();
  EXPECT_EQ(findBar->switchMatches(false), 0u);
  EXPECT_EQ(selTable->rows(), 4);

  // No match switches nothing; searching the selection, the matches are its rows.
  typeInto("nothing");
  EXPECT_EQ(findBar->switchMatches(true), 0u);
  EXPECT_EQ(selTable->rows(), 4);
  key(FL_Escape);
  selTable->take_focus();
  key('f', "\x06", FL_CTRL);
  ASSERT_EQ(findBar->target(), selTable);
  typeInto("usb");
  key(FL_Enter, "", FL_CTRL | FL_SHIFT);
  EXPECT_EQ(selectionRows(), (std::vector<std::string>{"DDR3_SDQS1 Red", "DDR3_SDQS1# Red"}));
  EXPECT_FALSE(lightOn(4));
  selectionChanged = nullptr;
}

const Fl_Menu_Item* reached = nullptr;
void reach(Fl_Widget* bar, void*) { reached = static_cast<Fl_Menu_*>(bar)->mvalue(); }

// The menu's shortcuts work from the field as from the tables (Ctrl+M there typed a
// carriage return into the pattern instead), while the field keeps its own keys: letters
// typed, Ctrl+A, Enter and Escape.
TEST_F(FindBarTest, TheMenusShortcutsWorkFromTheField) {
  findCB(nullptr, nullptr);
  typeInto("clk");
  ASSERT_EQ(Fl::focus(), findBar->field);
  // Every command with a shortcut, reached without running it (Open would wait for a file,
  // Quit end the tests).
  std::vector<Fl_Menu_Item*> commands;
  for (int i = 0; i < mainMenuSize; ++i) {
    Fl_Menu_Item& item = main->menuCopy[i];
    if (item.shortcut_ != 0 && item.callback_ != nullptr) commands.push_back(&item);
  }
  ASSERT_EQ(commands.size(), 4u) << "Open, Quit, Match groups, Find signal";
  std::vector<Fl_Callback*> callbacks;
  for (Fl_Menu_Item* item : commands) {
    callbacks.push_back(item->callback_);
    item->callback_ = reach;
  }
  for (Fl_Menu_Item* item : commands) {
    SCOPED_TRACE(item->text);
    reached = nullptr;
    const int letter = item->shortcut_ & FL_KEY_MASK;
    const char control[] = {static_cast<char>(letter & 0x1f), '\0'};
    key(letter, control, item->shortcut_ & ~FL_KEY_MASK);
    EXPECT_EQ(reached, item);
    EXPECT_STREQ(findBar->field->value(), "clk");
    EXPECT_EQ(Fl::focus(), findBar->field);
  }
  for (size_t i = 0; i < commands.size(); ++i) commands[i]->callback_ = callbacks[i];
  // And the real Match groups: the window opens beside the bar.
  key('m', "\r", FL_CTRL);
  ASSERT_NE(matchWindow, nullptr);
  EXPECT_TRUE(matchWindow->shown());
  destroyMatchWindow();
  settle();

  findBar->field->take_focus();
  reached = nullptr;
  key('m', "m");
  EXPECT_STREQ(findBar->field->value(), "clkm") << "a letter without Ctrl is typed";
  key('a', "\x01", FL_CTRL);
  EXPECT_EQ(std::abs(findBar->field->mark() - findBar->field->position()), 4)
      << "Ctrl+A selects the pattern";
  typeInto("clk");
  key(FL_Enter);
  EXPECT_EQ(currentName(sigTable), "LAST_CLK");
  key(FL_Escape);
  EXPECT_FALSE(findBar->visible());
}

}  // namespace
