#include "core/lengths/NetItems.h"

#include <algorithm>
#include <cmath>

#include "core/lengths/Geometry.h"

namespace {

// The radius of a via's copper: its pad on every layer. (Where KiCad removes unused pads it
// has only its hole on an inner layer; tracks end at a via's centre, where both touch.)
double viaRadius(const BoardVia& via) { return via.diameter / 2.0; }

// The single layer KiCad's connectivity gives a one-sided pad: F.Cu, else B.Cu, else the
// topmost inner layer it has.
int padSideLayer(const BoardPad& pad) {
  if (pad.layers & copperBit(kFrontCopper)) return kFrontCopper;
  if (pad.layers & copperBit(kBackCopper)) return kBackCopper;
  for (int p = 1; p < kBackCopper; ++p)
    if (pad.layers & copperBit(p)) return p;
  return -1;
}

bool trackTouches(const BoardTrack& t, BoardPoint c, double r) {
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

}  // namespace

CopperSet spanSet(int top, int bottom) {
  CopperSet set = 0;
  for (int p = top; p <= bottom; ++p) set |= copperBit(p);
  return set;
}

bool ViaTouches::padTouches(const BoardPad& pad, const BoardVia& via) const {
  if (!(pad.layers & spanSet(via.top, via.bottom))) return false;
  const double r = viaRadius(via);
  // Beyond the pad's circumscribed circle it cannot touch.
  const double around = std::hypot(pad.sizeX / 2.0, pad.sizeY / 2.0) + r + 1.0;
  if (std::fabs(static_cast<double>(pad.shapeAt.x) - via.at.x) > around ||
      std::fabs(static_cast<double>(pad.shapeAt.y) - via.at.y) > around)
    return false;
  const double d = padDistance(pad, via.at.x, via.at.y);
  return d <= 0.0 || d < r;
}

int ViaTouches::firstPad(size_t viaIndex) const {
  const BoardVia& via = board_.vias[viaIndex];
  const size_t net = static_cast<size_t>(via.net);
  for (size_t k = pads_.begin(net); k < pads_.end(net); ++k)
    if (padTouches(board_.pads[pads_.order[k]], via)) return static_cast<int>(pads_.order[k]);
  return -1;
}

Touches ViaTouches::of(size_t viaIndex) const {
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
    if (!padTouches(pad, via)) continue;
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
