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

 protected:
  Fl_Widget* makeNameCell(Signal* signal, int X, int Y, int W, int H) override;
  Fl_Box*& lengthBoxOf(Signal& signal) override;
  // Steps the row's marker colour, as a click does.
  void activateRow(int row) override;
};

// The selection table of the main window; the entry point owns it, this only points (null
// while there is none).
extern SelTable* selTable;

// What the user set on the signals, kept across a new load of the same file. A signal is
// known by its name and, for a name the file repeats, by which of its records it is.
struct SelectionMemo {
  struct Mark {
    uint32_t colorIndex = 0;
    int place = -1;           // row in the selection table; -1: not selected
    bool sigCurrent = false;  // the signal table's current row
    bool selCurrent = false;  // the selection table's current row
  };
  std::map<std::pair<std::string, size_t>, Mark> marks;  // only signals with something set
  enum Focus { none, signals, selection } focus = none;  // which table had the keyboard
};
// The selection table's rows in their order, every marker colour other than the first, and
// each table's current row and keyboard focus, of records: the list the rows point into.
SelectionMemo rememberSelection(const std::vector<Signal>& records, const SigTable& signals,
                                const SelTable& selection);
// Gives the records of a new signalList what memo kept for them: the marker colours, the
// lights of signals, whose rows must exist, the selection rows in their old order, and the
// current rows and the keyboard focus on the same signals. Signals the new file no longer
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
