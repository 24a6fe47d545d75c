#include "tables/Selection.h"

#include <FL/Fl_Button.H>

#include <cassert>

#include "app/App.h"
#include "signals/SignalList.h"
#include "tables/Tables.h"

const Fl_Color selColors[6] = {FL_LIGHT1, FL_RED, FL_MAGENTA, FL_GREEN, FL_CYAN, FL_YELLOW};

void selSigButtonCB(Fl_Widget* widget, void* signal) {
  assert(widget != nullptr && "selSigButtonCB(): no button widget");
  assert(signal != nullptr && "selSigButtonCB(): no signal uData");
  assert(selTable != nullptr && "selSigButtonCB(): no selection table");
  Signal* s = static_cast<Signal*>(signal);
  if (static_cast<Fl_Button*>(widget)->value())
    selTable->addSelRow(s);
  else
    selTable->rebuildSelTable(s);
}

void selSelButtonCB(Fl_Widget* widget, void* signal) {
  assert(widget != nullptr && "selSelButtonCB(): no button widget");
  assert(signal != nullptr && "selSelButtonCB(): no signal uData");
  Signal* s = static_cast<Signal*>(signal);
  s->colorIndex = (s->colorIndex + 1u) % 6u;
  widget->color(selColors[s->colorIndex]);
  widget->redraw();
}

// ---- SelTable ---------------------------------------------------------------------------

SelTable::SelTable(int X, int Y, int W, int H, const char* label)
    : BaseTable(X, Y, W, H, label) {}

SelTable::~SelTable() = default;

void SelTable::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) {
  drawTableCell(context, R, C, X, Y, W, H, 14);
}

void SelTable::makeSelRow(Signal* signal, int x0, int w0, int x1, int w1, int y, int h) {
  begin();
  Fl_Button* button = new Fl_Button(x0, y, w0, h);
  button->box(FL_THIN_DOWN_BOX);
  button->color(selColors[signal->colorIndex % 6u]);
  button->selection_color(FL_LIGHT2);
  button->labelfont(FL_HELVETICA_BOLD);
  button->align(FL_ALIGN_CLIP | FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
  button->value(0);
  button->copy_label(literalLabel(signal->name).c_str());
  button->callback(selSelButtonCB, signal);
  end();
  begin();
  signal->selBox = makeLengthBox(*signal, x1, y, w1, h);
  end();
  signal->selTable = this;
}

void SelTable::addSelRow(Signal* signal) {
  rows(rows() + 1);
  int x0, y0, w0, h0, x1, y1, w1, h1;
  find_cell(CONTEXT_TABLE, rows() - 1, 0, x0, y0, w0, h0);
  find_cell(CONTEXT_TABLE, rows() - 1, 1, x1, y1, w1, h1);
  makeSelRow(signal, x0, w0, x1, w1, y0, h0);
  redraw();
  // Once rows outnumber the view, the scrollbar would hide the last digit of every length.
  showLengthColumn(this);
}

void SelTable::rebuildSelTable(Signal* signal) {
  clearRows();
  signal->selTable = nullptr;
  signal->selBox = nullptr;
  int selected = 0;
  for (const Signal& s : signalList) selected += s.selTable != nullptr;
  if (selected > 0) {
    const int first = appendRows(selected);
    int x0, y, w0, h, x1, y1, w1, h1;
    find_cell(CONTEXT_TABLE, first, 0, x0, y, w0, h);
    find_cell(CONTEXT_TABLE, first, 1, x1, y1, w1, h1);
    int row = first;
    for (Signal& s : signalList) {
      if (s.selTable == nullptr) continue;
      const int rowH = row_height(row++);
      makeSelRow(&s, x0, w0, x1, w1, y, rowH);
      y += rowH;
    }
    layoutCells();
  }
  redraw();
  showLengthColumn(this);
}
