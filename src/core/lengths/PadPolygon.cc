/*
 * Turns a pad into outlines of whole-nanometre points and finds where a track or arc meets them.
 * padCopper picks a builder by pad shape: plain circles and ovals are laid out directly on the
 * board, while rectangles and the pieces of custom pads are built in the pad's own frame and pass
 * through placed. A custom pad stays a list of pieces that may overlap, so the queries treat the
 * list as a union: a point is inside when one piece holds it, and the crossing is the nearest
 * among their edges.
 */
#include "core/lengths/PadPolygon.h"

#include <algorithm>
#include <cmath>

#include "core/lengths/Geometry.h"

// Transcribed from KiCad 10's convert_basic_shapes_to_polygon.cpp and trigo.cpp, operation
// for operation, so that the same doubles and the same roundings come out.

namespace {

// SEG(a, b).ReflectPoint(p).
IntPoint reflected(IntPoint a, IntPoint b, IntPoint p) {
  // The foot of p on the line a-b is a plus d times t / l2, rounded to whole nanometres before p
  // is mirrored through it. A line of no length has no direction, so p comes back unchanged.
  const IntPoint d{b.x - a.x, b.y - a.y};
  const __int128 l2 = static_cast<__int128>(d.x) * d.x + static_cast<__int128>(d.y) * d.y;
  if (l2 == 0) return p;
  const __int128 t = static_cast<__int128>(d.x) * (p.x - a.x) +
                     static_cast<__int128>(d.y) * (p.y - a.y);
  const int64_t cx = a.x + roundHalfAway(t * d.x, l2), cy = a.y + roundHalfAway(t * d.y, l2);
  return {2 * cx - p.x, 2 * cy - p.y};
}

// The chords of a round end or a circle: a multiple of 8 (pads ask for at least 16).
int roundSegments(int64_t radius, int32_t maxError, int minSegments) {
  // Adding 7 before the whole division rounds up to the next multiple of 8: 16 stays 16, 17
  // becomes 24.
  const int n = std::max(minSegments, circleSegments(radius, maxError));
  return (n + 7) / 8 * 8;
}

// Neighbours that round to the same point collapse into one vertex. Only the previous point is
// compared, so the last vertex may still equal the first; polygonContains and edgeCrossing both
// pass over the edge of no length this leaves.
void append(Polygon& out, IntPoint p) {
  const BoardPoint q{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
  if (out.empty() || out.back() != q) out.push_back(q);
}

// Starting half a step in puts a chord, not a vertex, across each axis: with 16 segments the step
// is 22.5 degrees and the vertices stand at 11.25, 33.75 and so on to 348.75.
Polygon circlePolygon(IntPoint centre, int64_t radius, int32_t maxError, int minSegments) {
  const double delta = 360.0 / roundSegments(radius, maxError, minSegments);
  Polygon out;
  for (double angle = delta / 2; angle < 360.0; angle += delta) {
    const IntPoint p = rotated({radius, 0}, angle);
    append(out, {p.x + centre.x, p.y + centre.y});
  }
  return out;
}

// TransformOvalToPolygon with the error inside: two half circles of chords around the
// segment from start to end, built along x and turned onto it.
Polygon ovalPolygon(IntPoint start, IntPoint end, int64_t width, int32_t maxError,
                    int minSegments) {
  const int64_t radius = width / 2;
  const double delta = 360.0 / roundSegments(radius, maxError, minSegments);
  IntPoint along{end.x - start.x, end.y - start.y}, from = start;
  // Starting from the left end keeps along.x from being negative; the oval covered is the same
  // from either end.
  if (along.x < 0) {
    along = {start.x - end.x, start.y - end.y};
    from = end;
  }
  const double turn = kicadAngleDegrees(static_cast<double>(along.x), static_cast<double>(along.y));
  const int64_t length = kicadNorm(along.x, along.y);
  std::vector<IntPoint> local;
  local.push_back({length, radius});
  // The ends of the straight sides are pushed explicitly, and the loop adds the vertices between
  // them: with 16 segments, 8 for each round end, from 11.25 to 168.75 degrees.
  for (double angle = delta / 2; angle < 180.0; angle += delta) {
    const IntPoint p = rotated({0, radius}, angle);
    local.push_back({p.x + length, p.y});
  }
  local.push_back({length, -radius});
  local.push_back({0, -radius});
  for (double angle = delta / 2; angle < 180.0; angle += delta)
    local.push_back(rotated({0, -radius}, angle));
  local.push_back({0, radius});
  Polygon out;
  for (const IntPoint& p : local) {
    const IntPoint q = rotated(p, -turn);
    append(out, {q.x + from.x, q.y + from.y});
  }
  return out;
}

// A rectangle with corners rounded by radius (CornerListToPolygon, error inside): each
// corner an arc of chords from where the straight side ends.
std::vector<IntPoint> roundedRectangle(int64_t halfX, int64_t halfY, int64_t radius,
                                       int32_t maxError) {
  const IntPoint corners[4] = {{-halfX, -halfY}, {halfX, -halfY}, {halfX, halfY}, {-halfX, halfY}};
  std::vector<IntPoint> out;
  if (radius <= 0) return {corners, corners + 4};
  const double step = 360.0 / std::max(16, circleSegments(radius, maxError));
  // last ends as what whole steps leave of 90 degrees, above 0 and at most one step, and first
  // shares that remainder between both ends of the corner. With 18 segments the step is 20 and
  // last is 10, so the vertices fall at 15, 35, 55 and 75, leaving 15 to the end.
  double last = 90.0;
  while (last > step) last -= step;
  const double first = last == 0.0 ? step : (step + last) / 2;
  for (int n = 0; n < 4; ++n) {
    const IntPoint at = corners[n], before = corners[(n + 3) % 4];
    // The order of the corners makes the incoming side, turned to {-y, x}, point into the
    // rectangle. At {halfX, -halfY} the arc starts at {halfX - radius, -halfY}, its centre lies
    // radius further along y, and mirroring the start gives the end {halfX, radius - halfY}.
    const IntPoint incoming{at.x - before.x, at.y - before.y};
    const IntPoint back = resized(incoming, radius);
    const IntPoint arcStart{at.x - back.x, at.y - back.y};
    const IntPoint side = resized({-incoming.y, incoming.x}, radius);
    const IntPoint centre{arcStart.x + side.x, arcStart.y + side.y};
    const IntPoint arcEnd = reflected(at, centre, arcStart);
    const IntPoint origin{arcStart.x - centre.x, arcStart.y - centre.y};
    out.push_back(arcStart);
    for (double angle = first; angle < 90.0; angle += step) {
      const IntPoint p = rotated(origin, -angle);
      out.push_back({p.x + centre.x, p.y + centre.y});
    }
    out.push_back(arcEnd);
  }
  return out;
}

}  // namespace

namespace {

constexpr int kPadSegments = 16;  // PAD::TransformShapeToPolygon's least per circle

// An outline in the pad's own frame turned by the pad's angle and placed.
Polygon placed(const std::vector<IntPoint>& local, const BoardPad& pad) {
  Polygon out;
  for (IntPoint p : local) {
    // The turn is about the pad's own origin, so it has to come before the shift. Equal local
    // points land on equal board points, which addInflated needs for its pieces to join without
    // gaps.
    if (pad.angle != 0.0) p = rotated(p, pad.angle);
    append(out, {p.x + pad.shapeAt.x, p.y + pad.shapeAt.y});
  }
  return out;
}

std::vector<IntPoint> local(const Polygon& outline) {
  std::vector<IntPoint> out;
  for (BoardPoint p : outline) out.push_back({p.x, p.y});
  return out;
}

IntPoint point(BoardPoint p) { return {p.x, p.y}; }

// A stroke along a segment: KiCad's oval of the stroke's width.
void addStroke(PadCopper& out, const BoardPad& pad, BoardPoint a, BoardPoint b, int32_t width,
               int32_t maxError) {
  if (width > 0)
    out.push_back(placed(local(ovalPolygon(point(a), point(b), width, maxError, 0)), pad));
}

// Clipper2's offset (ClipperOffset, round joins) of a filled polygon by half its stroke, as
// SHAPE_POLY_SET::Inflate asks for it: the arc tolerance from KiCad's segments per circle for
// that radius, each edge moved out along its unit normal, each outward corner a fan of
// points turned step by step about the vertex (DoRound; DoSquare and DoMiter where the
// corner is nearly flat). Clipper2 then unites the outline with itself; here the polygon,
// a band along each edge and a fan at each outward corner are united instead, which leaves
// the same edges (an inward corner is where two bands cross).
void addInflated(PadCopper& out, const BoardPad& pad, const std::vector<BoardPoint>& corners,
                 int32_t width, int32_t maxError) {
  const double delta = width / 2;  // whole nanometres, as KiCad passes it
  if (delta <= 0) return;
  // Repeated corners, and a closing corner equal to the first, go before the normals are taken: an
  // edge of no length would divide by zero and put NaN into its normal.
  std::vector<IntPoint> path;
  for (BoardPoint c : corners)
    if (path.empty() || path.back().x != c.x || path.back().y != c.y) path.push_back({c.x, c.y});
  while (path.size() > 1 && path.back().x == path.front().x && path.back().y == path.front().y)
    path.pop_back();
  if (path.size() < 3) return;
  // KiCad hands Clipper2 an outline of positive area (SHAPE_LINE_CHAIN::Area).
  __int128 twiceArea = 0;
  for (size_t i = 0, j = path.size() - 1; i < path.size(); j = i++)
    twiceArea += static_cast<__int128>(path[j].x) * path[i].y -
                 static_cast<__int128>(path[i].x) * path[j].y;
  // The winding has to give a positive area for the normals {dy, -dx} to point outwards. For the
  // square 0,0 10,0 10,10 0,10 twiceArea is 200, and the first edge's normal is {0, -1}, away from
  // the square.
  if (twiceArea < 0) std::reverse(path.begin(), path.end());
  const size_t n = path.size();
  std::vector<Vec> norms(n);
  for (size_t i = 0; i < n; ++i) {
    double dx = static_cast<double>(path[(i + 1) % n].x - path[i].x);
    double dy = static_cast<double>(path[(i + 1) % n].y - path[i].y);
    const double inverse = 1.0 / std::hypot(dx, dy);
    dx *= inverse;
    dy *= inverse;
    norms[i] = {dy, -dx};
  }
  constexpr double pi = 3.141592653589793238;
  const int segments = std::max(6, circleSegments(static_cast<int64_t>(delta), maxError));
  const double tolerance = std::min(delta, delta * (1.0 - std::cos(pi / segments)));
  // The acos undoes the cosine above, so stepsPer360 comes out as segments, up to floating-point
  // error, unless delta * pi is smaller: a delta of 1 allows 3.14 steps.
  const double stepsPer360 = std::min(pi / std::acos(1 - tolerance / delta), delta * pi);
  const double stepSin = std::sin(2 * pi / stepsPer360), stepCos = std::cos(2 * pi / stepsPer360);
  const double stepsPerRadian = stepsPer360 / (2 * pi);
  auto rounded = [](double x, double y) {
    return IntPoint{static_cast<int64_t>(std::round(x)), static_cast<int64_t>(std::round(y))};
  };
  auto perpendicular = [&](IntPoint p, Vec norm) {
    return rounded(static_cast<double>(p.x) + norm.x * delta,
                   static_cast<double>(p.y) + norm.y * delta);
  };
  out.push_back(placed(local(corners), pad));
  for (size_t j = 0, k = n - 1; j < n; k = j++) {
    const IntPoint v = path[j];
    const Vec nj = norms[j], nk = norms[k];
    // The band's outer corners come from the same perpendicular calls as the first and last points
    // of the fans beside it, so the pieces share whole edges.
    out.push_back(placed(
        {v, path[(j + 1) % n], perpendicular(path[(j + 1) % n], nj), perpendicular(v, nj)}, pad));
    // These are the sine and cosine of the turn from the previous edge's normal to this one's; a
    // positive sine is an outward corner. At 10,0 of the square above, nk is {0, -1} and nj {1,
    // 0}, so sinA is 1 and cosA 0.
    double sinA = nj.y * nk.x - nk.y * nj.x;
    const double cosA = nj.x * nk.x + nj.y * nk.y;
    sinA = std::max(-1.0, std::min(1.0, sinA));
    // Nearly straight corners (under about 2.6 degrees) and near reversals go on to get a fan
    // whichever way they bend, as the cosine limits exempt them from the sign test.
    if (cosA <= 0.999 && cosA > -0.99 && sinA * delta < 0) continue;  // inward
    std::vector<IntPoint> fan{v, perpendicular(v, nk)};
    const double vx = static_cast<double>(v.x), vy = static_cast<double>(v.y);
    if (cosA > 0.999) {
      // One point where the two moved edges meet. For equal normals cosA is 1 and q is delta / 2,
      // which gives v moved by delta along the normal.
      const double q = delta / (cosA + 1);
      fan.push_back(rounded(vx + (nk.x + nj.x) * q, vy + (nk.y + nj.y) * q));
    } else if (cosA > 0.99) {
      // Turns of about 2.6 to 8.1 degrees are cut off flat. {ax, ay} is the unit vector pointing
      // outwards along the corner's bisector, and p1-p2 is the line across it at distance delta
      // from v. It meets the moved previous edge, p3-p4, in the first point; the second is that
      // point mirrored through q.
      double ax = -nk.y + nj.y, ay = nk.x - nj.x;
      const double h = std::sqrt(ax * ax + ay * ay), inverse = 1 / h;
      ax = std::fabs(h) < 0.001 ? 0 : ax * inverse;
      ay = std::fabs(h) < 0.001 ? 0 : ay * inverse;
      const double qx = vx + delta * ax, qy = vy + delta * ay;
      const Vec p1{qx + delta * ay, qy + delta * -ax}, p2{qx + delta * -ay, qy + delta * ax};
      const Vec p3{static_cast<double>(path[k].x) + nk.x * delta,
                   static_cast<double>(path[k].y) + nk.y * delta};
      const Vec p4{vx + nk.x * delta, vy + nk.y * delta};
      Vec at{0, 0};  // IntersectPoint of the lines p1-p2 and p3-p4
      if (p1.x == p2.x) {
        if (p3.x != p4.x) {
          const double m2 = (p4.y - p3.y) / (p4.x - p3.x);
          at = {p1.x, m2 * p1.x + (p3.y - m2 * p3.x)};
        }
      } else if (p3.x == p4.x) {
        const double m1 = (p2.y - p1.y) / (p2.x - p1.x);
        at = {p3.x, m1 * p3.x + (p1.y - m1 * p1.x)};
      } else {
        const double m1 = (p2.y - p1.y) / (p2.x - p1.x), b1 = p1.y - m1 * p1.x;
        const double m2 = (p4.y - p3.y) / (p4.x - p3.x), b2 = p3.y - m2 * p3.x;
        if (m1 != m2) {
          const double x = (b2 - b1) / (m1 - m2);
          at = {x, m1 * x + b1};
        }
      }
      fan.push_back(rounded(at.x, at.y));
      fan.push_back(rounded(qx + (qx - at.x), qy + (qy - at.y)));
    } else {
      const double angle = std::atan2(sinA, cosA);
      double ox = nk.x * delta, oy = nk.y * delta;
      if (angle > -pi + 0.01) {
        // Each pass turns the offset by one fixed step, starting from nk. Rounding up and stopping
        // one short leaves the last, shorter step to the end point pushed after the branches: 90
        // degrees at 18 steps per circle is 4.5, so 5 steps with 4 points between.
        const int steps = static_cast<int>(std::ceil(stepsPerRadian * std::fabs(angle)));
        for (int i = 1; i < steps; ++i) {
          const double x = ox * stepCos - stepSin * oy, y = ox * stepSin + oy * stepCos;
          ox = x;
          oy = y;
          fan.push_back(rounded(vx + ox, vy + oy));
        }
      }
    }
    fan.push_back(perpendicular(v, nj));
    out.push_back(placed(fan, pad));
  }
}

// The arc through three points as chords of at most maxError (for its stroke).
std::vector<BoardPoint> arcChords(const PadPrimitive& arc, int32_t maxError) {
  const double ax = arc.start.x, ay = arc.start.y, bx = arc.mid.x, by = arc.mid.y;
  const double ex = arc.end.x, ey = arc.end.y;
  // d is 0 when the three points lie on one line: no circle passes through them, and a single
  // straight chord is returned.
  const double d = 2.0 * (ax * (by - ey) + bx * (ey - ay) + ex * (ay - by));
  if (d == 0.0) return {arc.start, arc.end};
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, e2 = ex * ex + ey * ey;
  const Vec c{(a2 * (by - ey) + b2 * (ey - ay) + e2 * (ay - by)) / d,
              (a2 * (ex - bx) + b2 * (ax - ex) + e2 * (bx - ax)) / d};
  const double r = std::hypot(arc.start.x - c.x, arc.start.y - c.y);
  const double a0 = std::atan2(arc.start.y - c.y, arc.start.x - c.x);
  double sweep = std::atan2(arc.end.y - c.y, arc.end.x - c.x) - a0;
  const double toMid = std::remainder(std::atan2(arc.mid.y - c.y, arc.mid.x - c.x) - a0,
                                      2 * 3.14159265358979323846);
  sweep = std::remainder(sweep, 2 * 3.14159265358979323846);
  // The sign of toMid tells which way round the arc runs. With mid at 95 degrees from the start
  // and the end at 190, the remainder makes sweep -170; the signs differ, so a full turn is added
  // and 190 comes back. This needs mid within half a turn of the start along the arc.
  if ((toMid > 0) != (sweep > 0))
    sweep += sweep > 0 ? -2 * 3.14159265358979323846 : 2 * 3.14159265358979323846;
  // The arc takes its share of a full circle's segments, at least one: a quarter turn at 32 per
  // circle takes 8.
  const int n = std::max(
      1, static_cast<int>(kiRound(std::fabs(sweep) / (2 * 3.14159265358979323846) *
                                  circleSegments(static_cast<int64_t>(r), maxError))));
  std::vector<BoardPoint> out{arc.start};
  for (int i = 1; i < n; ++i) {
    const double a = a0 + sweep * i / n;
    out.push_back({static_cast<int32_t>(kiRound(c.x + r * std::cos(a))),
                   static_cast<int32_t>(kiRound(c.y + r * std::sin(a)))});
  }
  out.push_back(arc.end);
  return out;
}

void addPrimitive(PadCopper& out, const BoardPad& pad, const PadPrimitive& p, int32_t maxError) {
  switch (p.kind) {
    case PadPrimitive::polygon:
      if (p.filled && p.width > 0 && p.corners.size() >= 3) {
        addInflated(out, pad, p.corners, p.width, maxError);
        return;
      }
      if (p.corners.size() >= 3) out.push_back(placed(local(p.corners), pad));
      for (size_t i = 0; i < p.corners.size(); ++i)
        addStroke(out, pad, p.corners[i], p.corners[(i + 1) % p.corners.size()], p.width, maxError);
      return;
    case PadPrimitive::segment:
      addStroke(out, pad, p.start, p.end, p.width, maxError);
      return;
    case PadPrimitive::arc: {
      if (!p.hasMid) return;  // KiCad 6's arcs by centre and angle: not kept
      const std::vector<BoardPoint> chords = arcChords(p, maxError);
      for (size_t i = 0; i + 1 < chords.size(); ++i)
        addStroke(out, pad, chords[i], chords[i + 1], p.width, maxError);
      return;
    }
    case PadPrimitive::circle: {
      // end is a point on the circle around start. Half the stroke lies outside it, so a radius of
      // 1000 with width 101 gives 1050.
      const int64_t r = kicadNorm(int64_t{p.end.x} - p.start.x, int64_t{p.end.y} - p.start.y);
      // A filled disc and its stroke (the only circles custom pads are drawn with).
      out.push_back(
          placed(local(circlePolygon(point(p.start), r + p.width / 2, maxError, 0)), pad));
      return;
    }
    case PadPrimitive::rectangle: {
      const BoardPoint corners[4] = {p.start, {p.end.x, p.start.y}, p.end, {p.start.x, p.end.y}};
      if (p.filled) out.push_back(placed(local(Polygon(corners, corners + 4)), pad));
      for (int i = 0; i < 4; ++i)
        addStroke(out, pad, corners[i], corners[(i + 1) % 4], p.width, maxError);
      return;
    }
  }
}

PadCopper customCopper(const BoardPad& pad, int32_t maxError) {
  PadCopper out;
  if (pad.anchorCircle) {
    out.push_back(placed(local(circlePolygon({0, 0}, pad.sizeX / 2, maxError, 0)), pad));
  } else {
    // The far sides are the near ones plus the full size, so an odd size is kept whole: 101 runs
    // from -50 to 51.
    const int64_t x = -(pad.sizeX / 2), y = -(pad.sizeY / 2);
    out.push_back(placed(
        {{x, y}, {x + pad.sizeX, y}, {x + pad.sizeX, y + pad.sizeY}, {x, y + pad.sizeY}}, pad));
  }
  for (const PadPrimitive& p : pad.primitives) addPrimitive(out, pad, p, maxError);
  return out;
}

}  // namespace

PadCopper padCopper(const BoardPad& pad, int32_t maxError) {
  // Round shapes take half the size truncated (an int halved), rectangles rounded (a
  // VECTOR2I halved), as KiCad does.
  const int64_t dx = pad.sizeX / 2, dy = pad.sizeY / 2;
  const int64_t hx = kiRound(pad.sizeX / 2.0), hy = kiRound(pad.sizeY / 2.0);
  const IntPoint at{pad.shapeAt.x, pad.shapeAt.y};
  switch (pad.shape) {
    case PadShape::circle:
      return {circlePolygon(at, dx, maxError, kPadSegments)};
    case PadShape::oval: {
      if (dx == dy) return {circlePolygon(at, dx, maxError, kPadSegments)};
      // The oval is a segment widened by the shorter half. For 200 by 100, half is 50 and the
      // unturned offset is {50, 0}: a segment 100 long, 100 wide.
      const int64_t half = std::min(dx, dy);
      const IntPoint d = rotated({dx - half, dy - half}, pad.angle);
      return {ovalPolygon({at.x - d.x, at.y - d.y}, {at.x + d.x, at.y + d.y}, 2 * half, maxError,
                          kPadSegments)};
    }
    case PadShape::roundrect: {
      const double shorter = static_cast<double>(std::min(pad.sizeX, pad.sizeY));
      const int64_t radius = kiRound(shorter * pad.roundRatio);
      return {placed(roundedRectangle(hx, hy, radius, maxError), pad)};
    }
    case PadShape::custom:
      return customCopper(pad, maxError);
    default:
      return {placed(roundedRectangle(hx, hy, 0, maxError), pad)};
  }
}

namespace {

// SEG::intersects of the edge a-b with the track piece from outside to in: the point on the
// piece.
bool edgeCrossing(BoardPoint a, BoardPoint b, BoardPoint outside, BoardPoint in, BoardPoint& at) {
  const int64_t tx = int64_t{in.x} - outside.x, ty = int64_t{in.y} - outside.y;
  const int64_t ex = int64_t{b.x} - a.x, ey = int64_t{b.y} - a.y;
  const int64_t ox = int64_t{outside.x} - a.x, oy = int64_t{outside.y} - a.y;
  const __int128 det = static_cast<__int128>(tx) * ey - static_cast<__int128>(ty) * ex;
  if (det == 0) return false;
  // onEdge / det is how far along the track piece the lines meet, onTrack / det how far along the
  // edge; both must lie from 0 to 1, ends included, which is tested without dividing. For a track
  // 0,0 to 10,0 and an edge 4,-5 to 4,5, det is 100, onEdge 40 and onTrack 50, giving 4,0.
  const __int128 onTrack = static_cast<__int128>(tx) * oy - static_cast<__int128>(ty) * ox;
  const __int128 onEdge = static_cast<__int128>(ex) * oy - static_cast<__int128>(ey) * ox;
  const bool within = det > 0 ? (onEdge >= 0 && onEdge <= det && onTrack >= 0 && onTrack <= det)
                              : (onEdge <= 0 && onEdge >= det && onTrack <= 0 && onTrack >= det);
  if (!within) return false;
  at = {static_cast<int32_t>(outside.x + roundHalfAway(onEdge * tx, det)),
        static_cast<int32_t>(outside.y + roundHalfAway(onEdge * ty, det))};
  return true;
}

}  // namespace

bool copperContains(const PadCopper& copper, BoardPoint p) {
  for (const Polygon& outline : copper)
    if (polygonContains(outline, p)) return true;
  return false;
}

bool copperCrossing(const PadCopper& copper, BoardPoint outside, BoardPoint in, BoardPoint& at) {
  if (copper.size() == 1) return polygonCrossing(copper[0], outside, in, at);
  // Pieces that overlap cross each other inside the copper: the union's edge is where the
  // piece first meets any of them.
  bool found = false;
  __int128 nearest = 0;
  for (const Polygon& outline : copper) {
    for (size_t i = 0; i < outline.size(); ++i) {
      BoardPoint here;
      if (!edgeCrossing(outline[i], outline[(i + 1) % outline.size()], outside, in, here)) continue;
      const __int128 dx = int64_t{here.x} - outside.x, dy = int64_t{here.y} - outside.y;
      // On equal distances the edge met first stays, and at is left untouched when nothing
      // crosses.
      if (!found || dx * dx + dy * dy < nearest) {
        nearest = dx * dx + dy * dy;
        at = here;
        found = true;
      }
    }
  }
  return found;
}

bool arcCopperCrossing(const PadCopper& copper, const KicadArc& arc, BoardPoint inside,
                       BoardPoint& at) {
  bool found = false;
  __int128 nearest = 0;
  for (const Polygon& outline : copper) {
    for (size_t i = 0; i < outline.size(); ++i) {
      const BoardPoint a = outline[i], b = outline[(i + 1) % outline.size()];
      for (BoardPoint p : arc.lineCrossings(a, b)) {
        // A crossing counts only if it lies on the edge itself. Distance is measured from the
        // inside point, unlike copperCrossing, which measures from the outside one.
        if (!segmentContains(a, b, p)) continue;
        const __int128 dx = int64_t{p.x} - inside.x, dy = int64_t{p.y} - inside.y;
        if (!found || dx * dx + dy * dy < nearest) {
          nearest = dx * dx + dy * dy;
          at = p;
          found = true;
        }
      }
    }
  }
  return found;
}

bool polygonContains(const Polygon& outline, BoardPoint p) {
  const size_t n = outline.size();
  if (n < 3) return false;
  bool inside = false;
  for (size_t i = 0; i < n; ++i) {
    const BoardPoint a = outline[i], b = outline[(i + 1) % n];
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    // A level edge cannot straddle p's height, so skipping it changes no result and keeps the
    // division below from a zero dy.
    if (dy == 0) continue;
    // d is the edge's x at p's height, relative to a, so the test counts edges to the right of p;
    // an odd count means inside. The same >= at both ends keeps a vertex at p's height from being
    // counted twice where the outline passes through it. For 5,5 in a square from 0,0 to 10,10
    // only the edge at x = 10 flips inside.
    const int64_t d = roundHalfAway(static_cast<__int128>(dx) * (int64_t{p.y} - a.y), dy);
    if (((a.y >= p.y) != (b.y >= p.y)) && (int64_t{p.x} - a.x < d)) inside = !inside;
  }
  return inside;
}

bool polygonCrossing(const Polygon& outline, BoardPoint outside, BoardPoint in, BoardPoint& at) {
  const size_t n = outline.size();
  for (size_t i = 0; i < n; ++i)
    if (edgeCrossing(outline[i], outline[(i + 1) % n], outside, in, at)) return true;
  return false;
}
