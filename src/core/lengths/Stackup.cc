/*
 * Builds a stack of layers from top to bottom and adds up thicknesses between two copper places,
 * in nanometres; the walk in layerDistance relies on that order and on a negative copper marking a
 * dielectric.
 */
#include "core/lengths/Stackup.h"

#include <algorithm>
#include <utility>

std::vector<StackupLayer> defaultStackup(const BoardModel& board) {
  const int64_t copperCount = board.copperCount();
  const int64_t masks = (board.frontMask ? 1 : 0) + (board.backMask ? 1 : 0);
  // Four copper layers and two masks in 1600000 leave 1440000, so 480000 for each of three
  // dielectrics. The max avoids dividing by zero with one copper layer.
  const int64_t dielectric = (board.thickness - 35000 * copperCount - 10000 * masks) /
                             std::max<int64_t>(1, copperCount - 1);
  std::vector<StackupLayer> out;
  for (int place = kFrontCopper; place <= kBackCopper; ++place) {
    if (!(board.copper & copperBit(place))) continue;
    if (!out.empty()) out.push_back({-1, dielectric});
    out.push_back({static_cast<int8_t>(place), 35000});
  }
  return out;
}

std::vector<StackupLayer> stackupOrDefault(const BoardModel& board) {
  return board.hasStackup ? board.stackup : defaultStackup(board);
}

// One walk from the top: KiCad 6-9 start at the first copper at or below a and stop at the
// first at or below b; KiCad 10 wants the layers themselves.
int64_t layerDistance(const std::vector<StackupLayer>& stack, int a, int b, LayerEnds ends) {
  if (a == b) return 0;
  if (b < a) std::swap(a, b);
  const bool exact = ends == LayerEnds::outerFull;
  auto halfAt = [&](int place) {
    return !exact || (place != kFrontCopper && place != kBackCopper);
  };
  // For 35000 copper around 1510000 of dielectric, front to back is 1545000 with halfCopper and
  // 1580000 with outerFull. If b is never met, the sum runs to the bottom; if the start is never
  // met, it is 0.
  int64_t total = 0;
  bool started = false;
  for (const StackupLayer& item : stack) {
    const bool copper = item.copper >= 0;
    bool half = false;
    if (!started) {
      if (!copper || (exact ? item.copper != a : item.copper < a)) continue;
      started = true;
      half = halfAt(a);
    }
    const bool last = copper && (exact ? item.copper == b : item.copper >= b);
    if (last) half = halfAt(b);
    total += half ? item.thickness / 2 : item.thickness;
    if (last) return total;
  }
  return total;
}
