// Reference geometry for the tables' fast layout: what Fl_Table's own find_cell says,
// reached from outside the class for the tests and benchmarks.
#pragma once

#include <vector>

#include <FL/Fl_Scrollbar.H>

#include "tables/Tables.h"

namespace probe {

// Names Fl_Table's protected members through a derived class; the pointers themselves are
// applied to any table.
struct Access : BaseTable {
  static constexpr auto findCell = &Access::find_cell;
  static constexpr auto vScrollbar = &Access::vscrollbar;
  static constexpr auto hScrollbar = &Access::hscrollbar;
};

inline Fl_Scrollbar* vscrollbar(BaseTable& t) { return t.*Access::vScrollbar; }
inline Fl_Scrollbar* hscrollbar(BaseTable& t) { return t.*Access::hScrollbar; }

// The cell rectangle find_cell gives; false when the cell does not exist.
inline bool cellRect(BaseTable& t, int row, int col, int& X, int& Y, int& W, int& H) {
  return (t.*Access::findCell)(Fl_Table::CONTEXT_TABLE, row, col, X, Y, W, H) == 0;
}

// The find_cell-per-cell layout (quadratic): the reference the fast layout is checked and
// measured against.
inline void layoutCellsByFindCell(BaseTable& t) {
  std::vector<Fl_Widget*> cells = t.cellWidgets();
  size_t i = 0;
  for (int r = 0; r < t.rows(); ++r)
    for (int c = 0; c < t.cols() && i < cells.size(); ++c, ++i) {
      int X, Y, W, H;
      cellRect(t, r, c, X, Y, W, H);
      cells[i]->resize(X, Y, W, H);
    }
  t.init_sizes();
}

}  // namespace probe
