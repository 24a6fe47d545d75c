// What a KiCad board says about the length of its nets, as the reader found it: every net
// with its exact copper track sum, and the tracks, vias, pads and stackup that KiCad's
// length rules look at. Plain data, filled in one pass over the file; the rules
// (core/lengths/LengthRules) turn it into lengths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/board/TuningProfile.h"

// Copper layers by their place in the stack, whatever a KiCad version numbers them: F.Cu is
// 0, In1.Cu to In30.Cu are 1 to 30, B.Cu is 31. Places grow downwards, so "between" and
// "outermost" are plain comparisons.
constexpr int kFrontCopper = 0;
constexpr int kBackCopper = 31;
using CopperSet = uint32_t;  // bit p: the copper layer at place p
constexpr CopperSet copperBit(int place) { return CopperSet{1} << place; }

// The place of a copper layer named as KiCad names it ("F.Cu", "In7.Cu", "B.Cu"), -1 for
// any other name.
int copperPlace(std::string_view name);

// The canonical name of the copper layer at place.
std::string copperName(int place);

// A point in KiCad's own coordinates: signed 32-bit nanometres.
struct BoardPoint {
  int32_t x = 0;
  int32_t y = 0;
};
inline bool operator==(BoardPoint a, BoardPoint b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(BoardPoint a, BoardPoint b) { return !(a == b); }

// A length in nanometres, kept exact until its one rounding: whole nanometres as an
// integer, the irrational rest (diagonals, arcs) as a compensated sum, so that the rounding
// to micrometres sees the true total.
class ExactLength {
 public:
  void straight(BoardPoint p, BoardPoint q);
  // The circle arc from s through m to e (a closed circle when s == e; straight through m
  // when the three points are on a line).
  void arc(BoardPoint s, BoardPoint m, BoardPoint e);
  void add(const ExactLength& other);
  // A length known only as a floating-point number of nanometres.
  void add(long double nanometres) { addFloat(nanometres); }
  // Whole micrometres of this length plus extra nanometres, rounded half up once.
  int64_t micrometres(int64_t extraNanometres = 0) const;
  // The nearest whole nanometre (what the parts of a length are shown in).
  int64_t nanometres() const;
  // The whole nanometres below it.
  int64_t floorNanometres() const;

 private:
  void addFloat(long double v);

  int64_t exact_ = 0;
  long double sum_ = 0.0L;
  long double carry_ = 0.0L;
};

// A copper track segment or arc of a named net.
struct BoardTrack {
  BoardPoint start;
  BoardPoint end;
  BoardPoint mid;  // arcs only
  int32_t width = 0;
  int32_t net = 0;   // index into BoardModel::nets
  int8_t layer = 0;  // copper place
  bool arc = false;
};

enum class ViaKind : uint8_t { through, blindBuried, micro };

// A via of a named net. Through vias always span F.Cu to B.Cu, as KiCad makes them.
struct BoardVia {
  BoardPoint at;
  int32_t diameter = 0;  // the largest of its copper pads
  int32_t net = 0;
  int8_t top = kFrontCopper;  // copper places, top <= bottom
  int8_t bottom = kBackCopper;
  ViaKind kind = ViaKind::through;
  // KiCad 6 and 7: a blind or micro via from its copper layer to one that is no copper,
  // which they measure from there through the whole of B.Cu (bottom is B.Cu).
  bool pastBackCopper = false;
  // Layers on which a zone forces the via's pad (zone_layer_connections): KiCad 8 and 9
  // count the via as connected there.
  CopperSet zoneFlashed = 0;
};

enum class PadShape : uint8_t { circle, rect, oval, roundrect, trapezoid, chamferedRect, custom };

// A part of a custom pad's copper, which KiCad merges with the pad's anchor shape; in the
// pad's own frame (before its rotation).
struct PadPrimitive {
  enum Kind : uint8_t { polygon, segment, arc, circle, rectangle } kind = polygon;
  std::vector<BoardPoint> corners;  // a polygon's
  BoardPoint start, mid, end;       // a segment's, an arc's, a rectangle's; a circle's centre
                                    // (start) and a point on it (end)
  bool hasMid = false;              // an arc by three points (KiCad 7 and later)
  int32_t width = 0;
  bool filled = false;
};
enum class PadKind : uint8_t { smd, throughHole, connector, npth };

// A pad of a named net, placed on the board (its footprint's position and rotation
// applied).
struct BoardPad {
  BoardPoint at;       // the pad's position: where KiCad 10 expects tracks to end
  BoardPoint shapeAt;  // the centre of its copper shape (differs with a drill offset)
  int32_t sizeX = 0;   // before rotation
  int32_t sizeY = 0;
  double angle = 0.0;        // degrees on the board, counter-clockwise as KiCad shows it
  double roundRatio = 0.25;  // corner radius over the smaller side (roundrect)
  int32_t dieLength = 0;     // pad-to-die, nanometres
  int32_t dieDelay = 0;      // pad-to-die delay, attoseconds (KiCad 10)
  int32_t net = 0;
  CopperSet layers = 0;
  PadShape shape = PadShape::rect;
  PadKind kind = PadKind::smd;
  bool onBack = false;  // its footprint is on B.Cu
  // A custom pad's anchor (a circle, else a rectangle of its size) and the rest of its copper.
  bool anchorCircle = false;
  std::vector<PadPrimitive> primitives;
};

// One entry of the board's stackup, top to bottom. Silk, paste and mask entries are left
// out: no via length counts them.
struct StackupLayer {
  int8_t copper = -1;     // copper place, -1 for a dielectric
  int64_t thickness = 0;  // nanometres, sublayers added up
};

// A footprint (EAGLE: element) as series parts are found from it: its reference, its place,
// how many copper pads it has at all (on a net or not), and its pads on nets, which are
// pads[firstPad] to pads[firstPad + padNumbers.size() - 1] of the board's pad list.
struct BoardPart {
  std::string reference;  // "R12"; empty when the footprint gives none
  BoardPoint at;
  int32_t copperPads = 0;
  uint32_t firstPad = 0;
  std::vector<std::string> padNumbers;  // each of its pads on nets, as the footprint names it
};

struct ModelNet {
  std::string name;    // as KiCad shows it
  std::string stored;  // as the file stores it ({slash} kept), when that differs; rule
                       // conditions and class patterns compare this form
  ExactLength tracks;  // every copper segment and arc of the net
};

struct BoardModel {
  int version = 0;  // the file's (version YYYYMMDD); 0 when it gives none
  // The board's copper layers (its layer table), and whether it has solder masks: what
  // KiCad builds a default stackup from when the file has none.
  CopperSet copper = copperBit(kFrontCopper) | copperBit(kBackCopper);
  bool frontMask = true;
  bool backMask = true;
  int64_t thickness = 1600000;  // (general (thickness)), nanometres
  // KiCad 8 and 9 build the default stackup of a board without one when the file's (setup)
  // closes, from the thickness known then; a file without (setup) has none in them at all.
  bool hasSetup = true;
  int64_t setupThickness = 1600000;
  bool hasStackup = false;
  std::vector<StackupLayer> stackup;
  // The project's use_height_for_length_calcs: false, vias have no length in any rule.
  // Not in the board file; the caller sets it from the project beside it.
  bool viaHeights = true;
  // The project's max_error (nanometres): how far KiCad's polygons of round copper may lie
  // inside the true shape (KiCad 10 clips tracks against them).
  int32_t maxError = 5000;
  // The project's tuning profiles and each net's (KiCad 10's time domain); empty when the
  // caller gives none. Not in the board file either.
  BoardTuning tuning;

  // The layer table's names: each layer's name in the file and the board's own name for it
  // ("" when the table gives none), for the layer clauses of its rules.
  std::vector<std::pair<std::string, std::string>> layerNames;

  std::vector<ModelNet> nets;  // in the board's order
  std::vector<BoardTrack> tracks;
  std::vector<BoardVia> vias;
  std::vector<BoardPad> pads;
  std::vector<BoardPart> parts;  // every footprint, in the board's order

  int copperCount() const;
};

// What chains through series parts are found from (core/chains/Chains): a board's parts and
// their pads on nets, and per net its class name where the reader knows one (an EAGLE
// class, the KiCad project's class beside the board; else "").
struct BoardSeries {
  std::vector<BoardPart> parts;
  std::vector<BoardPad> pads;
  std::vector<std::string> netClasses;  // parallel to the nets; may be empty
};
