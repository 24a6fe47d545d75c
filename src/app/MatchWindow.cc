#include "app/MatchWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <utility>

#include "app/Clipboard.h"
#include "app/ShownFile.h"
#include "core/drc/BoardRules.h"
#include "core/files/SignalList.h"
#include "core/match/GroupRules.h"
#include "tables/Labels.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

MatchWindow* matchWindow = nullptr;

namespace {

constexpr int buttonBarH = 35;
constexpr int buttonW = 120;
constexpr int fontSize = 14;
constexpr int swatchW = 14;
// Room left and right of a cell's text.
constexpr int cellPad = 4;
// What the name column keeps at the window's least width, and the tolerance fields' least.
constexpr int leastNameW = 100;
constexpr int leastFieldW = 60;

// A field's user data: its colour, and whether it bounds skews rather than gaps.
constexpr uintptr_t skewBit = 0x100;

// Both tables look alike: a heading row, columns the user may widen, no row headings.
void setUpTable(Fl_Table& table, int columns) {
  table.col_header(1);
  table.col_header_height(25);
  table.col_resize(1);
  table.row_header(0);
  table.cols(columns);
}

// Both tables' column headings, alike.
void drawColumnHeader(const char* label, int X, int Y, int W, int H, Fl_Color color) {
  fl_push_clip(X, Y, W, H);
  fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, color);
  fl_color(FL_BLACK);
  fl_font(FL_HELVETICA_BOLD, fontSize);
  fl_draw(label, X, Y, W, H, FL_ALIGN_CENTER);
  fl_pop_clip();
}

void toleranceCB(Fl_Widget* widget, void*) {
  auto* field = static_cast<Fl_Input*>(widget);
  // The field stands in the table's scroll area, a group inside the table.
  MatchTable* table = nullptr;
  for (Fl_Widget* w = field->parent(); w != nullptr && table == nullptr; w = w->parent())
    table = dynamic_cast<MatchTable*>(w);
  assert(table != nullptr && "toleranceCB(): a field outside its table");
  table->readField(field);
  refreshMatchWindow();
}

// What a field is for, in the unit it is read in.
std::string fieldTooltip(bool skew, ShownUnit unit) {
  const std::string what =
      skew ? "the largest difference allowed between the two halves of each pair of this colour"
           : "the largest gap to the longest signal of this colour";
  const std::string in = unit == ShownUnit::fileUnit
                             ? "in the file's unit"
                             : std::string("in ") + unitSymbol(unit) + " or with its unit (" +
                                   (unit == ShownUnit::picoseconds ? "500fs" : "8mil") + ")";
  return what + ", " + in + "; empty: none";
}

int textWidth(const std::string& text, Fl_Font font = FL_HELVETICA) {
  fl_font(font, fontSize);
  return static_cast<int>(fl_width(text.c_str()) + 0.999);
}

// Sets the columns of a table W wide: the first (names) and then one of each width asked
// for. They add up to the width beside the scrollbar, whatever it is: nothing ever scrolls
// sideways. Names take what the others leave; when that is too little, every column gives
// way alike, and a number that no longer fits shows the overflow mark.
template <size_t N>
void fillWidth(Fl_Table& table, int W, const std::array<int, N>& asked) {
  const int inner = std::max(0, W - Fl::scrollbar_size() - Fl::box_dw(table.box()));
  int others = 0;
  for (const int a : asked) others += a;
  std::array<int, N + 1> widths{};
  widths[0] = inner - others;
  for (size_t c = 0; c < N; ++c) widths[c + 1] = asked[c];
  if (widths[0] < leastNameW) {
    const double scale = static_cast<double>(inner) / (leastNameW + others);
    widths[0] = inner;
    for (size_t c = 0; c < N; ++c) {
      widths[c + 1] = static_cast<int>(asked[c] * scale);
      widths[0] -= widths[c + 1];
    }
  }
  for (size_t c = 0; c <= N; ++c) table.col_width(static_cast<int>(c), widths[c]);
}

// Rows whose cells after the first are numbers: those never show a cut number.
bool numberRow(MatchLine::Kind kind) {
  return kind == MatchLine::longest || kind == MatchLine::shortest || kind == MatchLine::spread ||
         kind == MatchLine::member || kind == MatchLine::pair;
}

void copyCB(Fl_Widget*, void* window) { static_cast<MatchWindow*>(window)->copyReport(); }
void copyRulesCB(Fl_Widget*, void* window) { static_cast<MatchWindow*>(window)->copyRules(); }

constexpr int rulesButtonW = 160;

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

MatchTable::MatchTable(int X, int Y, int W, int H) : Fl_Table(X, Y, W, H), unit_(shownFile.unit()) {
  setUpTable(*this, static_cast<int>(matchColumnCount));
  fitColumns(W);
  for (size_t c = 0; c < markerColorCount; ++c) {
    for (const bool skew : {false, true}) {
      auto* field = new Fl_Input(X, Y, 10, 10);
      field->textsize(fontSize);
      field->when(FL_WHEN_CHANGED);
      field->callback(toleranceCB, reinterpret_cast<void*>(c | (skew ? skewBit : 0)));
      field->copy_tooltip(fieldTooltip(skew, unit_).c_str());
      field->hide();
      (skew ? skewFields_ : gapFields_)[c] = field;
    }
  }
  end();
}

MatchTable::~MatchTable() = default;

namespace {
// The widths the number columns ask for at decimals: four digits before the point, the
// widest a trace has in millimetres; the pair row's two lengths need the most.
struct NumberWidths {
  int length, gap, over;
};
NumberWidths numberWidths(int decimals) {
  const std::string number = "8888." + std::string(static_cast<size_t>(decimals), '8');
  const int pad = 2 * cellPad;
  return {
      std::max(textWidth(number + " / " + number), textWidth("Length", FL_HELVETICA_BOLD)) + pad,
      std::max(
          {textWidth(number), textWidth("Max difference"), textWidth("Gap", FL_HELVETICA_BOLD)}) +
          pad,
      std::max({textWidth("+" + number), leastFieldW, textWidth("Over", FL_HELVETICA_BOLD)}) + pad};
}
}  // namespace

int MatchTable::leastWidth(int decimals) {
  const NumberWidths n = numberWidths(decimals);
  return leastNameW + n.length + n.gap + n.over + Fl::scrollbar_size() + Fl::box_dw(box());
}

void MatchTable::fitColumns(int W) {
  const NumberWidths n = numberWidths(decimals_);
  fillWidth(*this, W, std::array<int, matchColumnCount - 1>{n.length, n.gap, n.over});
}

void MatchTable::clearFields() {
  for (size_t c = 0; c < markerColorCount; ++c)
    for (Fl_Input* field : {gapFields_[c], skewFields_[c]}) {
      field->value("");
      readField(field);
    }
}

void MatchTable::readField(Fl_Input* field) {
  const auto which = reinterpret_cast<uintptr_t>(field->user_data());
  const bool skew = (which & skewBit) != 0;
  const TypedTolerance typed = parseTolerance(field->value(), unit_);
  GroupTolerance& tolerance = shownFile.matchTolerances()[which & ~skewBit];
  (skew ? tolerance.skew : tolerance.gap) = typed.value;
  // Refused text counts as no tolerance; the red text says the field is not in force, and
  // its tooltip why.
  field->textcolor(typed.valid ? FL_BLACK : FL_RED);
  field->copy_tooltip(typed.valid ? fieldTooltip(skew, unit_).c_str() : typed.why.c_str());
  field->redraw();
}

void MatchTable::setUnit(ShownUnit unit) {
  if (unit == unit_) return;
  unit_ = unit;
  for (size_t c = 0; c < markerColorCount; ++c)
    for (Fl_Input* field : {gapFields_[c], skewFields_[c]}) readField(field);
}

void MatchTable::resize(int X, int Y, int W, int H) {
  Fl_Table::resize(X, Y, W, H);
  fitColumns(W);
  placeFields();
}

void MatchTable::setResult(std::vector<MatchGroup> groups) {
  groups_ = std::move(groups);
  lines_ = matchLines(groups_);
  const int decimals = groups_.empty() ? decimals_ : groups_.front().decimals;
  if (decimals != decimals_) {
    decimals_ = decimals;
    fitColumns(w());
  }
  // rows() lays the fields out through draw_cell's resize context, so the lines go first.
  rows(static_cast<int>(lines_.size()));
  placeFields();
  redraw();
}

void MatchTable::placeFields() {
  std::array<int, markerColorCount> titleRow;
  titleRow.fill(-1);
  for (size_t r = 0; r < lines_.size(); ++r)
    if (lines_[r].kind == MatchLine::title)
      titleRow[groups_[lines_[r].group].color] = static_cast<int>(r);
  for (size_t c = 0; c < markerColorCount; ++c) {
    // The skew field stands in the row below the title.
    for (const bool skew : {false, true}) {
      Fl_Input* field = (skew ? skewFields_ : gapFields_)[c];
      if (field == nullptr) continue;  // the constructor's first column widths come before them
      if (titleRow[c] < 0) {
        field->hide();
        continue;
      }
      int X, Y, W, H;
      find_cell(CONTEXT_TABLE, titleRow[c] + (skew ? 1 : 0), 3, X, Y, W, H);
      field->resize(X, Y, W, H);
      field->show();
    }
  }
  init_sizes();
}

void MatchTable::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) {
  switch (context) {
    case CONTEXT_STARTPAGE:
      fl_font(FL_HELVETICA, fontSize);
      return;
    case CONTEXT_COL_HEADER:
      drawColumnHeader(matchColumns[C], X, Y, W, H, col_header_color());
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
  const bool heading = line.kind == MatchLine::title || line.kind == MatchLine::skewLimit;
  // The last cell of those rows is a tolerance field: cells are drawn after the widgets, so
  // drawing there would cover it.
  if (heading && C == 3) return;
  fl_push_clip(X, Y, W, H);
  fl_color(heading ? FL_LIGHT2 : FL_WHITE);
  fl_rectf(X, Y, W, H);
  int textX = X + cellPad;
  if (line.kind == MatchLine::title && C == 0) {
    fl_draw_box(FL_THIN_DOWN_BOX, textX, Y + (H - swatchW) / 2, swatchW, swatchW,
                selColors[groups_[line.group].color]);
    textX += swatchW + 6;
  }
  const bool over = C == 3 || lineOver(groups_, line);
  fl_color(over ? FL_RED : FL_BLACK);
  const bool bold = (line.kind == MatchLine::title && C == 0) || line.kind == MatchLine::pairsHead;
  fl_font(bold ? FL_HELVETICA_BOLD : FL_HELVETICA, fontSize);
  // Names go left, numbers right, as in the main window's tables.
  const Fl_Align align = C == 0 ? FL_ALIGN_LEFT : FL_ALIGN_RIGHT;
  const int textW = X + W - cellPad - textX;
  std::string text = escapeLabel(visibleHead(cells[C]), LabelUse::box);
  // A name may lose its end; a number shows whole or not at all.
  if (C > 0 && numberRow(line.kind) && fl_width(text.c_str()) > textW) text = matchOverflowMark;
  fl_draw(text.c_str(), textX, Y, textW, H, align | FL_ALIGN_CLIP);
  fl_pop_clip();
}

// ---- RulesTable -----------------------------------------------------------------------------

namespace {

// Height of the line with the counts above the rules table.
constexpr int rulesLineH = 25;

Fl_Color inkColor(RulesInk ink) {
  switch (ink) {
    case RulesInk::broken:
      return FL_RED;
    case RulesInk::quiet:
      return FL_DARK3;
    case RulesInk::plain:
      break;
  }
  return FL_BLACK;
}

}  // namespace

RulesTable::RulesTable(int X, int Y, int W, int H) : Fl_Table(X, Y, W, H) {
  setUpTable(*this, static_cast<int>(rulesColumnCount));
  fitColumns(W);
  end();
}

void RulesTable::fitColumns(int W) {
  const int pad = 2 * cellPad;
  const int number = std::max(textWidth("-8888.888"), textWidth("Length", FL_HELVETICA_BOLD)) + pad;
  const int difference = std::max(number, textWidth("Difference", FL_HELVETICA_BOLD) + pad);
  const int verdict = textWidth("under min by 888.888") + pad;
  fillWidth(*this, W, std::array<int, rulesColumnCount - 1>{number, difference, verdict});
}

void RulesTable::resize(int X, int Y, int W, int H) {
  Fl_Table::resize(X, Y, W, H);
  fitColumns(W);
}

void RulesTable::setReport(const RulesReport& report, const RuleFile& rules,
                           const std::vector<RuleNet>& nets) {
  view_.build(report, rules, nets);
  tipRow_ = -1;
  rows(static_cast<int>(view_.size()));
  redraw();
}

std::string RulesTable::cellText(int R, int C) const {
  if (!inView(R) || C < 0 || C >= static_cast<int>(rulesColumnCount)) return {};
  return view_.row(static_cast<size_t>(R)).cells[static_cast<size_t>(C)];
}

Fl_Color RulesTable::cellColor(int R, int C) const {
  if (!inView(R) || C < 0 || C >= static_cast<int>(rulesColumnCount)) return FL_BLACK;
  return inkColor(view_.row(static_cast<size_t>(R)).inks[static_cast<size_t>(C)]);
}

std::string RulesTable::rowTooltip(int R) const {
  return inView(R) ? tooltipText(view_.tooltip(static_cast<size_t>(R))) : std::string();
}

void RulesTable::tooltipUnderMouse() {
  int R = -1, C = -1;
  ResizeFlag flag;
  if (cursor2rowcol(R, C, flag) != CONTEXT_CELL || !inView(R)) R = -1;
  if (R == tipRow_) return;
  tipRow_ = R;
  // FLTK keeps the pointer, and takes one it already holds for the same tooltip: each new
  // one goes into the other buffer.
  std::string& tip = tips_[tipBuffer_ ^= 1];
  tip = rowTooltip(R);
  int X = x(), Y = y(), W = 0, H = 0;
  if (R >= 0) find_cell(CONTEXT_TABLE, R, 0, X, Y, W, H);
  // The whole row is the tooltip's area: it stays up while the mouse moves along the row.
  Fl_Tooltip::enter_area(this, tix - x(), Y - y(), tiw, H, tip.empty() ? nullptr : tip.c_str());
}

int RulesTable::handle(int event) {
  const int used = Fl_Table::handle(event);
  if (event == FL_ENTER || event == FL_MOVE) {
    tooltipUnderMouse();
    return 1;  // FL_MOVE keeps coming only to a widget that took FL_ENTER
  }
  if (event == FL_LEAVE) tipRow_ = -1;
  return used;
}

void RulesTable::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) {
  switch (context) {
    case CONTEXT_STARTPAGE:
      fl_font(FL_HELVETICA, fontSize);
      return;
    case CONTEXT_COL_HEADER:
      drawColumnHeader(rulesColumns[C], X, Y, W, H, col_header_color());
      return;
    case CONTEXT_CELL:
      break;
    default:
      return;
  }
  if (!inView(R)) return;
  const RulesRow row = view_.row(static_cast<size_t>(R));
  // A sentence runs across the whole row from the first cell; the others leave it be.
  if (row.across && C > 0) return;
  if (row.across) W = tix + tiw - X;
  fl_push_clip(X, Y, W, H);
  fl_color(row.heading ? FL_LIGHT2 : FL_WHITE);
  fl_rectf(X, Y, W, H);
  fl_color(inkColor(row.inks[static_cast<size_t>(C)]));
  fl_font(row.heading && C == 0 ? FL_HELVETICA_BOLD : FL_HELVETICA, fontSize);
  const int textX = X + cellPad, textW = W - 2 * cellPad;
  std::string text = escapeLabel(visibleHead(row.cells[static_cast<size_t>(C)]), LabelUse::box);
  const bool number = row.numbers && (C == 1 || C == 2);
  if (number && fl_width(text.c_str()) > textW) text = matchOverflowMark;
  fl_draw(text.c_str(), textX, Y, textW, H,
          (number ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT) | FL_ALIGN_CLIP);
  fl_pop_clip();
}

// ---- MatchWindow ----------------------------------------------------------------------------

MatchWindow::MatchWindow(int X, int Y)
    : Fl_Double_Window(X, Y, matchWindowW, matchWindowH, "Match groups") {
  // The tab row keeps its height; the tables take a change of size.
  const int bodyY = matchTabsH, bodyH = matchWindowH - buttonBarH - matchTabsH;
  tabs = new Fl_Tabs(0, 0, matchWindowW, matchWindowH - buttonBarH);
  groupsTab = new Fl_Group(0, bodyY, matchWindowW, bodyH, "Colour groups");
  table = new MatchTable(0, bodyY, matchWindowW, bodyH);
  groupsTab->resizable(table);
  groupsTab->end();
  rulesTab = new Fl_Group(0, bodyY, matchWindowW, bodyH, "Board rules");
  rulesLine = new Fl_Box(0, bodyY, matchWindowW, rulesLineH);
  rulesLine->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
  rulesLine->labelfont(FL_HELVETICA_BOLD);
  rulesTable = new RulesTable(0, bodyY + rulesLineH, matchWindowW, bodyH - rulesLineH);
  rulesTab->resizable(rulesTable);
  rulesTab->end();
  rulesLine->tooltip(RulesView::summaryTooltip);
  tabs->resizable(groupsTab);
  tabs->end();
  // The button keeps its size at the right end of its bar; the bar's free room takes a
  // change of width.
  auto* bar = new Fl_Group(0, matchWindowH - buttonBarH, matchWindowW, buttonBarH);
  auto* room = new Fl_Box(0, bar->y(), matchWindowW - buttonW - rulesButtonW - 15, buttonBarH);
  room->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
  ruleLine = room;
  rulesButton = new Fl_Button(matchWindowW - buttonW - rulesButtonW - 15, bar->y() + 5,
                              rulesButtonW, 25, "Copy as KiCad rules");
  rulesButton->tooltip(
      "the colour groups and their tolerances as rules for the board's rule file "
      "(NAME.kicad_dru), which KiCad's DRC checks (Ctrl+Shift+C)");
  rulesButton->callback(copyRulesCB, this);
  copyButton = new Fl_Button(matchWindowW - buttonW - 10, bar->y() + 5, buttonW, 25, "Copy report");
  copyButton->tooltip("the whole window as tab-separated text, with a heading (Ctrl+C)");
  copyButton->callback(copyCB, this);
  bar->resizable(room);
  bar->end();
  resizable(tabs);
  // Three decimals, a board's: the least width shows them whole beside some of each name.
  size_range(std::max(table->leastWidth(3), buttonW + rulesButtonW + 25), 200);
  end();
  // Every change of the shown file shows here; another file starts with empty fields.
  shown_ = shownFile.listen([this](const ShownChange& change) {
    // The fields are read in the unit of the file shown, before they are emptied for another.
    table->setUnit(shownFile.unit());
    if (change.loaded && !change.sameFile) table->clearFields();
    refresh();
  });
}

MatchWindow::~MatchWindow() = default;

void MatchWindow::refresh() {
  // What the lengths count, as the report's heading names it; for a lengths file that says
  // where it comes from, of which board, live.
  std::string line = "Lengths: " + shownFile.lengthRuleText();
  std::string tip;
  if (const auto& source = shownFile.source()) {
    const size_t slash = source->board.find_last_of('/');
    line = "Lengths of " + source->board.substr(slash == std::string::npos ? 0 : slash + 1) + ": " +
           shownFile.lengthRuleText();
    tip = "live lengths of " + source->board +
          " from the KiCad plugin: " + shownFile.lengthRuleText();
    if (!shownFile.savedBoardRuleText().empty()) tip += "; " + shownFile.savedBoardRuleText();
  }
  ruleLine->copy_label(escapeLabel(line, LabelUse::box).c_str());
  if (tip.empty())
    ruleLine->tooltip(nullptr);
  else
    ruleLine->copy_tooltip(tip.c_str());
  // Shown or not: the rules table reads the verdicts it was given as it draws, and they
  // change only with a load, new lengths or a save of the rule files.
  const ShownRules& shownRules = shownFile.rules();
  if (rulesShown != shownRules.generation()) {
    rulesShown = shownRules.generation();
    const BoardRules& rules = shownRules.rules();
    rulesTable->setReport(rules.report(), rules.rules(), shownRules.nets());
    const RulesView& view = rulesTable->view();
    rulesLine->copy_label(escapeLabel(view.summary(), LabelUse::box).c_str());
    rulesLine->labelcolor(inkColor(view.summaryInk()));
    rulesLine->redraw();
  }
  if (!shown()) {
    stale = true;
    return;
  }
  stale = false;
  // A board's groups count its exact lengths, which the floats of the list round.
  const BoardLengths* exact = shownFile.kind() == FileKind::lengths ? nullptr
                                                                    : shownFile.lengths().get();
  table->setResult(matchGroups(signalList, shownFile.matchTolerances(),
                               lengthDecimals(signalList, shownFile.kind()), exact));
}

void MatchWindow::show() {
  Fl_Double_Window::show();
  if (stale) refresh();
}

std::string MatchWindow::report() const {
  ReportHeading heading;
  heading.file = currentFile;
  heading.kind = shownFile.kind();
  heading.lengthRule = shownFile.lengthRuleText();
  heading.when = std::time(nullptr);
  if (const auto& source = shownFile.source()) {
    heading.board = source->board;
    heading.unit = source->unit;
    heading.remark = shownFile.savedBoardRuleText();
  }
  heading.delays = shownFile.kicadBoard() && shownFile.lengths()->unit == LengthUnit::picoseconds;
  if (shownFile.kind() != FileKind::lengths && shownFile.lengths()) {
    // The list is the read record for record, so a selected signal's pieces are its record's.
    const std::vector<std::string>& texts = shownFile.lengths()->chainTexts;
    for (size_t i = 0; i < signalList.size() && i < texts.size(); ++i)
      if (signalList[i].selTable != nullptr && !texts[i].empty())
        heading.chains.emplace_back(signalList[i].name, texts[i]);
  }
  const BoardRules& rules = shownFile.rules().rules();
  return matchReport(table->groups(), heading) + "\n" +
         rulesReportText(rules.report(), rules.rules(), shownFile.rules().nets());
}

void MatchWindow::copyReport() {
  std::string text = report();
  const size_t size = text.size();
  if (!copyToClipboard(std::move(text)))
    fl_alert("The report (%zu bytes) could not be put on the clipboard.", size);
}

std::string MatchWindow::rulesText() const {
  GroupRulesSource source;
  source.file = currentFile;
  source.kind = fileKindName(shownFile.kind());
  source.lengthRule = shownFile.lengthRuleText();
  source.unitAssumed = shownFile.unit() == ShownUnit::fileUnit;
  source.when = std::time(nullptr);
  const ShownRules& shown = shownFile.rules();
  if (shown.rules().report().source == RulesReport::kicad)
    source.release = shown.rules().report().release;
  // Conditions compare the names KiCad stores ({slash} kept); a lengths file writes each
  // blank of a name as U+00A0.
  std::unordered_map<std::string, std::string> stored;
  std::vector<std::string> names;
  names.reserve(signalList.size());
  for (const RuleNet& n : shown.nets()) stored.emplace(n.name, n.conditionName());
  auto conditionName = [&stored](const std::string& name) {
    const auto at = stored.find(name);
    if (at != stored.end()) return at->second;
    std::string kicad;
    for (size_t i = 0; i < name.size(); ++i) {
      if (name.compare(i, 2, "\xc2\xa0") == 0) {
        kicad += ' ';
        ++i;
      } else {
        kicad += name[i];
      }
    }
    return kicad;
  };
  for (const Signal& s : signalList) names.push_back(conditionName(s.name));
  return groupRulesText(table->groups(), source, conditionName, names);
}

void MatchWindow::copyRules() {
  std::string text = rulesText();
  const size_t size = text.size();
  if (!copyToClipboard(std::move(text)))
    fl_alert("The rules (%zu bytes) could not be put on the clipboard.", size);
}

int MatchWindow::handle(int event) {
  // A field with selected text copies that on its own Ctrl+C; one without passes it on.
  const int mods = Fl::event_state() & (FL_CTRL | FL_ALT | FL_META | FL_SHIFT);
  if (event == FL_SHORTCUT && (mods & ~FL_SHIFT) == FL_CTRL && Fl::event_key() == 'c') {
    if (mods & FL_SHIFT)
      copyRules();
    else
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
