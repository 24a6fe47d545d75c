// KiCad 10's one length calculation (LENGTH_DELAY_CALCULATION), used alike by its DRC, its
// tuner and its net inspector; here with the DRC's optimisations, step by step under
// KiCad's own step names. Measured with KiCad 10.0.9 (its DRC's "actual" length of every
// net of every board at hand); where its sources and its behaviour differ, this follows the
// behaviour.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

#include "core/lengths/Geometry.h"
#include "core/lengths/KicadArc.h"
#include "core/lengths/LengthRules.h"
#include "core/lengths/NetItems.h"
#include "core/lengths/PadPolygon.h"
#include "core/lengths/Stackup.h"

namespace {

// A point of a line; the piece to the next point is a straight segment or (arcNext) a
// circle arc through mid.
struct Vertex {
  BoardPoint p;
  bool arcNext = false;
  bool flipped = false;  // the arc runs against the track it came from
  BoardPoint mid;
  int32_t width = 0;     // the arc's track: its points lie for that width
};

// A line of the calculation: one track at first, a run of merged tracks afterwards.
struct Line {
  std::vector<Vertex> v;
  int layer = -1;
  enum Status : uint8_t { unmerged, inUse, retired } status = unmerged;
  BoardPoint front() const { return v.front().p; }
  BoardPoint back() const { return v.back().p; }
};

// Where a track ended before merging, and which: the calculation's position map.
struct End {
  int32_t x, y;
  uint32_t line;
  bool operator<(const End& o) const { return std::tie(x, y, line) < std::tie(o.x, o.y, o.line); }
};

void reverseLine(Line& line) {
  const size_t n = line.v.size();
  std::vector<Vertex> r(n);
  for (size_t j = 0; j < n; ++j) {
    r[j].p = line.v[n - 1 - j].p;
    if (j + 1 < n) {
      const Vertex& piece = line.v[n - 2 - j];
      r[j].arcNext = piece.arcNext;
      r[j].flipped = piece.arcNext && !piece.flipped;
      r[j].mid = piece.mid;
      r[j].width = piece.width;
    }
  }
  line.v.swap(r);
}

// The arc from vertex k, the way the line runs: an arc a merge turned round keeps the
// centre and radius of its track.
KicadArc arcOf(const Line& line, size_t k) {
  const Vertex& a = line.v[k];
  const BoardPoint b = line.v[k + 1].p;
  return a.flipped ? KicadArc(b, a.mid, a.p).reversed() : KicadArc(a.p, a.mid, b);
}

// SHAPE_LINE_CHAIN::Length: each segment rounded, each arc truncated to whole nanometres.
int64_t lineLength(const Line& line) {
  int64_t total = 0;
  for (size_t k = 0; k + 1 < line.v.size(); ++k) {
    const Vertex& a = line.v[k];
    if (a.arcNext)
      total += static_cast<int64_t>(std::floor(arcOf(line, k).length()));
    else
      total += roundedSegment(a.p, line.v[k + 1].p);
  }
  return total;
}

// A track run's delay (TUNING_PROFILE_PARAMETERS_USER_DEFINED::getPropagationDelay): its
// layer's delay per millimetre times its length in millimetres, in doubles, truncated. A
// profile without time-domain tuning gives its tracks no delay.
int64_t trackDelay(const TuningProfile& profile, int layer, int64_t lengthNm) {
  if (!profile.timeDomain || layer < 0) return 0;
  const double perMm = profile.trackDelay[static_cast<size_t>(layer)];
  return static_cast<int64_t>(perMm * (static_cast<double>(lengthNm) / 1e6));
}

// A via's delay (getViaPropagationDelay): the profile's fixed delay for its signal's layers
// and its own, else the via delay per millimetre times the height between the signal's
// layers, truncated. Nothing without time-domain tuning.
int64_t viaDelay(const TuningProfile& profile, int signalTop, int signalBottom,
                 const BoardVia& via, int64_t heightNm) {
  if (!profile.timeDomain) return 0;
  for (auto o = profile.overrides.rbegin(); o != profile.overrides.rend(); ++o)
    if (o->signalTop == signalTop && o->signalBottom == signalBottom && o->viaTop == via.top &&
        o->viaBottom == via.bottom)
      return o->delay;
  const double perMm = profile.viaDelay;
  return static_cast<int64_t>(perMm * (static_cast<double>(heightNm) / 1e6));
}

// The first and the last of a set of copper places, in stack order.
int lowestPlace(CopperSet set) { return set ? __builtin_ctz(set) : -1; }
int highestPlace(CopperSet set) { return set ? 31 - __builtin_clz(set) : -1; }

// A via's copper as KiCad collides a point with it (SHAPE_CIRCLE): its centre, or closer
// than its radius (half its diameter, in whole nanometres).
bool inVia(const BoardVia& via, BoardPoint p) {
  const int64_t r = via.diameter / 2;
  const int64_t dx = int64_t{p.x} - via.at.x, dy = int64_t{p.y} - via.at.y;
  const int64_t d2 = dx * dx + dy * dy;
  return d2 == 0 || d2 < r * r;
}

// The points KiCad walks along the arc from vertex k: the arc's polyline, as the track it
// came from made it, in the line's direction.
std::vector<BoardPoint> arcPoints(const Line& line, size_t k) {
  const Vertex& a = line.v[k];
  const BoardPoint b = line.v[k + 1].p;
  if (!a.flipped) return KicadArc(a.p, a.mid, b).polyline(a.width);
  std::vector<BoardPoint> points = KicadArc(b, a.mid, a.p).polyline(a.width);
  std::reverse(points.begin(), points.end());
  return points;
}

// The line from its k-th vertex on, cut at point `from` of its piece there (Slice from a
// point): an arc cut inside keeps its centre and its way.
std::vector<Vertex> restFrom(const Line& line, size_t k, BoardPoint from, const KicadArc* arc) {
  std::vector<Vertex> rest;
  if (arc && from != line.v[k + 1].p) {
    Vertex cut;
    cut.p = from;
    cut.arcNext = true;
    cut.mid = KicadArc::fromStartEndCentre(from, arc->end, arc->centre, arc->clockwise()).mid;
    rest.push_back(cut);
  }
  rest.insert(rest.end(), line.v.begin() + static_cast<std::ptrdiff_t>(k + 1), line.v.end());
  return rest;
}

// The line up to point `to` of its k-th piece (Slice up to a point).
std::vector<Vertex> headTo(const Line& line, size_t k, BoardPoint to, const KicadArc* arc) {
  std::vector<Vertex> head(line.v.begin(), line.v.begin() + static_cast<std::ptrdiff_t>(k + 1));
  if (arc && to != line.v[k].p) {
    head.back().mid = KicadArc::fromStartEndCentre(arc->start, to, arc->centre, arc->clockwise()).mid;
    head.back().flipped = false;
    head.emplace_back();
    head.back().p = to;
  } else {
    head.back().arcNext = false;
  }
  return head;
}

// A piece of a line as KiCad walks it: its points (an arc's polyline) and the arc.
struct Piece {
  std::vector<BoardPoint> points;
  std::optional<KicadArc> arc;
};

Piece pieceAt(const Line& line, size_t k) {
  Piece piece;
  if (line.v[k].arcNext) {
    piece.points = arcPoints(line, k);
    piece.arc = arcOf(line, k);
  } else {
    piece.points = {line.v[k].p, line.v[k + 1].p};
  }
  return piece;
}

// KiCad's clipLineToPad and clipLineToVia: from the end inside the shape, KiCad walks the
// line's points (along arcs too) to the first outside it, and replaces what lies before
// with a straight piece from the shape's position to where the line leaves (when it finds
// the crossing). A line that never leaves is left alone.
template <typename Inside, typename Crossing>
void clipForward(Line& line, BoardPoint position, Inside inside, Crossing crossing) {
  for (size_t k = 0; k + 1 < line.v.size(); ++k) {
    const Piece piece = pieceAt(line, k);
    for (size_t j = 1; j < piece.points.size(); ++j) {
      if (inside(piece.points[j])) continue;
      const KicadArc* arc = piece.arc ? &*piece.arc : nullptr;
      std::vector<Vertex> out(1);
      out[0].p = position;
      BoardPoint at;
      if (crossing(piece.points[j], piece.points[j - 1], arc, at)) {
        out.emplace_back();
        out.back().p = at;
      }
      const std::vector<Vertex> rest = restFrom(line, k, piece.points[j], arc);
      out.insert(out.end(), rest.begin(), rest.end());
      line.v.swap(out);
      return;
    }
  }
}

template <typename Inside, typename Crossing>
void clipBackward(Line& line, BoardPoint position, Inside inside, Crossing crossing) {
  for (size_t k = line.v.size() - 1; k-- > 0;) {
    const Piece piece = pieceAt(line, k);
    for (size_t j = piece.points.size() - 1; j-- > 0;) {
      if (inside(piece.points[j])) continue;
      const KicadArc* arc = piece.arc ? &*piece.arc : nullptr;
      std::vector<Vertex> out = headTo(line, k, piece.points[j], arc);
      BoardPoint at;
      if (crossing(piece.points[j], piece.points[j + 1], arc, at)) {
        out.back().arcNext = false;
        out.emplace_back();
        out.back().p = at;
      }
      out.back().arcNext = false;
      out.emplace_back();
      out.back().p = position;
      line.v.swap(out);
      return;
    }
  }
}

template <typename Inside, typename Crossing>
void clipEitherEnd(Line& line, BoardPoint position, Inside inside, Crossing crossing) {
  if (inside(line.front()))
    clipForward(line, position, inside, crossing);
  else if (inside(line.back()))
    clipBackward(line, position, inside, crossing);
}

// One net at a time, its items in the board's order; the lines' storage is reused from
// net to net (a net's tracks are few, and one allocation per track was much of the time).
class Calculation {
 public:
  Calculation(const BoardModel& board)
      : board_(board),
        stack_(stackupOrDefault(board)),
        tracks_(board.tracks, board.nets.size()),
        vias_(board.vias, board.nets.size()),
        pads_(board.pads, board.nets.size()),
        touches_(board, tracks_, vias_, pads_) {}

  // The net's length, and its delay when delay is given.
  NetLength net(size_t n, NetDelay* delay) {
    NetLength out;
    const TuningProfile* profile = nullptr;
    if (delay) {
      delay->choice = board_.tuning.netChoice[n];
      const int32_t index = board_.tuning.choices[delay->choice].index;
      if (index >= 0) profile = &board_.tuning.profiles[static_cast<size_t>(index)];
    }
    load(n);
    optimiseVias(n, out, profile ? delay : nullptr, profile);
    mergeLines();
    optimiseTracesInVias(n);
    optimiseTracesInPads(n);
    for (uint32_t i = 0; i < used_; ++i) {
      if (lines_[i].status != Line::inUse) continue;
      const int64_t length = lineLength(lines_[i]);
      out.tracksNm += length;
      if (profile) delay->tracksAs += trackDelay(*profile, lines_[i].layer, length);
    }
    for (size_t k = pads_.begin(n); k < pads_.end(n); ++k) {
      const BoardPad& pad = board_.pads[pads_.order[k]];
      out.padToDieNm += pad.dieLength;
      if (profile) delay->padToDieAs += pad.dieDelay;
    }
    out.totalNm = out.tracksNm + out.viaNm + out.padToDieNm;
    out.micrometres = (out.totalNm + 500) / 1000;
    if (delay) delay->totalAs = delay->tracksAs + delay->viasAs + delay->padToDieAs;
    return out;
  }

 private:
  void load(size_t n);
  void optimiseVias(size_t n, NetLength& out, NetDelay* delay, const TuningProfile* profile);
  CopperSet viaLayers(size_t viaIndex) const;
  void mergeLines();
  bool tryMerge(Line& primary, bool atStart);
  void optimiseTracesInVias(size_t n);
  void optimiseTracesInPads(size_t n);

  std::pair<std::vector<End>::const_iterator, std::vector<End>::const_iterator> endsAt(
      BoardPoint p) const {
    const End key{p.x, p.y, 0};
    return std::equal_range(ends_.begin(), ends_.end(), key, [](const End& a, const End& b) {
      return std::tie(a.x, a.y) < std::tie(b.x, b.y);
    });
  }

  const BoardModel& board_;
  const std::vector<StackupLayer> stack_;
  const ByNet tracks_, vias_, pads_;
  const ViaTouches touches_;
  std::vector<Line> lines_;
  uint32_t used_ = 0;
  std::vector<End> ends_;
};

void Calculation::load(size_t n) {
  used_ = static_cast<uint32_t>(tracks_.end(n) - tracks_.begin(n));
  if (lines_.size() < used_) lines_.resize(used_);
  ends_.clear();
  for (uint32_t i = 0; i < used_; ++i) {
    const BoardTrack& t = board_.tracks[tracks_.order[tracks_.begin(n) + i]];
    Line& line = lines_[i];
    line.layer = t.layer;
    line.status = Line::unmerged;
    line.v.assign(2, Vertex());
    line.v[0].p = t.start;
    // An arc too flat or too small for a point between its ends becomes a plain segment
    // (SHAPE_LINE_CHAIN keeps no arc for a polyline of two points).
    line.v[0].arcNext = t.arc && KicadArc(t.start, t.mid, t.end).polyline(t.width).size() > 2;
    line.v[0].mid = t.mid;
    line.v[0].width = t.width;
    line.v[1].p = t.end;
    ends_.push_back({t.start.x, t.start.y, i});
    if (t.end != t.start) ends_.push_back({t.end.x, t.end.y, i});
  }
  std::sort(ends_.begin(), ends_.end());
}

// optimiseVias: a via spans the layers of the tracks that end at its centre or inside its
// copper, and the side of the first pad whose copper meets it; from the first of them in
// the stack to the last. One layer (a stub) or none: no length. Without via heights in the
// project KiCad leaves vias out, their number too, and their delays.
void Calculation::optimiseVias(size_t n, NetLength& out, NetDelay* delay,
                               const TuningProfile* profile) {
  if (!board_.viaHeights) return;
  for (size_t k = vias_.begin(n); k < vias_.end(n); ++k) {
    const BoardVia& via = board_.vias[vias_.order[k]];
    const CopperSet layers = viaLayers(vias_.order[k]);
    int top = lowestPlace(layers), bottom = highestPlace(layers);
    const int64_t length =
        top < bottom ? layerDistance(stack_, top, bottom, LayerEnds::outerFull) : 0;
    ++out.vias;
    out.viaNm += length;
    out.physicalViaNm += length;
    if (!delay) continue;
    ++delay->vias;
    // A via nothing connects to keeps its own top layer for both ends (PCB_VIA::GetLayer).
    if (top < 0) top = bottom = via.top;
    delay->viasAs += viaDelay(*profile, top, bottom, via, length);
  }
}

CopperSet Calculation::viaLayers(size_t viaIndex) const {
  const BoardVia& via = board_.vias[viaIndex];
  const int32_t r = via.diameter / 2;
  CopperSet layers = 0;
  const End low{static_cast<int32_t>(std::max<int64_t>(INT32_MIN, int64_t{via.at.x} - r)),
                INT32_MIN, 0};
  for (auto it = std::lower_bound(ends_.begin(), ends_.end(), low);
       it != ends_.end() && int64_t{it->x} <= int64_t{via.at.x} + r; ++it) {
    const int layer = lines_[it->line].layer;
    if (layer >= 0 && inVia(via, {it->x, it->y})) layers |= copperBit(layer);
  }
  const int pad = touches_.firstPad(viaIndex);
  if (pad >= 0) {
    const BoardPad& p = board_.pads[static_cast<size_t>(pad)];
    const bool sided = p.kind != PadKind::throughHole;
    const int side = sided ? lowestPlace(p.layers) : (p.onBack ? kBackCopper : kFrontCopper);
    if (side >= 0) layers |= copperBit(side);
  }
  return layers;
}

// mergeLines: a line grows at an end where exactly two tracks of its layer end (a joint,
// not a branch) and the other is not merged yet; arcs merge like segments.
void Calculation::mergeLines() {
  for (uint32_t i = 0; i < used_; ++i) {
    Line& primary = lines_[i];
    if (primary.status != Line::unmerged) continue;
    primary.status = Line::inUse;
    for (bool merged = true; merged;) {
      const bool start = tryMerge(primary, true);
      const bool end = tryMerge(primary, false);
      merged = start || end;
    }
  }
}

bool Calculation::tryMerge(Line& primary, bool atStart) {
  const BoardPoint joint = atStart ? primary.front() : primary.back();
  int sameLayer = 0;
  Line* other = nullptr;
  const auto [from, to] = endsAt(joint);
  for (auto it = from; it != to; ++it) {
    Line& candidate = lines_[it->line];
    if (candidate.layer != primary.layer) continue;
    ++sameLayer;
    if (&candidate != &primary && candidate.status == Line::unmerged) other = &candidate;
  }
  if (sameLayer != 2 || !other) return false;
  other->status = Line::retired;
  if ((other->front() == joint) == atStart) reverseLine(*other);
  if (atStart) {
    other->v.back() = primary.v.front();
    other->v.back().p = joint;
    other->v.insert(other->v.end(), primary.v.begin() + 1, primary.v.end());
    primary.v.swap(other->v);
  } else {
    primary.v.back() = other->v.front();
    primary.v.insert(primary.v.end(), other->v.begin() + 1, other->v.end());
  }
  return true;
}

// After merging, each line that starts or ends inside a via's copper is clipped to it:
// from the via's centre straight to where the line leaves the copper.
void Calculation::optimiseTracesInVias(size_t n) {
  for (size_t k = vias_.begin(n); k < vias_.end(n); ++k) {
    const BoardVia& via = board_.vias[vias_.order[k]];
    auto inside = [&](BoardPoint p) { return inVia(via, p); };
    // The crossing nearest the outside point (CIRCLE::Intersect; arcs walked by their points).
    auto crossing = [&](BoardPoint out, BoardPoint in, const KicadArc*, BoardPoint& at) {
      bool found = false;
      int64_t best = 0;
      for (BoardPoint p : circleSegmentCrossings(via.at, via.diameter / 2, out, in)) {
        const int64_t dx = int64_t{p.x} - out.x, dy = int64_t{p.y} - out.y;
        if (!found || dx * dx + dy * dy < best) {
          best = dx * dx + dy * dy;
          at = p;
          found = true;
        }
      }
      return found;
    };
    for (uint32_t i = 0; i < used_; ++i)
      if (lines_[i].status == Line::inUse) clipEitherEnd(lines_[i], via.at, inside, crossing);
  }
}

// optimiseTracesInPads: a line that ends at a pad's position, on a layer of the pad, and
// lies in it there, becomes a straight piece from the position to where it leaves the pad
// (OptimiseTraceInPad, clipLineToPad).
void Calculation::optimiseTracesInPads(size_t n) {
  for (size_t k = pads_.begin(n); k < pads_.end(n); ++k) {
    const BoardPad& pad = board_.pads[pads_.order[k]];
    PadCopper copper;  // made for the first line that ends at the pad's position
    auto inside = [&](BoardPoint p) { return copperContains(copper, p); };
    auto crossing = [&](BoardPoint out, BoardPoint in, const KicadArc* arc, BoardPoint& at) {
      return (arc && arcCopperCrossing(copper, *arc, in, at)) ||
             copperCrossing(copper, out, in, at);
    };
    for (uint32_t i = 0; i < used_; ++i) {
      Line& line = lines_[i];
      if (line.status != Line::inUse || (line.front() != pad.at && line.back() != pad.at))
        continue;
      if (line.layer < 0 || !(pad.layers & copperBit(line.layer))) continue;
      if (copper.empty()) copper = padCopper(pad, board_.maxError);
      clipEitherEnd(line, pad.at, inside, crossing);
    }
  }
}

}  // namespace

std::vector<NetLength> lengthsByKicad10(const BoardModel& board, std::vector<NetDelay>* delays) {
  Calculation calculation(board);
  std::vector<NetLength> out(board.nets.size());
  const bool tuned = delays && board.tuning.netChoice.size() == board.nets.size();
  if (delays) delays->assign(tuned ? out.size() : 0, NetDelay());
  for (size_t n = 0; n < out.size(); ++n)
    out[n] = calculation.net(n, tuned ? &(*delays)[n] : nullptr);
  return out;
}
