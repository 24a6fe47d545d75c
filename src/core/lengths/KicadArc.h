// KiCad 10's arcs in its length calculation (SHAPE_ARC inside a SHAPE_LINE_CHAIN): the
// points a clip walks along an arc, the arc left when a clip cuts one, its length, and
// where a line or a circle meets one; transcribed so that the same roundings come out.
#pragma once

#include <cstdint>
#include <vector>

#include "core/board/BoardModel.h"

struct KicadArc {
  BoardPoint start, mid, end;
  BoardPoint centre;    // CalcArcCenter, to the nanometre
  double radius = 0.0;  // from the start to that centre

  KicadArc(BoardPoint s, BoardPoint m, BoardPoint e);
  // The arc from start to end around centre, the way clockwise says
  // (ConstructFromStartEndCenter): what is left of an arc a clip cut.
  static KicadArc fromStartEndCentre(BoardPoint s, BoardPoint e, BoardPoint centre, bool clockwise);
  // The arc run the other way (SHAPE_ARC::Reverse): its ends swapped, its centre and radius
  // kept, so that its length does not depend on the way a line runs through it.
  KicadArc reversed() const;

  bool clockwise() const;
  double centralDegrees() const;  // signed, by the way from start through mid to end
  double length() const;          // SHAPE_ARC::GetLength
  // ConvertToPolyline for a track of this width, at SHAPE_LINE_CHAIN's 1 um: start, the
  // points between, end.
  std::vector<BoardPoint> polyline(int32_t width) const;
  // The points where the line through a and b meets the arc (SHAPE_ARC::IntersectLine).
  std::vector<BoardPoint> lineCrossings(BoardPoint a, BoardPoint b) const;
};

// CIRCLE::Intersect: where the segment a-b meets the circle.
std::vector<BoardPoint> circleSegmentCrossings(BoardPoint centre, int32_t radius, BoardPoint a,
                                               BoardPoint b);

// SEG::Contains: within sqrt(3) nm of the segment.
bool segmentContains(BoardPoint a, BoardPoint b, BoardPoint p);
