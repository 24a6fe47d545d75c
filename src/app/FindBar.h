// Finding a net by name: a small field at the foot of the main window (Ctrl+F) that
// scrolls to and frames the next signal whose name holds what was typed, and switches every
// signal that matches on or off at once (a DDR byte lane of eleven nets is one pattern).
#pragma once

#include <FL/Fl_Group.H>

#include <cstddef>

#include "app/ShownFile.h"

class BaseTable;
class Fl_Box;
class Fl_Button;
class Fl_Input;
class Fl_Menu_;

// The bar: "Find" and a field, then what was found. Hidden until opened; while open it
// takes its height from the foot of the window and the tables above it give way.
class FindBar : public Fl_Group {
 public:
  // menu: the window's menu, whose shortcuts work from the field too (null: none).
  FindBar(int X, int Y, int W, int H, const Fl_Menu_* menu);
  ~FindBar() override;
  // Shows the bar for table (searched from its current row), the field focused with its
  // text selected; a second Ctrl+F comes back to the field.
  void open(BaseTable* table);
  // Hides the bar and gives its table the focus, on the row found.
  void close();
  // Moves the table's current row to the next match (direction 1) or the previous one
  // (-1), counting from the row after it; with fromCurrent, the current row itself counts
  // (the field's text changed). False when no row matches.
  bool find(int direction, bool fromCurrent = false);
  // The table searched; null while the bar is closed.
  BaseTable* target() const { return target_; }
  // Switches every row of the table that matches on, each into the marker colour last
  // picked (Ctrl+Enter, "All on"), or off (Ctrl+Shift+Enter, "All off"), and says how many
  // changed. Returns that count.
  size_t switchMatches(bool on);

  // Escape closes the bar.
  int handle(int event) override;

  Fl_Input* field;
  Fl_Box* status;        // how many rows match, or "no match"
  Fl_Button* onButton;   // "All on"
  Fl_Button* offButton;  // "All off"

 private:
  // Says how many rows of the table match the field's text ("" for an empty field, in
  // red for none) and returns that count; the current row stays.
  size_t showCount();
  BaseTable* target_ = nullptr;
  ShownFile::Listening shown_;
};

// Height of the bar.
constexpr int findBarH = 30;

// The find bar of the main window; null while there is none.
extern FindBar* findBar;

// View/Find signal (Ctrl+F): opens the find bar for the table that has the focus, or else
// the signal table.
void findCB(Fl_Widget* widget, void* data);
