// A pad's copper as the polygon KiCad 10 clips tracks against (PAD::GetEffectivePolygon with
// the error inside the shape): round parts become chords of at most the board's maximum
// error, every vertex rounded to the nanometre exactly as KiCad computes it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/board/BoardModel.h"

using Polygon = std::vector<BoardPoint>;  // one closed outline

// The outline of a pad's copper. Chamfered, trapezoid and custom pads: the rectangle of
// their size (the board model keeps no more of them).
Polygon padPolygon(const BoardPad& pad, int32_t maxError);

// Whether p lies inside the outline, by KiCad's crossing test (SHAPE_LINE_CHAIN::PointInside
// at accuracy 0: a point on an edge may fall either way, as in KiCad).
bool polygonContains(const Polygon& outline, BoardPoint p);

// Where the segment from outside to in meets the outline: the point KiCad's
// SHAPE_POLY_SET::Collide gives on the first edge (in outline order) it crosses; in itself
// when it crosses none.
BoardPoint polygonCrossing(const Polygon& outline, BoardPoint outside, BoardPoint in);
