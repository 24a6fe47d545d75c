// The two-column tables whose cells hold widgets: the signal table on the left, the
// selection table on the right, and the pieces their rows are made of.
#pragma once

#include <FL/Fl_Group.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Table.H>

#include <string>
#include <vector>

class Fl_Box;
struct Signal;

// Least width of a dragged column, and the room it must leave to the other column.
constexpr int minColWidth = 20;
// Free space left of a light button inside its cell.
constexpr int buttonInset = 16;

// A two-column Fl_Table whose columns always fill its width and keep the user's split.
class BaseTable : public Fl_Table {
 public:
  BaseTable(int X, int Y, int W, int H, const char* label = nullptr);
  ~BaseTable() override;

  // Width of column 0 over the table width; changed only by dragging a column border.
  float colRatio = 0.5f;

  // Keeps the split: scrolls to column 1, resizes, then re-applies colRatio.
  void resize(int X, int Y, int W, int H) override;

  // Removes every row and cell widget; the column widths stay.
  void clearRows();

  // The table's own widget callback; turns a column drag into a new split.
  static void colResizeCB(Fl_Widget* widget, void* table);

  // Moves every cell widget onto its cell: row Y computed incrementally, one pass, linear.
  void layoutCells();
  // The same geometry through find_cell for every cell (quadratic); the reference the fast
  // layout is checked and measured against.
  void layoutCellsByFindCell();
  // The cell widgets in cell order (two per row), without the scroll area's scrollbars.
  std::vector<Fl_Widget*> cellWidgets() const;

  // The cell rectangle find_cell gives, for callers outside the class (tests, benchmarks).
  bool cellRect(int row, int col, int& X, int& Y, int& W, int& H);

 protected:
  // Header and layout drawing shared by both tables; only the header font size differs.
  void drawTableCell(TableContext context, int R, int C, int X, int Y, int W, int H,
                     int headerFontSize);
  // Appends count empty rows and returns the index of the first; layout runs once.
  int appendRows(int count);
  // While set, layout requests are ignored: a bulk fill lays out once at its end.
  bool layoutHeld = false;

 private:
  void applyColumnRule(int W);
  void onColumnResize();
};

// The left table: one light button and one length box per signal.
class SigTable : public BaseTable {
 public:
  SigTable(int X, int Y, int W, int H, const char* label = nullptr);
  ~SigTable() override;
  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;
  // Appends the signal's row; the light button switches the signal's selection.
  void addSigRow(Signal* signal);
  // Appends a row for every signal with a single layout pass (start-up and reload).
  void addSigRows(std::vector<Signal>& signals);
};

// The right table: the selected signals with their marker buttons.
class SelTable : public BaseTable {
 public:
  SelTable(int X, int Y, int W, int H, const char* label = nullptr);
  ~SelTable() override;
  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;
  // Appends a selection row for the signal and marks it selected.
  void addSelRow(Signal* signal);
  // Drops the deselected signal and lists the remaining selection in list order.
  void rebuildSelTable(Signal* signal);

 private:
  void makeSelRow(Signal* signal, int x0, int w0, int x1, int w1, int y, int h);
};

// A light button with a fixed inset inside a raised cell.
class LightButGrp : public Fl_Group {
 public:
  LightButGrp(int X, int Y, int W, int H, const char* label = nullptr);
  ~LightButGrp() override;
  Fl_Light_Button button;
};

// A sunken white box showing the signal's length in bold blue.
Fl_Box* makeLengthBox(const Signal& signal, int X, int Y, int W, int H);

// A signal name made safe for a widget label: '@' and '&' drawn as themselves, no keyboard
// shortcut made from the name, and no more than the last maxLabelBytes of a huge name.
std::string literalLabel(const std::string& text);
constexpr size_t maxLabelBytes = 1024;

// Scrolls a table so that the length column is whole even when a scrollbar is shown.
void showLengthColumn(BaseTable* table);
