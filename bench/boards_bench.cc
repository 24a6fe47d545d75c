// Board files as input: a 20,000-net KiCad board with 400,000 track segments, 40,000 vias
// and 20,000 pads with die lengths on four layers (written by bench/gen-kicad-board), read
// from disk and computed by the file's own length rule as netspan loads it, each rule on
// the board in memory, netspan-lengths on it as a process, and what reading it adds to
// the program's peak memory.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "core/board/ReadBoard.h"
#include "core/files/FileText.h"
#include "core/kicad/KicadBoard.h"
#include "core/lengths/LengthRules.h"

namespace {

constexpr int kNets = 20000;

// The generated board, written once per run (the script takes a few seconds); with
// profile, KiCad 10's form with die delays and a project of tuning profiles beside it.
const std::string& bigBoard(bool byName, bool profile = false) {
  static std::map<std::pair<bool, bool>, std::string> paths;
  auto it = paths.find({byName, profile});
  if (it != paths.end()) return it->second;
  const std::string path = bench::scratchPath(profile  ? "big-profile.kicad_pcb"
                                              : byName ? "big-by-name.kicad_pcb"
                                                       : "big.kicad_pcb");
  const std::string command = std::string("python3 '") + NETSPAN_BENCH_SOURCE_DIR +
                              "/gen-kicad-board' " + (byName ? "--by-name " : "") +
                              (profile ? "--profile " : "") + "'" + path + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "gen-kicad-board failed\n");
  return paths.emplace(std::make_pair(byName, profile), path).first->second;
}

long fileBytes(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// From the file on disk (in the page cache after the first round) to every net's length
// by the rule of the KiCad that wrote it (KiCad 9; KiCad 10 for the nets-by-name form), as
// netspan loads a board.
void BM_KicadBoard(benchmark::State& state) {
  const bool byName = state.range(0) != 0;
  const std::string& path = bigBoard(byName);
  std::vector<BoardNet> nets;
  BoardLengths parts;
  for (auto _ : state) {
    FileText text;
    std::string why;
    const LengthSettings settings = lengthSettingsFor(path, std::nullopt);
    if (!text.read(path) ||
        !readBoard(FileKind::kicadBoard, text.view(), settings, nets, why, &parts)) {
      state.SkipWithError(("not read: " + why).c_str());
      return;
    }
    benchmark::DoNotOptimize(nets.data());
  }
  if (parts.rule != (byName ? LengthRule::kicad10 : LengthRule::kicad9))
    state.SkipWithError("wrong rule");
  if (nets.size() != kNets) state.SkipWithError("wrong net count");
  state.counters["file_MB"] = fileBytes(path) / 1e6;
  state.SetBytesProcessed(state.iterations() * fileBytes(path));
  bench::setItems(state, kNets);
}
BENCHMARK(BM_KicadBoard)
    ->Name("BM_KicadBoard/read_and_compute")
    ->ArgName("by_name")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The same for KiCad 10's delays: the board of nets by name with die delays, its project's
// tuning profiles read and every net's class resolved, and each net's delay beside its
// length, from the file on disk as netspan loads it.
void BM_KicadBoardDelays(benchmark::State& state) {
  const std::string& path = bigBoard(true, true);
  std::vector<BoardNet> nets;
  BoardLengths parts;
  for (auto _ : state) {
    FileText text;
    std::string why;
    const LengthSettings settings = lengthSettingsFor(path, std::nullopt);
    if (!text.read(path) ||
        !readBoard(FileKind::kicadBoard, text.view(), settings, nets, why, &parts)) {
      state.SkipWithError(("not read: " + why).c_str());
      return;
    }
    benchmark::DoNotOptimize(nets.data());
  }
  if (!parts.timeDomain() || parts.delays.size() != kNets) state.SkipWithError("no delays");
  state.counters["file_MB"] = fileBytes(path) / 1e6;
  bench::setItems(state, kNets);
}
BENCHMARK(BM_KicadBoardDelays)
    ->Name("BM_KicadBoard/read_and_compute_delays")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Each rule alone, on the board model already in memory.
void BM_LengthRule(benchmark::State& state) {
  const auto rule = static_cast<LengthRule>(state.range(0));
  FileText text;
  BoardModel board;
  std::string why;
  if (!text.read(bigBoard(false)) || !readKicadBoard(text.view(), board, why)) {
    state.SkipWithError("no board");
    return;
  }
  for (auto _ : state) {
    std::vector<NetLength> lengths = computeLengths(board, rule);
    benchmark::DoNotOptimize(lengths.data());
  }
  state.SetLabel(ruleKey(rule));
  state.counters["vias"] = static_cast<double>(board.vias.size());
  bench::setItems(state, kNets);
}
BENCHMARK(BM_LengthRule)
    ->Name("BM_KicadBoard/rule")
    ->ArgName("rule")
    ->Arg(static_cast<int>(LengthRule::tracks))
    ->Arg(static_cast<int>(LengthRule::kicad6))
    ->Arg(static_cast<int>(LengthRule::kicad8))
    ->Arg(static_cast<int>(LengthRule::kicad9))
    ->Arg(static_cast<int>(LengthRule::kicad10))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// netspan-lengths on the board as a user runs it: a process from start to exit, its output
// thrown away; the file in the page cache.
void BM_NetspanLengths(benchmark::State& state) {
  const bool byName = state.range(0) != 0;
  const std::string command = std::string("'") + NETSPAN_LENGTHS_BIN + "' '" + bigBoard(byName) +
                              "' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("netspan-lengths failed");
}
BENCHMARK(BM_NetspanLengths)
    ->Name("BM_KicadBoard/netspan_lengths")
    ->ArgName("by_name")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// netspan-lengths --delay on the board with tuning profiles, as a process.
void BM_NetspanLengthsDelays(benchmark::State& state) {
  const std::string command = std::string("'") + NETSPAN_LENGTHS_BIN + "' --delay '" +
                              bigBoard(true, true) + "' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("netspan-lengths failed");
}
BENCHMARK(BM_NetspanLengthsDelays)
    ->Name("BM_KicadBoard/netspan_lengths_delay")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// The reader alone, on text already in memory.
void BM_KicadBoardParse(benchmark::State& state) {
  FileText text;
  if (!text.read(bigBoard(false))) {
    state.SkipWithError("no board");
    return;
  }
  std::vector<BoardNet> nets;
  std::string why;
  for (auto _ : state) {
    if (!readKicadBoard(text.view(), nets, why)) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(nets.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.view().size()));
  bench::setItems(state, kNets);
}
BENCHMARK(BM_KicadBoardParse)
    ->Name("BM_KicadBoard/compute_in_memory")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Peak memory that reading the board adds: a forked child resets its high-water mark,
// reads and computes, and reports how far the mark rose over where it started.
void BM_KicadBoardPeakMemory(benchmark::State& state) {
  const std::string& path = bigBoard(false);
  long startKb = 0, peakKb = 0, tableBytes = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      std::ofstream("/proc/self/clear_refs") << "5";
      const long before = bench::procStatusKb("VmRSS");
      long bytes = -1;
      {
        FileText text;
        std::string why;
        std::vector<BoardNet> nets;
        const LengthSettings settings = lengthSettingsFor(path, std::nullopt);
        if (text.read(path) && readBoard(FileKind::kicadBoard, text.view(), settings, nets, why)) {
          bytes = static_cast<long>(nets.capacity() * sizeof(BoardNet));
          for (const BoardNet& n : nets) bytes += static_cast<long>(n.name.capacity());
        }
      }
      char line[96];
      const int len = std::snprintf(line, sizeof line, "%ld %ld %ld\n", before,
                                    bench::procStatusKb("VmHWM"), bytes);
      if (write(out[1], line, static_cast<size_t>(len)) != len) _exit(1);
      _exit(0);
    }
    close(out[1]);
    char text[96] = {};
    ssize_t got = read(out[0], text, sizeof text - 1);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got <= 0 || std::sscanf(text, "%ld %ld %ld", &startKb, &peakKb, &tableBytes) != 3 ||
        tableBytes < 0) {
      state.SkipWithError("memory probe failed");
      return;
    }
  }
  const double fileMB = fileBytes(path) / 1e6;
  state.counters["file_MB"] = fileMB;
  state.counters["peak_added_MB"] = (peakKb - startKb) * 1024.0 / 1e6;
  state.counters["nets_table_MB"] = tableBytes / 1e6;
  state.counters["peak_per_file_size"] = (peakKb - startKb) * 1024.0 / 1e6 / fileMB;
}
BENCHMARK(BM_KicadBoardPeakMemory)
    ->Name("BM_KicadBoard/peak_memory")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
