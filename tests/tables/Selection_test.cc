/*
 * Checks how the selection table follows clicks on the signal lights: row order, marker colours,
 * column widths and scrolling. Each test builds a SelectionFixture, which fills the global
 * signalList and opens a main window over it. clickLight then switches signals on or off by their
 * index in that list. Results are read back from the global selTable and from the selTable, selBox
 * and colorIndex fields of the signals, so a test covers both the widgets and the links to them.
 */
#include "tables/Selection.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "core/files/SignalList.h"
#include "support/Widgets.h"
#include "tables/Tables.h"

namespace {

// The main window over a list of signals named as given.
struct SelectionFixture : NoCurrentGroup {
  // The list is filled before the window exists and keeps its size afterwards, because the row
  // buttons carry pointers to its elements. Lengths are 1, 2, 3 and so on, in the order of the
  // names.
  explicit SelectionFixture(const std::vector<std::string>& names) {
    signalList.clear();
    for (size_t i = 0; i < names.size(); ++i)
      signalList.push_back(Signal{names[i], 1.0f + static_cast<float>(i)});
    main = std::make_unique<MainWindow>("test");
    main->window->show();
    settle();
  }
  // Cells come two to a row, the name button and then the length box, hence the step of 2. Labels
  // are in escaped form: "R&D" would come back as "R&&D".
  std::vector<std::string> selectedNames() {
    std::vector<std::string> names;
    std::vector<Fl_Widget*> cells = selTable->cellWidgets();
    for (size_t i = 0; i < cells.size(); i += 2) names.push_back(cells[i]->label());
    return names;
  }
  // The row must exist, as the index is not checked; a cell that is no button gives null.
  Fl_Button* selButton(size_t row) {
    return dynamic_cast<Fl_Button*>(selTable->cellWidgets()[2 * row]);
  }
  std::unique_ptr<MainWindow> main;
};

TEST(Selection, RowsFollowSelectionOrderUntilARebuild) {
  SelectionFixture f({"A", "B", "C"});
  clickLight(2);
  clickLight(0);
  clickLight(1);
  EXPECT_EQ(f.selectedNames(), (std::vector<std::string>{"C", "A", "B"}));
  // Switching a row off rebuilds the table in list order, so C, A, B becomes B, C and not C, B.
  // Switching A on again appends it, giving B, C, A.
  clickLight(0);
  EXPECT_EQ(f.selectedNames(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(signalList[0].selTable, nullptr);
  EXPECT_EQ(signalList[0].selBox, nullptr);
  clickLight(0);
  EXPECT_EQ(f.selectedNames(), (std::vector<std::string>{"B", "C", "A"}));
  for (const Signal& s : signalList) {
    EXPECT_EQ(s.selTable, selTable);
    ASSERT_NE(s.selBox, nullptr);
    EXPECT_STREQ(s.selBox->label(), lengthText(s));
  }
}

TEST(Selection, SelectionRowLook) {
  SelectionFixture f({"R&D"});
  clickLight(0);
  Fl_Button* b = f.selButton(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type(), 0);  // a push button, not a toggle
  EXPECT_EQ(b->box(), FL_THIN_DOWN_BOX);
  EXPECT_EQ(b->color(), FL_LIGHT1);
  EXPECT_EQ(b->selection_color(), FL_LIGHT2);
  EXPECT_EQ(b->labelfont(), FL_HELVETICA_BOLD);
  EXPECT_EQ(b->align(), 88);
  EXPECT_STREQ(b->label(), "R&&D");
  EXPECT_EQ(b->callback(), &selSelButtonCB);
  EXPECT_EQ(b->user_data(), &signalList[0]);
  EXPECT_EQ(selTable->cellWidgets()[1], signalList[0].selBox);
}

TEST(Selection, ClicksCycleSixColoursKeptAcrossDeselection) {
  SelectionFixture f({"A", "B"});
  clickLight(0);
  // The seventh click wraps round to red, leaving colorIndex at 1. The index lives in the signal,
  // not in the button, so it outlasts the row.
  const Fl_Color cycle[] = {FL_RED, FL_MAGENTA, FL_GREEN, FL_CYAN, FL_YELLOW, FL_LIGHT1, FL_RED};
  for (Fl_Color expected : cycle) {
    f.selButton(0)->do_callback();
    EXPECT_EQ(f.selButton(0)->color(), expected);
    EXPECT_EQ(selColors[signalList[0].colorIndex], expected);
  }
  clickLight(1);
  clickLight(0);  // off: the table is rebuilt
  clickLight(0);  // on again: comes back red
  EXPECT_EQ(f.selectedNames(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(f.selButton(1)->color(), FL_RED);
  EXPECT_EQ(f.selButton(0)->color(), FL_LIGHT1);
}

TEST(Selection, DeselectingTheLastLeavesHeaderAndWidths) {
  SelectionFixture f({"A"});
  selTable->col_width(0, 60);
  selTable->col_width(1, 118);
  clickLight(0);
  clickLight(0);
  EXPECT_EQ(selTable->rows(), 0);
  EXPECT_EQ(selTable->children(), 0);
  EXPECT_EQ(selTable->col_width(0), 60);
  EXPECT_EQ(selTable->col_width(1), 118);
}

TEST(Selection, LongSelectionKeepsLengthsWhole) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("S" + std::to_string(i));
  SelectionFixture f(names);
  for (size_t i = 0; i < names.size(); ++i) clickLight(i);
  settle();
  // Forty rows need the vertical scrollbar, so the length box must end left of it as well as
  // inside the frame.
  Fl_Widget* box = signalList.back().selBox;
  const int visibleRight = selTable->x() + selTable->w() - 1 - Fl::scrollbar_size();
  EXPECT_LE(box->x() + box->w(), visibleRight);
  clickLight(3);  // the rebuild scrolls the same way
  settle();
  // Fetched again, since the rebuild may have replaced the box.
  box = signalList.back().selBox;
  EXPECT_LE(box->x() + box->w(), visibleRight);
}

TEST(Selection, ARowSwitchedOnScrollsIntoView) {
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) names.push_back("S" + std::to_string(i));
  SelectionFixture f(names);
  const int dataTop = selTable->y() + 1 + selTable->col_header_height();
  const int dataBottom = selTable->y() + selTable->h() - 1;
  auto expectInView = [&](const Fl_Widget* box, const std::string& when) {
    EXPECT_GE(box->y(), dataTop) << when;
    EXPECT_LE(box->y() + box->h(), dataBottom) << when;
  };
  for (size_t i = 0; i < 40; ++i) {
    clickLight(i);
    expectInView(signalList[i].selBox, "row " + std::to_string(i));
  }
  // Scrolled back to the top, the next row switched on is still brought into view.
  selTable->row_position(0);
  settle();
  // This becomes the 41st row, at the bottom, while the view is at the top.
  clickLight(50);
  settle();
  expectInView(signalList[50].selBox, "after scrolling back");
}

TEST(Selection, ReleasingElsewhereKeepsTheColour) {
  SelectionFixture f({"A"});
  clickLight(0);
  Fl_Button* b = f.selButton(0);
  Fl_Widget* asWidget = b;
  // FLTK widgets read the pointer and button from these global fields, so they are set before each
  // handle call.
  Fl::e_keysym = FL_Button + 1;
  Fl::e_x = b->x() + 5;
  Fl::e_y = b->y() + 5;
  Fl::e_state = FL_BUTTON1;
  asWidget->handle(FL_PUSH);
  EXPECT_EQ(b->value(), 1);  // drawn in the selection colour, FL_LIGHT2, while held
  // Dragging outside puts the button's value back, so the release finds no change and runs no
  // callback. The second press is released inside and steps the colour from 0 to 1.
  Fl::e_x = b->x() + b->w() + 50;
  asWidget->handle(FL_DRAG);
  Fl::e_state = 0;
  asWidget->handle(FL_RELEASE);
  EXPECT_EQ(signalList[0].colorIndex, 0u);
  Fl::e_x = b->x() + 5;
  Fl::e_state = FL_BUTTON1;
  asWidget->handle(FL_PUSH);
  Fl::e_state = 0;
  asWidget->handle(FL_RELEASE);
  EXPECT_EQ(signalList[0].colorIndex, 1u);
}

}  // namespace
