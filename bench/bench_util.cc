#include "bench_util.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

namespace bench {

namespace {

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/netspan-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

}  // namespace

std::string lengthsText(int n, Variant variant) {
  std::string text;
  text.reserve(static_cast<size_t>(n) * 20);
  char line[64];
  for (int i = 0; i < n; ++i) {
    // Spread over 1..201 mm with three decimals like a dump; B is A plus a quarter
    // millimetre, a difference no float rounding can hide.
    double length = 1.0 + static_cast<double>((static_cast<int64_t>(i) * 7919) % 200000) / 1000.0;
    if (variant == Variant::B) length += 0.25;
    const int len = std::snprintf(line, sizeof line, "N$%d %.3f\n", i + 1, length);
    text.append(line, static_cast<size_t>(len));
  }
  return text;
}

std::string scratchPath(const std::string& name) { return scratch().path() + "/" + name; }

const std::string& lengthsFile(int n, Variant variant) {
  static std::map<std::pair<int, Variant>, std::string> files;
  auto [it, inserted] = files.try_emplace({n, variant});
  if (inserted) {
    it->second = scratchPath("signals-" + std::to_string(n) +
                             (variant == Variant::A ? "a" : "b") + ".lengths");
    std::ofstream(it->second, std::ios::binary | std::ios::trunc) << lengthsText(n, variant);
  }
  return it->second;
}

void settle() {
  for (int i = 0; i < 5; ++i) Fl::check();
}

long procStatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t len = std::strlen(field);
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

}  // namespace bench
