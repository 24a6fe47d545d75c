// The numbers of KiCad's own geometry that lengths depend on: its arc length, its rounding
// of segments and nearest points, and where a track leaves a pad or a via.
#pragma once

#include <cstdint>

#include "core/board/BoardModel.h"

struct Vec {
  double x, y;
};

// Rounds half away from zero, as KiCad's KiROUND and rescale do.
int64_t roundHalfAway(__int128 numerator, __int128 denominator);

// The squared distance from p to the segment a-b, through KiCad's nearest point on it
// (SEG::NearestPoint, rounded to the nanometre).
__int128 segmentDistanceSquared(BoardPoint p, BoardPoint a, BoardPoint b);

// The distance from p to the circle arc from s through m to e (to its ends when p is not
// beside it); a degenerate arc (three points on a line) as its two segments.
double arcDistance(BoardPoint p, BoardPoint s, BoardPoint m, BoardPoint e);

// The distance from p to the pad's copper, 0 inside. Trapezoids, chamfered and custom pads
// count as their size's rectangle.
double padDistance(const BoardPad& pad, double px, double py);
bool padContains(const BoardPad& pad, double px, double py);

// Where the segment from a (outside the pad) to b (inside) crosses the pad's edge, to the
// nanometre.
BoardPoint padCrossing(const BoardPad& pad, BoardPoint a, BoardPoint b);

// Where the segment from outside to in crosses the circle (a via's copper), to the
// nanometre: the crossing nearest the outside point.
BoardPoint circleCrossing(BoardPoint centre, double radius, BoardPoint outside, BoardPoint in);

// An arc track's length as KiCad 6 to 10 give it (PCB_ARC::GetLength): the distance from
// its start to the centre CalcArcCenter finds (rounded to the nanometre) times the angle it
// turns through.
double kicadArcLength(BoardPoint start, BoardPoint mid, BoardPoint end);

// A segment's length as KiCad 10 adds it: rounded to the nearest nanometre.
int64_t roundedSegment(BoardPoint a, BoardPoint b);
