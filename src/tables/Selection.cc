#include "tables/Selection.h"

#include <FL/Fl_Button.H>

#include <cassert>

#include "core/SignalList.h"
#include "tables/Labels.h"

const Fl_Color selColors[6] = {FL_LIGHT1, FL_RED, FL_MAGENTA, FL_GREEN, FL_CYAN, FL_YELLOW};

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
  SelTable* selection = table != nullptr ? table->selection : nullptr;
  assert(selection != nullptr && "selSigButtonCB(): no selection table");
  Signal* s = static_cast<Signal*>(signal);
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
  button->align(FL_ALIGN_CLIP | FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
  button->value(0);
  button->copy_label(literalLabel(signal->name).c_str());
  button->copy_tooltip(tooltipText(signal->name).c_str());
  button->callback(selSelButtonCB, signal);
  button->clear_visible_focus();
  signal->selTable = this;
  return button;
}

Fl_Box*& SelTable::lengthBoxOf(Signal& signal) { return signal.selBox; }

void SelTable::activateRow(int row) {
  cellWidgets().at(2 * static_cast<size_t>(row))->do_callback();
}

void SelTable::addSelRow(Signal* signal) {
  appendSignalRows({signal});
  // A row switched on below the view would otherwise seem to have gone nowhere.
  showRow(rows() - 1);
}

void SelTable::rebuildSelTable(Signal* signal) {
  clearRows();
  signal->selTable = nullptr;
  signal->selBox = nullptr;
  std::vector<Signal*> selected;
  for (Signal& s : signalList)
    if (s.selTable != nullptr) selected.push_back(&s);
  appendSignalRows(selected);
}
