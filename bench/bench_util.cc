/*
 * Prepares benchmark inputs, reads process memory figures and manages the main window's lifetime.
 * Generated files share one temporary directory, created on first use. The window draws on the
 * global signalList, which the destructor also walks, so load signals before constructing a
 * Window.
 */
#include "bench_util.h"

#include <FL/Fl_Double_Window.H>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "core/files/LengthsFile.h"
#include "support/TempDir.h"

namespace bench {

namespace {

TempDir& scratch() {
  static TempDir dir;
  return dir;
}

}  // namespace

std::string lengthsText(int n, Variant variant) {
  std::vector<BoardNet> nets;
  nets.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Spread over 1..201 mm with three decimals like a dump; B is A plus a quarter
    // millimetre, a difference no float rounding can hide.
    int64_t micrometres = 1000 + (static_cast<int64_t>(i) * 7919) % 200000;
    // For i = 26, A gets 1000 + 205894 % 200000 = 6894 and B 7144. Since 7919 and 200000 share no
    // factor, lengths repeat only after 200000 signals.
    if (variant == Variant::B) micrometres += 250;
    nets.push_back({"N$" + std::to_string(i + 1), micrometres});
  }
  return lengthsFileText(nets);
}

std::string scratchPath(const std::string& name) { return scratch().path() + "/" + name; }

const std::string& lengthsFile(int n, Variant variant) {
  // Map nodes never move, so returned references survive later insertions.
  static std::map<std::pair<int, Variant>, std::string> files;
  auto [it, inserted] = files.try_emplace({n, variant});
  if (inserted) {
    it->second = scratchPath("signals-" + std::to_string(n) + (variant == Variant::A ? "a" : "b") +
                             ".lengths");
    // The temporary stream closes at the end of this statement, before the path is handed out.
    std::ofstream(it->second, std::ios::binary | std::ios::trunc) << lengthsText(n, variant);
  }
  return it->second;
}

long procStatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t len = std::strlen(field);
  // Requiring the colon right after the name rejects longer field names that share the prefix.
  while (std::getline(status, line))
    if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':')
      return std::strtol(line.c_str() + len + 1, nullptr, 10);
  return -1;
}

void setItems(benchmark::State& state, int64_t itemsPerIteration) {
  state.SetItemsProcessed(state.iterations() * itemsPerIteration);
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(itemsPerIteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

Window::Window() {
  // FLTK adds new widgets to the current group, so none may be left open here.
  Fl_Group::current(nullptr);
  main = std::make_unique<MainWindow>("netspan bench");
  main->window->show();
  settle();
}

Window::~Window() {
  for (Signal& s : signalList) {
    s.sigBox = nullptr;
    s.selBox = nullptr;
    s.selTable = nullptr;
  }
  main.reset();
  Fl_Group::current(nullptr);
  Fl::check();
}

}  // namespace bench
