#include "core/KicadBoard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace {

// One streaming pass over the text: a board is mostly footprints and zones, which only
// need their parentheses counted, so no tree is built.

enum class Tok { Open, Close, Atom, String, End, BadString };

struct Token {
  Tok kind = Tok::End;
  std::string_view text;  // an atom, or a string's raw contents between the quotes
  bool escaped = false;   // the string holds a backslash, so text is not yet its value
  const char* at = nullptr;
};

// KiCad's lexer separates tokens by these (NUL too: some converted files hold it).
enum : unsigned char { kOther, kBlank, kOpen, kClose, kQuote };

struct CharClasses {
  unsigned char of[256] = {};
  constexpr CharClasses() {
    of[static_cast<unsigned char>(' ')] = kBlank;
    of[static_cast<unsigned char>('\t')] = kBlank;
    of[static_cast<unsigned char>('\r')] = kBlank;
    of[static_cast<unsigned char>('\n')] = kBlank;
    of[0] = kBlank;
    of[static_cast<unsigned char>('(')] = kOpen;
    of[static_cast<unsigned char>(')')] = kClose;
    of[static_cast<unsigned char>('"')] = kQuote;
  }
};
constexpr CharClasses kClasses;

inline unsigned char classOf(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

class Lexer {
 public:
  explicit Lexer(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  Token next() {
    while (p_ < end_ && classOf(*p_) == kBlank) ++p_;
    Token t;
    t.at = p_;
    if (p_ == end_) return t;
    switch (classOf(*p_)) {
      case kOpen:
        ++p_;
        t.kind = Tok::Open;
        return t;
      case kClose:
        ++p_;
        t.kind = Tok::Close;
        return t;
      case kQuote:
        return quoted(t);
      default: {
        const char* start = p_;
        while (p_ < end_ && classOf(*p_) == kOther) ++p_;
        t.kind = Tok::Atom;
        t.text = std::string_view(start, static_cast<size_t>(p_ - start));
        return t;
      }
    }
  }

  const char* position() const { return p_; }

 private:
  // A string ends at the first unescaped quote and never runs past its line, as in
  // KiCad's own lexer; a backslash always takes the next character with it.
  Token quoted(Token t) {
    const char* start = ++p_;
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') {
        t.kind = Tok::String;
        t.text = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return t;
      }
      if (c == '\n') break;
      if (c == '\\') {
        t.escaped = true;
        if (p_ + 1 == end_) {
          p_ = end_;
          break;
        }
        if (p_[1] == '\n') break;
        p_ += 2;
        continue;
      }
      ++p_;
    }
    t.kind = Tok::BadString;
    return t;
  }

  const char* p_;
  const char* end_;
};

inline bool isOctal(char c) { return c >= '0' && c <= '7'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a quoted string with backslashes, decoded as KiCad's lexer does.
void decodeString(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case '"':
      case '\\': out += e; break;
      case 'a': out += '\x07'; break;
      case 'b': out += '\x08'; break;
      case 'f': out += '\x0c'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\x0b'; break;
      case 'x': {
        int value = 0, digits = 0;
        while (digits < 2 && i + 1 < raw.size() && hexValue(raw[i + 1]) >= 0) {
          value = value * 16 + hexValue(raw[++i]);
          ++digits;
        }
        out += digits ? static_cast<char>(value) : 'x';
        break;
      }
      default:
        if (isOctal(e)) {
          int value = e - '0', digits = 1;
          while (digits < 3 && i + 1 < raw.size() && isOctal(raw[i + 1])) {
            value = value * 8 + (raw[++i] - '0');
            ++digits;
          }
          out += static_cast<char>(value & 0xff);
        } else {
          // Not an escape: the backslash stays and the character is read as itself.
          out += '\\';
          --i;
        }
    }
  }
}

// KiCad's coordinates are signed 32-bit nanometres.
constexpr int64_t kCoordinateLimit = 2147483647;

// A coordinate in millimetres as written ("-12.5", "3.", ".25") to whole nanometres,
// digits past the sixth decimal rounded half away from zero as KiCad rounds them.
bool toNanometres(std::string_view s, int64_t& nm, bool& inRange) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t whole = 0;
  bool digits = false;
  inRange = true;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    digits = true;
    if (whole <= kCoordinateLimit) whole = whole * 10 + (s[i] - '0');
  }
  int64_t fraction = 0;
  int fractionDigits = 0;
  bool roundUp = false;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      digits = true;
      if (fractionDigits < 6)
        fraction = fraction * 10 + (s[i] - '0');
      else if (fractionDigits == 6)
        roundUp = s[i] >= '5';
      ++fractionDigits;
    }
  }
  if (!digits || i != s.size()) return false;
  for (; fractionDigits < 6; ++fractionDigits) fraction *= 10;
  if (whole > kCoordinateLimit) {
    inRange = false;
    return true;
  }
  nm = whole * 1000000 + fraction + (roundUp ? 1 : 0);
  if (nm > kCoordinateLimit) inRange = false;
  if (negative) nm = -nm;
  return true;
}

struct Point {
  int64_t x = 0, y = 0;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point& o) const { return !(*this == o); }
};

// A net's length: whole nanometres exactly, the irrational rest as a compensated sum, so
// the one rounding to micrometres sees the true total.
struct Length {
  int64_t exact = 0;
  long double sum = 0.0L;
  long double carry = 0.0L;

  void add(long double v) {
    const long double t = sum + v;
    if (std::fabs(sum) >= std::fabs(v))
      carry += (sum - t) + v;
    else
      carry += (v - t) + sum;
    sum = t;
  }

  void straight(Point p, Point q) {
    const int64_t dx = q.x - p.x, dy = q.y - p.y;
    if (dx == 0 || dy == 0) {
      exact += std::llabs(dx) + std::llabs(dy);
      return;
    }
    const unsigned __int128 square = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx) +
                                     static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
    const long double root = std::sqrt(static_cast<long double>(square));
    const auto whole = static_cast<uint64_t>(std::llround(root));
    if (static_cast<unsigned __int128>(whole) * whole == square)
      exact += static_cast<int64_t>(whole);
    else
      add(root);
  }

  void arc(Point s, Point m, Point e) {
    const long double pi = 3.141592653589793238462643383279502884L;
    const int64_t ax = s.x - m.x, ay = s.y - m.y, bx = e.x - m.x, by = e.y - m.y;
    if (s == e) {
      // Closed: the circle whose diameter runs from start to mid.
      if (s != m) add(pi * std::hypot(static_cast<long double>(ax), static_cast<long double>(ay)));
      return;
    }
    const __int128 cross = static_cast<__int128>(ax) * by - static_cast<__int128>(ay) * bx;
    const __int128 dot = static_cast<__int128>(ax) * bx + static_cast<__int128>(ay) * by;
    if (cross == 0) {
      // No circle through three points on a line: the track runs straight through mid.
      straight(s, m);
      straight(m, e);
      return;
    }
    // The angle at mid between the chord's ends is pi - delta, delta being half the
    // central angle; the chord is 2 r sin(delta), so the arc, 2 r delta, is
    // chord * delta / sin(delta). Both come from the exact cross and dot products.
    const long double c = std::fabs(static_cast<long double>(cross));
    const long double d = static_cast<long double>(dot);
    const long double chord = std::hypot(static_cast<long double>(e.x - s.x),
                                         static_cast<long double>(e.y - s.y));
    const long double delta = std::atan2(c, -d);
    add(chord * delta * std::hypot(c, d) / c);
  }

  int64_t micrometres() const {
    const long double total = static_cast<long double>(exact) + (sum + carry);
    return static_cast<int64_t>(std::floor((total + 500.0L) / 1000.0L));
  }
};

struct Net {
  size_t nameAt = 0;  // the string's value, in the reader's name store
  size_t nameSize = 0;
  Length length;
};

struct Track {
  bool active = false;
  bool arc = false;
  bool copper = false;
  bool has[3] = {false, false, false};  // start, mid, end
  Point points[3];
  int net = -1;
};

bool endsWithCu(std::string_view layer) {
  return layer.size() >= 3 && layer.compare(layer.size() - 3, 3, ".Cu") == 0;
}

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
  explicit Reader(std::string_view text) : text_(text), lex_(text) {}

  bool read(std::vector<BoardNet>& out, std::string& why) {
    if (!parse()) {
      why = why_;
      return false;
    }
    std::vector<BoardNet> result;
    result.reserve(nets_.size());
    for (const Net& net : nets_)
      result.push_back({unescapeKicadName(std::string_view(names_).substr(net.nameAt, net.nameSize)),
                        net.length.micrometres()});
    out.swap(result);
    return true;
  }

 private:
  bool parse() {
    Token t = lex_.next();
    if (t.kind != Tok::Open) return notBoard();
    t = lex_.next();
    if (t.kind != Tok::Atom || t.text != "kicad_pcb") return notBoard();
    int64_t depth = 1;
    while (depth > 0) {
      t = lex_.next();
      switch (t.kind) {
        case Tok::End:
          return cutOff(t.at);
        case Tok::BadString:
          return badString(t);
        case Tok::Atom:
        case Tok::String:
          break;
        case Tok::Close:
          if (depth == 2 && track_.active && !finishTrack(t.at)) return false;
          --depth;
          break;
        case Tok::Open: {
          const Token head = lex_.next();
          if (head.kind == Tok::End) return cutOff(head.at);
          if (head.kind == Tok::BadString) return badString(head);
          if (head.kind != Tok::Atom) return damaged(head.at, "a list without a keyword");
          ++depth;
          if (!openList(head, depth)) return false;
          break;
        }
      }
    }
    t = lex_.next();
    if (t.kind == Tok::BadString) return badString(t);
    if (t.kind != Tok::End) return damaged(t.at, "text after the end of the board");
    return true;
  }

  // Handles the lists that matter; returns with depth's list still open unless it read
  // that list to its end itself (then it lowers depth).
  bool openList(const Token& head, int64_t& depth) {
    const std::string_view key = head.text;
    if (key == "net") {
      int net = -1;
      if (!readNet(depth == 2, net)) return false;
      if (depth == 3 && track_.active) track_.net = net;
      --depth;
      return true;
    }
    if (depth == 2 && (key == "segment" || key == "arc")) {
      track_ = Track();
      track_.active = true;
      track_.arc = key == "arc";
      trackAt_ = head.at;
      return true;
    }
    if (depth != 3 || !track_.active) return true;
    int slot = key == "start" ? 0 : key == "mid" ? 1 : key == "end" ? 2 : -1;
    if (slot >= 0) {
      if (!readPoint(track_.points[slot])) return false;
      track_.has[slot] = true;
      --depth;
      return true;
    }
    if (key == "layer" || key == "layers") {
      if (!readLayers()) return false;
      --depth;
    }
    return true;
  }

  bool readPoint(Point& p) {
    int64_t* coordinate[2] = {&p.x, &p.y};
    for (int64_t* c : coordinate) {
      const Token t = lex_.next();
      if (t.kind == Tok::End) return cutOff(t.at);
      if (t.kind != Tok::Atom) return damaged(t.at, "a track point needs two coordinates");
      bool inRange = true;
      if (!toNanometres(t.text, *c, inRange))
        return damaged(t.at, "a track coordinate is not a number");
      if (!inRange) return damaged(t.at, "a track coordinate is out of range");
    }
    const Token t = lex_.next();
    if (t.kind == Tok::End) return cutOff(t.at);
    if (t.kind != Tok::Close) return damaged(t.at, "a track point needs two coordinates");
    return true;
  }

  bool readLayers() {
    bool copper = false;
    for (;;) {
      const Token t = lex_.next();
      switch (t.kind) {
        case Tok::End: return cutOff(t.at);
        case Tok::BadString: return badString(t);
        case Tok::Open: return damaged(t.at, "a track layer holds a list");
        case Tok::Close:
          track_.copper = copper;
          return true;
        case Tok::Atom:
          copper = copper || endsWithCu(t.text);
          break;
        case Tok::String:
          copper = copper || endsWithCu(value(t));
          break;
      }
    }
  }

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
    if (args[0].kind == Tok::Atom && allDigits(args[0].text)) {
      std::string_view code = args[0].text;
      code.remove_prefix(std::min(code.find_first_not_of('0'), code.size() - 1));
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
    if (name.empty()) return -1;
    const uint64_t hash = hashName(name);
    const int found = byName_.find(hash, name, nets_, names_);
    if (found >= 0) return found;
    const int index = static_cast<int>(nets_.size());
    nets_.push_back(Net{names_.size(), name.size(), Length()});
    names_.append(name);
    byName_.insert(hash, index);
    return index;
  }

  // Codes are compared as numbers: without leading zeros, as text of any length.
  static constexpr size_t kSmallCodeDigits = 6;

  void defineCode(std::string_view code, int net) {
    if (code.size() <= kSmallCodeDigits) {
      size_t n = 0;
      for (char c : code) n = n * 10 + static_cast<size_t>(c - '0');
      if (n >= smallCodes_.size()) smallCodes_.resize(n + 1, kNoCode);
      if (smallCodes_[n] == kNoCode) smallCodes_[n] = net;
    } else {
      bigCodes_.emplace(code, net);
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

  bool finishTrack(const char* at) {
    Track& k = track_;
    k.active = false;
    if (!k.has[0] || !k.has[2] || (k.arc && !k.has[1]))
      return damaged(trackAt_ ? trackAt_ : at, "a track without its end points");
    if (k.net < 0 || !k.copper) return true;
    Length& length = nets_[static_cast<size_t>(k.net)].length;
    if (k.arc)
      length.arc(k.points[0], k.points[1], k.points[2]);
    else
      length.straight(k.points[0], k.points[2]);
    return true;
  }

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
  bool damaged(const char* at, const char* what) {
    why_ = "damaged board at line " + std::to_string(lineOf(at)) + ": " + what;
    return false;
  }

  static constexpr int kNoCode = -2;

  std::string_view text_;
  Lexer lex_;
  std::vector<Net> nets_;
  NameIndex byName_;
  // Every net's name side by side: the lookups compare against these, which stay in
  // the cache where the names' places in the text would not.
  std::string names_;
  std::vector<int> smallCodes_;
  std::unordered_map<std::string_view, int> bigCodes_;
  std::string scratch_;
  Track track_;
  const char* trackAt_ = nullptr;
  std::string why_;
};

struct BraceWord {
  std::string_view word;
  char shown;
};
constexpr BraceWord kBraceWords[] = {
    {"dblquote", '"'}, {"quote", '\''}, {"lt", '<'},     {"gt", '>'},     {"backslash", '\\'},
    {"slash", '/'},    {"bar", '|'},    {"comma", ','},  {"colon", ':'},  {"space", ' '},
    {"dollar", '$'},   {"tab", '\t'},   {"return", '\n'}, {"brace", '{'}};

// A closing brace further than the longest word from its '{' ends no escape.
constexpr size_t longestBraceWord() {
  size_t longest = 0;
  for (const BraceWord& b : kBraceWords) longest = std::max(longest, b.word.size());
  return longest;
}
constexpr size_t kLongestBraceWord = longestBraceWord();

}  // namespace

std::string unescapeKicadName(std::string_view name) {
  // A brace word is an escape unless it is the argument of markup (~{...}, ^{...}, _{...},
  // ${...}). Words hold no braces, so the first closing brace decides, and markup around
  // other braces changes nothing: one pass, whatever the nesting. The closing brace is
  // looked for only as far as a word reaches, so a long run of '{' costs no more than
  // a long name of letters.
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char prev = i ? name[i - 1] : '\0';
    if (c == '{' && prev != '$' && prev != '~' && prev != '^' && prev != '_') {
      const size_t close = name.substr(0, i + 2 + kLongestBraceWord).find('}', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view word = name.substr(i + 1, close - i - 1);
        const BraceWord* hit = std::find_if(std::begin(kBraceWords), std::end(kBraceWords),
                                            [&](const BraceWord& b) { return b.word == word; });
        if (hit != std::end(kBraceWords)) {
          out += hit->shown;
          i = close;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

bool readKicadBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why) {
  return Reader(text).read(nets, why);
}
