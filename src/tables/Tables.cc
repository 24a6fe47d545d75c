#include "tables/Tables.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "core/SignalList.h"
#include "tables/Labels.h"
#include "tables/Selection.h"

namespace {
constexpr int headerHeight = 25;
constexpr Fl_Align cellAlign = FL_ALIGN_CLIP | FL_ALIGN_INSIDE | FL_ALIGN_RIGHT;
}  // namespace

// ---- BaseTable -------------------------------------------------------------------------

BaseTable::BaseTable(int X, int Y, int W, int H, int headerFontSize)
    : Fl_Table(X, Y, W, H), headerFontSize(headerFontSize) {
  col_header(1);
  col_resize(1);
  col_header_height(headerHeight);
  row_header(0);
  row_resize(0);
  cols(2);
  end();
  // when() is still release-only here, so these two width changes call nothing back.
  applyColumnRule(W);
  col_resize_min(minColWidth);
  callback(colResizeCB, this);
  when(FL_WHEN_CHANGED | FL_WHEN_RELEASE);
}

BaseTable::~BaseTable() = default;

int BaseTable::scrollbarSize() {
  // The toolkit's global size: this build of FLTK 1.3 has no size per table.
  return Fl::scrollbar_size();
}

bool BaseTable::rowsOverflow() {
  // Decided from the heights alone, as the toolkit decides it when no horizontal scrollbar
  // takes room: the columns below never give it a reason to show one.
  const int dataH = h() - Fl::box_dh(box()) - (col_header() ? col_header_height() : 0);
  return table_h > dataH;
}

BaseTable::Fit BaseTable::currentFit() {
  return Fit{rowsOverflow(), Fl::box_dw(box()), scrollbarSize()};
}

int BaseTable::ruleWidth(int W) { return W - (rowsOverflow() ? scrollbarSize() : 0); }

int BaseTable::columnsWidth() { return ruleWidth(w()) - Fl::box_dw(box()); }

void BaseTable::applyColumnRule(int W) {
  fitted = currentFit();
  const int width = ruleWidth(W);
  int width0 = static_cast<int>(static_cast<double>(width) * static_cast<double>(colRatio) - 1.0);
  col_width(0, width0);
  // The frame is two pixels in most schemes and four in plastic.
  col_width(1, width - fitted.frame - width0);
}

void BaseTable::fitColumns() {
  // Only a change re-applies the rule: it rounds down, and a dragged split would creep.
  if (currentFit() == fitted) return;
  applyColumnRule(w());
  // A scheme switch can change the frame without changing a width; the data area must
  // follow it all the same.
  table_resized();
  redraw();
}

void BaseTable::resize(int X, int Y, int W, int H) {
  Fl_Table::resize(X, Y, W, H);
  applyColumnRule(W);
}

void BaseTable::colResizeCB(Fl_Widget*, void* table) {
  static_cast<BaseTable*>(table)->onColumnResize();
}

void BaseTable::onColumnResize() {
  if (callback_context() != CONTEXT_RC_RESIZE || callback_row() != 0 ||
      !is_interactive_resize())
    return;
  // The width beside the vertical scrollbar, so that a drag never pushes a column under it.
  const int w = ruleWidth(this->w());
  const int fill = w - Fl::box_dw(box());
  // Below this width the two corrections undo each other forever; leave the drag alone.
  if (w >= 2 * minColWidth - 2) {
    // col_width() calls back into this handler when it changes a width; the nested calls
    // apply the same rule and stop once nothing changes.
    if (callback_col() == 0) {
      if (col_width(0) > w - minColWidth) col_width(0, w - minColWidth);
      col_width(1, fill - col_width(0));
    } else {
      if (col_width(1) > w - minColWidth) col_width(1, w - minColWidth);
      col_width(0, fill - col_width(1));
    }
  }
  colRatio = static_cast<float>(static_cast<double>(col_width(0)) / w);
}

void BaseTable::clearRows() {
  const int width0 = cols() > 0 ? col_width(0) : 0;
  const int width1 = cols() > 1 ? col_width(1) : 0;
  clear();
  cols(2);
  col_width(0, width0);
  col_width(1, width1);
  // Without rows the vertical scrollbar goes, and the columns take its room back.
  fitColumns();
}

int BaseTable::handle(int event) {
  if (event == FL_MOUSEWHEEL && Fl::event_dy() != 0 && rowsOverflow()) {
    scrollRows(wheelRows * Fl::event_dy());
    return 1;
  }
  return Fl_Table::handle(event);
}

void BaseTable::scrollRows(int n) {
  if (rows() == 0) return;
  // Counted from the first row wholly in view, so that a partly hidden top row (after a
  // scrollbar drag, or at the end) still moves the view by whole rows.
  const double at = vscrollbar->value();
  const int first = toprow + (toprow_scrollpos < at ? 1 : 0);
  const int target = std::max(0, std::min(rows() - 1, first + n));
  scrollTo(static_cast<double>(row_scroll_position(target)));
}

void BaseTable::showRow(int row) {
  int X, Y, W, H;
  if (find_cell(CONTEXT_TABLE, row, 0, X, Y, W, H) != 0) return;
  double at = vscrollbar->value();
  if (Y + H > tiy + tih)
    at += Y + H - (tiy + tih);
  else if (Y < tiy)
    at -= tiy - Y;
  else
    return;
  scrollTo(at);
}

double BaseTable::scrollPlace() const { return vscrollbar->value(); }

void BaseTable::scrollTo(double position) {
  position = std::max(0.0, std::min(position, vscrollbar->maximum()));
  if (position == vscrollbar->value()) return;
  // Through the scrollbar's own callback, as a drag of it goes: the cells follow.
  vscrollbar->value(position);
  vscrollbar->do_callback();
}

std::vector<Fl_Widget*> BaseTable::cellWidgets() const {
  // The scroll area lists its own two scrollbars among the cell widgets until its next
  // resize or draw, so they are skipped by identity, never by position.
  std::vector<Fl_Widget*> cells;
  cells.reserve(static_cast<size_t>(children()));
  const int n = table->children();
  for (int k = 0; k < n; ++k) {
    Fl_Widget* w = table->child(k);
    if (w != &table->scrollbar && w != &table->hscrollbar) cells.push_back(w);
  }
  return cells;
}

void BaseTable::layoutCells() {
  if (layoutHeld) return;
  const int nRows = rows(), nCols = cols();
  if (nRows > 0 && nCols > 0) {
    // find_cell walks the row heights from the top for every cell; one lookup per column
    // of row 0 and a running sum of row heights give the same rectangles in one pass.
    std::vector<int> colX(static_cast<size_t>(nCols)), colW(static_cast<size_t>(nCols));
    int y = 0;
    for (int c = 0; c < nCols; ++c) {
      int cellY, cellH;
      find_cell(CONTEXT_TABLE, 0, c, colX[c], cellY, colW[c], cellH);
      if (c == 0) y = cellY;
    }
    int r = 0, c = 0;
    const int n = table->children();
    for (int k = 0; k < n && r < nRows; ++k) {
      Fl_Widget* w = table->child(k);
      if (w == &table->scrollbar || w == &table->hscrollbar) continue;
      const int h = row_height(r);
      w->resize(colX[c], y, colW[c], h);
      if (++c == nCols) {
        c = 0;
        y += h;
        ++r;
      }
    }
  }
  init_sizes();
}

void BaseTable::draw_cell(TableContext context, int, int C, int X, int Y, int W, int H) {
  switch (context) {
    case CONTEXT_STARTPAGE:
      fl_font(FL_HELVETICA_BOLD, headerFontSize);
      return;
    case CONTEXT_COL_HEADER:
      // Set again for every header: the cell widgets draw their labels between the start
      // of the page and the headers, and a header redrawn in their font after an expose
      // of part of it (a menu closing over it) shows two sizes of the same letters.
      fl_font(FL_HELVETICA_BOLD, headerFontSize);
      fl_push_clip(X, Y, W, H);
      fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, col_header_color());
      fl_color(FL_BLACK);
      fl_draw(C == 0 ? "Name" : "Length", X, Y, W, H, FL_ALIGN_CENTER);
      fl_pop_clip();
      return;
    case CONTEXT_RC_RESIZE:
      layoutCells();
      return;
    default:
      return;
  }
}

// ---- Signal rows --------------------------------------------------------------------------

LightButGrp::LightButGrp(int X, int Y, int W, int H, const char* label)
    : Fl_Group(X, Y, W, H, label), button(X + buttonInset, Y, W - buttonInset - 5, H) {
  button.box(FL_NO_BOX);
  color(FL_LIGHT1);
  resizable(button);
  button.labelfont(FL_HELVETICA_BOLD);
  button.align(cellAlign);
  button.value(0);
}

// The member button leaves the group in its own destructor, before the group's runs, so
// the group never deletes it.
LightButGrp::~LightButGrp() = default;

Fl_Box* makeLengthBox(const Signal& signal, int X, int Y, int W, int H) {
  Fl_Box* box = new Fl_Box(FL_DOWN_BOX, X, Y, W, H, nullptr);
  box->copy_label(lengthText(signal));
  box->color(FL_WHITE);
  box->labelcolor(FL_BLUE);
  box->labelfont(FL_HELVETICA_BOLD);
  box->align(cellAlign);
  return box;
}

void showLengthColumn(BaseTable* table) { table->fitColumns(); }

void relabelSignal(Signal& signal) {
  if (signal.sigBox != nullptr) signal.sigBox->copy_label(lengthText(signal));
  if (signal.selBox != nullptr) signal.selBox->copy_label(lengthText(signal));
}

void BaseTable::appendSignalRows(const std::vector<Signal*>& signals) {
  // A fill runs from callbacks and timers too: whatever group was current before stays so,
  // or the next widget made anywhere would become a cell of this table.
  Fl_Group* const current = Fl_Group::current();
  if (!signals.empty()) {
    const int first = rows();
    layoutHeld = true;
    rows(first + static_cast<int>(signals.size()));
    // The new rows may bring the vertical scrollbar: the cells are made at the widths
    // beside it.
    fitColumns();
    layoutHeld = false;
    int x0, y, w0, h, x1, y1, w1, h1;
    find_cell(CONTEXT_TABLE, first, 0, x0, y, w0, h);
    find_cell(CONTEXT_TABLE, first, 1, x1, y1, w1, h1);
    int row = first;
    for (Signal* signal : signals) {
      const int rowH = row_height(row++);
      // Each cell joins the scroll area on its own: a name cell that is a group makes
      // itself the current group.
      begin();
      makeNameCell(signal, x0, y, w0, rowH);
      end();
      begin();
      lengthBoxOf(*signal) = makeLengthBox(*signal, x1, y, w1, rowH);
      end();
      y += rowH;
    }
    layoutCells();
  }
  Fl_Group::current(current);
  redraw();
}

// ---- SigTable -----------------------------------------------------------------------------

SigTable::SigTable(int X, int Y, int W, int H) : BaseTable(X, Y, W, H, 12) {}

SigTable::~SigTable() = default;

Fl_Widget* SigTable::makeNameCell(Signal* signal, int X, int Y, int W, int H) {
  LightButGrp* group = new LightButGrp(X, Y, W, H);
  group->box(FL_UP_BOX);
  group->button.copy_label(literalLabel(signal->name).c_str());
  // The label loses the head of a long name on the left; the tooltip shows it whole.
  group->button.copy_tooltip(tooltipText(signal->name).c_str());
  group->button.callback(selSigButtonCB, signal);
  return group;
}

Fl_Box*& SigTable::lengthBoxOf(Signal& signal) { return signal.sigBox; }

void SigTable::addSigRow(Signal* signal) { appendSignalRows({signal}); }

void SigTable::addSigRows(std::vector<Signal>& signals) {
  std::vector<Signal*> rows;
  rows.reserve(signals.size());
  for (Signal& s : signals) rows.push_back(&s);
  appendSignalRows(rows);
}
