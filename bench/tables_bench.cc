// The signal and selection tables: filling, laying out and rebuilding rows, with the
// straightforward find_cell layout measured beside the one the program uses.
#include <string>
#include <vector>

#include "bench_util.h"
#include "support/TableProbe.h"

namespace {

// The signal table laid out the straightforward way, the yardstick for netspan's own
// layout: every layout request (each rows() change, each scroll) looks every cell up
// with find_cell, which walks the row heights from the top.
class LiteralSigTable : public SigTable {
 public:
  using SigTable::SigTable;
  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override {
    if (context == CONTEXT_RC_RESIZE) {
      ++layouts;
      probe::layoutCellsByFindCell(*this);
      return;
    }
    SigTable::draw_cell(context, R, C, X, Y, W, H);
  }
  long layouts = 0;
};

// Whether the widget of cell (row, col) sits where find_cell puts the cell.
bool cellInPlace(BaseTable* table, int row, int col) {
  const std::vector<Fl_Widget*> cells = table->cellWidgets();
  const size_t i = static_cast<size_t>(row) * 2 + static_cast<size_t>(col);
  int X, Y, W, H;
  if (i >= cells.size() || !probe::cellRect(*table, row, col, X, Y, W, H)) return false;
  const Fl_Widget* w = cells[i];
  return w->x() == X && w->y() == Y && w->w() == W && w->h() == H;
}

void forgetBoxes() {
  for (Signal& s : signalList) s.sigBox = nullptr;
}

// Start-up and every reload: one row per signal, appended in bulk with one layout.
void BM_FillNetspan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  loadSignals(bench::lengthsFile(n));
  bench::Window window;
  SigTable* sig = window.sig();
  for (auto _ : state) {
    state.PauseTiming();
    sig->clearRows();
    forgetBoxes();
    state.ResumeTiming();
    sig->addSigRows(signalList);
  }
  if (sig->rows() != n || !cellInPlace(sig, n - 1, 1))
    state.SkipWithError("rows missing or out of place");
  bench::setItems(state, n);
  sig->clearRows();
  signalList.clear();
}
BENCHMARK(BM_FillNetspan)
    ->Name("BM_Fill/netspan")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// The same fill one addSigRow at a time, each rows() change laying out every cell by
// find_cell: cubic in the row count, hence the small sizes.
void BM_FillLiteral(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  loadSignals(bench::lengthsFile(n));
  bench::Window window;
  LiteralSigTable* sig = window.sigAs<LiteralSigTable>();
  long layouts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sig->clearRows();
    forgetBoxes();
    sig->layouts = 0;
    state.ResumeTiming();
    for (Signal& s : signalList) sig->addSigRow(&s);
    state.PauseTiming();
    layouts = sig->layouts;
    state.ResumeTiming();
  }
  if (sig->rows() != n || !cellInPlace(sig, n - 1, 1))
    state.SkipWithError("rows missing or out of place");
  state.counters["layouts_per_row"] = static_cast<double>(layouts) / n;
  bench::setItems(state, n);
  sig->clearRows();
  signalList.clear();
}
BENCHMARK(BM_FillLiteral)
    ->Name("BM_Fill/literal")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

// A signal table of n rows in a shown main window, drawn once, scrolled so that firstRow is
// at the top. The window is built empty; the benchmark fills the table it measures.
template <class Sig>
Sig* fillAndScroll(bench::Window& window, int n, int firstRow) {
  Sig* sig = window.sigAs<Sig>();
  loadSignals(bench::lengthsFile(n));
  sig->clearRows();
  sig->addSigRows(signalList);
  settle();
  sig->row_position(firstRow);
  settle();
  return sig;
}

// One layout pass as every scroll step and every resize of the window runs it.
void BM_Layout(benchmark::State& state, bool literal, bool scrolled) {
  const int n = static_cast<int>(state.range(0));
  bench::Window window;
  const int firstRow = scrolled ? n / 2 : 0;
  SigTable* sig = fillAndScroll<SigTable>(window, n, firstRow);
  if (sig->top_row() != firstRow) state.SkipWithError("table did not scroll");
  for (auto _ : state) {
    if (literal)
      probe::layoutCellsByFindCell(*sig);
    else
      sig->layoutCells();
  }
  if (!cellInPlace(sig, firstRow, 0) || !cellInPlace(sig, n - 1, 1))
    state.SkipWithError("cells out of place");
  bench::setItems(state, n);
  sig->clearRows();
  signalList.clear();
}
BENCHMARK_CAPTURE(BM_Layout, netspan_top, false, false)
    ->Name("BM_Layout/netspan/top")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Layout, netspan_scrolled, false, true)
    ->Name("BM_Layout/netspan/scrolled")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Layout, literal_top, true, false)
    ->Name("BM_Layout/literal/top")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Layout, literal_scrolled, true, true)
    ->Name("BM_Layout/literal/scrolled")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);

// One step of the scrollbar: the table moves by a row and every cell widget follows.
template <class Sig>
void BM_ScrollStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::Window window;
  const int middle = n / 2;
  Sig* sig = fillAndScroll<Sig>(window, n, middle);
  int row = middle;
  for (auto _ : state) {
    row = row == middle ? middle + 1 : middle;
    sig->row_position(row);
  }
  if (sig->top_row() != row || !cellInPlace(sig, row, 0))
    state.SkipWithError("cells did not follow the scroll");
  bench::setItems(state, n);
  sig->clearRows();
  signalList.clear();
}
BENCHMARK_TEMPLATE(BM_ScrollStep, SigTable)
    ->Name("BM_ScrollStep/netspan")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScrollStep, LiteralSigTable)
    ->Name("BM_ScrollStep/literal")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);

// Switching one light button off with every 2nd signal selected: the selection table is
// emptied and rebuilt from the whole list.
void BM_RebuildSelTable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  loadSignals(bench::lengthsFile(n));
  bench::Window window;
  SelTable* sel = window.sel();
  for (size_t i = 0; i < signalList.size(); i += 2) signalList[i].selTable = sel;
  Signal* switchedOff = &signalList[1];
  for (auto _ : state) sel->rebuildSelTable(switchedOff);
  if (sel->rows() != (n + 1) / 2 || !cellInPlace(sel, sel->rows() - 1, 1))
    state.SkipWithError("selection rows missing or out of place");
  state.counters["selected"] = sel->rows();
  bench::setItems(state, n);
  sel->clearRows();
  window.sig()->clearRows();
  signalList.clear();
}
BENCHMARK(BM_RebuildSelTable)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
