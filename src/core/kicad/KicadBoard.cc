#include "core/kicad/KicadBoard.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/kicad/KicadNames.h"
#include "core/kicad/SExpr.h"

namespace {

// One streaming pass over the text: a board is mostly footprints and zones, which only
// need their parentheses counted, so no tree is built.
using sexpr::Tok;
using sexpr::Token;
using Lexer = sexpr::BoardLexer;
using sexpr::decodeString;

// KiCad's coordinates are signed 32-bit nanometres.
constexpr int64_t kCoordinateLimit = 2147483647;

// How the KiCad release that reads a board takes its numbers. KiCad 6 and 7 parse them with
// strtod: a leading '+' is taken, a result below the normal doubles is refused (ERANGE), and
// a length is clamped to 0.7071 of the int range. KiCad 9 and 10 parse them with from_chars:
// no '+', subnormal results taken, lengths clamped to 10 nm inside the int range. KiCad 8's
// way is not known here, so its reading stays what it was: '+' and subnormals taken, a
// length beyond the int range refused.
enum class Grammar { strtod, fromChars, unknown };

Grammar grammarOf(KicadRelease release) {
  switch (release) {
    case KicadRelease::kicad6:
    case KicadRelease::kicad7:
      return Grammar::strtod;
    case KicadRelease::kicad8:
      return Grammar::unknown;
    case KicadRelease::kicad9:
    case KicadRelease::kicad10:
      break;
  }
  return Grammar::fromChars;
}

// A number as KiCad's lexer sees one: an optional sign, digits with at most one point
// (at least one digit), and an optional exponent with digits ("1e-05", ".5", "3.").
bool isKicadNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) digits = true;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) digits = true;
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) digits = true;
  }
  return digits && i == s.size();
}

enum class Number { ok, notNumber, outOfRange };

// The double nearest a number's text, as the reading release parses it.
Number kicadNumber(std::string_view s, double& d, Grammar grammar) {
  if (!isKicadNumber(s)) return Number::notNumber;
  if (s.front() == '+') {
    if (grammar == Grammar::fromChars) return Number::notNumber;
    s.remove_prefix(1);
  }
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec == std::errc::result_out_of_range) return Number::outOfRange;
  if (ec != std::errc() || end != s.data() + s.size()) return Number::notNumber;
  if (grammar == Grammar::strtod && d != 0.0 && std::fabs(d) < DBL_MIN) return Number::outOfRange;
  return Number::ok;
}

// A number in millimetres (or degrees) to millionths as KiCad takes it: the text to the
// nearest double, times a million, rounded half away from zero (KiROUND), so that
// "4.0000005" is 4000000 nm as in KiCad, not the 4000001 its decimals suggest. A length
// (boardUnits) beyond the reading release's range is clamped to it, as KiCad clamps it.
Number toMillionths(std::string_view s, int64_t& value, Grammar grammar, bool boardUnits) {
  double d = 0.0;
  const Number n = kicadNumber(s, d, grammar);
  if (n != Number::ok) return n;
  double scaled = d * 1e6;
  if (boardUnits && grammar != Grammar::unknown) {
    const double limit = grammar == Grammar::strtod ? std::numeric_limits<int>::max() * 0.7071
                                                    : std::numeric_limits<int>::max() - 10.0;
    scaled = std::clamp(scaled, -limit, limit);
  }
  if (!(std::fabs(scaled) < 4e18)) return Number::outOfRange;
  value = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  return value < -kCoordinateLimit || value > kCoordinateLimit ? Number::outOfRange : Number::ok;
}

// Where the first line of at least limit + 1 bytes (its newline not counted) starts, or
// nullptr.
const char* overlongLine(std::string_view text, size_t limit) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (static_cast<size_t>(end - p) > limit) {
    const void* nl = std::memchr(p, '\n', limit + 1);
    if (nl == nullptr) return p;
    p = static_cast<const char*>(nl) + 1;
  }
  return nullptr;
}

struct Net {
  size_t nameAt = 0;  // the string's value, in the reader's name store
  size_t nameSize = 0;
  ExactLength length;
};

bool endsWithCu(std::string_view layer) {
  return layer.size() >= 3 && layer.compare(layer.size() - 3, 3, ".Cu") == 0;
}

// What an open list is, as far as lengths care. Lists deeper than the reader tracks, and
// all the others, are Other: only their parentheses are counted.
enum class Ctx : uint8_t {
  Other,
  Root,
  Track,
  Via,
  ViaPadstack,
  ViaPadstackLayer,
  Footprint,
  FootprintText,  // (property "Reference" "R12") or (fp_text reference "R12")
  Pad,
  PadDrill,
  PadOptions,
  PadPrimitives,
  PadPrimitive,
  PadPrimitivePoints,
  PadPrimitiveStroke,
  LayerTable,
  General,
  Setup,
  Stackup,
  StackupLayer,
};

// The track, via or pad being read: its parts arrive in any order and are checked once
// its list closes.
struct Item {
  bool has[3] = {false, false, false};  // start (or at), mid, end
  BoardPoint points[3];
  int net = -1;
  int place = -1;       // a track's copper layer
  bool copper = false;  // a track on a layer named *.Cu
  int64_t width = 0;
  // vias
  int top = kFrontCopper, bottom = kBackCopper;
  bool layersGiven = false;
  int nonCopper = 0;  // how many of its (layers) name no copper layer
  const char* nonCopperAt = nullptr;
  ViaKind viaKind = ViaKind::through;
  int64_t diameter = 0;
  CopperSet zoneFlashed = 0;
  // pads
  int atoms = 0;  // the pad's name, kind and shape come first, in that order
  BoardPad pad;
  int64_t angleMicro = 0;  // millionths of a degree
  BoardPoint offset;
  const char* at = nullptr;
};

struct Footprint {
  bool hasAt = false;
  BoardPoint at;
  int64_t angleMicro = 0;
  bool back = false;
  size_t firstPad = 0;  // its pads in the reader's pending list
  BoardPart part;       // its reference, copper pads and pad numbers
  int textAtoms = 0;    // of the (property ...) or (fp_text ...) being read
  bool textIsReference = false;
};

// KiCad's RotatePoint: degrees counter-clockwise on screen (y grows downwards), exact for
// quarter turns, otherwise rounded to the nanometre.
void rotate(int64_t& x, int64_t& y, int64_t angleMicro) {
  int64_t a = angleMicro % 360000000;
  if (a < 0) a += 360000000;
  const int64_t px = x, py = y;
  if (a == 0) return;
  if (a == 90000000) {
    x = py;
    y = -px;
    return;
  }
  if (a == 180000000) {
    x = -px;
    y = -py;
    return;
  }
  if (a == 270000000) {
    x = -py;
    y = px;
    return;
  }
  const double radians = static_cast<double>(a) / 1e6 * 3.14159265358979323846 / 180.0;
  const double c = std::cos(radians), s = std::sin(radians);
  x = std::llround(static_cast<double>(px) * c + static_cast<double>(py) * s);
  y = std::llround(-static_cast<double>(px) * s + static_cast<double>(py) * c);
}

bool inCoordinateRange(int64_t v) { return v >= -kCoordinateLimit && v <= kCoordinateLimit; }

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint64_t hashName(std::string_view s) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return h;
}

// Names to nets, probed in place: a KiCad 10 board names the net in every pad, track and
// via, and a node-based map's pointer chase per name was most of reading such a board.
class NameIndex {
 public:
  int find(uint64_t hash, std::string_view name, const std::vector<Net>& nets,
           const std::string& store) const {
    if (slots_.empty()) return -1;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.net < 0) return -1;
      if (slot.hash != hash) continue;
      const Net& net = nets[static_cast<size_t>(slot.net)];
      if (std::string_view(store).substr(net.nameAt, net.nameSize) == name) return slot.net;
    }
  }

  void insert(uint64_t hash, int net) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    place(hash, net);
    ++count_;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    int net = -1;
  };

  void place(uint64_t hash, int net) {
    size_t i = hash & mask_;
    while (slots_[i].net >= 0) i = (i + 1) & mask_;
    slots_[i] = Slot{hash, net};
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot());
    mask_ = slots_.size() - 1;
    for (const Slot& s : old)
      if (s.net >= 0) place(s.hash, s.net);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

class Reader {
 public:
  Reader(std::string_view text, std::optional<KicadRelease> reader)
      : text_(text), lex_(text), chosen_(reader.has_value()) {
    release_ = reader ? *reader : kicadReleaseOf(text).value_or(KicadRelease::kicad6);
    grammar_ = grammarOf(release_);
  }

  bool read(BoardModel& out, std::string& why) {
    model_.hasSetup = false;
    // Tracks are most of a board; a KiCad track takes over 100 bytes of text, so this
    // is room for all of them without the copies of a growing vector (pages never
    // filled cost nothing).
    model_.tracks.reserve(text_.size() / 100);
    if (!parse()) {
      why = why_;
      return false;
    }
    model_.nets.reserve(nets_.size());
    for (Net& net : nets_) {
      const std::string_view stored = std::string_view(names_).substr(net.nameAt, net.nameSize);
      std::string shown = unescapeKicadName(stored);
      std::string asStored = shown == stored ? std::string() : std::string(stored);
      model_.nets.push_back({std::move(shown), std::move(asStored), net.length});
    }
    if (layerTableCopper_) model_.copper = layerTableCopper_;
    if (layerTableSeen_) {
      model_.frontMask = frontMask_;
      model_.backMask = backMask_;
    }
    // "*.Cu" meant the board's copper layers, known only now.
    for (BoardPad& pad : model_.pads) pad.layers &= model_.copper;
    for (BoardVia& via : model_.vias) via.zoneFlashed &= model_.copper;
    out = std::move(model_);
    return true;
  }

 private:
  static constexpr int kTracked = 8;  // list depths whose kind the reader keeps

  bool parse() {
    if (const char* at = overlongLine(text_, kicadLineLimit(release_)))
      return damaged(at, std::string(release_ == KicadRelease::kicad10 ? "a line of 16 million"
                                                                       : "a line of a million") +
                             " bytes or more, longer than KiCad " +
                             std::to_string(static_cast<int>(release_)) + " reads");
    Token t = lex_.next();
    if (t.kind != Tok::Open) return notBoard();
    t = lex_.next();
    if (t.kind != Tok::Atom || t.text != "kicad_pcb") return notBoard();
    int64_t depth = 1;
    ctx_[1] = Ctx::Root;
    while (depth > 0) {
      t = lex_.next();
      switch (t.kind) {
        case Tok::End:
          return cutOff(t.at);
        case Tok::BadString:
          return badString(t);
        case Tok::Atom:
        case Tok::String:
          if (depth < kTracked && !atom(ctx_[depth], t)) return false;
          break;
        case Tok::Close:
          if (depth < kTracked && !closeList(ctx_[depth], t.at)) return false;
          --depth;
          break;
        case Tok::Open: {
          const Token head = lex_.next();
          if (head.kind == Tok::End) return cutOff(head.at);
          if (head.kind == Tok::BadString) return badString(head);
          if (head.kind != Tok::Atom) return damaged(head.at, "a list without a keyword");
          const Ctx parent = depth < kTracked ? ctx_[depth] : Ctx::Other;
          ++depth;
          Ctx kind = Ctx::Other;
          bool consumed = false;
          if (!openList(head, parent, depth, kind, consumed)) return false;
          if (consumed)
            --depth;
          else if (depth < kTracked)
            ctx_[depth] = kind;
          break;
        }
      }
    }
    t = lex_.next();
    if (t.kind == Tok::BadString) return badString(t);
    if (t.kind != Tok::End) return damaged(t.at, "text after the end of the board");
    return true;
  }

  // A list opened under parent: says what it is, or reads it whole (consumed). One case
  // per kind of list the reader follows; the larger ones have a function each.
  bool openList(const Token& head, Ctx parent, int64_t depth, Ctx& kind, bool& consumed) {
    const std::string_view key = head.text;
    if (key == "net") {
      // Anywhere: KiCad 10 names nets inline, and their order is that of first appearance.
      int net = -1;
      if (!readNet(depth == 2, net)) return false;
      if (parent == Ctx::Track || parent == Ctx::Via || parent == Ctx::Pad) item_.net = net;
      consumed = true;
      return true;
    }
    switch (parent) {
      case Ctx::Root:
        return openInRoot(head, kind, consumed);
      case Ctx::Track:
        return openInTrack(key, consumed);
      case Ctx::Via:
        return openInVia(key, kind, consumed);
      case Ctx::ViaPadstack:
        if (key == "layer") kind = Ctx::ViaPadstackLayer;
        return true;
      case Ctx::ViaPadstackLayer:
        if (key != "size") return true;
        consumed = true;
        return readSize(item_.diameter, "a via size");
      case Ctx::Footprint:
        return openInFootprint(head, kind, consumed);
      case Ctx::Pad:
        return openInPad(key, kind, consumed);
      case Ctx::PadOptions:
        if (key != "anchor") return true;
        consumed = true;
        return readAnchor();
      case Ctx::PadPrimitives:
        return openPrimitive(key, kind);
      case Ctx::PadPrimitive:
        return readPrimitivePart(key, kind, consumed);
      case Ctx::PadPrimitivePoints:
        if (key != "xy") return true;
        consumed = true;
        item_.pad.primitives.back().corners.emplace_back();
        {
          bool has = false;
          return readPoint(item_.pad.primitives.back().corners.back(), has, "a pad's polygon");
        }
      case Ctx::PadPrimitiveStroke:
        if (key != "width") return true;
        consumed = true;
        return readLength(item_.pad.primitives.back().width, "a pad primitive's width");
      case Ctx::PadDrill:
        if (key != "offset") return true;
        consumed = true;
        {
          bool has = false;
          return readPoint(item_.offset, has, "a pad's drill offset");
        }
      case Ctx::LayerTable:
        consumed = true;
        return readLayerTableEntry();
      case Ctx::General:
        if (key != "thickness") return true;
        consumed = true;
        return readLength(model_.thickness, "the board thickness");
      case Ctx::Setup:
        if (key == "stackup") {
          kind = Ctx::Stackup;
          model_.hasStackup = true;
        }
        return true;
      case Ctx::Stackup:
        if (key == "layer") {
          kind = Ctx::StackupLayer;
          stackupLayer_ = StackupLayer();
          stackupName_ = false;
          stackupKeep_ = false;
        }
        return true;
      case Ctx::StackupLayer:
        if (key != "thickness") return true;
        consumed = true;
        return readThickness();
      default:
        return true;
    }
  }

  // A list at the top of the board: the items, the footprints, the layer table, the
  // general and setup sections, the version.
  bool openInRoot(const Token& head, Ctx& kind, bool& consumed) {
    const std::string_view key = head.text;
    if (key == "segment" || key == "arc") {
      item_ = Item();
      item_.at = head.at;
      track_arc_ = key == "arc";
      kind = Ctx::Track;
    } else if (key == "via") {
      item_ = Item();
      item_.at = head.at;
      kind = Ctx::Via;
    } else if (key == "footprint" || key == "module") {
      footprint_ = Footprint();
      footprint_.firstPad = pendingPads_.size();
      kind = Ctx::Footprint;
    } else if (key == "layers") {
      kind = Ctx::LayerTable;
      // Every layer table counts (a board has one; a damaged file may hold more).
      if (!layerTableSeen_) frontMask_ = backMask_ = false;
      layerTableSeen_ = true;
    } else if (key == "general") {
      kind = Ctx::General;
    } else if (key == "setup") {
      kind = Ctx::Setup;
    } else if (key == "version") {
      consumed = true;
      return readVersion();
    }
    return true;
  }

  bool openInTrack(std::string_view key, bool& consumed) {
    consumed = true;
    if (key == "start") return readPoint(item_.points[0], item_.has[0], "a track point");
    if (key == "mid") return readPoint(item_.points[1], item_.has[1], "a track point");
    if (key == "end") return readPoint(item_.points[2], item_.has[2], "a track point");
    if (key == "layer" || key == "layers") return readTrackLayers();
    if (key == "width") return readLength(item_.width, "a track width");
    consumed = false;
    return true;
  }

  bool openInVia(std::string_view key, Ctx& kind, bool& consumed) {
    consumed = true;
    if (key == "at") return readPoint(item_.points[0], item_.has[0], "a via position");
    if (key == "size") return readSize(item_.diameter, "a via size");
    if (key == "layers") return readViaLayers();
    if (key == "zone_layer_connections") return readCopperSet(item_.zoneFlashed, "a via");
    consumed = false;
    if (key == "padstack") kind = Ctx::ViaPadstack;
    return true;
  }

  bool openInFootprint(const Token& head, Ctx& kind, bool& consumed) {
    const std::string_view key = head.text;
    if (key == "at") {
      consumed = true;
      footprint_.hasAt = true;
      return readAt(footprint_.at, footprint_.angleMicro, "a footprint position");
    }
    if (key == "layer") {
      consumed = true;
      CopperSet side = 0;
      if (!readCopperSet(side, "a footprint")) return false;
      footprint_.back = side == copperBit(kBackCopper);
      return true;
    }
    if (key == "pad") {
      item_ = Item();
      item_.at = head.at;
      kind = Ctx::Pad;
    } else if (key == "property" || key == "fp_text") {
      footprint_.textAtoms = 0;
      footprint_.textIsReference = false;
      kind = Ctx::FootprintText;
    }
    return true;
  }

  bool openInPad(std::string_view key, Ctx& kind, bool& consumed) {
    consumed = true;
    if (key == "at") {
      item_.has[0] = true;
      return readAt(item_.points[0], item_.angleMicro, "a pad position");
    }
    if (key == "size") return readPadSize();
    if (key == "layers") return readCopperSet(item_.pad.layers, "a pad");
    if (key == "die_length") return readLength(item_.pad.dieLength, "a pad's die length");
    // Picoseconds in the file, to the attosecond: the same six decimals as millimetres.
    if (key == "die_delay") return readLength(item_.pad.dieDelay, "a pad's die delay", false);
    if (key == "roundrect_rratio") return readRatio();
    consumed = false;
    if (key == "drill") kind = Ctx::PadDrill;
    if (key == "chamfer") item_.pad.shape = PadShape::chamferedRect;
    if (key == "options") kind = Ctx::PadOptions;
    if (key == "primitives") kind = Ctx::PadPrimitives;
    return true;
  }

  // A bare atom or string directly inside a list of kind.
  bool atom(Ctx kind, const Token& t) {
    if (kind == Ctx::Via) {
      if (t.kind != Tok::Atom) return true;
      if (t.text == "blind" || t.text == "buried") item_.viaKind = ViaKind::blindBuried;
      if (t.text == "micro") item_.viaKind = ViaKind::micro;
      return true;
    }
    if (kind == Ctx::FootprintText) {
      // KiCad 8 on: (property "Reference" "R12" ...); KiCad 6 and 7: (fp_text reference ...).
      const int index = footprint_.textAtoms++;
      if (index == 0) {
        const std::string_view k = value(t);
        footprint_.textIsReference = k == "Reference" || k == "reference";
      } else if (index == 1 && footprint_.textIsReference) {
        footprint_.part.reference = std::string(value(t));
      }
      return true;
    }
    if (kind == Ctx::Pad) {
      // (pad NAME KIND SHAPE ...): the name may be a string or an atom.
      const int index = item_.atoms++;
      if (index == 0) {
        padNumber_ = std::string(value(t));
      } else if (index == 1) {
        const std::string_view k = t.text;
        item_.pad.kind = k == "thru_hole"      ? PadKind::throughHole
                         : k == "connect"      ? PadKind::connector
                         : k == "np_thru_hole" ? PadKind::npth
                                               : PadKind::smd;
      } else if (index == 2) {
        const std::string_view s = t.text;
        if (item_.pad.shape == PadShape::chamferedRect) return true;
        item_.pad.shape = s == "circle"      ? PadShape::circle
                          : s == "oval"      ? PadShape::oval
                          : s == "roundrect" ? PadShape::roundrect
                          : s == "trapezoid" ? PadShape::trapezoid
                          : s == "custom"    ? PadShape::custom
                                             : PadShape::rect;
      }
      return true;
    }
    if (kind == Ctx::StackupLayer && !stackupName_) {
      // (layer NAME (type ...) (thickness ...) ...): copper by its name, dielectrics by
      // theirs ("dielectric 1"); silk, paste and mask entries add nothing to a via.
      stackupName_ = true;
      const std::string name(value(t));
      const int place = copperPlace(name);
      if (place >= 0) {
        stackupLayer_.copper = static_cast<int8_t>(place);
        stackupKeep_ = true;
      } else if (name.compare(0, 10, "dielectric") == 0) {
        stackupKeep_ = true;
      }
    }
    return true;
  }

  bool closeList(Ctx kind, const char* at) {
    switch (kind) {
      case Ctx::Track:
        return finishTrack(at);
      case Ctx::Via:
        return finishVia(at);
      case Ctx::Pad:
        return finishPad(at);
      case Ctx::Footprint:
        return finishFootprint(at);
      case Ctx::StackupLayer:
        if (stackupKeep_) model_.stackup.push_back(stackupLayer_);
        return true;
      case Ctx::Setup:
        model_.hasSetup = true;
        model_.setupThickness = model_.thickness;
        return true;
      default:
        return true;
    }
  }

  // ---- numbers ----

  // The next token as a number in the coordinate grammar, in millionths (nanometres for
  // millimetres, micro-degrees for degrees). kind is left at End, Close or the bad token.
  enum class Num { ok, close, bad };
  Num number(const char* what, int64_t& value, bool boardUnits = true) {
    const Token t = lex_.next();
    lastAt_ = t.at;
    if (t.kind == Tok::End) return cutOff(t.at), Num::bad;
    if (t.kind == Tok::BadString) return badString(t), Num::bad;
    if (t.kind == Tok::Close) return Num::close;
    if (t.kind == Tok::Open) return damagedAbout(t.at, what, "holds a list"), Num::bad;
    const Number n = t.kind == Tok::Atom ? toMillionths(t.text, value, grammar_, boardUnits)
                                         : Number::notNumber;
    if (n == Number::notNumber) return damagedAbout(t.at, what, "is not a number"), Num::bad;
    if (n == Number::outOfRange) return damagedAbout(t.at, what, "is out of range"), Num::bad;
    return Num::ok;
  }

  // Skips what follows the numbers of a list up to its end; false on damage.
  bool closeAfter(const char* what, bool atomsAllowed) {
    for (;;) {
      const Token t = lex_.next();
      if (t.kind == Tok::End) return cutOff(t.at);
      if (t.kind == Tok::BadString) return badString(t);
      if (t.kind == Tok::Close) return true;
      if (t.kind == Tok::Open || !atomsAllowed)
        return damagedAbout(t.at, what, "has too many numbers");
    }
  }

  bool readPoint(BoardPoint& p, bool& has, const char* what) {
    int64_t v[2];
    for (int64_t& c : v) {
      const Num n = number(what, c);
      if (n == Num::bad) return false;
      if (n == Num::close) return damagedAbout(lastAt_, what, "needs two coordinates");
    }
    const Token t = lex_.next();
    if (t.kind == Tok::End) return cutOff(t.at);
    if (t.kind != Tok::Close) return damagedAbout(t.at, what, "needs two coordinates");
    p.x = static_cast<int32_t>(v[0]);
    p.y = static_cast<int32_t>(v[1]);
    has = true;
    return true;
  }

  // (at X Y [ANGLE])
  bool readAt(BoardPoint& p, int64_t& angleMicro, const char* what) {
    int64_t v[3] = {0, 0, 0};
    int count = 0;
    for (;;) {
      int64_t value = 0;
      const Num n = number(what, value, count < 2);  // the angle is in degrees
      if (n == Num::bad) return false;
      if (n == Num::close) break;
      if (count == 3) return damagedAbout(lastAt_, what, "has too many numbers");
      v[count++] = value;
    }
    if (count < 2) return damagedAbout(lastAt_, what, "needs two coordinates");
    p.x = static_cast<int32_t>(v[0]);
    p.y = static_cast<int32_t>(v[1]);
    angleMicro = v[2];
    return true;
  }

  // One length in millimetres: (width W), (die_length L), (thickness T). Negative ones are
  // taken as they are, as KiCad loads them (a negative thickness shortens a via).
  template <typename T>
  bool readLength(T& out, const char* what, bool boardUnits = true) {
    int64_t value = 0;
    const Num n = number(what, value, boardUnits);
    if (n == Num::bad) return false;
    if (n == Num::close) return damagedAbout(lastAt_, what, "needs a number");
    out = static_cast<T>(value);
    return closeAfter(what, false);
  }

  // A via's (size D): the largest of its pads counts.
  bool readSize(int64_t& diameter, const char* what) {
    int64_t value = 0;
    const Num n = number(what, value);
    if (n == Num::bad) return false;
    if (n == Num::close) return damagedAbout(lastAt_, what, "needs a number");
    diameter = std::max(diameter, value);
    return closeAfter(what, true);
  }

  bool readPadSize() {
    int64_t v[2];
    for (int64_t& c : v) {
      const Num n = number("a pad size", c);
      if (n == Num::bad) return false;
      if (n == Num::close) return damagedAbout(lastAt_, "a pad size", "needs two numbers");
    }
    item_.pad.sizeX = static_cast<int32_t>(v[0]);
    item_.pad.sizeY = static_cast<int32_t>(v[1]);
    return closeAfter("a pad size", false);
  }

  // A custom pad's (anchor rect|circle).
  bool readAnchor() {
    const Token t = lex_.next();
    if (t.kind == Tok::End) return cutOff(t.at);
    if (t.kind == Tok::BadString) return badString(t);
    if (t.kind == Tok::Close) return true;
    item_.pad.anchorCircle = t.kind == Tok::Atom && t.text == "circle";
    return closeAfter("a pad's anchor", true);
  }

  // One shape of a custom pad's (primitives ...); text and the like are no copper.
  bool openPrimitive(std::string_view key, Ctx& kind) {
    PadPrimitive primitive;
    if (key == "gr_poly")
      primitive.kind = PadPrimitive::polygon;
    else if (key == "gr_line")
      primitive.kind = PadPrimitive::segment;
    else if (key == "gr_arc")
      primitive.kind = PadPrimitive::arc;
    else if (key == "gr_circle")
      primitive.kind = PadPrimitive::circle;
    else if (key == "gr_rect")
      primitive.kind = PadPrimitive::rectangle;
    else
      return true;
    item_.pad.primitives.push_back(primitive);
    kind = Ctx::PadPrimitive;
    return true;
  }

  bool readPrimitivePart(std::string_view key, Ctx& kind, bool& consumed) {
    PadPrimitive& p = item_.pad.primitives.back();
    bool has = false;
    consumed = true;
    if (key == "start" || key == "center") return readPoint(p.start, has, "a pad primitive");
    if (key == "end") return readPoint(p.end, has, "a pad primitive");
    if (key == "mid") return readPoint(p.mid, p.hasMid, "a pad primitive");
    if (key == "width") return readLength(p.width, "a pad primitive's width");
    if (key == "fill") {
      const Token t = lex_.next();
      if (t.kind == Tok::End) return cutOff(t.at);
      if (t.kind == Tok::BadString) return badString(t);
      if (t.kind == Tok::Close) return true;
      p.filled = t.kind == Tok::Atom && (t.text == "yes" || t.text == "solid");
      return closeAfter("a pad primitive's fill", true);
    }
    consumed = false;
    if (key == "pts") kind = Ctx::PadPrimitivePoints;
    if (key == "stroke") kind = Ctx::PadPrimitiveStroke;
    return true;
  }

  // (roundrect_rratio R): KiCad keeps every digit, and the corner radius it gives a pad
  // (the shorter side times R, rounded) moves with the last of them.
  bool readRatio() {
    const Token t = lex_.next();
    lastAt_ = t.at;
    if (t.kind == Tok::End) return cutOff(t.at);
    if (t.kind == Tok::BadString) return badString(t);
    const char* what = "a pad's corner ratio";
    if (t.kind != Tok::Atom) return damagedAbout(t.at, what, "needs a number");
    double value = 0.0;
    const Number n = kicadNumber(t.text, value, grammar_);
    if (n == Number::notNumber) return damagedAbout(t.at, what, "is not a number");
    if (n == Number::outOfRange) return damagedAbout(t.at, what, "is out of range");
    item_.pad.roundRatio = value;  // negative too, as KiCad loads it
    return closeAfter(what, false);
  }

  // (thickness T [locked]) of a stackup entry; each sublayer adds its own.
  bool readThickness() {
    int64_t value = 0;
    const Num n = number("a stackup thickness", value);
    if (n == Num::bad) return false;
    if (n == Num::close) return damagedAbout(lastAt_, "a stackup thickness", "needs a number");
    stackupLayer_.thickness += value;
    return closeAfter("a stackup thickness", true);
  }

  bool readVersion() {
    const Token t = lex_.next();
    if (t.kind == Tok::End) return cutOff(t.at);
    if (t.kind == Tok::BadString) return badString(t);
    if (t.kind != Tok::Atom || !allDigits(t.text) || t.text.size() > 9)
      return damaged(t.at, "the file version is not a number");
    int version = 0;
    for (char c : t.text) version = version * 10 + (c - '0');
    model_.version = version;
    namesEndAtNul_ = kicadReleaseForVersion(version) != KicadRelease::kicad10;
    if (!chosen_) grammar_ = grammarOf(kicadReleaseForVersion(version));
    return closeAfter("the file version", false);
  }

  // ---- layers ----

  bool readTrackLayers() {
    for (;;) {
      const Token t = lex_.next();
      switch (t.kind) {
        case Tok::End:
          return cutOff(t.at);
        case Tok::BadString:
          return badString(t);
        case Tok::Open:
          return damaged(t.at, "a track layer holds a list");
        case Tok::Close:
          return true;
        case Tok::Atom:
        case Tok::String: {
          const std::string_view name = value(t);
          if (!endsWithCu(name) || item_.copper) break;
          item_.copper = true;
          item_.place = copperPlace(name);
          break;
        }
      }
    }
  }

  // (layers A B): a via's copper pair, in either order. KiCad reads exactly two names and
  // refuses the board for one, none or a third; any layer it knows may be named, and a
  // through via spans F.Cu to B.Cu whatever they are (finishVia judges the others).
  bool readViaLayers() {
    int lowest = kBackCopper, highest = kFrontCopper, count = 0;
    Token t;
    for (;; ++count) {
      t = lex_.next();
      if (t.kind == Tok::End) return cutOff(t.at);
      if (t.kind == Tok::BadString) return badString(t);
      if (t.kind == Tok::Open) return damaged(t.at, "a via layer holds a list");
      if (t.kind == Tok::Close) break;
      if (count == 2) return damaged(t.at, "a via has more than two layers");
      const int place = copperPlace(value(t));
      if (place < 0) {
        if (item_.nonCopper++ == 0) item_.nonCopperAt = t.at;
        continue;
      }
      lowest = std::min(lowest, place);
      highest = std::max(highest, place);
    }
    if (count < 2) return damaged(t.at, "a via needs two layers");
    item_.top = lowest;
    item_.bottom = highest;
    item_.layersGiven = true;
    return true;
  }

  // Copper layers of a list of names: "*.Cu" is every copper layer, "F&B.Cu" the outer
  // two; other names add nothing.
  bool readCopperSet(CopperSet& set, const char* what) {
    for (;;) {
      const Token t = lex_.next();
      if (t.kind == Tok::End) return cutOff(t.at);
      if (t.kind == Tok::BadString) return badString(t);
      if (t.kind == Tok::Open) return damagedAbout(t.at, what, "has a layer that holds a list");
      if (t.kind == Tok::Close) return true;
      const std::string name(value(t));
      if (name == "*.Cu") {
        set |= ~CopperSet{0};  // narrowed to the board's layers once the table is known
      } else if (name == "F&B.Cu") {
        set |= copperBit(kFrontCopper) | copperBit(kBackCopper);
      } else {
        const int place = copperPlace(name);
        if (place >= 0) set |= copperBit(place);
      }
    }
  }

  // (N "NAME" TYPE ["USER NAME"]) in the layer table.
  bool readLayerTableEntry() {
    int index = 0;
    for (;;) {
      const Token t = lex_.next();
      if (t.kind == Tok::End) return cutOff(t.at);
      if (t.kind == Tok::BadString) return badString(t);
      if (t.kind == Tok::Open) return damaged(t.at, "a layer table entry holds a list");
      if (t.kind == Tok::Close) return true;
      if (index == 2) model_.layerNames.back().second = std::string(value(t));
      if (index++ != 0) continue;
      const std::string name(value(t));
      model_.layerNames.emplace_back(name, std::string());
      const int place = copperPlace(name);
      if (place >= 0) layerTableCopper_ |= copperBit(place);
      if (name == "F.Mask") frontMask_ = true;
      if (name == "B.Mask") backMask_ = true;
    }
  }

  // ---- nets ----

  // (net CODE NAME) at the top is the net table (KiCad 6-9); elsewhere (net CODE) refers
  // to it, and (net NAME) names the net itself (KiCad 10; a quoted number is a name).
  bool readNet(bool topLevel, int& net) {
    Token args[2];
    int count = 0;
    for (;;) {
      const Token t = lex_.next();
      if (t.kind == Tok::End) return cutOff(t.at);
      if (t.kind == Tok::BadString) return badString(t);
      if (t.kind == Tok::Open) return damaged(t.at, "a net entry holds a list");
      if (t.kind == Tok::Close) break;
      if (count < 2) args[count] = t;
      ++count;
    }
    net = -1;
    if (count == 0) return true;
    const std::string_view first = args[0].text;
    const bool negative = !first.empty() && first.front() == '-';
    if (args[0].kind == Tok::Atom && allDigits(first.substr(negative ? 1 : 0))) {
      std::string_view code = first.substr(negative ? 1 : 0);
      code.remove_prefix(std::min(code.find_first_not_of('0'), code.size() - 1));
      // A negative code is no net: KiCad adds none for it, and what refers to it is on
      // none. Code 0 is KiCad's unconnected net whatever name the table gives it.
      if (negative || code == "0") return true;
      if (topLevel && count >= 2) {
        net = named(args[1]);
        defineCode(code, net);
      } else {
        net = lookUpCode(code);
      }
      return true;
    }
    net = named(args[0]);
    return true;
  }

  // The net of that name, added in order when new; -1 for the unnamed net "".
  int named(const Token& t) {
    std::string_view name = t.text;
    if (t.kind == Tok::String && t.escaped) {
      decodeString(t.text, scratch_);
      name = scratch_;
    }
    // KiCad 6 to 9 take a name as a C string, so a NUL ends it; KiCad 10 keeps it whole.
    if (namesEndAtNul_) name = name.substr(0, name.find('\0'));
    if (name.empty()) return -1;
    const uint64_t hash = hashName(name);
    const int found = byName_.find(hash, name, nets_, names_);
    if (found >= 0) return found;
    const int index = static_cast<int>(nets_.size());
    nets_.push_back(Net{names_.size(), name.size(), ExactLength()});
    names_.append(name);
    byName_.insert(hash, index);
    return index;
  }

  // Codes are compared as numbers: without leading zeros, as text of any length.
  static constexpr size_t kSmallCodeDigits = 6;

  // A code defined twice is its later definition's, as KiCad maps codes while it reads.
  void defineCode(std::string_view code, int net) {
    if (code.size() <= kSmallCodeDigits) {
      size_t n = 0;
      for (char c : code) n = n * 10 + static_cast<size_t>(c - '0');
      if (n >= smallCodes_.size()) smallCodes_.resize(n + 1, kNoCode);
      smallCodes_[n] = net;
    } else {
      bigCodes_.insert_or_assign(code, net);
    }
  }

  int lookUpCode(std::string_view code) const {
    if (code.size() <= kSmallCodeDigits) {
      size_t n = 0;
      for (char c : code) n = n * 10 + static_cast<size_t>(c - '0');
      return n < smallCodes_.size() && smallCodes_[n] != kNoCode ? smallCodes_[n] : -1;
    }
    auto found = bigCodes_.find(code);
    return found == bigCodes_.end() ? -1 : found->second;
  }

  std::string_view value(const Token& t) {
    if (t.kind != Tok::String || !t.escaped) return t.text;
    decodeString(t.text, scratch_);
    return scratch_;
  }

  // ---- items ----

  bool finishTrack(const char* at) {
    Item& k = item_;
    if (!k.has[0] || !k.has[2] || (track_arc_ && !k.has[1]))
      return damaged(k.at ? k.at : at, "a track without its end points");
    if (k.net < 0 || !k.copper) return true;
    ExactLength& length = nets_[static_cast<size_t>(k.net)].length;
    if (track_arc_)
      length.arc(k.points[0], k.points[1], k.points[2]);
    else
      length.straight(k.points[0], k.points[2]);
    BoardTrack track;
    track.start = k.points[0];
    track.end = k.points[2];
    track.mid = k.points[1];
    track.width = static_cast<int32_t>(std::min<int64_t>(k.width, kCoordinateLimit));
    track.net = k.net;
    track.layer = static_cast<int8_t>(k.place);
    track.arc = track_arc_;
    model_.tracks.push_back(track);
    return true;
  }

  bool finishVia(const char* at) {
    Item& k = item_;
    if (!k.has[0]) return damaged(k.at ? k.at : at, "a via without its position");
    const bool offCopper = k.viaKind != ViaKind::through && k.layersGiven && k.nonCopper > 0;
    // KiCad 9 and 10 load a blind or micro via to a layer that is no copper, but their DRC
    // then stops on it ("Only works for copper layers") and gives no length; KiCad 8 is
    // not known.
    if (offCopper && release_ >= KicadRelease::kicad8)
      return damaged(k.nonCopperAt, "a via layer is not a copper layer");
    // KiCad 6 and 7 number every copper layer before any other and span a via over the
    // numbers from its top layer to its bottom one: to B.Cu and past it, so that they
    // measure it through all of B.Cu; a via on no copper at all they drop.
    if (offCopper && k.nonCopper == 2) return true;
    if (k.net < 0) return true;
    BoardVia via;
    via.at = k.points[0];
    via.diameter = static_cast<int32_t>(std::min<int64_t>(k.diameter, kCoordinateLimit));
    via.net = k.net;
    via.kind = k.viaKind;
    if (k.viaKind != ViaKind::through && k.layersGiven) {
      via.top = static_cast<int8_t>(k.top);
      via.bottom = static_cast<int8_t>(offCopper ? kBackCopper : k.bottom);
      via.pastBackCopper = offCopper;
    }
    via.zoneFlashed = k.zoneFlashed;
    model_.vias.push_back(via);
    return true;
  }

  bool finishPad(const char* at) {
    Item& k = item_;
    if (!k.has[0]) return damaged(k.at ? k.at : at, "a pad without its position");
    if (k.pad.kind != PadKind::npth && k.pad.layers) ++footprint_.part.copperPads;
    if (k.net < 0 || k.pad.kind == PadKind::npth) return true;
    padNumbers_.push_back(k.atoms > 0 ? padNumber_ : std::string());
    BoardPad pad = k.pad;
    pad.at = k.points[0];  // in the footprint, until the footprint closes
    pad.net = k.net;
    pad.angle = static_cast<double>(k.angleMicro) / 1e6;
    // The copper shape's centre, from the drill offset in the pad's own frame.
    int64_t ox = k.offset.x, oy = k.offset.y;
    rotate(ox, oy, k.angleMicro);
    auto clamped = [](int64_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, -kCoordinateLimit, kCoordinateLimit));
    };
    pad.shapeAt = {clamped(ox), clamped(oy)};
    pendingPads_.push_back(pad);
    return true;
  }

  // The footprint's pads onto the board: rotated by its angle, moved to its position.
  bool finishFootprint(const char* at) {
    BoardPart& part = footprint_.part;
    part.at = footprint_.at;
    part.firstPad = static_cast<uint32_t>(model_.pads.size());
    part.padNumbers.assign(padNumbers_.begin() + static_cast<ptrdiff_t>(footprint_.firstPad),
                           padNumbers_.end());
    padNumbers_.resize(footprint_.firstPad);
    model_.parts.push_back(std::move(part));
    for (size_t i = footprint_.firstPad; i < pendingPads_.size(); ++i) {
      BoardPad pad = pendingPads_[i];
      int64_t x = pad.at.x, y = pad.at.y;
      rotate(x, y, footprint_.angleMicro);
      x += footprint_.at.x;
      y += footprint_.at.y;
      const int64_t sx = x + pad.shapeAt.x, sy = y + pad.shapeAt.y;
      if (!inCoordinateRange(x) || !inCoordinateRange(y) || !inCoordinateRange(sx) ||
          !inCoordinateRange(sy))
        return damaged(at, "a pad lies outside KiCad's coordinate range");
      pad.at = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
      pad.shapeAt = {static_cast<int32_t>(sx), static_cast<int32_t>(sy)};
      pad.onBack = footprint_.back;
      model_.pads.push_back(pad);
    }
    pendingPads_.resize(footprint_.firstPad);
    return true;
  }

  // ---- errors ----

  int lineOf(const char* at) const {
    const char* end = std::min(at, text_.data() + text_.size());
    return 1 + static_cast<int>(std::count(text_.data(), end, '\n'));
  }

  bool notBoard() {
    why_ = "not a KiCad board (it does not start with \"(kicad_pcb\")";
    return false;
  }
  bool cutOff(const char* at) {
    why_ = "the board is cut off at line " + std::to_string(lineOf(at)) +
           " (a save caught half-written?)";
    return false;
  }
  bool badString(const Token& t) {
    if (lex_.position() >= text_.data() + text_.size()) return cutOff(t.at);
    return damaged(t.at, "a string is not closed on its line");
  }
  bool damaged(const char* at, const std::string& what) {
    why_ = "damaged board at line " + std::to_string(lineOf(at)) + ": " + what;
    return false;
  }
  bool damagedAbout(const char* at, const char* what, const char* fault) {
    return damaged(at, std::string(what) + " " + fault);
  }

  static constexpr int kNoCode = -2;

  std::string_view text_;
  Lexer lex_;
  Ctx ctx_[kTracked] = {};
  BoardModel model_;
  std::vector<Net> nets_;
  NameIndex byName_;
  // Every net's name side by side: the lookups compare against these, which stay in
  // the cache where the names' places in the text would not.
  std::string names_;
  std::vector<int> smallCodes_;
  std::unordered_map<std::string_view, int> bigCodes_;
  std::string scratch_;
  Item item_;
  bool track_arc_ = false;
  bool namesEndAtNul_ = true;
  KicadRelease release_ = KicadRelease::kicad6;  // whose reading the board gets
  bool chosen_ = false;                          // by the caller, not by the file's version
  Grammar grammar_ = Grammar::strtod;
  Footprint footprint_;
  std::vector<BoardPad> pendingPads_;
  std::vector<std::string> padNumbers_;  // beside pendingPads_
  std::string padNumber_;                // of the pad being read
  StackupLayer stackupLayer_;
  bool stackupName_ = false;
  bool stackupKeep_ = false;
  CopperSet layerTableCopper_ = 0;
  bool layerTableSeen_ = false;
  bool frontMask_ = true;
  bool backMask_ = true;
  const char* lastAt_ = nullptr;
  std::string why_;
};

}  // namespace

size_t kicadLineLimit(KicadRelease reader) {
  return reader == KicadRelease::kicad10 ? 15999999 : 999999;
}

bool readKicadBoard(std::string_view text, BoardModel& board, std::string& why,
                    std::optional<KicadRelease> reader) {
  return Reader(text, reader).read(board, why);
}

bool readKicadBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why,
                    std::optional<KicadRelease> reader) {
  BoardModel board;
  if (!readKicadBoard(text, board, why, reader)) return false;
  std::vector<BoardNet> result;
  result.reserve(board.nets.size());
  for (ModelNet& net : board.nets)
    result.push_back({std::move(net.name), net.tracks.micrometres()});
  nets.swap(result);
  return true;
}
