// The match window on a big board: what one relabel costs it, from the watcher's
// notification to the redrawn screen, with 20,000 signals of which 2,000 are selected.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <benchmark/benchmark.h>

#include <string>

#include "app/App.h"
#include "app/MatchWindow.h"
#include "app/ShownFile.h"
#include "core/files/SignalList.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

namespace {

void drawPending() {
  for (int i = 0; i < 5; ++i) Fl::check();
}

// n signals, the first `selected` of them selected as pairs (X_P, X_N) spread over the six
// colours; lengths vary so that every group has a spread and every pair a skew.
void makeBoard(int n, int selected) {
  signalList.clear();
  signalList.resize(static_cast<size_t>(n));
  uint32_t seed = 12345;
  for (int i = 0; i < n; ++i) {
    Signal& s = signalList[static_cast<size_t>(i)];
    seed = seed * 1664525u + 1013904223u;
    s.length = 10.0f + static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 90.0f;
    if (i < selected) {
      s.name = "DQ" + std::to_string(i / 2) + (i % 2 == 0 ? "_P" : "_N");
      s.colorIndex = static_cast<uint32_t>((i / 2) % 6);
    } else {
      s.name = "N$" + std::to_string(i);
    }
  }
}

void BM_MatchWindowAfterOneRelabel(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int selected = static_cast<int>(state.range(1));
  makeBoard(n, selected);
  Fl_Group::current(nullptr);
  auto* main = new MainWindow("netspan bench");
  main->window->show();
  // The selection as the light buttons leave it, without 2,000 separate table appends.
  for (int i = 0; i < selected; ++i) signalList[static_cast<size_t>(i)].selTable = main->selection;
  showMatchWindow();
  drawPending();
  if (matchWindow->table->groups().size() != 6) state.SkipWithError("groups missing");

  size_t k = 0;
  // What the watcher does for a dump that changed one selected length: the poll stores it,
  // the shown file tells the tables and the window.
  PollResult found;
  found.outcome = PollResult::updated;
  found.changed = {0};
  for (auto _ : state) {
    const size_t i = k++ % static_cast<size_t>(selected);
    signalList[i].length += 0.125f;
    found.changed[0] = i;
    shownFile.apply(found);
    Fl::flush();
  }
  const auto& groups = matchWindow->table->groups();
  size_t pairs = 0;
  for (const MatchGroup& g : groups) pairs += g.pairs.size();
  if (pairs != static_cast<size_t>(selected / 2)) state.SkipWithError("pairs missing");
  state.counters["rows"] = static_cast<double>(matchWindow->table->rows());

  destroyMatchWindow();
  for (Signal& s : signalList) s.selTable = nullptr;
  delete main;
  Fl_Group::current(nullptr);
  signalList.clear();
  drawPending();
}
BENCHMARK(BM_MatchWindowAfterOneRelabel)
    ->Args({20000, 2000})
    ->Args({20000, 200})
    ->Unit(benchmark::kMillisecond);

}  // namespace
