// Selecting signals: the selection table, the light buttons of the signal table that fill
// it, and the marker buttons that colour its rows.
#pragma once

#include <FL/Enumerations.H>

#include "tables/Tables.h"

class Fl_Widget;

// The six marker colours a selection button steps through.
extern const Fl_Color selColors[6];

// The right table: the selected signals with their marker buttons.
class SelTable : public BaseTable {
 public:
  SelTable(int X, int Y, int W, int H);
  ~SelTable() override;
  // Appends a selection row for the signal, marks it selected and scrolls it into view.
  void addSelRow(Signal* signal);
  // Drops the deselected signal and lists the remaining selection in list order.
  void rebuildSelTable(Signal* signal);

 protected:
  Fl_Widget* makeNameCell(Signal* signal, int X, int Y, int W, int H) override;
  Fl_Box*& lengthBoxOf(Signal& signal) override;
  // Steps the row's marker colour, as a click does.
  void activateRow(int row) override;
};

// Light button of a signal row: on appends the signal to the selection, off removes it.
void selSigButtonCB(Fl_Widget* widget, void* signal);

// Marker button of a selection row: steps the signal to its next colour.
void selSelButtonCB(Fl_Widget* widget, void* signal);

// Called once after every change a view of the selection must follow: a signal switched on
// or off, a marker colour stepped, lengths relabelled, a rebuild. The application sets it,
// as widgets cannot name the windows above them; null while nothing listens.
extern void (*selectionChanged)();
// Calls selectionChanged when one is set.
void notifySelectionChanged();
