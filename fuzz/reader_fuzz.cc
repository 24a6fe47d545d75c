// Fuzzes the lengths-file reader: whatever the bytes, loadSignals must agree with the
// reference on the record count, every name and every length's bit pattern, and a load
// without a complete record must leave the previous list exactly as it was.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (looksLikeBoard(data, size)) return 0;
  static MemFile file;
  file.set(data, size);
  const std::vector<RefRecord> want = referenceRecords(data, size);

  // A marker that no input can produce: a name with a blank in it.
  const std::vector<RefRecord> previous = {{"previous load", -7.25f}};
  signalList.assign(1, Signal{previous[0].name, previous[0].length, nullptr, nullptr, 0, nullptr});
  const int32_t count = loadSignals(file.path());
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) == want.size(),
             "loadSignals returned %d, the reference found %zu records", count, want.size());
  expectList(want.empty() ? previous : want, "after loadSignals");
  return 0;
}
