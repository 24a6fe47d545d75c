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

// The same as KiCad 9 gives it: the radius capped at INT_MAX / 2 nm (1073.74 mm), the angle
// still taken about the true centre, so that a nearly straight arc comes out shorter than
// its chord ((0,0)-(5,0.001)-(10,0) is 5.0000 mm, not 10). KiCad 9.0.8's own fault, kept
// for its DRC's verdicts.
double kicad9ArcLength(BoardPoint start, BoardPoint mid, BoardPoint end);

// A segment's length as KiCad 10 adds it: rounded to the nearest nanometre.
int64_t roundedSegment(BoardPoint a, BoardPoint b);

// ---- KiCad's trigonometry: angles in degrees as EDA_ANGLE holds them ----

struct IntPoint {
  int64_t x, y;
};

int64_t kiRound(double v);                  // KiROUND: half away from zero
double normalized(double degrees);          // EDA_ANGLE::Normalize, into [0, 360)
double angleSin(double normalizedDegrees);  // EDA_ANGLE::Sin and Cos, exact on the eighths
double angleCos(double normalizedDegrees);
// RotatePoint about the origin: by -degrees in y-down coordinates, exact on right angles.
IntPoint rotated(IntPoint p, double degrees);
double kicadAngleDegrees(double x, double y);  // EDA_ANGLE of a vector
int64_t kicadNorm(int64_t x, int64_t y);       // VECTOR2I::EuclideanNorm
IntPoint resized(IntPoint v, int64_t length);  // VECTOR2I::Resize
// GetArcToSegmentCount: chords of at most maxError for an arc of that many degrees.
int arcSegments(int64_t radius, int32_t maxError, double degrees);
int circleSegments(int64_t radius, int32_t maxError);
// CalcArcCenter of three points, to the nanometre.
BoardPoint kicadArcCentrePoint(BoardPoint start, BoardPoint mid, BoardPoint end);
