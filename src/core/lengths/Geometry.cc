#include "core/lengths/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// Rounds half away from zero, as KiCad's KiROUND and rescale do.
int64_t roundHalfAway(__int128 numerator, __int128 denominator) {
  const bool negative = (numerator < 0) != (denominator < 0);
  const __int128 n = numerator < 0 ? -numerator : numerator;
  const __int128 d = denominator < 0 ? -denominator : denominator;
  const __int128 q = (n + d / 2) / d;
  return static_cast<int64_t>(negative ? -q : q);
}

// The squared distance from p to the segment a-b, through KiCad's nearest point on it
// (SEG::NearestPoint, rounded to the nanometre).
__int128 segmentDistanceSquared(BoardPoint p, BoardPoint a, BoardPoint b) {
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  const __int128 lengthSquared = static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy;
  int64_t nx = a.x, ny = a.y;
  if (lengthSquared != 0) {
    const __int128 t = static_cast<__int128>(dx) * (int64_t{p.x} - a.x) +
                       static_cast<__int128>(dy) * (int64_t{p.y} - a.y);
    if (t >= lengthSquared) {
      nx = b.x;
      ny = b.y;
    } else if (t > 0) {
      nx = a.x + roundHalfAway(t * dx, lengthSquared);
      ny = a.y + roundHalfAway(t * dy, lengthSquared);
    }
  }
  const __int128 ex = p.x - nx, ey = p.y - ny;
  return ex * ex + ey * ey;
}

// The distance from p to the circle arc from s through m to e (to its ends when p is not
// beside it); a degenerate arc (three points on a line) as its two segments.
double arcDistance(BoardPoint p, BoardPoint s, BoardPoint m, BoardPoint e) {
  const double ax = s.x, ay = s.y, bx = m.x, by = m.y, cx = e.x, cy = e.y;
  const double d = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  auto segment = [](BoardPoint q, BoardPoint u, BoardPoint v) {
    return std::sqrt(static_cast<double>(segmentDistanceSquared(q, u, v)));
  };
  if (d == 0.0 || s == e) return std::min(segment(p, s, m), segment(p, m, e));
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const double ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
  const double uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
  const double radius = std::hypot(ax - ux, ay - uy);
  // Angles from the centre, the arc running from s through m to e.
  auto angle = [&](double x, double y) { return std::atan2(y - uy, x - ux); };
  const double twoPi = 2.0 * kPi;
  auto norm = [&](double v) {
    v = std::fmod(v, twoPi);
    return v < 0 ? v + twoPi : v;
  };
  const double as = angle(ax, ay);
  const double sweepToEnd = norm(angle(cx, cy) - as);
  const double sweepToMid = norm(angle(bx, by) - as);
  const bool counter = sweepToMid <= sweepToEnd;  // the arc runs the increasing way
  const double span = counter ? sweepToEnd : twoPi - sweepToEnd;
  const double toP = counter ? norm(angle(p.x, p.y) - as) : norm(as - angle(p.x, p.y));
  const double ends = std::min(std::hypot(p.x - ax, p.y - ay), std::hypot(p.x - cx, p.y - cy));
  if (toP <= span) return std::min(std::fabs(std::hypot(p.x - ux, p.y - uy) - radius), ends);
  return ends;
}

namespace {

// A pad's copper in its own frame: p relative to the shape's centre, turned back by the
// pad's angle (KiCad turns counter-clockwise on screen, y growing downwards).
Vec padFrame(const BoardPad& pad, double px, double py) {
  const double dx = px - pad.shapeAt.x, dy = py - pad.shapeAt.y;
  const double radians = pad.angle * kPi / 180.0;
  const double c = std::cos(radians), s = std::sin(radians);
  return {dx * c - dy * s, dx * s + dy * c};
}

}  // namespace

// The distance from p to the pad's copper, 0 inside. Trapezoids, chamfered and custom pads
// count as their size's rectangle.
double padDistance(const BoardPad& pad, double px, double py) {
  const Vec l = padFrame(pad, px, py);
  const double hw = pad.sizeX / 2.0, hh = pad.sizeY / 2.0;
  const double ax = std::fabs(l.x), ay = std::fabs(l.y);
  switch (pad.shape) {
    case PadShape::circle:
      return std::max(0.0, std::hypot(l.x, l.y) - hw);
    case PadShape::oval: {
      const double r = std::min(hw, hh);
      const double qx = std::max(ax - (hw - r), 0.0), qy = std::max(ay - (hh - r), 0.0);
      return std::max(0.0, std::hypot(qx, qy) - r);
    }
    case PadShape::roundrect: {
      const double r = std::min(static_cast<double>(pad.roundRatio) * 2.0 * std::min(hw, hh),
                                std::min(hw, hh));
      const double qx = std::max(ax - (hw - r), 0.0), qy = std::max(ay - (hh - r), 0.0);
      return std::max(0.0, std::hypot(qx, qy) - r);
    }
    default:
      return std::hypot(std::max(ax - hw, 0.0), std::max(ay - hh, 0.0));
  }
}

bool padContains(const BoardPad& pad, double px, double py) {
  return padDistance(pad, px, py) <= 0.0;
}

// ---- KiCad's arc length ----

namespace {

// The centre KiCad gives an arc through three points (CalcArcCenter): from the slopes of
// two chords, with an estimate of the uncertainty that rounding the points to whole
// nanometres brings; a multiple of 100 nm, else of 10 nm, within that uncertainty is taken
// instead of the computed centre. For short arcs this moves the centre by tens of
// nanometres, and the arc's length with it. Transcribed operation for operation, so that
// the same doubles come out.
Vec kicadArcCentre(BoardPoint start, BoardPoint mid, BoardPoint end) {
  const double sx = start.x, sy = start.y, mx = mid.x, my = mid.y, ex = end.x, ey = end.y;
  // Three points within 5 nm of each other have no meaningful circle: their centroid.
  if (std::max({sx, mx, ex}) - std::min({sx, mx, ex}) < 5.0 &&
      std::max({sy, my, ey}) - std::min({sy, my, ey}) < 5.0)
    return {(sx + mx + ex) / 3.0, (sy + my + ey) / 3.0};
  double yDelta21 = my - sy, xDelta21 = mx - sx, yDelta32 = ey - my, xDelta32 = ex - mx;
  if ((xDelta21 == 0.0 && yDelta32 == 0.0) || (yDelta21 == 0.0 && xDelta32 == 0.0))
    return {(sx + ex) / 2.0, (sy + ey) / 2.0};
  const double epsilon = 2.220446049250313e-16;
  if (xDelta21 == 0.0) xDelta21 = epsilon;
  if (xDelta32 == 0.0) xDelta32 = -epsilon;
  double aSlope = yDelta21 / xDelta21;
  double bSlope = yDelta32 / xDelta32;
  // VECTOR2D::EuclideanNorm: exact on the axes and the diagonals.
  auto norm = [](double x, double y) {
    if (std::fabs(x) == std::fabs(y)) return std::fabs(x) * 1.41421356237309504880;
    if (x == 0.0) return std::fabs(y);
    if (y == 0.0) return std::fabs(x);
    return std::hypot(x, y);
  };
  const double daSlope = aSlope * norm(0.5 / yDelta21, 0.5 / xDelta21);
  const double dbSlope = bSlope * norm(0.5 / yDelta32, 0.5 / xDelta32);
  if (aSlope == bSlope) {
    if (start == end) return {(sx + mx) / 2.0, (sy + my) / 2.0};
    aSlope += epsilon;
    bSlope -= epsilon;
  }
  if (aSlope == 0.0) aSlope = 1e-10;
  if (bSlope == 0.0) bSlope = 1e-10;
  const double half = 0.70710678118654752440;  // M_SQRT1_2
  const double abSlopeStartEndY = aSlope * bSlope * (sy - ey);
  const double dabSlopeStartEndY = abSlopeStartEndY *
                                   std::sqrt((daSlope / aSlope * daSlope / aSlope) +
                                             (dbSlope / bSlope * dbSlope / bSlope) +
                                             (half / (sy - ey) * half / (sy - ey)));
  const double bSlopeStartMidX = bSlope * (sx + mx);
  const double dbSlopeStartMidX = bSlopeStartMidX *
                                  std::sqrt((dbSlope / bSlope * dbSlope / bSlope) +
                                            (half / (sx + mx) * half / (sx + mx)));
  const double aSlopeMidEndX = aSlope * (mx + ex);
  const double daSlopeMidEndX = aSlopeMidEndX * std::sqrt((daSlope / aSlope * daSlope / aSlope) +
                                                          (half / (mx + ex) * half / (mx + ex)));
  const double twiceBASlopeDiff = 2 * (bSlope - aSlope);
  const double dtwiceBASlopeDiff = 2 * std::sqrt(dbSlope * dbSlope + daSlope * daSlope);
  const double centerNumeratorX = abSlopeStartEndY + bSlopeStartMidX - aSlopeMidEndX;
  const double dCenterNumeratorX = std::sqrt(dabSlopeStartEndY * dabSlopeStartEndY +
                                             dbSlopeStartMidX * dbSlopeStartMidX +
                                             daSlopeMidEndX * daSlopeMidEndX);
  const double centerX = (abSlopeStartEndY + bSlopeStartMidX - aSlopeMidEndX) / twiceBASlopeDiff;
  const double dCenterX =
      centerX *
      std::sqrt((dCenterNumeratorX / centerNumeratorX * dCenterNumeratorX / centerNumeratorX) +
                (dtwiceBASlopeDiff / twiceBASlopeDiff * dtwiceBASlopeDiff / twiceBASlopeDiff));
  const double centerNumeratorY = ((sx + mx) / 2.0 - centerX);
  const double dCenterNumeratorY = std::sqrt(1.0 / 8.0 + dCenterX * dCenterX);
  const double centerFirstTerm = centerNumeratorY / aSlope;
  const double dcenterFirstTermY =
      centerFirstTerm *
      std::sqrt((dCenterNumeratorY / centerNumeratorY * dCenterNumeratorY / centerNumeratorY) +
                (daSlope / aSlope * daSlope / aSlope));
  const double centerY = centerFirstTerm + (sy + my) / 2.0;
  const double dCenterY = std::sqrt(dcenterFirstTermY * dcenterFirstTermY + 1.0 / 8.0);
  const double rounded100X = std::floor((centerX + 50.0) / 100.0) * 100.0;
  const double rounded100Y = std::floor((centerY + 50.0) / 100.0) * 100.0;
  const double rounded10X = std::floor((centerX + 5.0) / 10.0) * 10.0;
  const double rounded10Y = std::floor((centerY + 5.0) / 10.0) * 10.0;
  if (std::fabs(rounded100X - centerX) < dCenterX && std::fabs(rounded100Y - centerY) < dCenterY)
    return {rounded100X, rounded100Y};
  if (std::fabs(rounded10X - centerX) < dCenterX && std::fabs(rounded10Y - centerY) < dCenterY)
    return {rounded10X, rounded10Y};
  return {centerX, centerY};
}

// KiRound of a centre coordinate, kept inside the 32-bit range as KiCad clamps it.
double kicadRound(double v) {
  const double low = -2147483648.0 + 100.0, high = 2147483647.0 - 100.0;
  v = std::isnan(v) ? 0.0 : std::min(std::max(v, low), high);
  return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// A vector's angle in degrees as KiCad's EDA_ANGLE takes it, exact on the axes and the
// diagonals.
double kicadAngle(double x, double y) {
  if (x == 0.0 && y == 0.0) return 0.0;
  if (y == 0.0) return x >= 0 ? 0.0 : -180.0;
  if (x == 0.0) return y >= 0.0 ? 90.0 : -90.0;
  if (x == y) return x >= 0.0 ? 45.0 : -180.0 + 45.0;
  if (x == -y) return x >= 0.0 ? -45.0 : 180.0 - 45.0;
  return std::atan2(y, x) * (180.0 / kPi);
}

double normalize180(double a) {
  while (a <= -180.0) a += 360.0;
  while (a > 180.0) a -= 360.0;
  return a;
}

// PCB_ARC::GetLength: the distance from the start to that centre (rounded to the
// nanometre), at most maxRadius, times the angle the arc turns through about the centre.
double arcLength(BoardPoint start, BoardPoint mid, BoardPoint end, double maxRadius) {
  const Vec c0 = kicadArcCentre(start, mid, end);
  const double cx = kicadRound(c0.x), cy = kicadRound(c0.y);
  const double radius = std::min(std::hypot(cx - start.x, cy - start.y), maxRadius);
  const double a1 = normalize180(kicadAngle(mid.x - cx, mid.y - cy) -
                                 kicadAngle(start.x - cx, start.y - cy));
  const double a2 = normalize180(kicadAngle(end.x - cx, end.y - cy) -
                                 kicadAngle(mid.x - cx, mid.y - cy));
  return radius * std::fabs((a1 + a2) * (kPi / 180.0));
}

}  // namespace

double kicadArcLength(BoardPoint start, BoardPoint mid, BoardPoint end) {
  return arcLength(start, mid, end, std::numeric_limits<double>::infinity());
}

double kicad9ArcLength(BoardPoint start, BoardPoint mid, BoardPoint end) {
  return arcLength(start, mid, end, 2147483647 / 2.0);  // PCB_ARC::GetRadius: INT_MAX / 2
}

// A segment's length as KiCad 10 adds it: rounded to the nearest nanometre.
int64_t roundedSegment(BoardPoint a, BoardPoint b) {
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  const unsigned __int128 square = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx) +
                                   static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<long double>(square)));
  while (static_cast<unsigned __int128>(root) * root > square) --root;
  while (static_cast<unsigned __int128>(root + 1) * (root + 1) <= square) ++root;
  // Round half up: above root + 1/2 exactly when square > root^2 + root.
  if (square - static_cast<unsigned __int128>(root) * root > root) ++root;
  return static_cast<int64_t>(root);
}

// Where the segment from a (outside the pad) to b (inside) crosses the pad's edge, to
// the nanometre.
BoardPoint padCrossing(const BoardPad& pad, BoardPoint a, BoardPoint b) {
  const double ax = a.x, ay = a.y, dx = static_cast<double>(b.x) - a.x,
               dy = static_cast<double>(b.y) - a.y;
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 64; ++i) {
    const double t = (lo + hi) / 2.0;
    if (padContains(pad, ax + t * dx, ay + t * dy))
      hi = t;
    else
      lo = t;
  }
  return {static_cast<int32_t>(std::llround(ax + hi * dx)),
          static_cast<int32_t>(std::llround(ay + hi * dy))};
}

BoardPoint circleCrossing(BoardPoint centre, double radius, BoardPoint outside, BoardPoint in) {
  const double dx = static_cast<double>(in.x) - outside.x,
               dy = static_cast<double>(in.y) - outside.y;
  const double fx = static_cast<double>(outside.x) - centre.x;
  const double fy = static_cast<double>(outside.y) - centre.y;
  const double a = dx * dx + dy * dy, b = 2.0 * (fx * dx + fy * dy);
  const double c = fx * fx + fy * fy - radius * radius;
  const double disc = b * b - 4.0 * a * c;
  if (a == 0.0 || disc < 0.0) return in;
  // The crossing nearest the outside point: the smaller parameter from it.
  double t = (-b - std::sqrt(disc)) / (2.0 * a);
  if (t < 0.0) t = (-b + std::sqrt(disc)) / (2.0 * a);
  t = std::min(std::max(t, 0.0), 1.0);
  return {static_cast<int32_t>(std::llround(outside.x + t * dx)),
          static_cast<int32_t>(std::llround(outside.y + t * dy))};
}

// ---- KiCad's trigonometry (trigo.cpp, EDA_ANGLE, VECTOR2I) ----

namespace {
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr double kSqrt1_2 = 0.70710678118654752440;
}  // namespace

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
  if (std::llabs(x) == std::llabs(y))
    return kiRound(static_cast<double>(std::llabs(x)) * 1.41421356237309504880);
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
  return {(v.x < 0 ? -kiRound(nx) : kiRound(nx)) * sign,
          (v.y < 0 ? -kiRound(ny) : kiRound(ny)) * sign};
}

int arcSegments(int64_t radius, int32_t maxError, double degrees) {
  radius = std::max<int64_t>(1, radius);
  const double relative = static_cast<double>(std::max<int32_t>(1, maxError)) /
                          static_cast<double>(radius);
  double increment = 180 / 3.14159265358979323846 * std::acos(1.0 - relative) * 2;
  increment = std::min(360.0 / 8, increment);
  return std::max(static_cast<int>(kiRound(std::fabs(degrees) / increment)), 2);
}

int circleSegments(int64_t radius, int32_t maxError) {
  return arcSegments(radius, maxError, 360.0);
}

BoardPoint kicadArcCentrePoint(BoardPoint start, BoardPoint mid, BoardPoint end) {
  const Vec c = kicadArcCentre(start, mid, end);
  return {static_cast<int32_t>(kicadRound(c.x)), static_cast<int32_t>(kicadRound(c.y))};
}
