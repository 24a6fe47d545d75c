// Fuzzes the EAGLE board reader: whatever the bytes, it ends without a crash, a hang or a
// leak, a board it rejects leaves the nets untouched and says why, and a board it accepts
// has a finite length per net and stops being one when its last tag is cut short - a save
// caught half-way must never pass for a board.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chains_check.h"
#include "core/eagle/EagleBoard.h"

#define EAGLE_CHECK(cond, what)                                    \
  do {                                                             \
    if (!(cond)) {                                                 \
      std::fprintf(stderr, "check failed: %s: %s\n", #cond, what); \
      std::abort();                                                \
    }                                                              \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<BoardNet> nets = {{"previous", 7}};
  std::string why;
  if (!readEagleBoard(text, nets, why)) {
    EAGLE_CHECK(nets.size() == 1 && nets[0].name == "previous" && nets[0].micrometres == 7,
                "a rejected board changed the nets");
    EAGLE_CHECK(!why.empty(), "a rejected board without a reason");
    return 0;
  }
  EAGLE_CHECK(why.empty(), "an accepted board with a reason");
  for (const BoardNet& n : nets)
    EAGLE_CHECK(n.micrometres > -1'000'000'000'000'000 && n.micrometres < 1'000'000'000'000'000,
                "a length beyond any board");

  {
    std::vector<BoardNet> read;
    EagleClasses classes;
    BoardSeries series;
    std::string whySeries;
    EAGLE_CHECK(readEagleBoard(text, read, whySeries, classes, &series),
                "a read with series parts refused");
    const char* fault = chainsFault(read, series);
    EAGLE_CHECK(fault == nullptr, fault);
  }

  // The last character that is not a blank closes a tag, comment or instruction.
  std::string_view cut = text;
  while (!cut.empty() &&
         (cut.back() == ' ' || cut.back() == '\t' || cut.back() == '\n' || cut.back() == '\r'))
    cut.remove_suffix(1);
  if (cut.empty()) return 0;
  cut.remove_suffix(1);
  std::vector<BoardNet> again;
  std::string whyCut;
  EAGLE_CHECK(!readEagleBoard(cut, again, whyCut), "a board cut short was accepted");
  return 0;
}
