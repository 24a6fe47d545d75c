/*
 * Turns an arc given by three points into what the length calculation needs: its centre and
 * radius, its signed sweep, its length, the points a clip walks and its crossings with a line. The
 * constructor settles centre and radius once, and the methods derive everything else from these
 * and the three points. A clip in Kicad10.cc walks the polyline, rebuilds the cut arc with
 * fromStartEndCentre, and the line's total then adds that arc's length. Integer and floating steps
 * alternate on purpose, so reordering them can shift results by a nanometre.
 */
#include "core/lengths/KicadArc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/lengths/Geometry.h"

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
// SHAPE_LINE_CHAIN turns arcs into points this close (DefaultAccuracyForPCB() / 5).
constexpr int32_t kPolylineError = 1000;

double degreesOf(BoardPoint from, BoardPoint to) {
  return kicadAngleDegrees(static_cast<double>(int64_t{to.x} - from.x),
                           static_cast<double>(int64_t{to.y} - from.y));
}

// SEG::SquaredDistance to a point.
int64_t squaredDistance(BoardPoint a, BoardPoint b, BoardPoint p) {
  // e is the projection of a-p on a-b, scaled by f, the squared length of a-b. With e <= 0 the
  // nearest point is a, which also catches a == b before the division by f. For (0,0)-(10,0) and p
  // (3,4), e is 30, f is 100 and the result 25 - 9 = 16.
  const int64_t abx = int64_t{b.x} - a.x, aby = int64_t{b.y} - a.y;
  const int64_t apx = int64_t{p.x} - a.x, apy = int64_t{p.y} - a.y;
  const int64_t e = apx * abx + apy * aby;
  if (e <= 0) return apx * apx + apy * apy;
  const int64_t f = abx * abx + aby * aby;
  if (e >= f) {
    const int64_t bpx = int64_t{p.x} - b.x, bpy = int64_t{p.y} - b.y;
    return bpx * bpx + bpy * bpy;
  }
  // e is squared as a double because its square can pass the int64 range; the rounding this brings
  // can push g just below zero.
  const double g = static_cast<double>(apx * apx + apy * apy) - (static_cast<double>(e) * e) / f;
  if (g < 0) return 0;
  return kiRound(g);
}

int64_t isqrt(int64_t v) {
  if (v <= 0) return 0;
  // The double root can be off by one for large v, so the two loops settle it on the exact floor.
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// KiCad casts a polyline's radius and segment count to int; a nearly straight arc's radius
// passes INT_MAX, where the cast is undefined. Such an arc is held at the largest int.
int saturatedInt(double v) {
  // Both tests are negated so that a NaN, which fails every comparison, also ends at INT_MAX
  // instead of reaching the cast.
  if (!(v < static_cast<double>(INT_MAX))) return INT_MAX;
  if (!(v > static_cast<double>(INT_MIN))) return INT_MIN;
  return static_cast<int>(v);
}

// How far the corners of a polygon drawn around a circle stand out beyond it: radius 1000 with 4
// segments gives 1000 * (1.41421 - 1), so 414. Fewer than 3 segments are raised to 3, since at 2
// the cosine would be practically zero.
int endSegmentDelta(int radius, int segments) {
  if (segments <= 2) segments = 3;
  const double alpha = 3.14159265358979323846 / segments;
  return static_cast<int>(kiRound(std::fabs(radius * (1 - 1 / std::cos(alpha)))));
}

// EDA_ANGLE's Sin and Cos: exact values where the angle normalises to an eighth, else of the
// angle as it stands.
double cosOf(double degrees) {
  const double n = normalized(degrees);
  if (n == 0.0 || n == 180.0 || n == 90.0 || n == 270.0 || n == 45.0 || n == 315.0 || n == 135.0 ||
      n == 225.0)
    return angleCos(n);
  return std::cos(degrees * kDegreesToRadians);
}

double sinOf(double degrees) {
  const double n = normalized(degrees);
  if (n == 0.0 || n == 180.0 || n == 90.0 || n == 270.0 || n == 45.0 || n == 315.0 || n == 135.0 ||
      n == 225.0)
    return angleSin(n);
  return std::sin(degrees * kDegreesToRadians);
}

// SEG::LineProject.
IntPoint lineProject(BoardPoint a, BoardPoint b, BoardPoint p) {
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  // 128 bits are needed because t * dx below grows with the cube of the coordinates.
  const __int128 l2 = static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy;
  if (l2 == 0) return {a.x, a.y};
  const __int128 t = static_cast<__int128>(dx) * (int64_t{p.x} - a.x) +
                     static_cast<__int128>(dy) * (int64_t{p.y} - a.y);
  return {a.x + roundHalfAway(t * dx, l2), a.y + roundHalfAway(t * dy, l2)};
}

// CIRCLE::IntersectLine.
std::vector<BoardPoint> circleLineCrossings(BoardPoint centre, int32_t radius, BoardPoint a,
                                            BoardPoint b) {
  constexpr int64_t precision = 4;  // SHAPE::MIN_PRECISION_IU
  const IntPoint m = lineProject(a, b, centre);
  const int64_t om = kicadNorm(m.x - centre.x, m.y - centre.y);
  auto point = [](IntPoint p) {
    return BoardPoint{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
  };
  // om is the distance from the centre to the line. Within 4 nm of the radius the line counts as a
  // tangent and gives its foot point alone; closer in, half the chord is laid off both ways from
  // the foot, so radius 1000 and om 600 give 800 each way.
  if (om > int64_t{radius} + precision) return {};
  if (om >= int64_t{radius} - precision) return {point(m)};
  const int64_t r2 = int64_t{radius} * radius, om2 = om * om;
  const auto half = static_cast<int64_t>(
      static_cast<int>(std::sqrt(static_cast<double>(r2 - om2))));
  const IntPoint v = resized({int64_t{b.x} - a.x, int64_t{b.y} - a.y}, half);
  return {point({m.x + v.x, m.y + v.y}), point({m.x - v.x, m.y - v.y})};
}

}  // namespace

KicadArc::KicadArc(BoardPoint s, BoardPoint m, BoardPoint e)
    : start(s), mid(m), end(e), centre(kicadArcCentrePoint(s, m, e)) {
  // Measured to the already rounded centre and from the start only, so mid and end may lie at a
  // slightly different distance.
  const double dx = static_cast<double>(s.x) - centre.x, dy = static_cast<double>(s.y) - centre.y;
  radius = std::sqrt(dx * dx + dy * dy);
}

KicadArc KicadArc::fromStartEndCentre(BoardPoint s, BoardPoint e, BoardPoint c, bool cw) {
  const double from = normalized(degreesOf(c, s)), to = normalized(degreesOf(c, e));
  // An anticlockwise sweep falls in [0, 360), a clockwise one in [-360, 0): from 90 to 0 clockwise
  // is 270 - 360 = -90. Half of it carries s to the new mid, negated because rotated turns by
  // minus its argument. The constructor then finds the centre again from the rounded points, so it
  // can differ slightly from c.
  const double angle = cw ? normalized(to - from) - 360.0 : normalized(to - from);
  const IntPoint m = rotated({int64_t{s.x} - c.x, int64_t{s.y} - c.y}, -angle / 2.0);
  return KicadArc(s, {static_cast<int32_t>(m.x + c.x), static_cast<int32_t>(m.y + c.y)}, e);
}

KicadArc KicadArc::reversed() const {
  // Copied rather than constructed anew, since recomputing from swapped ends could round
  // differently.
  KicadArc out = *this;
  std::swap(out.start, out.end);
  return out;
}

bool KicadArc::clockwise() const {
  const int64_t v1x = int64_t{end.x} - mid.x, v1y = int64_t{end.y} - mid.y;
  const int64_t v2x = int64_t{start.x} - mid.x, v2y = int64_t{start.y} - mid.y;
  // Three points on a line give a zero product and count as clockwise.
  return !(static_cast<__int128>(v1x) * v2y - static_cast<__int128>(v1y) * v2x > 0);
}

double KicadArc::centralDegrees() const {
  if (start == end) return 360.0;
  // The plain difference can take the wrong way round, so the direction corrects it: anticlockwise
  // from 170 to -170 gives -340, then 20.
  double angle = degreesOf(centre, end) - degreesOf(centre, start);
  if (!clockwise()) {
    if (angle < 0.0) angle += 360.0;
  } else if (angle > 0.0) {
    angle -= 360.0;
  }
  return angle;
}

double KicadArc::length() const {
  return std::fabs(radius * (centralDegrees() * kDegreesToRadians));
}

std::vector<BoardPoint> KicadArc::polyline(int32_t width) const {
  double r = radius;
  const double from = normalized(degreesOf(centre, start)), sweep = centralDegrees();
  const double halfError = std::max(1.0, kPolylineError / 2.0);
  const double outer = r + width / 2.0;
  const double bulge = static_cast<double>(isqrt(squaredDistance(start, end, mid)));
  int n = 0;
  double error = outer;
  // When the track's outer radius or the arc's bulge over its chord is under 500 nm, n stays 0 and
  // only the two ends come out; load() in Kicad10.cc then treats the track as a straight segment.
  if (!(outer < halfError || bulge < halfError)) {
    n = arcSegments(saturatedInt(outer), kPolylineError, sweep);
    const int per360 = saturatedInt(n * 360.0 / std::fabs(sweep));
    error = endSegmentDelta(saturatedInt(outer), per360);
  }
  // The inner points are moved outwards by half the corner overhang, so they lie beside the centre
  // line, not on it.
  r += error / 2;
  // Doubling n and taking odd steps puts each point at the middle of its slice: 4 slices of 90
  // degrees give 11.25, 33.75, 56.25 and 78.75 from the start.
  n *= 2;
  std::vector<BoardPoint> out{start};
  for (int i = 1; i < n; i += 2) {
    const double a = from + (sweep * i) / n;
    out.push_back({static_cast<int32_t>(kiRound(centre.x + r * cosOf(a))),
                   static_cast<int32_t>(kiRound(centre.y + r * sinOf(a)))});
  }
  out.push_back(end);
  return out;
}

std::vector<BoardPoint> KicadArc::lineCrossings(BoardPoint a, BoardPoint b) const {
  if (a == b) return {};
  const double from = normalized(degreesOf(centre, start)), sweep = centralDegrees();
  const double to = from + sweep;
  std::vector<BoardPoint> out;
  for (BoardPoint p : circleLineCrossings(centre, saturatedInt(radius), a, b)) {
    // to may lie outside [0, 360), so phi is first moved by whole turns to the sweep's side of
    // from. With from 350 and sweep 20, to is 370, and a crossing at 5 becomes 365 and is kept.
    double phi = normalized(degreesOf(centre, p));
    bool on;
    if (sweep >= 0.0) {
      while (phi < from) phi += 360.0;
      on = phi >= from && phi <= to;
    } else {
      while (phi > from) phi -= 360.0;
      on = phi <= from && phi >= to;
    }
    if (on) out.push_back(p);
  }
  return out;
}

bool segmentContains(BoardPoint a, BoardPoint b, BoardPoint p) {
  // Crossings are rounded to whole nanometres and seldom lie exactly on the segment, so a test for
  // zero would lose real ones.
  return squaredDistance(a, b, p) <= 3;
}

std::vector<BoardPoint> circleSegmentCrossings(BoardPoint centre, int32_t radius, BoardPoint a,
                                               BoardPoint b) {
  std::vector<BoardPoint> out;
  for (BoardPoint p : circleLineCrossings(centre, radius, a, b))
    if (segmentContains(a, b, p)) out.push_back(p);
  return out;
}
