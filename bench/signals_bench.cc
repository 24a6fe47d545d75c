// The signal data paths: reading a lengths file, the watcher's poll, and a full reload.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/FileWatcher.h"
#include "bench_util.h"
#include "tables/Selection.h"

namespace {

using bench::Variant;

void BM_LoadSignals(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = bench::lengthsFile(n);
  for (auto _ : state) benchmark::DoNotOptimize(loadSignals(path));
  if (static_cast<int>(signalList.size()) != n) state.SkipWithError("short load");
  signalList.clear();
  bench::setItems(state, n);
}
BENCHMARK(BM_LoadSignals)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);

// The file's n signals loaded and shown as start-up shows them, the watcher watching from
// the status the load read.
struct Watching {
  explicit Watching(const std::string& path) : loaded(shownFile.open(path)) {
    window = std::make_unique<bench::Window>();
  }
  ~Watching() {
    window.reset();
    signalList.clear();
    currentFile.clear();
    shownFile.forgetWatch();
  }
  bool loaded;
  std::unique_ptr<bench::Window> window;
};

// The poll that runs three times a second all day: the file is unchanged.
void BM_PollUnchanged(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Watching watching(bench::lengthsFile(n));
  for (auto _ : state) updateFromFile(currentFile);
  // One stat whatever the signal count, so the item here is the poll itself.
  bench::setItems(state, 1);
}
BENCHMARK(BM_PollUnchanged)
    ->Name("BM_Poll/unchanged")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);

// A new dump in which every length moved: read, match and relabel every box.
void BM_PollChanged(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = bench::scratchPath("watched-" + std::to_string(n) + ".lengths");
  const std::string texts[2] = {bench::lengthsText(n, Variant::A),
                                bench::lengthsText(n, Variant::B)};
  std::ofstream(path, std::ios::binary | std::ios::trunc) << texts[0];
  Watching watching(path);
  const float first = signalList.front().length;
  time_t stamp = 1'000'000'000;
  int version = 0;
  for (auto _ : state) {
    state.PauseTiming();
    version ^= 1;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << texts[version];
    // Whole seconds apart, so the change shows even to a watcher that compares only those.
    const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ++stamp;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    state.ResumeTiming();
    updateFromFile(currentFile);
  }
  if (signalList.front().length == first && version == 1)
    state.SkipWithError("the poll did not apply the new lengths");
  bench::setItems(state, n);
}
BENCHMARK(BM_PollChanged)
    ->Name("BM_Poll/changed")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// File/Open, or a dump that names a new signal: load, clear both tables, refill.
void BM_ReloadFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = bench::lengthsFile(n);
  bench::Window window;
  for (auto _ : state) {
    if (!reloadFile(path)) state.SkipWithError("reloadFile failed");
  }
  if (window.sig()->rows() != n) state.SkipWithError("wrong row count");
  bench::setItems(state, n);
  window.sig()->clearRows();
  signalList.clear();
  currentFile.clear();
}
BENCHMARK(BM_ReloadFile)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// The watcher's rebuild of the same file with some signals selected and coloured (the
// second argument: how many, spread over the file): the reload above plus remembering them
// by name and giving them back.
void BM_ReloadKeepingSelection(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const size_t selected = static_cast<size_t>(state.range(1));
  const std::string& path = bench::lengthsFile(n);
  bench::Window window;
  if (!reloadFile(path)) state.SkipWithError("reloadFile failed");
  std::vector<Signal*> picked;
  const size_t step = signalList.size() / selected;
  for (size_t i = 0; picked.size() < selected; i += step) {
    signalList[i].colorIndex = static_cast<uint32_t>(i % 6);
    picked.push_back(&signalList[i]);
  }
  window.sel()->addSelRows(picked);
  for (auto _ : state) {
    if (!reloadFile(path, nullptr, Reload::sameFile)) state.SkipWithError("reloadFile failed");
  }
  if (window.sel()->rows() != static_cast<int>(selected))
    state.SkipWithError("the selection was not kept");
  bench::setItems(state, n);
  window.sel()->clearRows();
  window.sig()->clearRows();
  signalList.clear();
  currentFile.clear();
}
BENCHMARK(BM_ReloadKeepingSelection)
    ->Name("BM_ReloadFile/keepingSelection")
    ->ArgNames({"signals", "selected"})
    ->Args({1000, 16})
    ->Args({1000, 500})
    ->Args({20000, 16})
    ->Args({20000, 10000})
    ->Args({50000, 16})
    ->Args({50000, 25000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
