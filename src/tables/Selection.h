// Selecting signals: the selection table, the light buttons of the signal table that fill
// it, and the marker buttons that colour its rows.
#pragma once

#include <FL/Enumerations.H>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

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
  // Appends rows for the signals in this order, marks them selected, scrolls nowhere.
  void addSelRows(const std::vector<Signal*>& signals);
  // The signal of each row, top to bottom.
  std::vector<Signal*> rowSignals() const;

 protected:
  Fl_Widget* makeNameCell(Signal* signal, int X, int Y, int W, int H) override;
  Fl_Box*& lengthBoxOf(Signal& signal) override;
};

// What the user set on the signals, kept across a new load of the same file. A signal is
// known by its name and, for a name the file repeats, by which of its records it is.
struct SelectionMemo {
  struct Mark {
    uint32_t colorIndex = 0;
    int place = -1;  // row in the selection table; -1: not selected
    enum Focus { none, light, marker } focus = none;  // which of its buttons had the keyboard
  };
  std::map<std::pair<std::string, size_t>, Mark> marks;  // only signals with something set
};
// The selection table's rows in their order, every marker colour other than the first and
// the button of a row that has the keyboard focus, of the records signalList holds now.
SelectionMemo rememberSelection(const SelTable& selection);
// Gives the records of a new signalList what memo kept for them: the marker colours, the
// lights of signals, whose rows must exist, the selection rows in their old order, and the
// keyboard focus to the same button of the same signal. Signals the new file no longer
// names are dropped from the selection.
void restoreSelection(const SelectionMemo& memo, SigTable& signals, SelTable& selection);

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
