#include "app/MatchWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdint>

#include "app/App.h"
#include "core/SignalList.h"
#include "tables/Labels.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

MatchWindow* matchWindow = nullptr;
Tolerances matchTolerances;

namespace {

constexpr int buttonBarH = 35;
constexpr int fontSize = 14;
constexpr int swatchW = 14;

void toleranceCB(Fl_Widget* widget, void* color) {
  auto* field = static_cast<Fl_Input*>(widget);
  bool valid = true;
  matchTolerances[reinterpret_cast<uintptr_t>(color)] = parseTolerance(field->value(), &valid);
  // A typo counts as no tolerance; the red text says the field is not in force.
  field->textcolor(valid ? FL_BLACK : FL_RED);
  field->redraw();
  refreshMatchWindow();
}

void copyCB(Fl_Widget*, void* window) { static_cast<MatchWindow*>(window)->copyReport(); }

// The head of a cell's text that can ever be seen: the X server refuses to draw a string
// of millions of glyphs, and cells show their start. Cut on a whole UTF-8 character.
std::string visibleHead(const std::string& text) {
  if (text.size() <= maxLabelBytes) return text;
  size_t end = maxLabelBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// ---- MatchTable -----------------------------------------------------------------------------

MatchTable::MatchTable(int X, int Y, int W, int H) : Fl_Table(X, Y, W, H) {
  col_header(1);
  col_header_height(25);
  col_resize(1);
  row_header(0);
  cols(static_cast<int>(matchColumnCount));
  fitColumns(W);
  for (size_t c = 0; c < markerColorCount; ++c) {
    auto* field = new Fl_Input(X, Y, 10, 10);
    field->textsize(fontSize);
    field->when(FL_WHEN_CHANGED);
    field->callback(toleranceCB, reinterpret_cast<void*>(static_cast<uintptr_t>(c)));
    field->tooltip("tolerance of this colour's gaps and skews; empty: none");
    field->hide();
    fields_[c] = field;
  }
  end();
}

MatchTable::~MatchTable() = default;

void MatchTable::fitColumns(int W) {
  // Names take what the three number columns leave; a pair's two lengths need the most.
  const int inner = W - Fl::scrollbar_size() - 4;
  const int length = 120, gap = 85;
  const int over = std::max(90, inner / 6);
  col_width(0, std::max(60, inner - length - gap - over));
  col_width(1, length);
  col_width(2, gap);
  col_width(3, over);
}

void MatchTable::resize(int X, int Y, int W, int H) {
  Fl_Table::resize(X, Y, W, H);
  fitColumns(W);
  placeFields();
}

void MatchTable::setResult(std::vector<MatchGroup> groups) {
  groups_ = std::move(groups);
  lines_ = matchLines(groups_);
  // rows() lays the fields out through draw_cell's resize context, so the lines go first.
  rows(static_cast<int>(lines_.size()));
  placeFields();
  redraw();
}

void MatchTable::placeFields() {
  std::array<int, markerColorCount> titleRow;
  titleRow.fill(-1);
  for (size_t r = 0; r < lines_.size(); ++r)
    if (lines_[r].kind == MatchLine::title) titleRow[groups_[lines_[r].group].color] = static_cast<int>(r);
  for (size_t c = 0; c < markerColorCount; ++c) {
    Fl_Input* field = fields_[c];
    if (field == nullptr) continue;  // the constructor's first column widths come before them
    if (titleRow[c] < 0) {
      field->hide();
      continue;
    }
    int X, Y, W, H;
    find_cell(CONTEXT_TABLE, titleRow[c], 3, X, Y, W, H);
    field->resize(X, Y, W, H);
    field->show();
  }
  init_sizes();
}

void MatchTable::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) {
  switch (context) {
    case CONTEXT_STARTPAGE:
      fl_font(FL_HELVETICA, fontSize);
      return;
    case CONTEXT_COL_HEADER:
      fl_push_clip(X, Y, W, H);
      fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, col_header_color());
      fl_color(FL_BLACK);
      fl_font(FL_HELVETICA_BOLD, fontSize);
      fl_draw(matchColumns[C], X, Y, W, H, FL_ALIGN_CENTER);
      fl_pop_clip();
      return;
    case CONTEXT_RC_RESIZE:
      placeFields();
      return;
    case CONTEXT_CELL:
      break;
    default:
      return;
  }
  if (R < 0 || static_cast<size_t>(R) >= lines_.size()) return;
  const MatchLine& line = lines_[R];
  const MatchCells cells = lineCells(groups_, line);
  const bool heading = line.kind == MatchLine::title;
  // The title's last cell is the tolerance field: cells are drawn after the widgets, so
  // drawing there would cover it.
  if (heading && C == 3) return;
  fl_push_clip(X, Y, W, H);
  fl_color(heading ? FL_LIGHT2 : FL_WHITE);
  fl_rectf(X, Y, W, H);
  int textX = X + 4;
  if (heading && C == 0) {
    fl_draw_box(FL_THIN_DOWN_BOX, textX, Y + (H - swatchW) / 2, swatchW, swatchW,
                selColors[groups_[line.group].color]);
    textX += swatchW + 6;
  }
  const bool over = C == 3 || lineOver(groups_, line);
  fl_color(over ? FL_RED : FL_BLACK);
  const bool bold = (heading && C == 0) || line.kind == MatchLine::pairsHead;
  fl_font(bold ? FL_HELVETICA_BOLD : FL_HELVETICA, fontSize);
  // Names go left, numbers right, as in the main window's tables.
  const Fl_Align align = C == 0 ? FL_ALIGN_LEFT : FL_ALIGN_RIGHT;
  fl_draw(escapeLabel(visibleHead(cells[C]), LabelUse::box).c_str(), textX, Y, X + W - 4 - textX, H,
          align | FL_ALIGN_CLIP);
  fl_pop_clip();
}

// ---- MatchWindow ----------------------------------------------------------------------------

MatchWindow::MatchWindow(int X, int Y)
    : Fl_Double_Window(X, Y, matchWindowW, matchWindowH, "Match groups") {
  table = new MatchTable(0, 0, matchWindowW, matchWindowH - buttonBarH);
  copyButton = new Fl_Button(matchWindowW - 130, matchWindowH - buttonBarH + 5, 120, 25,
                             "Copy report");
  copyButton->tooltip("the whole window as tab-separated text (Ctrl+C)");
  copyButton->callback(copyCB, this);
  resizable(table);
  size_range(300, 200);
  end();
}

MatchWindow::~MatchWindow() = default;

void MatchWindow::refresh() {
  if (!shown()) {
    stale = true;
    return;
  }
  stale = false;
  table->setResult(matchGroups(signalList, matchTolerances));
}

void MatchWindow::show() {
  Fl_Double_Window::show();
  if (stale) refresh();
}

void MatchWindow::copyReport() {
  const std::string text = matchReport(table->groups());
  Fl::copy(text.c_str(), static_cast<int>(text.size()), 1);
}

int MatchWindow::handle(int event) {
  // A field with selected text copies that on its own Ctrl+C; one without passes it on.
  if (event == FL_SHORTCUT && (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == FL_CTRL &&
      Fl::event_key() == 'c') {
    copyReport();
    return 1;
  }
  return Fl_Double_Window::handle(event);
}

// ---- The one window -------------------------------------------------------------------------

void showMatchWindow() {
  if (matchWindow == nullptr) {
    Fl_Window* main = sigTable != nullptr ? sigTable->top_window() : nullptr;
    int X = 0, Y = 0;
    if (main != nullptr) {
      int sx, sy, sw, sh;
      Fl::screen_work_area(sx, sy, sw, sh, main->x(), main->y());
      constexpr int frame = 10;  // room for the window manager's borders
      X = main->x() + main->w() + frame;
      if (X + matchWindowW > sx + sw) X = main->x() - matchWindowW - frame;
      if (X < sx) X = std::max(sx, sx + sw - matchWindowW);
      Y = main->y();
    }
    // A top-level window: whatever group a caller left current must not adopt it.
    Fl_Group::current(nullptr);
    matchWindow = new MatchWindow(X, Y);
    selectionChanged = refreshMatchWindow;
  }
  matchWindow->show();
}

void refreshMatchWindow() {
  if (matchWindow != nullptr) matchWindow->refresh();
}

void destroyMatchWindow() {
  if (selectionChanged == refreshMatchWindow) selectionChanged = nullptr;
  delete matchWindow;
  matchWindow = nullptr;
}
