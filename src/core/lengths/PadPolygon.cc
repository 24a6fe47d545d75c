#include "core/lengths/PadPolygon.h"

#include <algorithm>
#include <cmath>

#include "core/lengths/Geometry.h"

// Transcribed from KiCad 10's convert_basic_shapes_to_polygon.cpp and trigo.cpp, operation
// for operation, so that the same doubles and the same roundings come out.

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr double kSqrt1_2 = 0.70710678118654752440;

struct IntPoint {
  int64_t x, y;
};

int64_t kiRound(double v) { return std::llround(v); }

// EDA_ANGLE::Normalize: into [0, 360).
double normalized(double degrees) {
  while (degrees < -0.0) degrees += 360.0;
  while (degrees >= 360.0) degrees -= 360.0;
  return degrees;
}

double angleSin(double a) {
  if (a == 0.0 || a == 180.0) return 0.0;
  if (a == 45.0 || a == 135.0) return kSqrt1_2;
  if (a == 225.0 || a == 315.0) return -kSqrt1_2;
  if (a == 90.0) return 1.0;
  if (a == 270.0) return -1.0;
  return std::sin(a * kDegreesToRadians);
}

double angleCos(double a) {
  if (a == 0.0) return 1.0;
  if (a == 180.0) return -1.0;
  if (a == 90.0 || a == 270.0) return 0.0;
  if (a == 45.0 || a == 315.0) return kSqrt1_2;
  if (a == 135.0 || a == 225.0) return -kSqrt1_2;
  return std::cos(a * kDegreesToRadians);
}

// RotatePoint: KiCad turns by -angle in y-down coordinates, exact on the right angles.
IntPoint rotated(IntPoint p, double degrees) {
  const double a = normalized(degrees);
  if (a == 0.0) return p;
  if (a == 90.0) return {p.y, -p.x};
  if (a == 180.0) return {-p.x, -p.y};
  if (a == 270.0) return {-p.y, p.x};
  const double s = angleSin(a), c = angleCos(a);
  return {kiRound(static_cast<double>(p.y) * s + static_cast<double>(p.x) * c),
          kiRound(static_cast<double>(p.y) * c - static_cast<double>(p.x) * s)};
}

// EDA_ANGLE of a vector: exact on the axes and the diagonals, else from atan2.
double kicadAngleDegrees(double x, double y) {
  if (x == 0.0 && y == 0.0) return 0.0;
  if (y == 0.0) return x >= 0 ? 0.0 : -180.0;
  if (x == 0.0) return y >= 0.0 ? 90.0 : -90.0;
  if (x == y) return x >= 0.0 ? 45.0 : -180.0 + 45.0;
  if (x == -y) return x >= 0.0 ? -45.0 : 180.0 - 45.0;
  return std::atan2(y, x) / kDegreesToRadians;
}

// VECTOR2I::EuclideanNorm.
int64_t kicadNorm(int64_t x, int64_t y) {
  if (std::llabs(x) == std::llabs(y)) return kiRound(static_cast<double>(std::llabs(x)) * 1.41421356237309504880);
  if (x == 0) return std::llabs(y);
  if (y == 0) return std::llabs(x);
  return kiRound(std::hypot(static_cast<double>(x), static_cast<double>(y)));
}

// VECTOR2I::Resize.
IntPoint resized(IntPoint v, int64_t length) {
  if (v.x == 0 && v.y == 0) return {0, 0};
  double nx, ny;
  if (std::llabs(v.x) == std::llabs(v.y)) {
    nx = ny = static_cast<double>(std::llabs(length)) * kSqrt1_2;
  } else {
    const __int128 xx = static_cast<__int128>(v.x) * v.x, yy = static_cast<__int128>(v.y) * v.y;
    const __int128 ll = static_cast<__int128>(length) * length;
    nx = std::sqrt(static_cast<double>(roundHalfAway(ll * xx, xx + yy)));
    ny = std::sqrt(static_cast<double>(roundHalfAway(ll * yy, xx + yy)));
  }
  const int64_t sign = length < 0 ? -1 : 1;
  return {(v.x < 0 ? -kiRound(nx) : kiRound(nx)) * sign, (v.y < 0 ? -kiRound(ny) : kiRound(ny)) * sign};
}

// SEG(a, b).ReflectPoint(p).
IntPoint reflected(IntPoint a, IntPoint b, IntPoint p) {
  const IntPoint d{b.x - a.x, b.y - a.y};
  const __int128 l2 = static_cast<__int128>(d.x) * d.x + static_cast<__int128>(d.y) * d.y;
  if (l2 == 0) return p;
  const __int128 t = static_cast<__int128>(d.x) * (p.x - a.x) + static_cast<__int128>(d.y) * (p.y - a.y);
  const int64_t cx = a.x + roundHalfAway(t * d.x, l2), cy = a.y + roundHalfAway(t * d.y, l2);
  return {2 * cx - p.x, 2 * cy - p.y};
}

// GetArcToSegmentCount for a full circle.
int circleSegments(int64_t radius, int32_t maxError) {
  radius = std::max<int64_t>(1, radius);
  const double relative = static_cast<double>(std::max<int32_t>(1, maxError)) /
                          static_cast<double>(radius);
  double increment = 180 / 3.14159265358979323846 * std::acos(1.0 - relative) * 2;
  increment = std::min(360.0 / 8, increment);
  return std::max(static_cast<int>(kiRound(360.0 / increment)), 2);
}

// The chords of a round end or a circle: at least 16, a multiple of 8.
int roundSegments(int64_t radius, int32_t maxError) {
  const int n = std::max(16, circleSegments(radius, maxError));
  return (n + 7) / 8 * 8;
}

void append(Polygon& out, IntPoint p) {
  const BoardPoint q{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
  if (out.empty() || out.back() != q) out.push_back(q);
}

Polygon circlePolygon(IntPoint centre, int64_t radius, int32_t maxError) {
  const double delta = 360.0 / roundSegments(radius, maxError);
  Polygon out;
  for (double angle = delta / 2; angle < 360.0; angle += delta) {
    const IntPoint p = rotated({radius, 0}, angle);
    append(out, {p.x + centre.x, p.y + centre.y});
  }
  return out;
}

// TransformOvalToPolygon with the error inside: two half circles of chords around the
// segment from start to end, built along x and turned onto it.
Polygon ovalPolygon(IntPoint start, IntPoint end, int64_t width, int32_t maxError) {
  const int64_t radius = width / 2;
  const double delta = 360.0 / roundSegments(radius, maxError);
  IntPoint along{end.x - start.x, end.y - start.y}, from = start;
  if (along.x < 0) {
    along = {start.x - end.x, start.y - end.y};
    from = end;
  }
  const double turn = kicadAngleDegrees(static_cast<double>(along.x), static_cast<double>(along.y));
  const int64_t length = kicadNorm(along.x, along.y);
  std::vector<IntPoint> local;
  local.push_back({length, radius});
  for (double angle = delta / 2; angle < 180.0; angle += delta) {
    const IntPoint p = rotated({0, radius}, angle);
    local.push_back({p.x + length, p.y});
  }
  local.push_back({length, -radius});
  local.push_back({0, -radius});
  for (double angle = delta / 2; angle < 180.0; angle += delta) local.push_back(rotated({0, -radius}, angle));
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
  double last = 90.0;
  while (last > step) last -= step;
  const double first = last == 0.0 ? step : (step + last) / 2;
  for (int n = 0; n < 4; ++n) {
    const IntPoint at = corners[n], before = corners[(n + 3) % 4];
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

// The corners of a rectangle or rounded rectangle, turned by the pad's angle and placed.
Polygon placed(const std::vector<IntPoint>& local, const BoardPad& pad) {
  Polygon out;
  for (IntPoint p : local) {
    if (pad.angle != 0.0) p = rotated(p, pad.angle);
    append(out, {p.x + pad.shapeAt.x, p.y + pad.shapeAt.y});
  }
  return out;
}

}  // namespace

Polygon padPolygon(const BoardPad& pad, int32_t maxError) {
  const int64_t dx = pad.sizeX / 2, dy = pad.sizeY / 2;
  const IntPoint at{pad.shapeAt.x, pad.shapeAt.y};
  switch (pad.shape) {
    case PadShape::circle:
      return circlePolygon(at, dx, maxError);
    case PadShape::oval: {
      if (dx == dy) return circlePolygon(at, dx, maxError);
      const int64_t half = std::min(dx, dy);
      const IntPoint d = rotated({dx - half, dy - half}, pad.angle);
      return ovalPolygon({at.x - d.x, at.y - d.y}, {at.x + d.x, at.y + d.y}, 2 * half, maxError);
    }
    case PadShape::roundrect: {
      const int64_t radius = kiRound(static_cast<double>(std::min(pad.sizeX, pad.sizeY)) * pad.roundRatio);
      return placed(roundedRectangle(dx, dy, radius, maxError), pad);
    }
    default:
      return placed(roundedRectangle(dx, dy, 0, maxError), pad);
  }
}

bool polygonContains(const Polygon& outline, BoardPoint p) {
  const size_t n = outline.size();
  if (n < 3) return false;
  bool inside = false;
  for (size_t i = 0; i < n; ++i) {
    const BoardPoint a = outline[i], b = outline[(i + 1) % n];
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    if (dy == 0) continue;
    const int64_t d = roundHalfAway(static_cast<__int128>(dx) * (int64_t{p.y} - a.y), dy);
    if (((a.y >= p.y) != (b.y >= p.y)) && (int64_t{p.x} - a.x < d)) inside = !inside;
  }
  return inside;
}

BoardPoint polygonCrossing(const Polygon& outline, BoardPoint outside, BoardPoint in) {
  const size_t n = outline.size();
  const int64_t tx = int64_t{in.x} - outside.x, ty = int64_t{in.y} - outside.y;
  for (size_t i = 0; i < n; ++i) {
    const BoardPoint a = outline[i], b = outline[(i + 1) % n];
    // SEG::intersects of the edge (a-b) with the track piece, the point on the piece.
    const int64_t ex = int64_t{b.x} - a.x, ey = int64_t{b.y} - a.y;
    const int64_t ox = int64_t{outside.x} - a.x, oy = int64_t{outside.y} - a.y;
    const __int128 det = static_cast<__int128>(tx) * ey - static_cast<__int128>(ty) * ex;
    if (det == 0) continue;
    const __int128 onTrack = static_cast<__int128>(tx) * oy - static_cast<__int128>(ty) * ox;
    const __int128 onEdge = static_cast<__int128>(ex) * oy - static_cast<__int128>(ey) * ox;
    const bool within = det > 0 ? (onEdge >= 0 && onEdge <= det && onTrack >= 0 && onTrack <= det)
                                : (onEdge <= 0 && onEdge >= det && onTrack <= 0 && onTrack >= det);
    if (!within) continue;
    return {static_cast<int32_t>(outside.x + roundHalfAway(onEdge * tx, det)),
            static_cast<int32_t>(outside.y + roundHalfAway(onEdge * ty, det))};
  }
  return in;
}
