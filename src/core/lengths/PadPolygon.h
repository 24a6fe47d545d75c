// A pad's copper as the polygon KiCad 10 clips tracks against (PAD::GetEffectivePolygon with
// the error inside the shape): round parts become chords of at most the board's maximum
// error, every vertex rounded to the nanometre exactly as KiCad computes it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/board/BoardModel.h"
#include "core/lengths/KicadArc.h"

using Polygon = std::vector<BoardPoint>;  // one closed outline

// A pad's copper: one outline, or for a custom pad its anchor and each of its shapes (which
// KiCad merges into one; where they overlap, the union's edges are theirs).
using PadCopper = std::vector<Polygon>;

// Chamfered and trapezoid pads count as the rectangle of their size (the board model keeps
// no more of them). A custom pad's arcs and rings count as chords of their stroke (within a
// few nanometres of KiCad's); a filled polygon with a stroke as KiCad grows it, by Clipper2's
// offset with round joins, in pieces (the polygon, a band along each edge, a fan at each
// outward corner).
PadCopper padCopper(const BoardPad& pad, int32_t maxError);
bool copperContains(const PadCopper& copper, BoardPoint p);
// Where the segment from outside to in enters the copper: on one outline as below; of
// several, whose edges may lie inside one another, the point of any edge nearest the
// outside point. False where it enters none.
bool copperCrossing(const PadCopper& copper, BoardPoint outside, BoardPoint in, BoardPoint& at);
// Where an arc that leaves the copper meets its edges: of all the points, the one nearest
// the arc's last point inside (findArcPadIntersection).
bool arcCopperCrossing(const PadCopper& copper, const KicadArc& arc, BoardPoint inside,
                       BoardPoint& at);

// Whether p lies inside the outline, by KiCad's crossing test (SHAPE_LINE_CHAIN::PointInside
// at accuracy 0: a point on an edge may fall either way, as in KiCad).
bool polygonContains(const Polygon& outline, BoardPoint p);

// Where the segment from outside to in meets the outline: the point KiCad's
// SHAPE_POLY_SET::Collide gives on the first edge (in outline order) it crosses; false when
// it crosses none.
bool polygonCrossing(const Polygon& outline, BoardPoint outside, BoardPoint in, BoardPoint& at);
