// Finding a net on real widgets: Ctrl+F opens the bar under the tables, typing and Enter
// move the searched table to the next match and frame it, Escape closes the bar.
#include <gtest/gtest.h>

#include "app/FindBar.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>

#include <cstring>
#include <memory>
#include <string>

#include "app/App.h"
#include "core/files/SignalList.h"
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

}  // namespace
