// KiCad 10's one length calculation (LENGTH_DELAY_CALCULATION), used alike by its DRC, its
// tuner and its net inspector; here with the DRC's optimisations, step by step under
// KiCad's own step names. Measured with KiCad 10.0.9 (its DRC's "actual" length of every
// net of every board at hand); where its sources and its behaviour differ, this follows the
// behaviour.
#include <algorithm>
#include <cassert>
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
  int32_t width = 0;  // the arc's track: its points lie for that width
  // After a clip (Slice) KiCad keeps the points of an arc it cut and draws every arc it
  // copies whole anew, the way the line runs, for no width.
  std::vector<BoardPoint> points;
  bool redrawn = false;
};

// Slice's copy of the vertices [from, to) of a line: arcs drawn anew.
void copyRedrawn(const std::vector<Vertex>& v, size_t from, size_t to, std::vector<Vertex>& out) {
  for (size_t i = from; i < to; ++i) {
    out.push_back(v[i]);
    if (out.back().arcNext) {
      out.back().points.clear();
      out.back().redrawn = true;
    }
  }
}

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
      // Lines are turned round only when merging, before any clip fixed an arc's points.
      assert(piece.points.empty() && !piece.redrawn);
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
  if (!a.points.empty()) return a.points;
  if (a.redrawn) return arcOf(line, k).polyline(0);
  if (!a.flipped) return KicadArc(a.p, a.mid, b).polyline(a.width);
  std::vector<BoardPoint> points = KicadArc(b, a.mid, a.p).polyline(a.width);
  std::reverse(points.begin(), points.end());
  return points;
}

// The line from its k-th vertex on, cut at its piece's j-th point (Slice from a point): an
// arc cut inside keeps its centre, its way and its points from there.
std::vector<Vertex> restFrom(const Line& line, size_t k, const std::vector<BoardPoint>& points,
                             size_t j, const KicadArc* arc) {
  std::vector<Vertex> rest;
  if (arc && j + 1 < points.size()) {
    Vertex cut;
    cut.p = points[j];
    cut.arcNext = true;
    cut.mid = KicadArc::fromStartEndCentre(points[j], arc->end, arc->centre, arc->clockwise()).mid;
    cut.points.assign(points.begin() + static_cast<std::ptrdiff_t>(j), points.end());
    rest.push_back(cut);
  }
  copyRedrawn(line.v, k + 1, line.v.size(), rest);
  return rest;
}

// The line up to its k-th piece's j-th point (Slice up to a point).
std::vector<Vertex> headTo(const Line& line, size_t k, const std::vector<BoardPoint>& points,
                           size_t j, const KicadArc* arc) {
  std::vector<Vertex> head;
  copyRedrawn(line.v, 0, k + 1, head);
  Vertex& last = head.back();
  if (arc && j > 0) {
    last.mid =
        KicadArc::fromStartEndCentre(arc->start, points[j], arc->centre, arc->clockwise()).mid;
    last.flipped = last.redrawn = false;
    last.points.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(j + 1));
    head.emplace_back();
    head.back().p = points[j];
  } else {
    last.arcNext = false;
    last.points.clear();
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
      const std::vector<Vertex> rest = restFrom(line, k, piece.points, j, arc);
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
      std::vector<Vertex> out = headTo(line, k, piece.points, j, arc);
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

  NetLength net(size_t n, Kicad10Net* parts) {
    NetLength out;
    load(n);
    optimiseVias(n, out, parts);
    mergeLines();
    optimiseTracesInVias(n);
    optimiseTracesInPads(n);
    for (uint32_t i = 0; i < used_; ++i) {
      if (lines_[i].status != Line::inUse) continue;
      const int64_t length = lineLength(lines_[i]);
      out.tracksNm += length;
      if (parts) parts->runs.push_back({static_cast<int8_t>(lines_[i].layer), length});
    }
    for (size_t k = pads_.begin(n); k < pads_.end(n); ++k)
      out.padToDieNm += board_.pads[pads_.order[k]].dieLength;
    out.totalNm = out.tracksNm + out.viaNm + out.padToDieNm;
    out.micrometres = (out.totalNm + 500) / 1000;
    return out;
  }

 private:
  void load(size_t n);
  void optimiseVias(size_t n, NetLength& out, Kicad10Net* parts);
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
// project KiCad leaves vias out, their number too.
void Calculation::optimiseVias(size_t n, NetLength& out, Kicad10Net* parts) {
  if (!board_.viaHeights) return;
  for (size_t k = vias_.begin(n); k < vias_.end(n); ++k) {
    const CopperSet layers = viaLayers(vias_.order[k]);
    const int top = lowestPlace(layers), bottom = highestPlace(layers);
    if (parts)
      parts->vias.push_back(
          {vias_.order[k], static_cast<int8_t>(top), static_cast<int8_t>(bottom)});
    const int64_t length = top < bottom ? layerDistance(stack_, top, bottom, LayerEnds::outerFull)
                                        : 0;
    ++out.vias;
    out.viaNm += length;
    out.physicalViaNm += length;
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
      if (line.status != Line::inUse || (line.front() != pad.at && line.back() != pad.at)) continue;
      if (line.layer < 0 || !(pad.layers & copperBit(line.layer))) continue;
      if (copper.empty()) copper = padCopper(pad, board_.maxError);
      clipEitherEnd(line, pad.at, inside, crossing);
    }
  }
}

}  // namespace

std::vector<NetLength> lengthsByKicad10(const BoardModel& board, std::vector<Kicad10Net>* parts) {
  Calculation calculation(board);
  std::vector<NetLength> out(board.nets.size());
  if (parts) parts->assign(board.nets.size(), Kicad10Net());
  for (size_t n = 0; n < out.size(); ++n)
    out[n] = calculation.net(n, parts ? &(*parts)[n] : nullptr);
  return out;
}
