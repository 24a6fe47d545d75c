/*
 * Opens the real main window on a board file and checks its geometry, its closing, what a reload
 * does to the tables, and the title made from the program path. Most tests share one route: a
 * fixture loads the board into the global signalList, builds the window over it and shows it, and
 * the test then acts on the globals sigTable and selTable. Sizes are read only after settle(),
 * once a resize or click has taken effect. Since these globals carry the state, a test has to load
 * its own board before it relies on any row count.
 */
#include "app/App.h"

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <gtest/gtest.h>
// After gtest: this pulls in Xlib, whose macros (None, Bool) break gtest's headers.
#include <FL/fl_draw.H>

#include <memory>

#include "core/files/SignalList.h"
#include "support/Boards.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

namespace {

// Loads the file before the window exists, so the window is built with the signals already in
// signalList and has its rows from the start. A failed load is recorded with EXPECT_TRUE and does
// not stop the constructor.
struct AppFixture : NoCurrentGroup {
  explicit AppFixture(const std::string& file) {
    EXPECT_TRUE(reloadFile(file));
    main = std::make_unique<MainWindow>("/some/dir/netspan");
    main->window->show();
    settle();
  }
  std::unique_ptr<MainWindow> main;
};

void expectGeometry(const Fl_Widget* w, int x, int y, int width, int height) {
  EXPECT_EQ(w->x(), x);
  EXPECT_EQ(w->y(), y);
  EXPECT_EQ(w->w(), width);
  EXPECT_EQ(w->h(), height);
}

TEST(MainWindow, LayoutAtCreationSize) {
  AppFixture f(boardFile("imx233-olinuxino-maxi"));
  EXPECT_STREQ(f.main->window->label(), "/some/dir/netspan");
  expectGeometry(f.main->window, f.main->window->x(), f.main->window->y(), 400, 500);
  expectGeometry(f.main->menuBar, 0, 0, 400, 25);
  expectGeometry(f.main->group, 0, 25, 400, 475);
  expectGeometry(sigTable, 0, 25, 220, 475);
  expectGeometry(selTable, 220, 25, 180, 475);
  EXPECT_EQ(f.main->window->resizable(), f.main->group);
  EXPECT_EQ(f.main->group->resizable(), f.main->group);
  EXPECT_EQ(f.main->window->box(), FL_NO_BOX);
  EXPECT_STREQ(f.main->menuBar->tooltip(), "access to all functions");
  EXPECT_EQ(f.main->menuBar->textfont(), FL_HELVETICA_BOLD);
  EXPECT_EQ(f.main->menuBar->textsize(), 14);
  EXPECT_EQ(sigTable->rows(), 179);
  EXPECT_EQ(selTable->rows(), 0);
  std::vector<Fl_Widget*> cells = sigTable->cellWidgets();
  // Cells come two per row, name then length, so row i has its length box at 2 * i + 1: row 3 has
  // cell 7. It must be the very widget the record points to.
  for (size_t i = 0; i < signalList.size(); ++i)
    EXPECT_EQ(cells[2 * i + 1], signalList[i].sigBox) << i;
}

TEST(MainWindow, LengthsAreWholeFromTheFirstLook) {
  AppFixture f(boardFile("imx233-olinuxino-maxi"));
  // The last pixels a length may use: the table's right edge less one pixel of frame and the
  // scrollbar, which would cover anything beyond.
  const int visibleRight = sigTable->x() + sigTable->w() - 1 - Fl::scrollbar_size();
  const Fl_Widget* box = signalList[0].sigBox;
  EXPECT_LE(box->x() + box->w(), visibleRight);
}

TEST(MainWindow, LengthsStayWholeAfterResizes) {
  AppFixture f(boardFile("imx233-olinuxino-maxi"));
  // Grows, returns to the creation size, and ends one pixel wider than that, where the
  // proportional scaling has to round.
  const struct { int w, h; } sizes[] = {{800, 600}, {400, 500}, {600, 500}, {401, 700}};
  for (const auto& size : sizes) {
    f.main->window->size(size.w, size.h);
    settle();
    const int visibleRight = sigTable->x() + sigTable->w() - 1 - Fl::scrollbar_size();
    const Fl_Widget* box = signalList[0].sigBox;
    EXPECT_LE(box->x() + box->w(), visibleRight) << size.w << "x" << size.h;
  }
}

TEST(MainWindow, ResizeKeepsTheSplit) {
  AppFixture f(boardFile("feather-rp2040"));
  // Twice the creation width doubles both tables, 220 to 440 and 180 to 360; the menu bar keeps
  // its 25 pixels, so 675 of the 700 are left in height.
  f.main->window->size(800, 700);
  settle();
  // The group scales both tables in proportion; each keeps its own column split.
  expectGeometry(sigTable, 0, 25, 440, 675);
  expectGeometry(selTable, 440, 25, 360, 675);
  // The signal table's rows need the vertical scrollbar: its columns share the 424 pixels
  // beside it.
  EXPECT_EQ(sigTable->col_width(0), 211);
  EXPECT_EQ(sigTable->col_width(1), 211);
  // Without rows this table has no scrollbar to make room for: its columns take 358 of the 360
  // pixels.
  EXPECT_EQ(selTable->col_width(0), 179);
  EXPECT_EQ(selTable->col_width(1), 179);
}

TEST(MainWindow, ClassAndEscape) {
  AppFixture f(boardFile("feather-rp2040"));
  EXPECT_STREQ(f.main->window->xclass(), "netspan");
  // Escape, meant for a menu or pressed by mistake, leaves the window up.
  Fl::e_keysym = FL_Escape;
  // Fl::handle reads the key from these static fields, so they are filled by hand. Nothing here
  // resets them before the FL_CLOSE below, so the key alone cannot tell the two cases apart.
  Fl::e_state = 0;
  Fl::e_text = const_cast<char*>("\x1b");
  Fl::e_length = 1;
  Fl::handle(FL_SHORTCUT, f.main->window);
  settle();
  EXPECT_TRUE(f.main->window->shown());
  // The window manager's close button still closes it.
  Fl::handle(FL_CLOSE, f.main->window);
  EXPECT_FALSE(f.main->window->shown());
}

// The text width FLTK leaves for a label right-aligned inside a widget of width w and box b.
int labelRoom(int w, Fl_Boxtype b) { return w - Fl::box_dw(b) - 6; }

TEST(MainWindow, AtItsLeastSizeHeadersAndLengthsStayReadable) {
  AppFixture f(boardFile("a20-olinuxino-micro"));
  f.main->window->size(mainWindowMinW, mainWindowMinH);
  settle();
  // Ten selected signals overflow the right table at this height, and its scrollbar then narrows
  // the columns; the assertions below make sure that this tightest case is the one measured.
  for (size_t i = 0; i < 10; ++i) clickLight(i);
  settle();
  ASSERT_TRUE(selTable->rowsOverflow());
  ASSERT_TRUE(sigTable->rowsOverflow());
  // Digits are all as wide as 0; three before the point reach a metre of trace in mm.
  const char* widestLength = "000.00";
  struct {
    BaseTable* table;
    int headerSize;
  } tables[] = {{sigTable, 12}, {selTable, 14}};
  for (const auto& t : tables) {
    // fl_width measures in the font set last, so each table's header size has to be set before its
    // texts are measured.
    fl_font(FL_HELVETICA_BOLD, t.headerSize);
    EXPECT_LE(fl_width("Name"), t.table->col_width(0) - 4);
    EXPECT_LE(fl_width("Length"), t.table->col_width(1) - 4);
  }
  fl_font(FL_HELVETICA_BOLD, FL_NORMAL_SIZE);
  for (Fl_Widget* box : {static_cast<Fl_Widget*>(signalList[0].sigBox),
                         static_cast<Fl_Widget*>(signalList[0].selBox)})
    EXPECT_LE(fl_width(widestLength), labelRoom(box->w(), FL_DOWN_BOX)) << box->w();
}

TEST(ReloadFile, GoodFileReplacesBothTablesAndTheSelection) {
  AppFixture f(boardFile("feather-rp2040"));
  clickLight(0);
  clickLight(3);
  ASSERT_EQ(selTable->rows(), 2);
  const std::string next = boardFile("imx233-olinuxino-maxi-plus-one");
  ASSERT_TRUE(reloadFile(next));
  EXPECT_EQ(currentFile, next);
  EXPECT_EQ(sigTable->rows(), 180);
  // Two cells for each of the 180 rows; a higher count would mean that widgets of the old board
  // were left behind.
  EXPECT_EQ(sigTable->children(), 360);
  EXPECT_EQ(selTable->rows(), 0);
  EXPECT_EQ(selTable->children(), 0);
  EXPECT_EQ(signalList[5].name, "NEW_SIG_1");
  EXPECT_STREQ(signalList[5].sigBox->label(), "12.35");
}

TEST(ReloadFile, FileWithoutRecordsChangesNothing) {
  AppFixture f(boardFile("feather-rp2040"));
  clickLight(2);
  TempDir dir;
  const std::string board = eagleBoard({{"GND", {1}}, {"NEW", {2}}});
  // An empty file, text without a length, a path never written, a board cut 20 characters short
  // and a schematic. All run against the same window, so each refusal must also leave the state
  // intact for the next.
  for (const std::string& bad :
       {dir.write("empty", ""), dir.write("word", "A word\n"), dir.file("missing"),
        dir.write("half.brd", board.substr(0, board.size() - 20)),
        dir.write("x.sch", "<eagle><drawing><schematic/></drawing></eagle>")}) {
    EXPECT_FALSE(reloadFile(bad)) << bad;
    EXPECT_EQ(currentFile, boardFile("feather-rp2040"));
    EXPECT_EQ(signalList.size(), 56u);
    EXPECT_EQ(sigTable->rows(), 56);
    EXPECT_EQ(selTable->rows(), 1);
    EXPECT_EQ(signalList[2].selTable, selTable);
    // Cell 1 is the length box of the first row, here the only selected signal.
    EXPECT_EQ(selTable->cellWidgets()[1], signalList[2].selBox);
  }
}

TEST(WindowTitle, DirectoryThenFileNameOfTheProgramPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/local/bin/netspan", "/usr/local/bin/netspan"},
      {"netspan", "./netspan"},
      {"build/netspan", "build/netspan"},
      {"/netspan", "//netspan"},
      {"./netspan", "./netspan"},
      {"/opt/a b/100%s/netspan", "/opt/a b/100%s/netspan"},
  };
  // The title is directory, slash, name: a bare name gets "." as its directory, and "/netspan"
  // keeps "/" as its own, hence the double slash. A "%s" in the path must come through as plain
  // text.
  for (const auto& [path, title] : cases) EXPECT_EQ(windowTitle(path), title) << path;
}

}  // namespace
