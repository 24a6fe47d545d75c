#include "core/lengths/LengthRules.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "core/kicad/KicadRelease.h"

// The facts below were read in KiCad's sources and, for KiCad 6.0 and 9.0, measured with
// KiCad itself (its DRC's "actual" length of every net under a rule "length (max 0mm)").

const char* ruleKey(LengthRule rule) {
  switch (rule) {
    case LengthRule::tracks: return "tracks";
    case LengthRule::kicad6: return "kicad6";
    case LengthRule::kicad8: return "kicad8";
    case LengthRule::kicad9: return "kicad9";
    case LengthRule::kicad10: return "kicad10";
  }
  return "tracks";
}

std::optional<LengthRule> ruleFromKey(std::string_view key) {
  for (LengthRule rule : kAllRules)
    if (key == ruleKey(rule)) return rule;
  return std::nullopt;
}

const char* ruleTitle(LengthRule rule) {
  switch (rule) {
    case LengthRule::tracks: return "Copper tracks only";
    case LengthRule::kicad6: return "KiCad 6\u20137 DRC";
    case LengthRule::kicad8: return "KiCad 8 DRC";
    case LengthRule::kicad9: return "KiCad 9 DRC";
    case LengthRule::kicad10: return "KiCad 10 DRC";
  }
  return "";
}

LengthRule ruleForVersion(int fileVersion) {
  switch (kicadReleaseForVersion(fileVersion)) {
    case KicadRelease::kicad6:
    case KicadRelease::kicad7: return LengthRule::kicad6;
    case KicadRelease::kicad8: return LengthRule::kicad8;
    case KicadRelease::kicad9: return LengthRule::kicad9;
    case KicadRelease::kicad10: return LengthRule::kicad10;
  }
  return LengthRule::kicad6;
}

namespace {

// ---- grouping by net ----

// Every item of a kind, grouped by net: items of net n are order[first[n] .. first[n+1]).
struct ByNet {
  std::vector<uint32_t> first;
  std::vector<uint32_t> order;

  template <typename Item>
  ByNet(const std::vector<Item>& items, size_t nets) : first(nets + 1, 0), order(items.size()) {
    for (const Item& item : items) ++first[static_cast<size_t>(item.net) + 1];
    for (size_t n = 0; n < nets; ++n) first[n + 1] += first[n];
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t i = 0; i < items.size(); ++i)
      order[next[static_cast<size_t>(items[i].net)]++] = static_cast<uint32_t>(i);
  }
  size_t begin(size_t net) const { return first[net]; }
  size_t end(size_t net) const { return first[net + 1]; }
};

// ---- the stackup ----

// The stackup a via length is measured in: the file's, or the default KiCad 9 and later
// build when a board has none (BOARD_STACKUP::BuildDefaultStackupList): every copper layer
// 0.035 mm, every solder mask 0.01 mm, and the board thickness left over shared equally
// (in whole nanometres, truncated) among the dielectrics.
std::vector<StackupLayer> defaultStackup(const BoardModel& board) {
  const int64_t copperCount = board.copperCount();
  const int64_t masks = (board.frontMask ? 1 : 0) + (board.backMask ? 1 : 0);
  const int64_t dielectric =
      (board.thickness - 35000 * copperCount - 10000 * masks) / std::max<int64_t>(1, copperCount - 1);
  std::vector<StackupLayer> out;
  for (int place = kFrontCopper; place <= kBackCopper; ++place) {
    if (!(board.copper & copperBit(place))) continue;
    if (!out.empty()) out.push_back({-1, dielectric});
    out.push_back({static_cast<int8_t>(place), 35000});
  }
  return out;
}

// The distance KiCad 6 to 9 give two copper layers (BOARD_STACKUP::GetLayerDistance): half
// of each end layer's copper, everything between in full. A layer the stackup lacks is
// met at the next one below it, as the walk from the top does; halves are whole
// nanometres, truncated.
int64_t distanceHalfEnds(const std::vector<StackupLayer>& stack, int a, int b) {
  if (a == b) return 0;
  if (b < a) std::swap(a, b);
  int64_t total = 0;
  bool start = false;
  for (const StackupLayer& item : stack) {
    const bool copper = item.copper >= 0;
    bool half = false;
    if (!start && copper && item.copper >= a) {
      start = true;
      half = true;
    } else if (!start) {
      continue;
    }
    if (copper && item.copper >= b) half = true;
    total += half ? item.thickness / 2 : item.thickness;
    if (copper && item.copper >= b) break;
  }
  return total;
}

// KiCad 10's distance: F.Cu and B.Cu count their full copper, an inner end layer half.
int64_t distanceOuterFull(const std::vector<StackupLayer>& stack, int a, int b) {
  if (a == b) return 0;
  if (b < a) std::swap(a, b);
  int64_t total = 0;
  bool start = false;
  for (const StackupLayer& item : stack) {
    const bool copper = item.copper >= 0;
    bool half = false;
    if (!start && copper && item.copper == a) {
      start = true;
      half = a != kFrontCopper && a != kBackCopper;
    } else if (!start) {
      continue;
    }
    if (copper && item.copper == b) half = b != kFrontCopper && b != kBackCopper;
    total += half ? item.thickness / 2 : item.thickness;
    if (copper && item.copper == b) break;
  }
  return total;
}

// ---- geometry ----

struct Vec {
  double x, y;
};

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
  const double twoPi = 2.0 * 3.14159265358979323846;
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

// A pad's copper in its own frame: p relative to the shape's centre, turned back by the
// pad's angle (KiCad turns counter-clockwise on screen, y growing downwards).
Vec padFrame(const BoardPad& pad, double px, double py) {
  const double dx = px - pad.shapeAt.x, dy = py - pad.shapeAt.y;
  const double radians = pad.angle * 3.14159265358979323846 / 180.0;
  const double c = std::cos(radians), s = std::sin(radians);
  return {dx * c - dy * s, dx * s + dy * c};
}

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

bool padContains(const BoardPad& pad, double px, double py) { return padDistance(pad, px, py) <= 0.0; }

// ---- KiCad's arc length ----

// The centre KiCad gives an arc through three points (CalcArcCenter): from the slopes of
// two chords, with an estimate of the uncertainty that rounding the points to whole
// nanometres brings; a multiple of 100 nm, else of 10 nm, within that uncertainty is taken
// instead of the computed centre. For short arcs this moves the centre by tens of
// nanometres, and the arc's length with it. Transcribed operation for operation, so that
// the same doubles come out.
Vec kicadArcCentre(BoardPoint start, BoardPoint mid, BoardPoint end) {
  const double sx = start.x, sy = start.y, mx = mid.x, my = mid.y, ex = end.x, ey = end.y;
  double yDelta21 = my - sy, xDelta21 = mx - sx, yDelta32 = ey - my, xDelta32 = ex - mx;
  if ((xDelta21 == 0.0 && yDelta32 == 0.0) || (yDelta21 == 0.0 && xDelta32 == 0.0))
    return {(sx + ex) / 2.0, (sy + ey) / 2.0};
  const double epsilon = 2.220446049250313e-16;
  if (xDelta21 == 0.0) xDelta21 = epsilon;
  if (xDelta32 == 0.0) xDelta32 = -epsilon;
  double aSlope = yDelta21 / xDelta21;
  double bSlope = yDelta32 / xDelta32;
  const double daSlope = aSlope * std::hypot(0.5 / yDelta21, 0.5 / xDelta21);
  const double dbSlope = bSlope * std::hypot(0.5 / yDelta32, 0.5 / xDelta32);
  if (aSlope == bSlope) {
    if (start == end) return {(sx + mx) / 2.0, (sy + my) / 2.0};
    aSlope += epsilon;
    bSlope -= epsilon;
  }
  if (aSlope == 0.0) aSlope = 1e-10;
  if (bSlope == 0.0) bSlope = 1e-10;
  const double half = 0.70710678118654752440;  // M_SQRT1_2
  const double abSlopeStartEndY = aSlope * bSlope * (sy - ey);
  const double dabSlopeStartEndY =
      abSlopeStartEndY * std::sqrt((daSlope / aSlope * daSlope / aSlope) +
                                   (dbSlope / bSlope * dbSlope / bSlope) +
                                   (half / (sy - ey) * half / (sy - ey)));
  const double bSlopeStartMidX = bSlope * (sx + mx);
  const double dbSlopeStartMidX =
      bSlopeStartMidX * std::sqrt((dbSlope / bSlope * dbSlope / bSlope) + (half / (sx + mx) * half / (sx + mx)));
  const double aSlopeMidEndX = aSlope * (mx + ex);
  const double daSlopeMidEndX =
      aSlopeMidEndX * std::sqrt((daSlope / aSlope * daSlope / aSlope) + (half / (mx + ex) * half / (mx + ex)));
  const double twiceBASlopeDiff = 2 * (bSlope - aSlope);
  const double dtwiceBASlopeDiff = 2 * std::sqrt(dbSlope * dbSlope + daSlope * daSlope);
  const double centerNumeratorX = abSlopeStartEndY + bSlopeStartMidX - aSlopeMidEndX;
  const double dCenterNumeratorX = std::sqrt(dabSlopeStartEndY * dabSlopeStartEndY +
                                             dbSlopeStartMidX * dbSlopeStartMidX +
                                             daSlopeMidEndX * daSlopeMidEndX);
  const double centerX = (abSlopeStartEndY + bSlopeStartMidX - aSlopeMidEndX) / twiceBASlopeDiff;
  const double dCenterX =
      centerX * std::sqrt((dCenterNumeratorX / centerNumeratorX * dCenterNumeratorX / centerNumeratorX) +
                          (dtwiceBASlopeDiff / twiceBASlopeDiff * dtwiceBASlopeDiff / twiceBASlopeDiff));
  const double centerNumeratorY = ((sx + mx) / 2.0 - centerX);
  const double dCenterNumeratorY = std::sqrt(1.0 / 8.0 + dCenterX * dCenterX);
  const double centerFirstTerm = centerNumeratorY / aSlope;
  const double dcenterFirstTermY =
      centerFirstTerm * std::sqrt((dCenterNumeratorY / centerNumeratorY * dCenterNumeratorY / centerNumeratorY) +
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
  return std::atan2(y, x) * (180.0 / 3.14159265358979323846);
}

double normalize180(double a) {
  while (a <= -180.0) a += 360.0;
  while (a > 180.0) a -= 360.0;
  return a;
}

// An arc track's length as KiCad 6 to 10 give it (PCB_ARC::GetLength): the distance from
// its start to that centre (rounded to the nanometre) times the angle it turns through.
double kicadArcLength(BoardPoint start, BoardPoint mid, BoardPoint end) {
  const Vec c0 = kicadArcCentre(start, mid, end);
  const double cx = kicadRound(c0.x), cy = kicadRound(c0.y);
  const double radius = std::hypot(cx - start.x, cy - start.y);
  const double a1 = normalize180(kicadAngle(mid.x - cx, mid.y - cy) - kicadAngle(start.x - cx, start.y - cy));
  const double a2 = normalize180(kicadAngle(end.x - cx, end.y - cy) - kicadAngle(mid.x - cx, mid.y - cy));
  return radius * std::fabs((a1 + a2) * (3.14159265358979323846 / 180.0));
}

// ---- what touches a via ----

// The radius of a via's copper: its pad on every layer. (Where KiCad removes unused pads it
// has only its hole on an inner layer; tracks end at a via's centre, where both touch.)
double viaRadius(const BoardVia& via) { return via.diameter / 2.0; }

CopperSet spanSet(int top, int bottom) {
  CopperSet set = 0;
  for (int p = top; p <= bottom; ++p) set |= copperBit(p);
  return set;
}

// The single layer KiCad's connectivity gives a one-sided pad: F.Cu, else B.Cu, else the
// topmost inner layer it has.
int padSideLayer(const BoardPad& pad) {
  if (pad.layers & copperBit(kFrontCopper)) return kFrontCopper;
  if (pad.layers & copperBit(kBackCopper)) return kBackCopper;
  for (int p = 1; p < kBackCopper; ++p)
    if (pad.layers & copperBit(p)) return p;
  return -1;
}

// The layers on which something of the via's net touches it, as KiCad 7 and later connect
// copper (shapes that overlap on a common layer): a track or arc on its own layer, a
// one-sided pad on its layer, a through-hole pad on every layer, another via on all of its
// own. KiCad 10 leaves other vias out (withVias false).
struct Touches {
  CopperSet withVias = 0;
  CopperSet withoutVias = 0;
};

class ViaTouches {
 public:
  ViaTouches(const BoardModel& board, const ByNet& tracks, const ByNet& vias, const ByNet& pads)
      : board_(board), tracks_(tracks), vias_(vias), pads_(pads) {}

  Touches of(size_t viaIndex) const {
    const BoardVia& via = board_.vias[viaIndex];
    const size_t net = static_cast<size_t>(via.net);
    const CopperSet span = spanSet(via.top, via.bottom);
    const double r = viaRadius(via);
    Touches out;
    for (size_t k = tracks_.begin(net); k < tracks_.end(net); ++k) {
      const BoardTrack& t = board_.tracks[tracks_.order[k]];
      if (t.layer < 0 || !(span & copperBit(t.layer))) continue;
      if (trackTouches(t, via.at, r)) out.withoutVias |= copperBit(t.layer);
    }
    for (size_t k = pads_.begin(net); k < pads_.end(net); ++k) {
      const BoardPad& pad = board_.pads[pads_.order[k]];
      if (!(pad.layers & span)) continue;
      // Beyond the pad's circumscribed circle it cannot touch.
      const double around = std::hypot(pad.sizeX / 2.0, pad.sizeY / 2.0) + r + 1.0;
      if (std::fabs(static_cast<double>(pad.shapeAt.x) - via.at.x) > around ||
          std::fabs(static_cast<double>(pad.shapeAt.y) - via.at.y) > around)
        continue;
      const double d = padDistance(pad, via.at.x, via.at.y);
      if (d > 0.0 && !(d < r)) continue;
      if (pad.kind == PadKind::throughHole) {
        out.withoutVias |= spanSet(kFrontCopper, kBackCopper);
      } else {
        const int side = padSideLayer(pad);
        if (side >= 0) out.withoutVias |= copperBit(side);
      }
    }
    out.withVias = out.withoutVias;
    for (size_t k = vias_.begin(net); k < vias_.end(net); ++k) {
      const size_t j = vias_.order[k];
      if (j == viaIndex) continue;
      const BoardVia& other = board_.vias[j];
      if (!(spanSet(other.top, other.bottom) & span)) continue;
      const double reach = r + viaRadius(other);
      const double d = std::hypot(static_cast<double>(other.at.x) - via.at.x,
                                  static_cast<double>(other.at.y) - via.at.y);
      if (d == 0.0 || d < reach) out.withVias |= spanSet(other.top, other.bottom);
    }
    return out;
  }

 private:
  static bool trackTouches(const BoardTrack& t, BoardPoint c, double r) {
    const double reach = r + t.width / 2.0;
    // Far from a segment's box, the exact test need not run (most tracks of a net).
    if (!t.arc) {
      const double x = c.x, y = c.y;
      const double outX = std::max({static_cast<double>(std::min(t.start.x, t.end.x)) - x, 0.0,
                                    x - static_cast<double>(std::max(t.start.x, t.end.x))});
      const double outY = std::max({static_cast<double>(std::min(t.start.y, t.end.y)) - y, 0.0,
                                    y - static_cast<double>(std::max(t.start.y, t.end.y))});
      if (outX > reach + 1.0 || outY > reach + 1.0) return false;
    }
    if (t.arc) {
      const double d = arcDistance(c, t.start, t.mid, t.end);
      return d == 0.0 || d < reach;
    }
    const __int128 d2 = segmentDistanceSquared(c, t.start, t.end);
    return d2 == 0 || static_cast<double>(d2) < reach * reach;
  }

  const BoardModel& board_;
  const ByNet& tracks_;
  const ByNet& vias_;
  const ByNet& pads_;
};

// The outermost two places of a set, or nothing when it holds fewer than two.
bool outermost(CopperSet set, int& top, int& bottom) {
  if (!set || !(set & (set - 1))) return false;
  top = __builtin_ctz(set);
  bottom = 31 - __builtin_clz(set);
  return true;
}

// The place of a copper layer in KiCad 9's numbering: F.Cu 0, B.Cu 2, In_k.Cu 2k + 2.
int kicad9Number(int place) {
  if (place == kFrontCopper) return 0;
  if (place == kBackCopper) return 2;
  return 2 * place + 2;
}

// The copper layers KiCad 9's DRC looks at for a via: it walks the layer numbers from the
// via's top layer to its bottom one, and numbers no longer follow the stack.
CopperSet kicad9Walk(const BoardVia& via) {
  const int from = kicad9Number(via.top), to = kicad9Number(via.bottom);
  CopperSet seen = 0;
  for (int p = via.top; p <= via.bottom; ++p) {
    const int n = kicad9Number(p);
    if (n >= from && n <= to) seen |= copperBit(p);
  }
  return seen;
}

// The whole nanometres of a track as KiCad 6 and 7 add them: each track's length in
// double, added to an int total, so truncated track by track.
int64_t truncatedTrack(const BoardTrack& t) {
  if (!t.arc) {
    const int64_t dx = int64_t{t.end.x} - t.start.x, dy = int64_t{t.end.y} - t.start.y;
    const unsigned __int128 square = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx) +
                                     static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
    uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<long double>(square)));
    while (static_cast<unsigned __int128>(root) * root > square) --root;
    while (static_cast<unsigned __int128>(root + 1) * (root + 1) <= square) ++root;
    return static_cast<int64_t>(root);
  }
  return static_cast<int64_t>(std::floor(kicadArcLength(t.start, t.mid, t.end)));
}

// The parts every DRC rule shares: vias by the via function, pad-to-die when asked.
template <typename ViaLength>
std::vector<NetLength> drcLengths(const BoardModel& board, bool exactTracks, bool padToDie,
                                  ViaLength viaLength, std::vector<int64_t>* perVia) {
  const size_t nets = board.nets.size();
  std::vector<NetLength> out(nets);
  // Tracks: KiCad's doubles summed exactly (KiCad 8, 9), or truncated one by one (6, 7).
  std::vector<ExactLength> sums(exactTracks ? nets : 0);
  for (const BoardTrack& t : board.tracks) {
    const size_t n = static_cast<size_t>(t.net);
    if (!exactTracks)
      out[n].tracksNm += truncatedTrack(t);
    else if (t.arc)
      sums[n].add(static_cast<long double>(kicadArcLength(t.start, t.mid, t.end)));
    else
      sums[n].straight(t.start, t.end);
  }
  for (size_t n = 0; n < sums.size(); ++n) out[n].tracksNm = sums[n].nanometres();
  const ByNet tracks(board.tracks, nets), vias(board.vias, nets), pads(board.pads, nets);
  const ViaTouches touches(board, tracks, vias, pads);
  if (perVia) perVia->assign(board.vias.size(), 0);
  for (size_t i = 0; i < board.vias.size(); ++i) {
    const BoardVia& via = board.vias[i];
    NetLength& net = out[static_cast<size_t>(via.net)];
    int64_t counted = 0, physical = 0;
    if (board.viaHeights) viaLength(via, touches.of(i).withVias, counted, physical);
    if (perVia) (*perVia)[i] = counted;
    ++net.vias;
    net.viaNm += counted;
    net.physicalViaNm += physical;
  }
  if (padToDie)
    for (const BoardPad& pad : board.pads) out[static_cast<size_t>(pad.net)].padToDieNm += pad.dieLength;
  for (size_t n = 0; n < nets; ++n) {
    NetLength& net = out[n];
    const int64_t extra = net.viaNm + net.padToDieNm;
    net.totalNm = net.tracksNm + extra;
    net.micrometres = exactTracks ? sums[n].micrometres(extra) : (net.totalNm + 500) / 1000;
  }
  return out;
}

// The physical span of a via: between the outermost of its layers that the net reaches it
// on (tracks, pads, other vias, a zone forcing its pad).
int64_t physicalSpan(const std::vector<StackupLayer>& stack, const BoardVia& via, CopperSet touched) {
  int top = 0, bottom = 0;
  const CopperSet connected = (touched | via.zoneFlashed) & spanSet(via.top, via.bottom);
  return outermost(connected, top, bottom) ? distanceHalfEnds(stack, top, bottom) : 0;
}

}  // namespace

std::vector<NetLength> lengthsByTracks(const BoardModel& board) {
  std::vector<NetLength> out(board.nets.size());
  for (size_t n = 0; n < out.size(); ++n) {
    out[n].tracksNm = out[n].totalNm = board.nets[n].tracks.nanometres();
    out[n].micrometres = board.nets[n].tracks.micrometres();
  }
  return out;
}

// KiCad 6 and 7 (measured with 6.0.11; 7.0 read in its sources):
// - tracks and arcs: each track's length truncated to whole nanometres (the DRC adds the
//   double lengths into an int);
// - every via of the net adds the stackup distance of its own layer pair, whatever it
//   connects to: half of each end layer's copper and everything between (1.545 mm for a
//   through via of the 1.6 mm two-layer default); a lone via counts too;
// - no stackup in the file: vias add nothing;
// - no pad-to-die;
// - a project without use_height_for_length_calcs: vias count, with no length (as in
//   every rule but KiCad 10's).
std::vector<NetLength> lengthsByKicad6(const BoardModel& board, std::vector<int64_t>* perVia) {
  const std::vector<StackupLayer> stack = board.hasStackup ? board.stackup : std::vector<StackupLayer>();
  return drcLengths(board, false, false,
                    [&](const BoardVia& via, CopperSet touched, int64_t& counted, int64_t& physical) {
                      counted = distanceHalfEnds(stack, via.top, via.bottom);
                      physical = physicalSpan(stack, via, touched);
                    },
                    perVia);
}

// KiCad 8 (read in its sources; there is no KiCad 8 here to ask):
// - tracks and arcs summed in double: the exact sum;
// - a via counts between the outermost of its own layers on which something of the net
//   touches it (a track, arc, pad or via overlapping its copper, or a zone that forces its
//   pad there, zone_layer_connections), half of each end layer's copper and everything
//   between; touched on fewer than two layers it adds nothing (a stub, a lone via);
// - no stackup in the file: KiCad's default one, built at load (measured in KiCad 9; that
//   KiCad 8 builds it too is read from the sources of the 8 series' parser, unconfirmed);
// - pad-to-die: every pad of the net adds its die length.
std::vector<NetLength> lengthsByKicad8(const BoardModel& board, std::vector<int64_t>* perVia) {
  const std::vector<StackupLayer> stack = board.hasStackup ? board.stackup : defaultStackup(board);
  return drcLengths(board, true, true,
                    [&](const BoardVia& via, CopperSet touched, int64_t& counted, int64_t& physical) {
                      counted = physical = physicalSpan(stack, via, touched);
                    },
                    perVia);
}

// KiCad 9 (measured with 9.0.8): as KiCad 8, except that KiCad 9 numbers its copper
// layers F.Cu 0, B.Cu 2, In1.Cu 4, In2.Cu 6... and its DRC still walks a via's layers by
// number from its top layer to its bottom one. So:
// - a through via sees F.Cu and B.Cu only: it counts F.Cu to B.Cu when the net touches it
//   on both, else nothing (tracks on F.Cu and In1.Cu: 0);
// - a via from the top or between inner layers sees all its layers and counts right;
// - a via from an inner layer to B.Cu sees none and counts nothing;
// - with no stackup in the file it builds the default one: 0.035 mm copper, 0.01 mm masks,
//   the rest of the board thickness shared among the dielectrics.
// The physical figure is what the walk in stack order would give.
std::vector<NetLength> lengthsByKicad9(const BoardModel& board, std::vector<int64_t>* perVia) {
  const std::vector<StackupLayer> stack = board.hasStackup ? board.stackup : defaultStackup(board);
  return drcLengths(board, true, true,
                    [&](const BoardVia& via, CopperSet touched, int64_t& counted, int64_t& physical) {
                      physical = physicalSpan(stack, via, touched);
                      int top = 0, bottom = 0;
                      const CopperSet seen = (touched | via.zoneFlashed) & kicad9Walk(via);
                      counted = outermost(seen, top, bottom) ? distanceHalfEnds(stack, top, bottom) : 0;
                    },
                    perVia);
}

namespace {

// ---- KiCad 10's length calculation ----

// A run of contiguous tracks, as KiCad 10 merges them: vertices, each piece to the next a
// straight segment or (arcNext) a circle arc through mid.
struct ChainVertex {
  BoardPoint p;
  bool arcNext = false;
  BoardPoint mid;
};

struct Chain {
  std::vector<ChainVertex> v;
  int layer = -1;
  bool arc = false;  // the track it started from is an arc: never merged into another
  enum Status : uint8_t { unmerged, inUse, retired } status = unmerged;
};

uint64_t pointKey(BoardPoint p) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32) | static_cast<uint32_t>(p.y);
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

// A chain's length as KiCad 10 adds it (SHAPE_LINE_CHAIN::Length): each segment rounded,
// each arc truncated to whole nanometres.
int64_t chainLength(const Chain& c) {
  int64_t total = 0;
  for (size_t k = 0; k + 1 < c.v.size(); ++k) {
    if (c.v[k].arcNext) {
      total += static_cast<int64_t>(std::floor(kicadArcLength(c.v[k].p, c.v[k].mid, c.v[k + 1].p)));
    } else {
      total += roundedSegment(c.v[k].p, c.v[k + 1].p);
    }
  }
  return total;
}

void reverseChain(Chain& c) {
  const size_t n = c.v.size();
  std::vector<ChainVertex> r(n);
  for (size_t j = 0; j < n; ++j) {
    r[j].p = c.v[n - 1 - j].p;
    if (j + 1 < n) {
      r[j].arcNext = c.v[n - 2 - j].arcNext;
      r[j].mid = c.v[n - 2 - j].mid;
    }
  }
  c.v.swap(r);
}

// Where the segment from a (outside the pad) to b (inside) crosses the pad's edge, to
// the nanometre.
BoardPoint padCrossing(const BoardPad& pad, BoardPoint a, BoardPoint b) {
  const double ax = a.x, ay = a.y, dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 64; ++i) {
    const double t = (lo + hi) / 2.0;
    if (padContains(pad, ax + t * dx, ay + t * dy))
      hi = t;
    else
      lo = t;
  }
  return {static_cast<int32_t>(std::llround(ax + hi * dx)), static_cast<int32_t>(std::llround(ay + hi * dy))};
}

// KiCad 10's clipping of a chain that starts in a pad: the part inside becomes a straight
// line from the pad's position to where the chain leaves the pad. A chain starting with an
// arc is left alone; where the chain crosses the edge on an arc, the arc stays.
void clipFromStart(Chain& c, const BoardPad& pad) {
  if (c.v.size() < 2 || c.v[0].arcNext) return;
  size_t clip = 0;
  for (size_t k = 1; k < c.v.size(); ++k) {
    const BoardPoint a = c.v[k].p, b = c.v[k - 1].p;
    const bool inA = padContains(pad, a.x, a.y), inB = padContains(pad, b.x, b.y);
    if (inA && inB)
      clip = k;
    else if (inB && !c.v[k - 1].arcNext)
      c.v[k - 1].p = padCrossing(pad, a, b);
  }
  if (clip > 0) c.v.erase(c.v.begin(), c.v.begin() + static_cast<std::ptrdiff_t>(clip));
  ChainVertex start;
  start.p = pad.at;
  c.v.insert(c.v.begin(), start);
}

void clipInPad(Chain& c, const BoardPad& pad) {
  if (c.v.front().p != pad.at && c.v.back().p != pad.at) return;
  if (c.layer < 0 || !(pad.layers & copperBit(c.layer))) return;
  const BoardPoint first = c.v.front().p, last = c.v.back().p;
  if (padContains(pad, first.x, first.y)) {
    clipFromStart(c, pad);
  } else if (padContains(pad, last.x, last.y)) {
    reverseChain(c);
    clipFromStart(c, pad);
    reverseChain(c);
  }
}

int lowestPlace(CopperSet set) { return set ? __builtin_ctz(set) : -1; }

}  // namespace

// KiCad 10 (built from its sources, LENGTH_DELAY_CALCULATION as of the 10.0 release; no
// KiCad 10 runs here, so the hand-made boards of the tests are its only check): one
// calculation for DRC, tuning and the net inspector, with the DRC's optimisations on:
// - a via first spans the outermost board layers on which a track, arc or pad of the net
//   touches it (a through-hole pad on all); touched on one layer only, from there to its
//   own bottom; untouched, its own span;
// - then, where tracks end exactly at its centre: one track is a stub (nothing) or, with
//   one pad there not on the track's layer, a via in the pad (track layer to the pad's
//   first layer); several span the outermost of their layers;
// - its length: F.Cu and B.Cu count their full copper, an inner end layer half, everything
//   between in full; no stackup in the file: KiCad's default one;
// - contiguous tracks are merged: a track joins a run where exactly one other track ends
//   at the run's end, on the same layer, and is no arc;
// - a run ending at a pad's position inside the pad is clipped: the part inside becomes a
//   straight line from the pad's position to where the run leaves the pad (exact pad
//   shapes here; KiCad uses polygons inside round shapes, at most 5 um off);
// - segments are rounded, arcs truncated to whole nanometres, run by run;
// - pad-to-die: every pad of the net. (Delays are not lengths and are left out.)
// - a project that does not use via heights: no via counts, in number or length.
std::vector<NetLength> lengthsByKicad10(const BoardModel& board) {
  const std::vector<StackupLayer> stack = board.hasStackup ? board.stackup : defaultStackup(board);
  const size_t nets = board.nets.size();
  const ByNet tracks(board.tracks, nets), vias(board.vias, nets), pads(board.pads, nets);
  const ViaTouches touches(board, tracks, vias, pads);
  std::vector<NetLength> out(nets);
  std::vector<Chain> lines;
  // A net's line ends and pads by position: small sorted lists, searched by halving.
  struct End {
    uint64_t key;
    uint32_t line;
    bool live;
    bool operator<(const End& o) const { return key != o.key ? key < o.key : line < o.line; }
  };
  std::vector<End> ends;
  std::vector<std::pair<uint64_t, uint32_t>> padsAt;
  auto endsAt = [&](BoardPoint p) {
    const uint64_t key = pointKey(p);
    return std::equal_range(ends.begin(), ends.end(), End{key, 0, false},
                            [](const End& a, const End& b) { return a.key < b.key; });
  };
  // The lines still ending at p: how many, and the last of them.
  auto liveAt = [&](BoardPoint p, uint32_t& line) {
    size_t count = 0;
    const auto [from, to] = endsAt(p);
    for (auto it = from; it != to; ++it)
      if (it->live) {
        ++count;
        line = it->line;
      }
    return count;
  };

  for (size_t n = 0; n < nets; ++n) {
    NetLength& net = out[n];
    // The runs of earlier nets are reused, their vertex lists with them: a net's tracks
    // are few, and one allocation per track was much of the rule's time.
    const size_t count = tracks.end(n) - tracks.begin(n);
    if (lines.size() < count) lines.resize(count);
    const auto used = static_cast<uint32_t>(count);
    ends.clear();
    padsAt.clear();
    for (size_t k = tracks.begin(n); k < tracks.end(n); ++k) {
      const BoardTrack& t = board.tracks[tracks.order[k]];
      const auto index = static_cast<uint32_t>(k - tracks.begin(n));
      Chain& c = lines[index];
      c.layer = t.layer;
      c.arc = t.arc;
      c.status = Chain::unmerged;
      c.v.assign(2, ChainVertex());
      c.v[0].p = t.start;
      c.v[0].arcNext = t.arc;
      c.v[0].mid = t.mid;
      c.v[1].p = t.end;
      ends.push_back({pointKey(t.start), index, true});
      if (t.end != t.start) ends.push_back({pointKey(t.end), index, true});
    }
    std::sort(ends.begin(), ends.end());
    for (size_t k = pads.begin(n); k < pads.end(n); ++k)
      padsAt.emplace_back(pointKey(board.pads[pads.order[k]].at), pads.order[k]);
    std::sort(padsAt.begin(), padsAt.end());

    // Vias: their layers from what touches them, then from the tracks ending at them.
    for (size_t k = vias.begin(n); k < vias.end(n); ++k) {
      const BoardVia& via = board.vias[vias.order[k]];
      int top = -1, bottom = -1;
      const CopperSet touched = touches.of(vias.order[k]).withoutVias & board.copper;
      for (CopperSet rest = touched; rest; rest &= rest - 1) {
        if (top < 0)
          top = __builtin_ctz(rest);
        else
          bottom = __builtin_ctz(rest);
      }
      if (top < 0) top = via.top;
      if (bottom < 0) bottom = via.bottom;
      const auto [from, to] = endsAt(via.at);
      if (to - from == 1) {
        const int layer = lines[from->line].layer;
        top = bottom = layer;
        const uint64_t key = pointKey(via.at);
        const auto padHere = std::equal_range(
            padsAt.begin(), padsAt.end(), std::make_pair(key, uint32_t{0}),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        if (padHere.second - padHere.first == 1) {
          const BoardPad& pad = board.pads[padHere.first->second];
          if (layer >= 0 && !(pad.layers & copperBit(layer))) bottom = lowestPlace(pad.layers);
        }
      } else if (to - from > 1) {
        CopperSet layers = 0;
        for (auto it = from; it != to; ++it)
          if (lines[it->line].layer >= 0) layers |= copperBit(lines[it->line].layer);
        top = lowestPlace(layers);
        bottom = layers ? 31 - __builtin_clz(layers) : -1;
      }
      // Without via heights KiCad 10 leaves vias out altogether, their number too.
      if (!board.viaHeights) continue;
      ++net.vias;
      const int64_t length = top >= 0 && bottom >= 0 ? distanceOuterFull(stack, top, bottom) : 0;
      net.viaNm += length;
      net.physicalViaNm += length;
    }

    // Contiguous tracks into runs.
    auto forget = [&](uint32_t i, BoardPoint p) {
      const auto [from, to] = endsAt(p);
      for (auto it = from; it != to; ++it)
        if (it->line == i) it->live = false;
    };
    for (uint32_t primary = 0; primary < used; ++primary) {
      Chain& c = lines[primary];
      if (c.status != Chain::unmerged) continue;
      forget(primary, c.v.front().p);
      forget(primary, c.v.back().p);
      c.status = Chain::inUse;
      for (bool merged = true; merged;) {
        merged = false;
        for (int side = 0; side < 2; ++side) {
          const BoardPoint joint = side == 0 ? c.v.front().p : c.v.back().p;
          uint32_t other = 0;
          if (liveAt(joint, other) != 1) continue;
          Chain& o = lines[other];
          if (o.arc || o.layer != c.layer) continue;
          o.status = Chain::retired;
          const BoardPoint far = o.v.front().p == joint ? o.v.back().p : o.v.front().p;
          ChainVertex added;
          added.p = far;
          if (side == 0)
            c.v.insert(c.v.begin(), added);
          else
            c.v.push_back(added);
          forget(other, o.v.front().p);
          forget(other, o.v.back().p);
          merged = true;
        }
      }
    }

    // Runs ending in pads, pad by pad.
    for (size_t k = pads.begin(n); k < pads.end(n); ++k) {
      const BoardPad& pad = board.pads[pads.order[k]];
      for (uint32_t i = 0; i < used; ++i) {
        Chain& c = lines[i];
        if (c.status == Chain::inUse && (c.v.front().p == pad.at || c.v.back().p == pad.at))
          clipInPad(c, pad);
      }
    }
    for (uint32_t i = 0; i < used; ++i)
      if (lines[i].status == Chain::inUse) net.tracksNm += chainLength(lines[i]);
    for (size_t k = pads.begin(n); k < pads.end(n); ++k) net.padToDieNm += board.pads[pads.order[k]].dieLength;
    net.totalNm = net.tracksNm + net.viaNm + net.padToDieNm;
    net.micrometres = (net.totalNm + 500) / 1000;
  }
  return out;
}

std::vector<NetLength> computeLengths(const BoardModel& board, LengthRule rule,
                                      std::vector<int64_t>* perVia) {
  if (perVia) perVia->assign(board.vias.size(), 0);
  switch (rule) {
    case LengthRule::tracks: return lengthsByTracks(board);
    case LengthRule::kicad6: return lengthsByKicad6(board, perVia);
    case LengthRule::kicad8: return lengthsByKicad8(board, perVia);
    case LengthRule::kicad9: return lengthsByKicad9(board, perVia);
    case LengthRule::kicad10: return lengthsByKicad10(board);
  }
  return lengthsByTracks(board);
}

std::vector<std::vector<LengthShare>> lengthShares(const BoardModel& board, LengthRule rule,
                                                   const std::vector<int64_t>& perVia) {
  std::vector<std::vector<LengthShare>> out(board.nets.size());
  if (rule == LengthRule::kicad10) return out;
  assert(perVia.size() == board.vias.size());
  // A net has items on a few layers: a short list per net beats a map.
  std::vector<std::vector<std::pair<int8_t, ExactLength>>> exact(
      rule == LengthRule::kicad6 ? 0 : board.nets.size());
  auto share = [&](size_t net, LengthShare::Kind kind, int place) -> LengthShare& {
    for (LengthShare& s : out[net])
      if (s.kind == kind && s.place == place) return s;
    LengthShare s;
    s.kind = kind;
    s.place = static_cast<int8_t>(place);
    out[net].push_back(s);
    return out[net].back();
  };
  for (const BoardTrack& t : board.tracks) {
    const size_t n = static_cast<size_t>(t.net);
    LengthShare& s = share(n, LengthShare::track, t.layer);
    ++s.count;
    // The same sums as the rule: KiCad 6-7 truncate track by track, later ones add exactly.
    if (rule == LengthRule::kicad6) {
      s.nm += truncatedTrack(t);
      continue;
    }
    auto it = std::find_if(exact[n].begin(), exact[n].end(),
                           [&](const auto& e) { return e.first == t.layer; });
    if (it == exact[n].end()) it = exact[n].insert(exact[n].end(), {t.layer, ExactLength()});
    if (t.arc && rule != LengthRule::tracks)
      it->second.add(static_cast<long double>(kicadArcLength(t.start, t.mid, t.end)));
    else if (t.arc)
      it->second.arc(t.start, t.mid, t.end);
    else
      it->second.straight(t.start, t.end);
  }
  for (size_t n = 0; n < exact.size(); ++n)
    for (const auto& [place, length] : exact[n]) share(n, LengthShare::track, place).nm = length.nanometres();
  const bool padToDie = rule == LengthRule::kicad8 || rule == LengthRule::kicad9;
  // KiCad 6 and 7 measure tracks and vias only; pads joined them with pad-to-die in KiCad 8
  // (copper tracks only: as the release that wrote the file).
  const bool pads = padToDie || (rule == LengthRule::tracks && ruleForVersion(board.version) != LengthRule::kicad6);
  for (size_t i = 0; i < board.vias.size(); ++i) {
    LengthShare& s = share(static_cast<size_t>(board.vias[i].net), LengthShare::via, board.vias[i].top);
    ++s.count;
    s.nm += perVia[i];
  }
  for (const BoardPad& pad : board.pads) {
    if (!pads) break;
    LengthShare& s = share(static_cast<size_t>(pad.net), LengthShare::pad, pad.onBack ? kBackCopper : kFrontCopper);
    ++s.count;
    if (padToDie) s.nm += pad.dieLength;
  }
  for (std::vector<LengthShare>& shares : out)
    std::sort(shares.begin(), shares.end(), [](const LengthShare& a, const LengthShare& b) {
      return a.kind != b.kind ? a.kind < b.kind : a.place < b.place;
    });
  return out;
}

// ---- the choice ----

namespace {
std::atomic<int> chosen{-1};  // -1: automatic, else a LengthRule
std::atomic<uint64_t> generation{0};
}  // namespace

void setRuleChoice(std::optional<LengthRule> fixed) {
  const int value = fixed ? static_cast<int>(*fixed) : -1;
  if (chosen.exchange(value) != value) ++generation;
}

std::optional<LengthRule> ruleChoice() {
  const int value = chosen.load();
  if (value < 0) return std::nullopt;
  return static_cast<LengthRule>(value);
}

uint64_t ruleChoiceGeneration() { return generation.load(); }

LengthRule effectiveRule(int fileVersion) {
  const std::optional<LengthRule> fixed = ruleChoice();
  return fixed ? *fixed : ruleForVersion(fileVersion);
}
