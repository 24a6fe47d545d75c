// netspan_records FILE: what netspan's own reader takes from a lengths file, one record a
// line ("NAME<TAB>LENGTH", the float netspan holds, three decimals), then "records N". The
// KiCad plugin's tests compare it with the lines of the file, so a record the reader drops
// or splits (a blank in a name, a stop before the end) shows.
#include <cstdio>

#include "core/SignalList.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: netspan_records LENGTHS_FILE\n");
    return 2;
  }
  int64_t count = readRecords(argv[1], [](const std::string& name, float length) {
    std::printf("%s\t%.3f\n", name.c_str(), static_cast<double>(length));
  });
  if (count < 0) {
    std::fprintf(stderr, "netspan_records: cannot open %s\n", argv[1]);
    return 1;
  }
  std::printf("records %lld\n", static_cast<long long>(count));
  return 0;
}
