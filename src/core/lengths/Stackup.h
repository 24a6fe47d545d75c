// Via heights: the stackup a via is measured in and the distance between two copper layers,
// as KiCad's BOARD_STACKUP gives them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/board/BoardModel.h"

// The board's stackup, or the default one KiCad 8 and later build for a board without
// (BOARD_STACKUP::BuildDefaultStackupList): every copper layer 0.035 mm, every solder mask
// 0.01 mm, and the board thickness left over shared equally (in whole nanometres,
// truncated) among the dielectrics.
std::vector<StackupLayer> defaultStackup(const BoardModel& board);
std::vector<StackupLayer> stackupOrDefault(const BoardModel& board);

// How the copper of a distance's two end layers counts.
enum class LayerEnds : uint8_t {
  halfCopper,  // KiCad 6 to 9: half of each end layer's copper
  outerFull,   // KiCad 10: F.Cu and B.Cu count their whole copper, an inner layer half
};

// The distance between copper places a and b, everything between in full. KiCad 6-9 meet a
// place the stackup lacks at the next one below it; KiCad 10 looks for the layer itself.
int64_t layerDistance(const std::vector<StackupLayer>& stack, int a, int b, LayerEnds ends);
