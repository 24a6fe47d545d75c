/*
 * Keeps the set of selected signals in step with the buttons that change it. A light button in the
 * signal table leads to addSelRow() or rebuildSelTable(), a marker button steps the signal's
 * colour, and both callbacks end in notifySelectionChanged(). A signal counts as selected while
 * its selTable pointer is set: makeNameCell() sets it, rebuildSelTable() clears it. Across a
 * reload, rememberSelection() must run while the old records still exist, and restoreSelection()
 * once signalList and the signal rows are filled again; neither notifies.
 */
#include "tables/Selection.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>

#include <algorithm>
#include <cassert>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/files/SignalList.h"
#include "tables/Labels.h"

// The count is repeated as 6u in selSelButtonCB() and makeNameCell(), so a new colour means
// changing those and the header too.
const Fl_Color selColors[6] = {FL_LIGHT1, FL_RED, FL_MAGENTA, FL_GREEN, FL_CYAN, FL_YELLOW};

SelTable* selTable = nullptr;

void (*selectionChanged)() = nullptr;

void notifySelectionChanged() {
  if (selectionChanged != nullptr) selectionChanged();
}

namespace {
// The signal table a light button sits in, some groups up.
SigTable* owningTable(Fl_Widget* widget) {
  for (Fl_Widget* p = widget->parent(); p != nullptr; p = p->parent())
    if (auto* table = dynamic_cast<SigTable*>(p)) return table;
  return nullptr;
}
}  // namespace

void selSigButtonCB(Fl_Widget* widget, void* signal) {
  assert(widget != nullptr && "selSigButtonCB(): no button widget");
  assert(signal != nullptr && "selSigButtonCB(): no signal uData");
  SigTable* table = owningTable(widget);
  // The target comes from the signal table the button sits in, not from the global selTable.
  SelTable* selection = table != nullptr ? table->selection : nullptr;
  assert(selection != nullptr && "selSigButtonCB(): no selection table");
  Signal* s = static_cast<Signal*>(signal);
  // The button already holds its new state here: a click changes it before the callback, and
  // SigTable::activateRow() does the same by hand.
  if (static_cast<Fl_Button*>(widget)->value())
    selection->addSelRow(s);
  else
    selection->rebuildSelTable(s);
  notifySelectionChanged();
}

void selSelButtonCB(Fl_Widget* widget, void* signal) {
  assert(widget != nullptr && "selSelButtonCB(): no button widget");
  assert(signal != nullptr && "selSelButtonCB(): no signal uData");
  Signal* s = static_cast<Signal*>(signal);
  // Wraps after the last colour: from index 5, (5 + 1) % 6 gives 0.
  s->colorIndex = (s->colorIndex + 1u) % 6u;
  widget->color(selColors[s->colorIndex]);
  widget->redraw();
  notifySelectionChanged();
}

// ---- SelTable ---------------------------------------------------------------------------

SelTable::SelTable(int X, int Y, int W, int H) : BaseTable(X, Y, W, H, 14) {}

SelTable::~SelTable() = default;

Fl_Widget* SelTable::makeNameCell(Signal* signal, int X, int Y, int W, int H) {
  Fl_Button* button = new Fl_Button(X, Y, W, H);
  button->box(FL_THIN_DOWN_BOX);
  button->color(selColors[signal->colorIndex % 6u]);
  button->selection_color(FL_LIGHT2);
  button->labelfont(FL_HELVETICA_BOLD);
  button->labeltype(nameLabelType());
  button->align(FL_ALIGN_CLIP | FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
  button->value(0);
  button->copy_label(literalLabel(signal->name).c_str());
  button->copy_tooltip(tooltipText(signal->name).c_str());
  button->callback(selSelButtonCB, signal);
  button->clear_visible_focus();
  // This is what marks the signal selected; the scan in rebuildSelTable() looks for it.
  signal->selTable = this;
  return button;
}

Fl_Box*& SelTable::lengthBoxOf(Signal& signal) { return signal.selBox; }

void SelTable::activateRow(int row) {
  // cellWidgets() lists two cells per row, name cell first, so row 3 has its marker button at
  // index 6.
  cellWidgets().at(2 * static_cast<size_t>(row))->do_callback();
}

void SelTable::addSelRow(Signal* signal) {
  appendSignalRows({signal});
  // A row switched on below the view would otherwise seem to have gone nowhere.
  showRow(rows() - 1);
}

void SelTable::rebuildSelTable(Signal* signal) {
  clearRows();
  // Must come before the scan, which takes every signal with a selTable as selected. With C, A and
  // B switched on in that order and B now off, the scan yields A, C. The null selBox makes
  // relabelSignal() skip this signal's former box.
  signal->selTable = nullptr;
  signal->selBox = nullptr;
  std::vector<Signal*> selected;
  for (Signal& s : signalList)
    if (s.selTable != nullptr) selected.push_back(&s);
  appendSignalRows(selected);
}

void SelTable::addSelRows(const std::vector<Signal*>& signals) { appendSignalRows(signals); }

// ---- Keeping the selection across a reload --------------------------------------------

namespace {
// Calls visit(record, occurrence) for every record of records, occurrence counting the
// earlier records of the same name, but only for names that wanted holds.
template <typename Records, typename Visit>
void forEachOccurrence(Records& records, const std::unordered_set<std::string_view>& wanted,
                       Visit visit) {
  // The keys borrow the characters of the names, so visit must not change them. For records A, B,
  // A with both names wanted, the visits are (A, 0), (B, 0), (A, 1).
  std::unordered_map<std::string_view, size_t> seen;
  seen.reserve(wanted.size());
  for (auto& s : records) {
    if (wanted.count(s.name) == 0) continue;
    visit(s, seen[s.name]++);
  }
}
}  // namespace

SelectionMemo rememberSelection(const std::vector<Signal>& records, const SigTable& signals,
                                const SelTable& selection) {
  SelectionMemo memo;
  // Rows are matched to records by address, so records has to be the very list the rows point
  // into, not a copy.
  std::unordered_map<const Signal*, int> places;
  const std::vector<Signal*>& rows = selection.rowSignals();
  for (size_t i = 0; i < rows.size(); ++i) places[rows[i]] = static_cast<int>(i);
  auto currentOf = [](const BaseTable& table) -> const Signal* {
    const int row = table.currentRow();
    const std::vector<Signal*>& of = table.rowSignals();
    return row >= 0 && static_cast<size_t>(row) < of.size() ? of[static_cast<size_t>(row)]
                                                            : nullptr;
  };
  const Signal* sigCurrent = currentOf(signals);
  const Signal* selCurrent = currentOf(selection);
  if (Fl::focus() == &signals) memo.focus = SelectionMemo::signals;
  if (Fl::focus() == &selection) memo.focus = SelectionMemo::selection;
  auto kept = [&](const Signal& s) {
    return s.colorIndex != 0 || places.count(&s) != 0 || &s == sigCurrent || &s == selCurrent;
  };
  std::unordered_set<std::string_view> names;
  // Names are gathered first so that the second pass also counts records that are not kept: if
  // only the second A has a mark, its key is still (A, 1).
  for (const Signal& s : records)
    if (kept(s)) names.insert(s.name);
  forEachOccurrence(records, names, [&](const Signal& s, size_t occurrence) {
    if (!kept(s)) return;
    const auto place = places.find(&s);
    SelectionMemo::Mark& mark = memo.marks[{s.name, occurrence}];
    mark.colorIndex = s.colorIndex;
    mark.place = place == places.end() ? -1 : place->second;
    mark.sigCurrent = &s == sigCurrent;
    mark.selCurrent = &s == selCurrent;
  });
  return memo;
}

void restoreSelection(const SelectionMemo& memo, SigTable& signals, SelTable& selection) {
  if (memo.marks.empty()) return;
  std::unordered_set<std::string_view> names;
  for (const auto& entry : memo.marks) names.insert(entry.first.first);
  const std::vector<Fl_Widget*> cells = signals.cellWidgets();
  // A record's index serves as its row, which holds while the signal table lists signalList from
  // its first record in order, as addSigRows() does.
  auto rowOf = [](const Signal& s) { return static_cast<size_t>(&s - signalList.data()); };
  auto lightOf = [&](const Signal& s) {
    assert(2 * rowOf(s) < cells.size() && "restoreSelection(): the signal rows are missing");
    return &static_cast<LightButGrp*>(cells[2 * rowOf(s)])->button;
  };
  // Sorted by old place, which closes the gaps: if places 0, 2 and 5 survive, they become rows 0,
  // 1 and 2.
  std::map<int, Signal*> selected;  // by old place
  const Signal* selCurrent = nullptr;
  forEachOccurrence(signalList, names, [&](Signal& s, size_t occurrence) {
    const auto mark = memo.marks.find({s.name, occurrence});
    if (mark == memo.marks.end()) return;
    s.colorIndex = mark->second.colorIndex;
    if (mark->second.sigCurrent) signals.setCurrentRow(static_cast<int>(rowOf(s)));
    if (mark->second.selCurrent) selCurrent = &s;
    if (mark->second.place < 0) return;
    selected[mark->second.place] = &s;
    // Setting the value runs no callback, so the light comes on without selSigButtonCB() adding a
    // row; the rows follow together below.
    lightOf(s)->value(1);
  });
  std::vector<Signal*> rows;
  rows.reserve(selected.size());
  for (const auto& entry : selected) rows.push_back(entry.second);
  selection.addSelRows(rows);
  // The old row number may have shifted, so the current signal is looked up among the new rows. If
  // it is not there, the current row stays as addSelRows() left it.
  const auto row = std::find(rows.begin(), rows.end(), selCurrent) - rows.begin();
  if (selCurrent != nullptr && static_cast<size_t>(row) < rows.size())
    selection.setCurrentRow(static_cast<int>(row));
  if (memo.focus == SelectionMemo::signals) Fl::focus(&signals);
  if (memo.focus == SelectionMemo::selection) Fl::focus(&selection);
}
