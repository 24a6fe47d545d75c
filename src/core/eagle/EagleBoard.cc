#include "core/eagle/EagleBoard.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/files/Quoting.h"

namespace {

// The copper layers of EAGLE: 1 Top, 2-15 inner, 16 Bottom. 17 and up are pads, vias,
// airwires (19) and drawing layers.
constexpr long firstCopper = 1;
constexpr long lastCopper = 16;

// Where an element sits, as far as the reader cares: the path to the signals is
// eagle/drawing/board/signals/signal/wire, and drawing's other possible contents tell a
// schematic or a library from a board.
enum class Tag {
  other,
  drawing,
  board,
  schematic,
  library,
  signals,
  signal,
  wire,
  classes,
  klass,
  libraries,
  packages,
  package,
  smd,
  pad,
  elements,
  element,
  contactref
};

Tag tagOf(const char* name) {
  static const struct {
    const char* name;
    Tag tag;
  } known[] = {{"drawing", Tag::drawing},
               {"board", Tag::board},
               {"schematic", Tag::schematic},
               {"library", Tag::library},
               {"signals", Tag::signals},
               {"signal", Tag::signal},
               {"wire", Tag::wire},
               {"classes", Tag::classes},
               {"class", Tag::klass},
               {"libraries", Tag::libraries},
               {"packages", Tag::packages},
               {"package", Tag::package},
               {"smd", Tag::smd},
               {"pad", Tag::pad},
               {"elements", Tag::elements},
               {"element", Tag::element},
               {"contactref", Tag::contactref}};
  for (const auto& k : known)
    if (std::strcmp(name, k.name) == 0) return k.tag;
  return Tag::other;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A number as the reference's float() takes it: blanks around, an optional sign, decimal
// digits with an optional exponent (and inf or nan, which no length survives).
bool parseReal(const char* text, double& value) {
  std::string_view s = trimmed(text);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

// A layer number as int() takes it; only whether it is a copper layer matters, so huge
// numbers are simply not copper.
bool parseLayer(const char* text, bool& copper) {
  std::string_view s = trimmed(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (value <= lastCopper) value = value * 10 + (c - '0');
  }
  copper = !negative && value >= firstCopper && value <= lastCopper;
  return true;
}

// A class number as EAGLE writes it: decimal digits, nothing else.
bool parseInteger(const char* text, int& value) {
  std::string_view s = trimmed(text);
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// The reference's arithmetic step by step, so that the sums agree to the last bit: the
// file gives the two end points and the swept angle in degrees; the radius follows from
// the chord, r = c / (2 sin(theta / 2)), and the arc is r * theta.
double wireLength(double x1, double y1, double x2, double y2, double curve) {
  const double chord = std::hypot(x2 - x1, y2 - y1);
  const double theta = std::fabs(curve * (M_PI / 180.0));
  if (theta == 0.0 || chord == 0.0) return chord;
  return theta * chord / (2.0 * std::sin(theta / 2.0));
}

// The reference prints "%.3f"; the digits of that text are the micrometres, so the two
// agree even where the sum lies within a rounding step of a tie.
bool toMicrometres(double mm, int64_t& um) {
  if (!(std::fabs(mm) < 1e12)) return false;  // also NaN: no length a board can have
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", mm);
  int64_t value = 0;
  for (const char* p = text; *p; ++p)
    if (*p >= '0' && *p <= '9') value = value * 10 + (*p - '0');
  um = text[0] == '-' ? -value : value;
  return true;
}

// A package's copper pads (smd on a copper layer, or through-hole), in its own frame.
struct PackagePad {
  std::string name;
  double x = 0, y = 0;
};

// An element's place: its package, position and rotation ("R90", "MR180", "SMR45").
struct Element {
  std::string name;
  std::string package;  // its key in the packages
  double x = 0, y = 0;
  double degrees = 0;
  bool mirrored = false;
};

// A signal's contact: the element and its pad.
struct Contact {
  int32_t net;
  int32_t element;
  std::string pad;
};

// The package's key: its library (with its URN, as EAGLE 9 tells same-named ones apart).
std::string packageKey(const char* library, const char* urn, const char* package) {
  return std::string(library ? library : "") + '\n' + (urn ? urn : "") + '\n' +
         (package ? package : "");
}

int32_t toNanometres(double mm) {
  const double nm = std::round(mm * 1e6);
  return static_cast<int32_t>(std::clamp(nm, -2147483647.0, 2147483647.0));
}

struct Reader {
  XML_Parser parser = nullptr;
  std::vector<BoardNet> nets;
  std::vector<double> lengths;  // millimetres of nets[i], summed in file order
  EagleClasses classes;         // drawing/board/classes and each signal's class
  std::string error;            // set when a handler stopped the parse

  // The parts, when asked for: packages by key, elements by name, every contact.
  bool wantParts = false;
  std::unordered_map<std::string, std::vector<PackagePad>> packages;
  std::vector<PackagePad>* package = nullptr;  // the package being read
  std::string libraryName, libraryUrn;
  std::vector<Element> elements;
  std::unordered_map<std::string, int32_t> elementByName;
  std::vector<Contact> contacts;

  int depth = 0;     // of the element last opened; the root is 1
  Tag path[9] = {};  // tags at depths 1..8 of the current element's ancestry
  bool rootIsEagle = false;
  Tag drawingHolds = Tag::other;  // the first board, schematic or library in a drawing
  bool inSignals = false;         // inside the first eagle/drawing/board/signals
  bool signalsSeen = false;

  void fail(const std::string& what) {
    if (!error.empty()) return;
    error = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + what;
    XML_StopParser(parser, XML_FALSE);
  }

  static const char* attribute(const char** atts, const char* name) {
    for (; atts[0]; atts += 2)
      if (std::strcmp(atts[0], name) == 0) return atts[1];
    return nullptr;
  }

  void start(const char* name, const char** atts) {
    ++depth;
    const Tag tag = tagOf(name);
    if (depth < 9) path[depth] = tag;
    if (wantParts && depth >= 4 && path[2] == Tag::drawing && path[3] == Tag::board)
      part(tag, atts);
    if (depth == 1) {
      rootIsEagle = std::strcmp(name, "eagle") == 0;
      if (!rootIsEagle) fail("the root element is <" + cutText(name) + ">, not <eagle>");
    } else if (depth == 3 && path[2] == Tag::drawing && drawingHolds == Tag::other &&
               (tag == Tag::board || tag == Tag::schematic || tag == Tag::library)) {
      drawingHolds = tag;
    } else if (depth == 4 && tag == Tag::signals && !signalsSeen && path[2] == Tag::drawing &&
               path[3] == Tag::board) {
      inSignals = signalsSeen = true;
    } else if (inSignals && depth == 5 && tag == Tag::signal) {
      const char* signalName = attribute(atts, "name");
      if (!signalName) return fail("a <signal> without a name");
      nets.push_back(BoardNet{signalName, 0});
      lengths.push_back(0.0);
      // A class number that is not one is the default class, as EAGLE falls back to it.
      const char* klass = attribute(atts, "class");
      int number = 0;
      if (klass && !parseInteger(klass, number)) number = 0;
      classes.classOfNet.push_back(number);
    } else if (depth == 5 && tag == Tag::klass && path[4] == Tag::classes &&
               path[3] == Tag::board && path[2] == Tag::drawing) {
      const char* number = attribute(atts, "number");
      const char* name = attribute(atts, "name");
      EagleClass c;
      if (number && name && parseInteger(number, c.number)) {
        c.name = name;
        classes.classes.push_back(std::move(c));
      }
    } else if (inSignals && depth == 6 && tag == Tag::wire && path[5] == Tag::signal) {
      wire(atts);
    }
  }

  // The libraries' packages, the elements and the signals' contacts, for the parts.
  void part(Tag tag, const char** atts) {
    if (depth == 5 && tag == Tag::library && path[4] == Tag::libraries) {
      const char* n = attribute(atts, "name");
      const char* urn = attribute(atts, "urn");
      libraryName = n ? n : "";
      libraryUrn = urn ? urn : "";
    } else if (depth == 7 && tag == Tag::package && path[6] == Tag::packages &&
               path[4] == Tag::libraries) {
      package =
          &packages[packageKey(libraryName.c_str(), libraryUrn.c_str(), attribute(atts, "name"))];
    } else if (depth == 8 && (tag == Tag::smd || tag == Tag::pad) && path[7] == Tag::package &&
               path[4] == Tag::libraries && package) {
      // An smd is copper on its layer (1 Top or 16 Bottom); a pad goes through every one.
      if (tag == Tag::smd) {
        const char* layer = attribute(atts, "layer");
        bool copper = false;
        if (!layer || !parseLayer(layer, copper) || !copper) return;
      }
      PackagePad pad;
      const char* n = attribute(atts, "name");
      pad.name = n ? n : "";
      const char* x = attribute(atts, "x");
      const char* y = attribute(atts, "y");
      if (!x || !y || !parseReal(x, pad.x) || !parseReal(y, pad.y)) return;
      package->push_back(std::move(pad));
    } else if (depth == 5 && tag == Tag::element && path[4] == Tag::elements) {
      Element e;
      const char* n = attribute(atts, "name");
      if (!n) return;
      e.name = n;
      e.package = packageKey(attribute(atts, "library"), attribute(atts, "library_urn"),
                             attribute(atts, "package"));
      const char* x = attribute(atts, "x");
      const char* y = attribute(atts, "y");
      if (!x || !y || !parseReal(x, e.x) || !parseReal(y, e.y)) return;
      // rot: optional M (mirrored), S (spin), then R and the angle.
      if (const char* rot = attribute(atts, "rot")) {
        std::string_view r = trimmed(rot);
        while (!r.empty() && (r.front() == 'M' || r.front() == 'S')) {
          if (r.front() == 'M') e.mirrored = true;
          r.remove_prefix(1);
        }
        if (!r.empty() && r.front() == 'R') r.remove_prefix(1);
        double a = 0;
        if (parseReal(std::string(r).c_str(), a)) e.degrees = a;
      }
      elementByName.emplace(e.name, static_cast<int32_t>(elements.size()));
      elements.push_back(std::move(e));
    } else if (inSignals && depth == 6 && tag == Tag::contactref && path[5] == Tag::signal) {
      const char* element = attribute(atts, "element");
      const char* pad = attribute(atts, "pad");
      if (!element || !pad) return;
      const auto found = elementByName.find(element);
      if (found == elementByName.end()) return;
      contacts.push_back({static_cast<int32_t>(nets.size() - 1), found->second, pad});
    }
  }

  // The elements as parts, their contacts as pads on nets, each at its place on the board.
  void partsInto(BoardSeries& series) {
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const Contact& a, const Contact& b) { return a.element < b.element; });
    size_t c = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
      const Element& e = elements[i];
      BoardPart part;
      part.reference = e.name;
      part.at = {toNanometres(e.x), toNanometres(e.y)};
      part.firstPad = static_cast<uint32_t>(series.pads.size());
      const auto pkg = packages.find(e.package);
      if (pkg != packages.end()) part.copperPads = static_cast<int32_t>(pkg->second.size());
      const double radians = e.degrees * M_PI / 180.0;
      const double cs = std::cos(radians), sn = std::sin(radians);
      for (; c < contacts.size() && contacts[c].element == static_cast<int32_t>(i); ++c) {
        if (pkg == packages.end()) continue;
        const PackagePad* pad = nullptr;
        for (const PackagePad& p : pkg->second)
          if (p.name == contacts[c].pad) pad = &p;
        if (!pad) continue;
        const double px = e.mirrored ? -pad->x : pad->x;
        BoardPad board;
        board.at = {toNanometres(e.x + px * cs - pad->y * sn),
                    toNanometres(e.y + px * sn + pad->y * cs)};
        board.shapeAt = board.at;
        board.net = contacts[c].net;
        series.pads.push_back(board);
        part.padNumbers.push_back(pad->name);
      }
      series.parts.push_back(std::move(part));
    }
  }

  void wire(const char** atts) {
    const char* layer = attribute(atts, "layer");
    bool copper = false;
    if (!layer || !parseLayer(layer, copper))
      return fail("signal " + quote(nets.back().name, '\'') + ": a wire without a layer number");
    if (!copper) return;
    double v[5] = {0, 0, 0, 0, 0};
    static const char* const names[5] = {"x1", "y1", "x2", "y2", "curve"};
    for (int i = 0; i < 5; ++i) {
      const char* text = attribute(atts, names[i]);
      if (!text && i == 4) break;  // a straight wire
      if (!text || !parseReal(text, v[i]))
        return fail("signal " + quote(nets.back().name, '\'') + ": a wire whose " + names[i] +
                    " is not a number");
    }
    lengths.back() += wireLength(v[0], v[1], v[2], v[3], v[4]);
  }

  void end() {
    if (depth == 4 && inSignals) inSignals = false;
    if (depth == 7 && path[7] == Tag::package) package = nullptr;
    --depth;
  }

  // Undeclared entities would otherwise pass as text when the file names an external DTD.
  void skipped(const char* name) { fail("undefined entity &" + cutText(name) + ";"); }
};

}  // namespace

bool readEagleBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why) {
  EagleClasses ignored;
  return readEagleBoard(text, nets, why, ignored);
}

bool readEagleBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why,
                    EagleClasses& classes, BoardSeries* series) {
  Reader r;
  r.wantParts = series != nullptr;
  r.parser = XML_ParserCreate(nullptr);
  if (!r.parser) {
    why = "EAGLE board: out of memory for the XML parser";
    return false;
  }
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(
      r.parser,
      [](void* data, const XML_Char* name, const XML_Char** atts) {
        static_cast<Reader*>(data)->start(name, atts);
      },
      [](void* data, const XML_Char*) { static_cast<Reader*>(data)->end(); });
  XML_SetSkippedEntityHandler(r.parser, [](void* data, const XML_Char* name, int) {
    static_cast<Reader*>(data)->skipped(name);
  });

  // XML_Parse takes an int length: feed a huge file in pieces.
  constexpr size_t piece = size_t{1} << 30;
  bool parsed = true;
  size_t offset = 0;
  do {
    const size_t n = std::min(piece, text.size() - offset);
    const bool last = offset + n == text.size();
    if (XML_Parse(r.parser, text.data() + offset, static_cast<int>(n), last) != XML_STATUS_OK) {
      parsed = false;
      if (r.error.empty())
        r.error = "line " + std::to_string(XML_GetCurrentLineNumber(r.parser)) + ": " +
                  XML_ErrorString(XML_GetErrorCode(r.parser));
    }
    offset += n;
  } while (parsed && offset < text.size());
  XML_ParserFree(r.parser);

  if (!parsed) {
    why = "EAGLE board: not complete or damaged at " + r.error;
    return false;
  }
  if (!r.signalsSeen) {
    if (r.drawingHolds == Tag::schematic)
      why = "This is an EAGLE schematic, not a board: pick the board (.brd) instead.";
    else if (r.drawingHolds == Tag::library)
      why = "This is an EAGLE library, not a board: pick a board (.brd) instead.";
    else
      why = "EAGLE board: no <signals> in drawing/board";
    return false;
  }
  for (size_t i = 0; i < r.nets.size(); ++i) {
    if (!toMicrometres(r.lengths[i], r.nets[i].micrometres)) {
      why = "EAGLE board: signal " + quote(r.nets[i].name, '\'') + " has no finite length";
      return false;
    }
  }
  nets.swap(r.nets);
  classes = std::move(r.classes);
  if (series) {
    *series = BoardSeries();
    r.partsInto(*series);
    series->netClasses.resize(nets.size());
    for (size_t i = 0; i < nets.size(); ++i)
      for (const EagleClass& k : classes.classes)
        if (k.number == classes.classOfNet[i] && k.number != 0) series->netClasses[i] = k.name;
  }
  return true;
}
