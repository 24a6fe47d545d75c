// The benchmark runner, plus the peak-memory probe: a fresh copy of this program that
// builds the main window with n signal rows and reports its own VmHWM. A separate process
// keeps the figure free of whatever the other benchmarks allocated before.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_util.h"

extern char** environ;

namespace {

constexpr const char* probeFlag = "--netspan-peak-memory";

// Child side: load n signals from a file, show them as the program does, draw, report.
int runProbe(int n) {
  if (n > 0) loadSignals(bench::lengthsFile(n));
  {
    bench::Window window;  // filled from signalList, as start-up fills it
    settle();
    std::printf("%ld %ld\n", bench::procStatusKb("VmHWM"), bench::procStatusKb("VmRSS"));
    std::fflush(stdout);
  }
  signalList.clear();
  return 0;
}

// Parent side: runs the probe and reads its two figures (kB); false when it failed.
bool probe(int n, long& hwmKb, long& rssKb) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const std::string count = std::to_string(n);
  char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(probeFlag),
                  const_cast<char*>(count.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  bool ok = false;
  if (spawned == 0) {
    char text[128] = {};
    size_t got = 0;
    ssize_t r;
    while (got < sizeof text - 1 && (r = read(out[0], text + got, sizeof text - 1 - got)) > 0)
      got += static_cast<size_t>(r);
    int status = 0;
    waitpid(pid, &status, 0);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text, "%ld %ld", &hwmKb, &rssKb) == 2;
  }
  close(out[0]);
  return ok;
}

// Peak resident memory of the program showing n signals, and what the rows add to it
// over a window with none.
void BM_PeakMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  long hwm = 0, rss = 0, baseHwm = 0, baseRss = 0;
  for (auto _ : state) {
    if (!probe(n, hwm, rss) || !probe(0, baseHwm, baseRss)) {
      state.SkipWithError("memory probe failed");
      return;
    }
  }
  state.counters["VmHWM_kB"] = static_cast<double>(hwm);
  state.counters["VmRSS_kB"] = static_cast<double>(rss);
  state.counters["empty_VmHWM_kB"] = static_cast<double>(baseHwm);
  state.counters["bytes_per_row"] = n > 0 ? (hwm - baseHwm) * 1024.0 / n : 0.0;
}
BENCHMARK(BM_PeakMemory)
    ->Name("BM_PeakMemory/shown")
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], probeFlag) == 0) return runProbe(std::atoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
