#include "tables/Tables.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scrollbar.H>
#include <gtest/gtest.h>
// After gtest: X11's None macro would break its headers.
#include <FL/fl_draw.H>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/Menu.h"
#include "core/files/SignalList.h"
#include "core/lengths/LengthRules.h"
#include "support/Fixtures.h"
#include "support/TableProbe.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Selection.h"

namespace {

// A shown window holding one signal table, as the main window holds it.
struct TableWindow : NoCurrentGroup {
  explicit TableWindow(int tableW, int tableH = 475) {
    window = std::make_unique<Fl_Double_Window>(tableW + 20, tableH + 20);
    table = new SigTable(0, 0, tableW, tableH);
    window->end();
    window->show();
    settle();
  }
  std::unique_ptr<Fl_Double_Window> window;
  SigTable* table;
};

void fillSignals(int n) {
  signalList.clear();
  for (int i = 0; i < n; ++i) signalList.push_back(Signal{"N$" + std::to_string(i), i * 1.25f});
}

// Drags a column border in the header the way the mouse does.
void drag(BaseTable* t, int fromX, int toX) {
  Fl_Widget* w = t;  // Fl_Table hides handle(); the widget's is public
  Fl::e_keysym = FL_Button + 1;
  Fl::e_state = FL_BUTTON1;
  Fl::e_clicks = 0;
  Fl::e_x = fromX;
  Fl::e_y = t->y() + 12;
  w->handle(FL_MOVE);
  w->handle(FL_PUSH);
  Fl::e_x = toX;
  w->handle(FL_DRAG);
  Fl::e_state = 0;
  w->handle(FL_RELEASE);
}

int borderX(BaseTable* t) { return t->x() + 1 + t->col_width(0); }

void expectCellsOnTheirCells(BaseTable* t, const char* when);

TEST(ColumnRule, FillsTheTableLessItsFrame) {
  const struct { int w, col0, col1; } cases[] = {{220, 109, 109}, {180, 89, 89}, {181, 89, 90}};
  for (const auto& c : cases) {
    TableWindow tw(c.w);
    EXPECT_EQ(tw.table->col_width(0), c.col0) << c.w;
    EXPECT_EQ(tw.table->col_width(1), c.col1) << c.w;
    EXPECT_EQ(tw.table->cols(), 2);
    EXPECT_EQ(tw.table->col_header_height(), 25);
    EXPECT_FALSE(tw.table->row_header());
  }
}

// The columns fill the table less its frame and, while the rows need it, less the vertical
// scrollbar: never wider than the data area, so nothing scrolls sideways.
void expectColumnsFitTheDataArea(BaseTable* t, const std::string& when) {
  Fl_Scrollbar* v = probe::vscrollbar(*t);
  const int frame = Fl::box_dw(t->box());
  const int beside = v->visible() ? Fl::scrollbar_size() : 0;
  EXPECT_EQ(t->rowsOverflow(), v->visible() != 0) << when;
  EXPECT_EQ(t->col_width(0) + t->col_width(1), t->w() - frame - beside) << when;
  EXPECT_EQ(t->columnsWidth(), t->w() - frame - beside) << when;
  EXPECT_FALSE(probe::hscrollbar(*t)->visible()) << when;
  if (v->visible()) {
    EXPECT_LE(t->x() + frame / 2 + t->col_width(0) + t->col_width(1), v->x()) << when;
  }
}

TEST(ColumnRule, FillsTheWidthBesideAShownVerticalScrollbar) {
  // 475 high: 448 pixels of rows below the header, so 17 rows fit and 18 do not.
  fillSignals(40);
  const struct {
    int w, rows, col0, col1;
    bool scrollbar;
  } cases[] = {{220, 17, 109, 109, false},
               {220, 18, 101, 101, true},
               {180, 40, 81, 81, true},
               {181, 40, 81, 82, true},
               {181, 0, 89, 90, false}};
  for (const auto& c : cases) {
    const std::string when = std::to_string(c.w) + " wide, " + std::to_string(c.rows) + " rows";
    TableWindow tw(c.w);
    for (int r = 0; r < c.rows; ++r) tw.table->addSigRow(&signalList[r]);
    settle();
    EXPECT_EQ(probe::vscrollbar(*tw.table)->visible() != 0, c.scrollbar) << when;
    EXPECT_EQ(tw.table->col_width(0), c.col0) << when;
    EXPECT_EQ(tw.table->col_width(1), c.col1) << when;
    expectColumnsFitTheDataArea(tw.table, when);
    // Every length box ends inside the data area.
    for (int r = 0; r < c.rows; ++r) {
      const Fl_Widget* box = signalList[r].sigBox;
      ASSERT_LE(box->x() + box->w(), tw.table->x() + 1 + tw.table->columnsWidth()) << when;
    }
  }
}

TEST(ColumnRule, FollowsTheScrollbarThroughAppendsClearsAndResizes) {
  fillSignals(40);
  TableWindow tw(220);
  SigTable* t = tw.table;
  for (int i = 0; i < 17; ++i) t->addSigRow(&signalList[i]);
  expectColumnsFitTheDataArea(t, "17 rows");
  EXPECT_EQ(t->col_width(0), 109);
  t->addSigRow(&signalList[17]);
  expectColumnsFitTheDataArea(t, "18 rows");
  EXPECT_EQ(t->col_width(0), 101);
  // A taller table has room for the rows again; a lower one needs the scrollbar back.
  const struct { int w, h; } sizes[] = {{300, 600}, {300, 300}, {220, 475}, {400, 475}};
  for (const auto& size : sizes) {
    tw.window->size(size.w + 20, size.h + 20);
    t->resize(t->x(), t->y(), size.w, size.h);
    settle();
    expectColumnsFitTheDataArea(t, std::to_string(size.w) + "x" + std::to_string(size.h));
    expectCellsOnTheirCells(t, "after resize");
  }
  t->clearRows();
  expectColumnsFitTheDataArea(t, "cleared");
  EXPECT_EQ(t->col_width(0) + t->col_width(1), 398);
}

TEST(ColumnRule, FitsTheFrameAndScrollbarOfEveryScheme) {
  // Plastic draws a four-pixel frame, Gtk+ a 15-pixel scrollbar; the tables refit to each.
  fillSignals(40);
  MainWindow main("test");
  main.window->show();
  settle();
  for (int i = 0; i < 3; ++i) {
    auto* g = dynamic_cast<LightButGrp*>(sigTable->cellWidgets()[2 * i]);
    g->button.value(1);
    g->button.do_callback();
  }
  const std::pair<intptr_t, const char*> schemes[] = {
      {3, "plastic"}, {1, "standard"}, {2, "gtk+"}, {3, "plastic"}, {2, "gtk+"}, {1, "standard"}};
  for (const auto& [pick, name] : schemes) {
    schemeCB(nullptr, reinterpret_cast<void*>(pick));
    settle();
    expectColumnsFitTheDataArea(sigTable, std::string(name) + ", signal table");
    expectColumnsFitTheDataArea(selTable, std::string(name) + ", selection table");
    expectCellsOnTheirCells(sigTable, name);
  }
  EXPECT_EQ(sigTable->col_width(0), 101);
  EXPECT_EQ(selTable->col_width(1), 89);
}

TEST(ColumnDrag, ClampsBesideTheScrollbar) {
  fillSignals(40);
  TableWindow tw(220);
  SigTable* t = tw.table;
  t->addSigRows(signalList);
  // 204 pixels beside the scrollbar, 202 inside the frame. Column 0 stops where the length
  // column keeps its widest number ("48.75") whole. (The pointer stays left of the
  // scrollbar, which takes the drags over it.)
  const int need = t->lengthColumnMin();
  ASSERT_GT(need, minColWidth);
  const struct {
    int targetCol0, col0, col1;
  } steps[] = {{120, 120, 82}, {200, 202 - need, need}, {5, 20, 182}, {100, 100, 102}};
  for (const auto& s : steps) {
    drag(t, borderX(t) - 1, t->x() + 1 + s.targetCol0 - 1);
    EXPECT_EQ(t->col_width(0), s.col0) << s.targetCol0;
    EXPECT_EQ(t->col_width(1), s.col1) << s.targetCol0;
    EXPECT_FLOAT_EQ(t->colRatio, static_cast<float>(s.col0 / 204.0));
    expectColumnsFitTheDataArea(t, "drag to " + std::to_string(s.targetCol0));
  }
  const int rightEdge = borderX(t) + t->col_width(1);
  drag(t, rightEdge - 1, rightEdge + 150);
  EXPECT_EQ(t->col_width(1), 184);
  EXPECT_EQ(t->col_width(0), 18);
  EXPECT_FLOAT_EQ(t->colRatio, 18 / 204.0f);
  expectColumnsFitTheDataArea(t, "right edge dragged");
  // Dragging the right edge back narrows the length column no further than its number.
  drag(t, borderX(t) + t->col_width(1) - 1, t->x() + 40);
  EXPECT_EQ(t->col_width(1), need);
  EXPECT_EQ(t->col_width(0), 202 - need);
}

// What the clamp is for: at its narrowest the length column shows every number whole, in
// both tables, in every scheme (their box frames differ), and after a relabel or reload
// brought a longer number.
TEST(ColumnDrag, TheLengthColumnKeepsItsWidestNumberWhole) {
  TempDir dir;
  signalList.clear();
  for (int i = 0; i < 30; ++i) signalList.push_back(Signal{"N" + std::to_string(i), 7.25f + i});
  signalList[3].length = 912.142f;  // GND's length: the widest
  MainWindow main("test");
  main.window->show();
  settle();
  for (size_t i : {1, 3, 5}) clickLight(i);
  // Every box of a table shows its label, not the overflow mark, and the label fits the
  // box as the toolkit measures it.
  auto expectWhole = [](BaseTable* t, const std::string& when) {
    for (Fl_Widget* w : t->cellWidgets()) {
      auto* box = dynamic_cast<LengthBox*>(w);
      if (box == nullptr) continue;
      EXPECT_STREQ(box->shownText(), box->label()) << when;
      fl_font(box->labelfont(), box->labelsize());
      EXPECT_LE(fl_width(box->label()), box->w() - Fl::box_dw(box->box()) - 6) << when;
    }
  };
  const std::pair<intptr_t, const char*> schemes[] = {{1, "standard"}, {2, "gtk+"}, {3, "plastic"}};
  for (const auto& [pick, scheme] : schemes) {
    schemeCB(nullptr, reinterpret_cast<void*>(pick));
    settle();
    for (BaseTable* t : {static_cast<BaseTable*>(sigTable), static_cast<BaseTable*>(selTable)}) {
      const std::string when = std::string(scheme) +
                               (t == sigTable ? ", signal table" : ", selection table");
      drag(t, borderX(t) - 1, t->x() + t->w());
      settle();
      EXPECT_EQ(t->col_width(1), t->lengthColumnMin()) << when;
      expectWhole(t, when);
    }
  }
  // A relabel brings a longer number: the column widens to it at once.
  signalList[5].length = 12345.678f;
  relabelSignal(signalList[5]);
  settle();
  expectWhole(sigTable, "after the relabel");
  expectWhole(selTable, "after the relabel, selection");
  // So does a reload, and a shorter list gives the room back to the names.
  ASSERT_TRUE(reloadFile(dir.write("b.lengths", "A 1\nB 123456.5\n")));
  settle();
  expectWhole(sigTable, "after a reload");
  ASSERT_TRUE(reloadFile(dir.write("c.lengths", "A 1\nB 2\n")));
  drag(sigTable, borderX(sigTable) - 1, sigTable->x() + sigTable->w());
  EXPECT_EQ(sigTable->col_width(1), sigTable->lengthColumnMin());
  EXPECT_LT(sigTable->lengthColumnMin(), 60);
  schemeCB(nullptr, reinterpret_cast<void*>(1));
}

// The character-by-character measure the column rule uses is the toolkit's own.
TEST(LengthTextWidth, IsWhatTheToolkitMeasures) {
  TableWindow tw(220);  // a display and its fonts
  fl_font(FL_HELVETICA_BOLD, FL_NORMAL_SIZE);
  for (const char* text : {"0.00", "912.14", "-1.00", "123456.78", "inf", "-nan",
                           "340282346638528859811704183484516925440.00", "µ1"})
    EXPECT_EQ(lengthTextWidth(text), static_cast<int>(fl_width(text) + 0.999)) << text;
}

// Where a window is too small even for the clamp, a box too narrow for its number shows the
// overflow mark, never the tail of the digits ("12.14" for 912.14).
TEST(LengthBox, TooNarrowForItsNumberShowsTheOverflowMark) {
  signalList.assign(1, Signal{"GND", 912.142f});
  TableWindow tw(220);
  tw.table->addSigRow(&signalList[0]);
  auto* box = dynamic_cast<LengthBox*>(signalList[0].sigBox);
  ASSERT_NE(box, nullptr);
  fl_font(box->labelfont(), box->labelsize());
  const int need = static_cast<int>(fl_width("912.14") + 0.999) + Fl::box_dw(box->box()) + 6;
  EXPECT_EQ(tw.table->lengthColumnMin(), need);
  for (int w : {need + 20, need, need - 1, need - 20, 12, 4}) {
    box->size(w, box->h());
    EXPECT_STREQ(box->shownText(), w >= need ? "912.14" : lengthOverflowMark) << w;
  }
  // Shrunk below the clamp: names give way down to what keeps their lights whole, then the
  // mark shows.
  tw.window->size(110, 495);
  tw.table->resize(0, 0, 90, 475);
  settle();
  EXPECT_EQ(tw.table->col_width(0), leastNameWidth);
  Fl_Light_Button& light = dynamic_cast<LightButGrp*>(tw.table->cellWidgets()[0])->button;
  EXPECT_GE(light.w(), 16) << "the light stays whole";
  EXPECT_STREQ(box->shownText(), lengthOverflowMark);
  tw.table->resize(0, 0, 220, 475);
  settle();
  EXPECT_STREQ(box->shownText(), "912.14");
}

TEST(ColumnDrag, BorderDragSetsTheSplitWithinLimits) {
  TableWindow tw(220);
  SigTable* t = tw.table;
  const struct {
    int targetCol0, col0, col1;
  } steps[] = {{120, 120, 98}, {210, 200, 18}, {5, 20, 198}, {120, 120, 98}};
  for (const auto& s : steps) {
    drag(t, borderX(t) - 1, t->x() + 1 + s.targetCol0 - 1);
    EXPECT_EQ(t->col_width(0), s.col0) << s.targetCol0;
    EXPECT_EQ(t->col_width(1), s.col1) << s.targetCol0;
    EXPECT_FLOAT_EQ(t->colRatio, static_cast<float>(s.col0 / 220.0));
  }
  // The split survives window resizes; the rule subtracts 1 before truncating.
  t->resize(t->x(), t->y(), 440, t->h());
  EXPECT_EQ(t->col_width(0), 239);
  EXPECT_EQ(t->col_width(1), 199);
  t->resize(t->x(), t->y(), 220, t->h());
  EXPECT_EQ(t->col_width(0), 119);
  EXPECT_EQ(t->col_width(1), 99);
}

TEST(ColumnDrag, RightEdgeOfColumnOneTakesFromColumnZero) {
  TableWindow tw(220);
  SigTable* t = tw.table;
  const int rightEdge = borderX(t) + t->col_width(1);
  drag(t, rightEdge - 1, rightEdge + 40);
  EXPECT_EQ(t->col_width(1), 150);
  EXPECT_EQ(t->col_width(0), 68);
  drag(t, rightEdge - 1, rightEdge + 100);
  EXPECT_EQ(t->col_width(1), 200);
  EXPECT_EQ(t->col_width(0), 18);
  EXPECT_FLOAT_EQ(t->colRatio, 18 / 220.0f);
}

TEST(ColumnDrag, ProgramWidthChangesLeaveTheRatioAlone) {
  TableWindow tw(220);
  tw.table->col_width(0, 50);
  EXPECT_FLOAT_EQ(tw.table->colRatio, 0.5f);
}

TEST(ClearRows, KeepsColumnWidthsAndDropsEveryWidget) {
  fillSignals(40);
  TableWindow tw(220);
  for (int r = 0; r < 5; ++r) tw.table->addSigRow(&signalList[r]);
  tw.table->col_width(0, 70);
  tw.table->col_width(1, 148);
  tw.table->clearRows();
  EXPECT_EQ(tw.table->rows(), 0);
  EXPECT_EQ(tw.table->cols(), 2);
  EXPECT_EQ(tw.table->children(), 0);
  EXPECT_EQ(tw.table->col_width(0), 70);
  EXPECT_EQ(tw.table->col_width(1), 148);
  // Rows that needed the vertical scrollbar: the dragged split stays, over the whole width
  // again once the scrollbar has gone with the rows.
  tw.table->addSigRows(signalList);
  drag(tw.table, borderX(tw.table) - 1, tw.table->x() + 1 + 70 - 1);
  ASSERT_EQ(tw.table->col_width(0), 70);
  tw.table->clearRows();
  EXPECT_EQ(tw.table->children(), 0);
  EXPECT_EQ(tw.table->col_width(0), static_cast<int>(220 * 70 / 204.0 - 1));
  EXPECT_EQ(tw.table->col_width(0) + tw.table->col_width(1), 218);
}

TEST(SignalRow, LooksLikeALightButtonBesideAWhiteLengthBox) {
  signalList.assign(1, Signal{"GND@1", 37.162f});
  TableWindow tw(220);
  tw.table->addSigRow(&signalList[0]);
  ASSERT_EQ(tw.table->children(), 2);
  std::vector<Fl_Widget*> cells = tw.table->cellWidgets();
  auto* group = dynamic_cast<LightButGrp*>(cells[0]);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->box(), FL_UP_BOX);
  EXPECT_EQ(group->color(), FL_LIGHT1);
  EXPECT_EQ(group->button.box(), FL_NO_BOX);
  EXPECT_EQ(group->button.labelfont(), FL_HELVETICA_BOLD);
  EXPECT_EQ(group->button.align(), 88);
  EXPECT_EQ(group->button.value(), 0);
  EXPECT_EQ(group->button.x(), group->x() + buttonInset);
  EXPECT_EQ(group->button.w(), group->w() - buttonInset - 5);
  EXPECT_STREQ(group->button.label(), "GND@@1");
  EXPECT_EQ(group->button.callback(), &selSigButtonCB);
  EXPECT_EQ(group->button.user_data(), &signalList[0]);

  auto* box = dynamic_cast<Fl_Box*>(cells[1]);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(signalList[0].sigBox, box);
  EXPECT_EQ(box->box(), FL_DOWN_BOX);
  EXPECT_STREQ(box->label(), "37.16");
  EXPECT_EQ(box->color(), FL_WHITE);
  EXPECT_EQ(box->labelcolor(), FL_BLUE);
  EXPECT_EQ(box->labelfont(), FL_HELVETICA_BOLD);
  EXPECT_EQ(box->align(), 88);
  EXPECT_EQ(box->x(), group->x() + group->w());
  EXPECT_EQ(box->y(), group->y());
  EXPECT_EQ(group->h(), 25);
}

// At the main window's first size a long name is cut, and says so: an ellipsis where its
// head was, then whole characters, as the text "\u2026R3_RST" itself draws - never the sliver
// of a letter at the light ("DDR3_RST" read "DR3_RST").
TEST(SignalRow, ACutNameShowsAnEllipsisAndWholeCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"DDR3_RST", "\xe2\x80\xa6R3_RST"},
      {"Net-(U1-PadFid1)",
       "\xe2\x80\xa6"
       "adFid1)"},
      {"X_@@RST", "\xe2\x80\xa6@@RST"},
      {"GND", "GND"},
  };
  const size_t n = std::size(cases);
  signalList.clear();
  for (const auto& c : cases) signalList.push_back(Signal{c.first, 1.0f});
  for (const auto& c : cases) signalList.push_back(Signal{c.second, 1.0f});
  TableWindow tw(220);
  tw.table->addSigRows(signalList);
  const std::vector<Fl_Widget*> cells = tw.table->cellWidgets();
  auto pixels = [&tw](const Fl_Widget* w) {
    settle();
    tw.window->make_current();
    std::vector<unsigned char> rgb(static_cast<size_t>(3 * w->w() * w->h()));
    fl_read_image(rgb.data(), w->x(), w->y(), w->w(), w->h());
    return rgb;
  };
  // The server maps the window a moment after show(); until then it reads black.
  for (int i = 0; i < 200 && pixels(cells[0])[0] == 0; ++i) Fl::wait(0.01);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].first);
    // The picture to match is the whole text: it fits beside the light (Fl_Light_Button
    // gives a 14 pixel label all but 12 pixels of its width).
    const Fl_Light_Button& button = dynamic_cast<LightButGrp*>(cells[2 * (n + i)])->button;
    int w = 0, h = 0;
    fl_font(button.labelfont(), button.labelsize());
    fl_measure(button.label(), w, h, 1);
    EXPECT_LE(w, button.w() - 12);
    EXPECT_TRUE(pixels(cells[2 * i]) == pixels(cells[2 * (n + i)]))
        << "not drawn as " << cases[i].second;
  }
}

TEST(SignalRow, NamesThatAreNotTextAreDrawnWithoutHarm) {
  using namespace std::string_literals;
  TempDir dir;
  ASSERT_EQ(
      loadSignals(dir.write(
          "f.lengths", "\xff\xfe 1\n\xc3\x28 2\n\xed\xa0\x80 3\nA\0B 4\n\x1b[31m\x07\x08 5\n"s)),
      5);
  TableWindow tw(220);
  tw.table->addSigRows(signalList);
  settle();
  EXPECT_EQ(sigLabels(), (std::vector<std::string>{"1.00", "2.00", "3.00", "4.00", "5.00"}));
  // A label is C text: a name with a NUL shows up to the NUL.
  EXPECT_STREQ(dynamic_cast<LightButGrp*>(tw.table->cellWidgets()[6])->button.label(), "A");
}

TEST(LiteralLabel, NameMakesNoKeyboardShortcut) {
  signalList.assign(1, Signal{"R&D", 1.0f});
  TableWindow tw(220);
  Fl_Widget* tableAsWidget = tw.table;
  tw.table->addSigRow(&signalList[0]);
  auto* group = dynamic_cast<LightButGrp*>(tw.table->cellWidgets()[0]);
  ASSERT_NE(group, nullptr);
  Fl::e_keysym = 'd';
  Fl::e_text = const_cast<char*>("d");
  Fl::e_length = 1;
  Fl::e_state = 0;
  tableAsWidget->handle(FL_SHORTCUT);
  Fl::handle(FL_SHORTCUT, tw.window.get());
  EXPECT_EQ(group->button.value(), 0);
}

// Every cell widget must sit exactly where find_cell puts its cell.
void expectCellsOnTheirCells(BaseTable* t, const char* when) {
  std::vector<Fl_Widget*> cells = t->cellWidgets();
  ASSERT_EQ(static_cast<int>(cells.size()), t->rows() * 2) << when;
  for (size_t i = 0; i < cells.size(); ++i) {
    int X, Y, W, H;
    ASSERT_TRUE(probe::cellRect(*t, static_cast<int>(i / 2), static_cast<int>(i % 2), X, Y, W, H));
    const Fl_Widget* w = cells[i];
    if (w->x() != X || w->y() != Y || w->w() != W || w->h() != H) {
      ADD_FAILURE() << when << ": cell " << i << " at " << w->x() << "," << w->y() << " " << w->w()
                    << "x" << w->h() << ", expected " << X << "," << Y << " " << W << "x" << H;
      return;
    }
  }
}

TEST(Layout, FastLayoutMatchesFindCellEverywhere) {
  fillSignals(300);
  TableWindow tw(220);
  SigTable* t = tw.table;
  t->addSigRows(signalList);
  expectCellsOnTheirCells(t, "after bulk fill");
  settle();
  t->row_position(150);
  settle();
  expectCellsOnTheirCells(t, "scrolled");
  tw.window->size(500, 600);
  t->resize(t->x(), t->y(), 480, 580);
  settle();
  expectCellsOnTheirCells(t, "after resize");
  drag(t, borderX(t) - 1, borderX(t) - 60);
  settle();
  expectCellsOnTheirCells(t, "after column drag");
  t->addSigRow(&signalList[0]);
  expectCellsOnTheirCells(t, "after append");
  // Right after clear() the scroll area lists its scrollbars before the new cells.
  t->clearRows();
  t->addSigRows(signalList);
  expectCellsOnTheirCells(t, "after refill");
  for (int i = 0; i < 3; ++i) t->addSigRow(&signalList[i]);
  expectCellsOnTheirCells(t, "after refill and appends");
  probe::layoutCellsByFindCell(*t);
  std::vector<Fl_Widget*> cells = t->cellWidgets();
  std::vector<int> reference;
  for (Fl_Widget* w : cells) reference.insert(reference.end(), {w->x(), w->y(), w->w(), w->h()});
  t->layoutCells();
  std::vector<int> fast;
  for (Fl_Widget* w : cells) fast.insert(fast.end(), {w->x(), w->y(), w->w(), w->h()});
  EXPECT_EQ(fast, reference);
}

TEST(Layout, SelectionCellsStayOnTheirCellsThroughAppendsAndRebuilds) {
  fillSignals(120);
  MainWindow main("test");
  main.window->show();
  settle();
  for (size_t i = 0; i < 120; i += 2) clickLight(i);
  expectCellsOnTheirCells(selTable, "after appends");
  selTable->row_position(20);
  settle();
  clickLight(10);
  expectCellsOnTheirCells(selTable, "after a deselect while scrolled");
  expectCellsOnTheirCells(sigTable, "signal table");
  ASSERT_TRUE(reloadFile(boardFile("imx233-olinuxino-maxi")));
  expectCellsOnTheirCells(sigTable, "after reload");
}

TEST(Layout, OneRowAtATimeMatchesBulkFill) {
  fillSignals(60);
  TableWindow a(220), b(220);
  for (Signal& s : signalList) a.table->addSigRow(&s);
  b.table->addSigRows(signalList);
  std::vector<Fl_Widget*> ca = a.table->cellWidgets(), cb = b.table->cellWidgets();
  ASSERT_EQ(ca.size(), cb.size());
  for (size_t i = 0; i < ca.size(); ++i) {
    EXPECT_EQ(ca[i]->y() - a.table->y(), cb[i]->y() - b.table->y()) << i;
    EXPECT_EQ(ca[i]->x() - a.table->x(), cb[i]->x() - b.table->x()) << i;
    EXPECT_EQ(ca[i]->w(), cb[i]->w()) << i;
  }
}

TEST(Layout, ScrolledOutRowsLieOutsideTheView) {
  fillSignals(100);
  TableWindow tw(220);
  tw.table->addSigRows(signalList);
  tw.table->row_position(50);
  settle();
  Fl_Widget* firstCell = tw.table->cellWidgets()[0];
  EXPECT_LT(firstCell->y() + firstCell->h(), tw.table->y());
}

// The first row whose top edge is at the top of the data area, or -1.
int rowAtTop(BaseTable* t) {
  const int top = t->y() + Fl::box_dy(t->box()) + t->col_header_height();
  for (int r = 0; r < t->rows(); ++r) {
    int X, Y, W, H;
    probe::cellRect(*t, r, 0, X, Y, W, H);
    if (Y == top) return r;
  }
  return -1;
}

void wheel(BaseTable* t, int notches) {
  Fl_Widget* w = t;
  Fl::e_x = t->x() + 50;
  Fl::e_y = t->y() + 100;
  Fl::e_dx = 0;
  Fl::e_dy = notches;
  w->handle(FL_MOUSEWHEEL);
  Fl::e_dy = 0;
}

TEST(Wheel, OneNotchScrollsThreeWholeRows) {
  fillSignals(100);
  TableWindow tw(220);
  SigTable* t = tw.table;
  t->addSigRows(signalList);
  wheel(t, 1);
  EXPECT_EQ(rowAtTop(t), 3);
  wheel(t, 2);
  EXPECT_EQ(rowAtTop(t), 9);
  wheel(t, -1);
  EXPECT_EQ(rowAtTop(t), 6);
  // From a position between rows (a scrollbar drag) a notch lands on a whole row again.
  Fl_Scrollbar* v = probe::vscrollbar(*t);
  v->value(6 * 25 + 10);
  v->do_callback();
  wheel(t, 1);
  EXPECT_EQ(rowAtTop(t), 10);
  wheel(t, -5);
  EXPECT_EQ(rowAtTop(t), 0);
  // At the end the view stops at the last row; the cells follow every step.
  wheel(t, 100);
  EXPECT_EQ(v->value(), v->maximum());
  settle();
  expectCellsOnTheirCells(t, "after wheeling to the end");
}

// A length box's tooltip for a KiCad board: what its number is made of.
TEST(LengthTooltip, PartsToTheMicrometreInTheUsersWords) {
  BoardLengths board;
  board.kicad = true;
  board.rule = LengthRule::kicad8;
  NetLength twoVias;
  twoVias.tracksNm = 12'345'678;  // rounds up at half a micrometre
  twoVias.vias = 2;
  twoVias.viaNm = 3'140'000;
  twoVias.physicalViaNm = 3'140'000;
  twoVias.padToDieNm = 1'000'499;
  twoVias.micrometres = 16'486;
  NetLength plain;
  plain.tracksNm = 500;
  plain.micrometres = 1;
  board.nets = {twoVias, plain};
  EXPECT_EQ(lengthTooltip(0, FileKind::kicadBoard, &board),
            "tracks 12.346 mm\n2 vias 3.140 mm\npad-to-die 1.000 mm\ntotal 16.486 mm\n"
            "rule: KiCad 8 DRC");
  EXPECT_EQ(lengthTooltip(1, FileKind::kicadBoard, &board),
            "tracks 0.001 mm\nno via\npad-to-die 0.000 mm\ntotal 0.001 mm\nrule: KiCad 8 DRC");
  board.nets[0].viaNm = 4'000'000;
  EXPECT_NE(lengthTooltip(0, FileKind::kicadBoard, &board)
                .find("\n2 vias 4.000 mm as the KiCad 8 DRC counts them; 3.140 mm physically\n"),
            std::string::npos);
  // A record the parts do not cover (never expected) gets no tooltip rather than another's.
  EXPECT_EQ(lengthTooltip(2, FileKind::kicadBoard, &board), "");
}

// With chains shown a chain's box tells its pieces, of a KiCad board and an EAGLE board
// alike; a net beside it keeps its parts.
TEST(LengthTooltip, AChainTellsItsPieces) {
  BoardLengths board;
  NetLength net;
  net.tracksNm = 1'000'000;
  net.micrometres = 1'000;
  board.nets = {net, net};
  board.chainTexts = {"through 1 series part\nA 1.000 mm", ""};
  for (FileKind kind : {FileKind::kicadBoard, FileKind::eagleBoard}) {
    board.kicad = kind == FileKind::kicadBoard;
    EXPECT_EQ(lengthTooltip(0, kind, &board), "through 1 series part\nA 1.000 mm");
    EXPECT_EQ(lengthTooltip(1, kind, &board).find("through"), std::string::npos);
  }
}

TEST(Tooltip, NameButtonsShowTheWholeNameInBothTables) {
  const std::pair<std::string, const char*> cases[] = {
      {"PB8/SATA-PWR-EN", "PB8/SATA-PWR-EN"}, {"GND@1", "GND@@1"}, {"R&D", "R&D"}};
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.first);
  signalList.clear();
  for (const std::string& n : names) signalList.push_back(Signal{n, 1.0f});
  MainWindow main("test");
  main.window->show();
  settle();
  for (size_t i = 0; i < names.size(); ++i) {
    auto* g = dynamic_cast<LightButGrp*>(sigTable->cellWidgets()[2 * i]);
    g->button.value(1);
    g->button.do_callback();
  }
  std::vector<Fl_Widget*> sigCells = sigTable->cellWidgets(), selCells = selTable->cellWidgets();
  for (size_t i = 0; i < names.size(); ++i) {
    auto* g = dynamic_cast<LightButGrp*>(sigCells[2 * i]);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->button.tooltip(), cases[i].second) << names[i];
    EXPECT_STREQ(selCells[2 * i]->tooltip(), cases[i].second) << names[i];
    // Each widget owns its copy: nothing the tables built from is still pointed at.
    EXPECT_NE(g->button.tooltip(), selCells[2 * i]->tooltip());
  }
}

// ---- The keyboard ---------------------------------------------------------------------

// A key as X delivers it: to the widget with the focus, then up through its parents.
void key(Fl_Window* window, int keysym, const char* text = "", int state = 0) {
  Fl::e_keysym = keysym;
  Fl::e_text = const_cast<char*>(text);
  Fl::e_length = static_cast<int>(std::strlen(text));
  Fl::e_state = state;
  Fl::handle(FL_KEYBOARD, window);
  Fl::e_state = 0;
}

void type(Fl_Window* window, const std::string& text) {
  for (char c : text) {
    const char one[2] = {c, '\0'};
    key(window, static_cast<unsigned char>(c), one);
  }
}

// A left click at window coordinates, press and release.
void click(Fl_Window* window, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x() + x;
  Fl::e_y_root = window->y() + y;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_state = FL_BUTTON1;
  Fl::e_clicks = 0;
  Fl::handle(FL_PUSH, window);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, window);
}

TEST(Keyboard, PagingMovesWholePagesFromWhatIsOnScreen) {
  fillSignals(100);
  TableWindow tw(220);  // 448 pixels of rows: 17 whole rows in view
  SigTable* t = tw.table;
  t->addSigRows(signalList);
  t->take_focus();
  settle();
  ASSERT_EQ(t->wholeRowsInView(), 17);
  Fl_Window* w = tw.window.get();
  const struct {
    const char* what;
    std::function<void()> act;
    int top, current;
  } steps[] = {
      {"start", [] {}, 0, 0},
      {"Down", [w] { key(w, FL_Down); }, 0, 1},
      {"Page Down", [w] { key(w, FL_Page_Down); }, 17, 18},
      {"Page Down", [w] { key(w, FL_Page_Down); }, 34, 35},
      {"Page Up", [w] { key(w, FL_Page_Up); }, 17, 18},
      // The wheel leaves the current row behind: paging goes on from the rows on screen.
      {"two wheel notches", [t] { wheel(t, 2); }, 23, 18},
      {"Page Down after the wheel", [w] { key(w, FL_Page_Down); }, 40, 40},
      {"End", [w] { key(w, FL_End); }, 83, 99},
      {"Page Down at the end", [w] { key(w, FL_Page_Down); }, 83, 99},
      {"Page Up from the end", [w] { key(w, FL_Page_Up); }, 66, 82},
      {"Home", [w] { key(w, FL_Home); }, 0, 0},
      {"Page Up at the top", [w] { key(w, FL_Page_Up); }, 0, 0},
      {"Up at the top", [w] { key(w, FL_Up); }, 0, 0},
  };
  for (const auto& s : steps) {
    s.act();
    settle();
    // At the very end the top row is cut: the first whole one is what counts.
    EXPECT_EQ(t->firstWholeRow(), s.top) << s.what;
    if (s.top < 83) {
      EXPECT_EQ(rowAtTop(t), s.top) << s.what;
    }
    EXPECT_EQ(t->currentRow(), s.current) << s.what;
  }
  expectCellsOnTheirCells(t, "after paging");
  // Nothing of this scrolls sideways.
  EXPECT_FALSE(probe::hscrollbar(*t)->visible());
  key(w, FL_Left);
  key(w, FL_Right);
  EXPECT_EQ(probe::hscrollbar(*t)->value(), 0);
}

TEST(Keyboard, TypingJumpsToTheNextNameStartingWithIt) {
  signalList.clear();
  for (const char* n : {"AGND", "GND", "GND_A", "GPIO1", "VCC", "gpio2", "N$1"})
    signalList.push_back(Signal{n, 1.0f});
  TableWindow tw(220);
  SigTable* t = tw.table;
  t->addSigRows(signalList);
  t->take_focus();
  Fl_Window* w = tw.window.get();
  const double pause = BaseTable::typeAheadPause;
  BaseTable::typeAheadPause = 0.05;
  auto rest = [t] {
    while (!t->typedPrefix().empty()) Fl::wait(0.01);
  };
  ASSERT_EQ(t->currentRow(), 0);
  type(w, "g");
  EXPECT_EQ(t->currentRow(), 1) << "the next name after the current row, without case";
  type(w, "p");
  EXPECT_EQ(t->currentRow(), 3) << "a longer prefix: GPIO1";
  rest();
  type(w, "g");
  EXPECT_EQ(t->currentRow(), 5) << "after a pause a new prefix, below the current row: gpio2";
  type(w, "g");
  EXPECT_EQ(t->currentRow(), 1) << "the same letter again steps on, round to GND";
  type(w, "g");
  EXPECT_EQ(t->currentRow(), 2);
  rest();
  type(w, "n$");
  EXPECT_EQ(t->currentRow(), 6);
  type(w, "x");
  EXPECT_EQ(t->currentRow(), 6) << "no name begins so: the row stays";
  key(w, FL_Escape);
  EXPECT_EQ(t->typedPrefix(), "");
  type(w, "v");
  EXPECT_EQ(t->currentRow(), 4);
  // A table that goes while a prefix is pending leaves no timer behind to run into it.
  delete t;
  Fl::wait(2 * BaseTable::typeAheadPause);
  BaseTable::typeAheadPause = pause;
}

TEST(Keyboard, SpaceWorksTheCurrentRowAndClicksMakeTheirRowCurrent) {
  fillSignals(30);
  MainWindow main("test");
  main.window->show();
  settle();
  Fl_Window* w = main.window;
  sigTable->take_focus();
  key(w, FL_Down);
  key(w, FL_Down);
  key(w, ' ', " ");
  ASSERT_EQ(selTable->rows(), 1);
  EXPECT_EQ(selTable->rowSignals()[0], &signalList[2]);
  EXPECT_EQ(lightOf(2)->button.value(), 1);
  key(w, ' ', " ");
  EXPECT_EQ(selTable->rows(), 0) << "Space again switches it off";
  key(w, ' ', " ");

  // A click on a light switches it, makes its row current and gives the table the focus,
  // not the button: the keys go on from there.
  Fl_Widget* light = &lightOf(5)->button;
  click(w, light->x() + light->w() / 2, light->y() + light->h() / 2);
  settle();
  EXPECT_EQ(lightOf(5)->button.value(), 1);
  EXPECT_EQ(Fl::focus(), sigTable);
  EXPECT_EQ(sigTable->currentRow(), 5);
  ASSERT_EQ(selTable->rows(), 2);

  // In the selection table Space steps the marker colour.
  Fl_Widget* marker = selTable->cellWidgets()[0];
  click(w, marker->x() + 5, marker->y() + 5);
  settle();
  EXPECT_EQ(Fl::focus(), selTable);
  EXPECT_EQ(signalList[2].colorIndex, 1u);
  key(w, FL_Down);
  key(w, ' ', " ");
  EXPECT_EQ(signalList[5].colorIndex, 1u);
  // Typing there finds names there.
  type(w, "N$2");
  EXPECT_EQ(selTable->currentRow(), 0);
}

// The current row is framed, plainly, while its table has the focus.
TEST(Keyboard, TheFocusMarkIsPlainlyVisible) {
  fillSignals(30);
  TableWindow tw(220);
  SigTable* t = tw.table;
  t->addSigRows(signalList);
  auto pixel = [&tw](int x, int y) {
    settle();
    // Not drawn yet: FLTK 1.4 reads a double window from its back buffer, made by the
    // first draw, and crashes without one.
    if (tw.window->damage()) return FL_BLACK;
    tw.window->make_current();
    unsigned char rgb[3];
    fl_read_image(rgb, x, y, 1, 1);
    return fl_rgb_color(rgb[0], rgb[1], rgb[2]);
  };
  // The server maps the window a moment after show(); until then it reads black.
  for (int i = 0; i < 200 && pixel(t->x() + 5, t->y() + 5) == FL_BLACK; ++i) Fl::wait(0.01);
  int X, Y, W, H;
  ASSERT_TRUE(probe::cellRect(*t, 3, 0, X, Y, W, H));
  t->take_focus();
  key(tw.window.get(), FL_Down, "");
  key(tw.window.get(), FL_Down, "");
  key(tw.window.get(), FL_Down, "");
  ASSERT_EQ(t->currentRow(), 3);
  uchar r, g, b;
  Fl::get_color(FL_DARK_BLUE, r, g, b);
  const Fl_Color mark = fl_rgb_color(r, g, b);
  for (int inset : {0, 1}) {
    EXPECT_EQ(pixel(X + W / 2, Y + inset), mark) << "top edge, " << inset;
    EXPECT_EQ(pixel(X + inset, Y + H / 2), mark) << "left edge, " << inset;
    EXPECT_EQ(pixel(X + W / 2, Y + H - 1 - inset), mark) << "bottom edge, " << inset;
  }
  ASSERT_TRUE(probe::cellRect(*t, 3, 1, X, Y, W, H));
  EXPECT_NE(pixel(X + W / 2, Y), mark) << "the length box is left as it is";
  ASSERT_TRUE(probe::cellRect(*t, 3, 0, X, Y, W, H));
  Fl::focus(nullptr);
  EXPECT_NE(pixel(X + W / 2, Y + 1), mark) << "no focus, no mark";
  t->markWithoutFocus(true);
  EXPECT_EQ(pixel(X + W / 2, Y + 1), mark) << "unless asked for (the find bar)";
}

// The assertions guard invariants in every build type, this one included.
TEST(Assertions, StayOnInEveryBuild) {
  EXPECT_DEATH(selSigButtonCB(nullptr, &signalList), "selSigButtonCB\\(\\): no button widget");
  EXPECT_DEATH(selSelButtonCB(nullptr, &signalList), "selSelButtonCB\\(\\): no button widget");
}

}  // namespace
