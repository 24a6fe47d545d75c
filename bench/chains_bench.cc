// Chains through series parts on the 20,000-net board with a third of its resistors in
// series (bench/gen-kicad-board --series): the board read as netspan loads it, without and
// with its chains found and listed, so the two differ by what chains cost.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/board/ReadBoard.h"
#include "core/chains/Chains.h"
#include "core/files/FileText.h"

namespace {

const std::string& seriesBoard() {
  static const std::string path = [] {
    const std::string p = bench::scratchPath("big-series.kicad_pcb");
    const std::string command = std::string("python3 '") + NETSPAN_BENCH_SOURCE_DIR +
                                "/gen-kicad-board' --series '" + p + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "gen-kicad-board failed\n");
    return p;
  }();
  return path;
}

// chains 0: the read alone; 1: the read with the parts kept and the board shown as chains,
// by the one function the window and netspan-lengths --chains use (tooltips included).
void BM_Chains(benchmark::State& state) {
  const bool chains = state.range(0) != 0;
  const std::string& path = seriesBoard();
  size_t found = 0;
  for (auto _ : state) {
    FileText text;
    std::string why;
    std::vector<BoardNet> nets;
    BoardLengths lengths;
    BoardSeries series;
    if (!text.read(path) || !readBoard(FileKind::kicadBoard, text.view(), LengthSettings{}, nets,
                                       why, &lengths, chains ? &series : nullptr)) {
      state.SkipWithError(("not read: " + why).c_str());
      return;
    }
    if (chains) {
      showAsChains(nets, lengths, series);
      found = 0;
      for (const std::string& pieces : lengths.chainTexts) found += !pieces.empty();
    }
    benchmark::DoNotOptimize(nets.data());
  }
  if (chains) state.counters["chains"] = static_cast<double>(found);
  bench::setItems(state, 20000);
}
BENCHMARK(BM_Chains)
    ->Name("BM_Chains/read")
    ->ArgName("chains")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
