// The two-column tables whose cells hold widgets, the signal table on the left, and the
// pieces their rows are made of.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Table.H>

#include <cstddef>
#include <string>
#include <vector>

#include "core/files/FileKind.h"

class SelTable;
class SigTable;
struct Signal;
struct BoardLengths;

// The signal table of the main window; the entry point owns it, this only points (null
// while there is none).
extern SigTable* sigTable;

// What a length box's tooltip says for the record-th record of signalList (lengthTooltip of
// the lengths shown): the application sets it, as only it knows what they count; while it
// is null the boxes have no tooltip.
extern std::string (*lengthTooltipOf)(size_t record);

// Least width of a dragged column, and the room it must leave to the other column.
constexpr int minColWidth = 20;
// Free space left of a light button inside its cell.
constexpr int buttonInset = 16;
// Least width the column rule leaves the names when a wide number takes the room: the light
// beside the name stays whole and can be clicked. (A drag may go narrower, to minColWidth.)
constexpr int leastNameWidth = buttonInset + 24;

// A two-column Fl_Table of signal rows whose columns always fill its width and keep the
// user's split, with the length column never narrower than its widest number while the
// width allows. Subclasses say what a row's name cell is and which length box it owns.
//
// The keyboard works on a current row, framed while the table has the focus: Up and Down
// step, Page Up and Page Down move a page from the rows on screen, Home and End go to the
// first and last row, Space works the row's button, and typed text jumps to the next name
// that begins with it (a pause of typeAheadPause starts a new prefix).
class BaseTable : public Fl_Table {
 public:
  BaseTable(int X, int Y, int W, int H, int headerFontSize);
  ~BaseTable() override;

  // Width of column 0 over the table width beside the vertical scrollbar (the whole table
  // width while there is none); changed only by dragging a column border.
  float colRatio = 0.5f;

  // Keeps the split: resizes, then re-applies colRatio to the new width.
  void resize(int X, int Y, int W, int H) override;

  // Re-applies the column rule to the present width, frame and scrollbar: after anything
  // that may show or hide the vertical scrollbar, or change its size or the frame's (a
  // scheme switch), so that the columns never reach under it.
  void fitColumns();
  // The width the columns share: the table's inner width less a shown vertical scrollbar.
  int columnsWidth();
  // Whether the rows are taller than the data area, so that the vertical scrollbar shows.
  bool rowsOverflow();

  // Scrolls by whole rows: n rows down (up when negative), the first row landing on top.
  void scrollRows(int n);
  // Scrolls as little as needed for the row to be wholly in view.
  void showRow(int row);
  // How far the rows are scrolled, in pixels from the top; scrollTo goes to such a place,
  // as far as the rows reach. A rebuild of the same file keeps the user's place with them.
  double scrollPlace() const;
  void scrollTo(double position);
  // The first row wholly in view, and how many rows are wholly in view from it (at least
  // one): what the paging keys count from.
  int firstWholeRow();
  int wholeRowsInView();
  // One notch of the mouse wheel moves this many rows, as desktop lists do.
  static constexpr int wheelRows = 3;
  // The wheel scrolls by whole rows; the keyboard works on the current row (see above);
  // a click makes its row current and gives the table the focus; everything else is the
  // toolkit's.
  int handle(int event) override;
  // Draws the table, then the current row's frame.
  void draw() override;

  // The row the keyboard works on; -1 while there is none.
  int currentRow() const { return current_; }
  // Makes row current (clamped to the rows) and scrolls it wholly into view.
  void setCurrentRow(int row);
  // While set, the current row is framed even without the focus (the find field has it).
  void markWithoutFocus(bool on);
  // The signal of each row, in row order.
  const std::vector<Signal*>& rowSignals() const { return rowSignals_; }
  // Seconds of keyboard rest after which typed text starts a new prefix.
  static double typeAheadPause;
  // What has been typed towards a name since the last pause.
  const std::string& typedPrefix() const { return typed_; }

  // Least width of the length column: the widest length text among the rows with its
  // box's frame and margins (0 for a table without rows: no number to keep whole). Drags
  // never go below it, and the column rule keeps it while the names can still give way.
  int lengthColumnMin();
  // A length box of this table got text: a longer number than any before widens the
  // length column as far as the names can give way.
  void lengthRelabelled(const char* text);

  // Removes every row and cell widget; the column widths stay, and take back the room of
  // a vertical scrollbar that goes with the rows.
  void clearRows();

  // The table's own widget callback; turns a column drag into a new split.
  static void colResizeCB(Fl_Widget* widget, void* table);

  // Moves every cell widget onto its cell: row Y computed incrementally, one pass, linear.
  void layoutCells();
  // The cell widgets in cell order (two per row), without the scroll area's scrollbars.
  std::vector<Fl_Widget*> cellWidgets() const;

  // Header drawing and re-layout after a column drag; the font size is the only difference
  // between the two tables.
  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;

 protected:
  // Appends one row per signal with a single layout pass, and leaves the length column in
  // view (a vertical scrollbar would otherwise cover the end of every length).
  void appendSignalRows(const std::vector<Signal*>& signals);
  // The widget of a row's name cell, created in the current group.
  virtual Fl_Widget* makeNameCell(Signal* signal, int X, int Y, int W, int H) = 0;
  // The record's pointer to this table's length box.
  virtual Fl_Box*& lengthBoxOf(Signal& signal) = 0;
  // What Space does to a row: the click on its button.
  virtual void activateRow(int row) = 0;

 private:
  // Sets both column widths for a table W wide, with or without the scrollbar beside them.
  void applyColumnRule(int W);
  // The width colRatio is taken of: W, less the vertical scrollbar while it shows.
  int ruleWidth(int W);
  int scrollbarSize();
  // Handles the keys of the current row; false for keys the table leaves to others.
  bool handleKey();
  void typeAhead(const char* text);
  static void typeAheadEndCB(void* table);
  // Page Up (direction -1) and Page Down (+1).
  void page(int direction);
  // The row under the pointer, -1 outside the rows.
  int rowAtPointer();
  int current_ = -1;
  bool markAlways_ = false;
  std::string typed_;
  std::vector<Signal*> rowSignals_;
  // The widest length text among the rows, as drawn; 0 while no row has one.
  int widestLength_ = 0;
  // What the present column widths were fitted to; a change of any part calls for a refit.
  struct Fit {
    bool overflow;
    int frame;
    int scrollbar;
    bool operator==(const Fit& o) const {
      return overflow == o.overflow && frame == o.frame && scrollbar == o.scrollbar;
    }
  };
  Fit currentFit();
  Fit fitted{};
  void onColumnResize();
  const int headerFontSize;
  // While set, layout requests are ignored: a bulk fill lays out once at its end.
  bool layoutHeld = false;
};

// The left table: one light button and one length box per signal.
class SigTable : public BaseTable {
 public:
  SigTable(int X, int Y, int W, int H);
  ~SigTable() override;
  // Appends the signal's row; the light button switches the signal's selection.
  void addSigRow(Signal* signal);
  // Appends a row for every signal with a single layout pass (start-up and reload).
  void addSigRows(std::vector<Signal>& signals);
  // Where switched-on signals go; the light buttons' callback finds it here.
  SelTable* selection = nullptr;

 protected:
  Fl_Widget* makeNameCell(Signal* signal, int X, int Y, int W, int H) override;
  Fl_Box*& lengthBoxOf(Signal& signal) override;
  // Switches the row's light, as a click does.
  void activateRow(int row) override;
};

// A light button with a fixed inset inside a raised cell.
class LightButGrp : public Fl_Group {
 public:
  LightButGrp(int X, int Y, int W, int H, const char* label = nullptr);
  ~LightButGrp() override;
  Fl_Light_Button button;
};

// A sunken white box showing a length in bold blue, whole or, where the box is too narrow
// for all of its digits, as lengthOverflowMark: never some of its digits, which would read
// as another, believable number.
//
// Its tooltip tells what the number counts (lengthTooltip), made only when the pointer
// enters the box: a big board has tens of thousands of boxes.
class LengthBox : public Fl_Box {
 public:
  LengthBox(int X, int Y, int W, int H, const Signal* signal = nullptr);
  // The label, or the overflow mark when the label does not fit the box's inner width.
  const char* shownText();
  void draw() override;
  // Entering sets the tooltip from the lengths read last, before the toolkit shows it.
  int handle(int event) override;

 private:
  const Signal* signal_;  // the record shown; an element of signalList
};
constexpr const char* lengthOverflowMark = "###";

// A length box's tooltip for the record-th record of signalList: for a KiCad board the
// tracks, the vias and their length (also the physical one where the rule counts
// otherwise), pad-to-die, the total and the rule; for an EAGLE board and a lengths file
// what their numbers count. In millimetres to the micrometre.
std::string lengthTooltip(size_t record, FileKind kind, const BoardLengths* lengths);

// The signal's length box.
Fl_Box* makeLengthBox(const Signal& signal, int X, int Y, int W, int H);

// The width of a length text as a length box draws it (bold, the label size), measured
// once per character: fills and relabels of big boards measure every number.
int lengthTextWidth(const char* text);

// Gives the signal's length boxes (either table) its current length.
void relabelSignal(Signal& signal);

// Fits a table's columns beside its vertical scrollbar, so that every length is whole.
void showLengthColumn(BaseTable* table);
