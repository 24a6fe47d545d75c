#include "tables/Tables.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/files/SignalList.h"
#include "core/lengths/LengthRules.h"
#include "core/match/NameSearch.h"
#include "core/units/NumberText.h"
#include "tables/Labels.h"
#include "tables/Selection.h"

namespace {
constexpr int headerHeight = 25;
constexpr Fl_Align cellAlign = FL_ALIGN_CLIP | FL_ALIGN_INSIDE | FL_ALIGN_RIGHT;
// The frame of the current row: dark and two pixels wide, plain on every marker colour.
constexpr Fl_Color currentRowColor = FL_DARK_BLUE;
constexpr int currentRowFrame = 2;

// The inner width a box gives its label: Fl_Widget::draw_label's rule for a label inside,
// left or right aligned.
int labelRoom(Fl_Boxtype box, int W) {
  int room = W - Fl::box_dw(box);
  if (room > 11) room -= 6;
  return room;
}
}  // namespace

double BaseTable::typeAheadPause = 1.0;

SigTable* sigTable = nullptr;
std::string (*lengthTooltipOf)(size_t record) = nullptr;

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

// A prefix typed just before the table goes must not end in a table that is gone.
BaseTable::~BaseTable() { Fl::remove_timeout(typeAheadEndCB, this); }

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
  // The frame is two pixels in most schemes and four in plastic.
  const int fill = width - fitted.frame;
  int width0 = static_cast<int>(static_cast<double>(width) * static_cast<double>(colRatio) - 1.0);
  // Numbers before names: the names give way for the widest length, down to what keeps
  // their lights whole (or what the user dragged them to).
  if (fill - width0 < lengthColumnMin())
    width0 = std::max(fill - lengthColumnMin(), std::min(leastNameWidth, width0));
  col_width(0, width0);
  col_width(1, fill - width0);
}

int BaseTable::lengthColumnMin() {
  if (widestLength_ == 0) return 0;
  return widestLength_ + Fl::box_dw(FL_DOWN_BOX) + 6;
}

void BaseTable::lengthRelabelled(const char* text) {
  const int width = lengthTextWidth(text);
  if (width <= widestLength_) return;
  widestLength_ = width;
  fitColumns();
}

void BaseTable::fitColumns() {
  // Only a change re-applies the rule: it rounds down, and a dragged split would creep. A
  // length column narrower than its widest number while the names could still give way
  // is such a change (a longer number, a scheme with a wider box frame).
  const bool numbersCut = col_width(1) < lengthColumnMin() && col_width(0) > leastNameWidth;
  if (currentFit() == fitted && !numbersCut) return;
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
  if (callback_context() != CONTEXT_RC_RESIZE || callback_row() != 0 || !is_interactive_resize())
    return;
  // The width beside the vertical scrollbar, so that a drag never pushes a column under it.
  const int w = ruleWidth(this->w());
  const int frame = Fl::box_dw(box());
  const int fill = w - frame;
  // The length column keeps its widest number whole, as far as the names can give way.
  const int least1 = std::min(lengthColumnMin(), fill - minColWidth);
  // Below this width the two corrections undo each other forever; leave the drag alone.
  if (w >= 2 * minColWidth - 2) {
    // col_width() calls back into this handler when it changes a width; the nested calls
    // apply the same rule and stop once nothing changes.
    if (callback_col() == 0) {
      const int most0 = std::min(w - minColWidth, fill - least1);
      if (col_width(0) > most0) col_width(0, most0);
      col_width(1, fill - col_width(0));
    } else {
      if (col_width(1) > w - minColWidth) col_width(1, w - minColWidth);
      if (col_width(1) < least1) col_width(1, least1);
      col_width(0, fill - col_width(1));
    }
  }
  colRatio = static_cast<float>(static_cast<double>(col_width(0)) / w);
}

void BaseTable::clearRows() {
  current_ = -1;
  typed_.clear();
  rowSignals_.clear();
  widestLength_ = 0;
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
  switch (event) {
    case FL_MOUSEWHEEL:
      if (Fl::event_dy() != 0 && rowsOverflow()) {
        scrollRows(wheelRows * Fl::event_dy());
        return 1;
      }
      break;
    case FL_FOCUS:
    case FL_UNFOCUS:
      // The table itself holds the focus, never a cell: the keys act on the current row.
      redraw();
      return 1;
    case FL_ENTER:
      // The toolkit's table takes the focus when the pointer merely passes over it; the
      // keyboard stays where the user put it.
      Fl_Group::handle(event);
      return 1;
    case FL_PUSH: {
      const int row = rowAtPointer();
      const int used = Fl_Table::handle(event);
      if (row >= 0 && Fl::event_button() == FL_LEFT_MOUSE) {
        // A button pressed in a cell takes the focus for itself; the table wants it back.
        current_ = row;
        if (Fl::focus() != this) Fl::focus(this);
        redraw();
      }
      return used;
    }
    case FL_KEYBOARD:
      // Not the toolkit's keys: its cursor would scroll sideways and page from a row of
      // its own rather than from what is on screen.
      return handleKey() ? 1 : 0;
    default:
      break;
  }
  return Fl_Table::handle(event);
}

int BaseTable::rowAtPointer() {
  int R = -1, C = -1;
  ResizeFlag resizing = RESIZE_NONE;
  return cursor2rowcol(R, C, resizing) == CONTEXT_CELL ? R : -1;
}

bool BaseTable::handleKey() {
  if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) return false;
  switch (Fl::event_key()) {
    case FL_Up:
      setCurrentRow(current_ < 0 ? firstWholeRow() : current_ - 1);
      return true;
    case FL_Down:
      setCurrentRow(current_ < 0 ? firstWholeRow() : current_ + 1);
      return true;
    case FL_Page_Up:
      page(-1);
      return true;
    case FL_Page_Down:
      page(1);
      return true;
    case FL_Home:
      setCurrentRow(0);
      return true;
    case FL_End:
      setCurrentRow(rows() - 1);
      return true;
    case FL_Escape:
      if (typed_.empty()) return false;
      typeAheadEndCB(this);
      return true;
    case ' ':
      // Within a typed prefix a blank is part of it (KiCad's names may hold blanks).
      if (!typed_.empty()) break;
      if (current_ >= 0 && current_ < rows()) activateRow(current_);
      return true;
    default:
      break;
  }
  const char* text = Fl::event_text();
  if (Fl::event_length() <= 0 || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F)
    return false;
  typeAhead(text);
  return true;
}

void BaseTable::typeAhead(const char* text) {
  const bool fresh = typed_.empty();
  typed_ += text;
  Fl::remove_timeout(typeAheadEndCB, this);
  Fl::add_timeout(typeAheadPause, typeAheadEndCB, this);
  if (rows() == 0) return;
  // A new prefix starts below the current row, so one letter typed again and again after
  // pauses steps through the names that begin with it; a longer prefix may stay on the row.
  const long from = current_ < 0 ? 0 : current_ + (fresh ? 1 : 0);
  auto startsWith = [this](const std::string& prefix) {
    return [this, prefix](size_t r) { return hasPrefix(rowSignals_[r]->name, prefix); };
  };
  long found = findFrom(rowSignals_.size(), from, 1, startsWith(typed_));
  // "GGG" with no name beginning so: the third name beginning with G, as file lists do.
  if (found < 0 && typed_.find_first_not_of(typed_[0]) == std::string::npos)
    found = findFrom(rowSignals_.size(), current_ + 1, 1, startsWith(typed_.substr(0, 1)));
  if (found >= 0) setCurrentRow(static_cast<int>(found));
}

void BaseTable::typeAheadEndCB(void* table) {
  auto* self = static_cast<BaseTable*>(table);
  Fl::remove_timeout(typeAheadEndCB, table);
  self->typed_.clear();
}

int BaseTable::firstWholeRow() {
  if (rows() == 0) return -1;
  const double at = vscrollbar->value();
  return std::min(rows() - 1, toprow + (toprow_scrollpos < at ? 1 : 0));
}

int BaseTable::wholeRowsInView() {
  const int first = firstWholeRow();
  if (first < 0) return 1;
  int y = static_cast<int>(row_scroll_position(first) - static_cast<long>(vscrollbar->value()));
  int count = 0;
  for (int r = first; r < rows() && y + row_height(r) <= tih; ++r) {
    y += row_height(r);
    ++count;
  }
  return std::max(1, count);
}

void BaseTable::page(int direction) {
  if (rows() == 0) return;
  const int first = firstWholeRow();
  const int count = wholeRowsInView();
  const bool currentInView = current_ >= first && current_ < first + count;
  scrollRows(direction * count);
  // The current row moves with the page; from elsewhere (after the wheel) it comes to the
  // top of the page now shown. At either end it goes to the first or last row.
  setCurrentRow(currentInView ? current_ + direction * count : firstWholeRow());
}

void BaseTable::setCurrentRow(int row) {
  if (rows() == 0) return;
  current_ = std::max(0, std::min(rows() - 1, row));
  showRow(current_);
  redraw();
}

void BaseTable::markWithoutFocus(bool on) {
  markAlways_ = on;
  redraw();
}

void BaseTable::draw() {
  Fl_Table::draw();
  if (current_ < 0 || current_ >= rows() || !(markAlways_ || Fl::focus() == this)) return;
  int X, Y, W, H;
  if (find_cell(CONTEXT_TABLE, current_, 0, X, Y, W, H) != 0) return;
  // Around the name cell only: the length box beside it stays as every other.
  fl_push_clip(tix, tiy, tiw, tih);
  fl_color(currentRowColor);
  for (int i = 0; i < currentRowFrame; ++i) fl_rect(X + i, Y + i, W - 2 * i, H - 2 * i);
  fl_pop_clip();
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
  button.labeltype(nameLabelType());
  button.align(cellAlign);
  button.value(0);
}

// The member button leaves the group in its own destructor, before the group's runs, so
// the group never deletes it.
LightButGrp::~LightButGrp() = default;

LengthBox::LengthBox(int X, int Y, int W, int H, const Signal* signal)
    : Fl_Box(FL_DOWN_BOX, X, Y, W, H, nullptr), signal_(signal) {}

int LengthBox::handle(int event) {
  // The toolkit looks for the tooltip after the box has had its FL_ENTER.
  if (event == FL_ENTER && signal_ != nullptr && lengthTooltipOf != nullptr &&
      !signalList.empty() && signal_ >= signalList.data() &&
      signal_ < signalList.data() + signalList.size()) {
    const auto record = static_cast<size_t>(signal_ - signalList.data());
    copy_tooltip(lengthTooltipOf(record).c_str());
  }
  return Fl_Box::handle(event);
}

namespace {
// A part of a board's length, as the rules tab and netspan-lengths write it.
std::string millimetres(int64_t nm) { return millimetresText(nm) + " mm"; }
std::string picoseconds(int64_t as) { return picosecondsText(as) + " ps"; }

// A net's delay by its parts, or why it has none, with its length beside.
std::string delayTooltip(size_t record, const BoardLengths& lengths) {
  const NetLength& net = lengths.nets[record];
  const std::string why = lengths.noDelayReason(record);
  const std::string rule = "rule: " + std::string(ruleTitle(lengths.rule)) + ", time domain";
  if (!why.empty())
    return "no delay: " + why + "\nlength " + millimetres(net.micrometres * 1000) + "\n" + rule;
  const NetDelay& d = lengths.delays[record];
  const NetTuning& choice = lengths.tuning.choices[d.choice];
  std::string text = "tracks " + picoseconds(d.tracksAs) + "\n";
  text += d.vias == 0
              ? std::string("no via")
              : std::to_string(d.vias) + (d.vias == 1 ? " via " : " vias ") + picoseconds(d.viasAs);
  text += "\npad-to-die " + picoseconds(d.padToDieAs) + "\n";
  text += "total " + picoseconds(d.totalAs) + " (length " + millimetres(net.micrometres * 1000) +
          ")\n";
  text += "tuning profile '" + choice.profile + "' of net class '" + choice.netClass + "'\n";
  return text + rule;
}
}  // namespace

std::string lengthTooltip(size_t record, FileKind kind, const BoardLengths* lengths) {
  if (kind == FileKind::lengths) return "as the file gives it";
  if (lengths != nullptr && record < lengths->chainTexts.size() &&
      !lengths->chainTexts[record].empty()) {
    // A chain without a delay: its box says so, and its tooltip why, above its pieces.
    if (lengths->unit == LengthUnit::picoseconds && !lengths->hasDelay(record))
      return "no delay: " + lengths->noDelayReason(record) + "\n" + lengths->chainTexts[record];
    return lengths->chainTexts[record];
  }
  if (kind == FileKind::eagleBoard || (lengths != nullptr && !lengths->kicad))
    return "copper tracks only: EAGLE's own length tools count no via";
  if (lengths == nullptr || record >= lengths->nets.size()) return "";
  if (lengths->unit == LengthUnit::picoseconds) return delayTooltip(record, *lengths);
  const NetLength& net = lengths->nets[record];
  const std::string rule = ruleTitle(lengths->rule);
  std::string text = "tracks " + millimetres(net.tracksNm) + "\n";
  if (net.vias > 0) {
    text += std::to_string(net.vias) + (net.vias == 1 ? " via " : " vias ") +
            millimetres(net.viaNm);
    if (net.physicalViaNm != net.viaNm)
      text += " as the " + rule + " counts " + (net.vias == 1 ? "it" : "them") + "; " +
              millimetres(net.physicalViaNm) + " physically";
  } else if (lengths->rule == LengthRule::tracks) {
    text += "vias not counted";
    if (net.physicalViaNm > 0) text += "; " + millimetres(net.physicalViaNm) + " physically";
  } else {
    text += "no via";
  }
  text += "\npad-to-die " + millimetres(net.padToDieNm) + "\n";
  text += "total " + millimetres(net.micrometres * 1000) + "\n";
  text += "rule: " + rule;
  return text;
}

const char* LengthBox::shownText() {
  const char* text = label() != nullptr ? label() : "";
  fl_font(labelfont(), labelsize());
  return fl_width(text) <= labelRoom(box(), w()) ? text : lengthOverflowMark;
}

void LengthBox::draw() {
  const char* shown = shownText();
  if (shown != lengthOverflowMark) {
    Fl_Box::draw();
    return;
  }
  draw_box();
  // Where draw_label puts a label, so the mark stands where the digits would.
  int X = x() + Fl::box_dx(box()), W = w() - Fl::box_dw(box());
  if (W > 11) {
    X += 3;
    W -= 6;
  }
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_draw(shown, X, y() + Fl::box_dy(box()), W, h() - Fl::box_dh(box()), align(), nullptr, 0);
}

int lengthTextWidth(const char* text) {
  // A text's width is the sum of its characters' advances (the toolkit's measure adds no
  // kerning), and length texts are ASCII: one measure per character, the first time.
  static std::array<int, 128> advance{};
  static bool measured = false;
  if (!measured) {
    fl_font(FL_HELVETICA_BOLD, FL_NORMAL_SIZE);
    for (int c = 0x20; c < 0x7F; ++c) {
      const char one[2] = {static_cast<char>(c), '\0'};
      advance[static_cast<size_t>(c)] = static_cast<int>(fl_width(one));
    }
    measured = true;
  }
  int width = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80 || c < 0x20) {  // not a length text after all: measure it whole
      fl_font(FL_HELVETICA_BOLD, FL_NORMAL_SIZE);
      return static_cast<int>(fl_width(text) + 0.999);
    }
    width += advance[c];
  }
  return width;
}

Fl_Box* makeLengthBox(const Signal& signal, int X, int Y, int W, int H) {
  Fl_Box* box = new LengthBox(X, Y, W, H, &signal);
  box->copy_label(lengthText(signal));
  box->color(FL_WHITE);
  box->labelcolor(FL_BLUE);
  box->labelfont(FL_HELVETICA_BOLD);
  box->align(cellAlign);
  return box;
}

void showLengthColumn(BaseTable* table) { table->fitColumns(); }

namespace {
// The table a length box sits in: its parent is the table's scroll area.
BaseTable* tableOf(Fl_Widget* box) {
  Fl_Group* area = box->parent();
  return area != nullptr ? dynamic_cast<BaseTable*>(area->parent()) : nullptr;
}
}  // namespace

void relabelSignal(Signal& signal) {
  for (Fl_Box* box : {signal.sigBox, signal.selBox}) {
    if (box == nullptr) continue;
    box->copy_label(lengthText(signal));
    if (BaseTable* table = tableOf(box)) table->lengthRelabelled(box->label());
  }
}

void BaseTable::appendSignalRows(const std::vector<Signal*>& signals) {
  // A fill runs from callbacks and timers too: whatever group was current before stays so,
  // or the next widget made anywhere would become a cell of this table.
  Fl_Group* const current = Fl_Group::current();
  if (!signals.empty()) {
    const int first = rows();
    // The widest number comes with the rows: the columns below are fitted to it.
    for (Signal* signal : signals)
      widestLength_ = std::max(widestLength_, lengthTextWidth(lengthText(*signal)));
    rowSignals_.insert(rowSignals_.end(), signals.begin(), signals.end());
    if (current_ < 0) current_ = first;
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
  // The table holds the focus and frames the current row; a framed dot on the button would
  // be a second, fainter mark.
  group->button.clear_visible_focus();
  return group;
}

Fl_Box*& SigTable::lengthBoxOf(Signal& signal) { return signal.sigBox; }

void SigTable::activateRow(int row) {
  auto* group = dynamic_cast<LightButGrp*>(cellWidgets().at(2 * static_cast<size_t>(row)));
  if (group == nullptr) return;
  group->button.value(!group->button.value());
  group->button.do_callback();
}

void SigTable::addSigRow(Signal* signal) { appendSignalRows({signal}); }

void SigTable::addSigRows(std::vector<Signal>& signals) {
  std::vector<Signal*> rows;
  rows.reserve(signals.size());
  for (Signal& s : signals) rows.push_back(&s);
  appendSignalRows(rows);
}
