#include "core/drc/RuleCondition.h"
#include "core/files/Quoting.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The functions KiCad's rule language knows (lower case, as it looks them up). Those netspan
// evaluates are handled by name; the others make a condition not understood.
const char* const kicadFunctions[] = {"existsonlayer",
                                      "isplated",
                                      "insidecourtyard",
                                      "insidefrontcourtyard",
                                      "insidebackcourtyard",
                                      "intersectscourtyard",
                                      "intersectsfrontcourtyard",
                                      "intersectsbackcourtyard",
                                      "insidearea",
                                      "intersectsarea",
                                      "enclosedbyarea",
                                      "ismicrovia",
                                      "isblindvia",
                                      "isburiedvia",
                                      "isblindburiedvia",
                                      "memberof",
                                      "memberofgroup",
                                      "memberoffootprint",
                                      "memberofsheet",
                                      "memberofsheetorchildren",
                                      "fromto",
                                      "iscoupleddiffpair",
                                      "indiffpair",
                                      "getfield",
                                      "hasnetclass",
                                      "hasexactnetclass",
                                      "hascomponentclass"};

bool isKicadFunction(std::string_view lowerName) {
  for (const char* f : kicadFunctions)
    if (lowerName == f) return true;
  return false;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// raw: a name or call not (yet) taken by A. or B., which KiCad cannot evaluate alone.
enum class Op { orOp, andOp, notOp, eq, ne, str, num, prop, call, undefined, raw };
enum class Prop { netName, netClass, type };
enum class Fn { inDiffPair, hasNetclass, hasExactNetclass, isCoupledDiffPair, unknown };

enum class Tok { end, ident, dot, lparen, rparen, comma, string, number, op };

struct Token {
  Tok kind = Tok::end;
  std::string text;
  size_t at = 0;
};

}  // namespace

struct RuleCondition::Node {
  Op op = Op::undefined;
  int a = -1, b = -1;         // operands
  std::vector<int> operands;  // orOp, andOp: the terms of a chain, in order
  std::string text;           // literal, the call's argument, a raw node's name
  bool wildcard = false;
  Prop prop = Prop::netName;
  Fn fn = Fn::unknown;
  double number = 0;
  // raw calls: the arguments, when each is a quoted text
  bool rawCall = false, literalArgs = true;
  std::vector<std::string> args;
};

namespace {

// KiCad's grammar (libeval's, a LALR parser) and its precedences, lowest first: '&&', then
// '||' (so "a || b && c" is "(a || b) && c"), the comparisons (not chained), prefix '!',
// '+' and '-', '*' and '/', and the '.' of A.NetName.
enum Precedence {
  none = 0,
  andLevel,
  orLevel,
  compareLevel,
  notLevel,
  sumLevel,
  productLevel,
  dotLevel
};

class Parser {
 public:
  Parser(std::string_view text, KicadRelease release, std::vector<RuleCondition::Node>& nodes)
      : text_(text), release_(release), nodes_(nodes) {}

  // Root node, or -1: blank, or failed (syntaxError or tooDeep set).
  int parse() {
    if (!tokenize()) return -1;
    if (tokens_.size() == 1) return -1;  // blank: handled by the caller
    const int root = expression(andLevel);
    if (root < 0) return -1;
    if (peek().kind != Tok::end) return syntax("unexpected " + quote(peek().text, '\''));
    use(root);
    return root;
  }

  // KiCad's parser keeps 100 entries on its stack, one of them its own: each '(' and '!'
  // still open takes one, each operator waiting for its right side two. A condition that
  // needs more overflows it, and KiCad reads what is left as a new start. netspan's own
  // recursion is bounded by the same count; a chain of '||' or '&&' costs nothing.
  static constexpr int kicadStack = 99;
  bool tooDeep = false;
  bool syntaxError = false;
  bool asksItemKind = false;
  std::string error, notUnderstood, note;

 private:
  int syntax(const std::string& what) {
    if (!syntaxError && !tooDeep) {
      error = what;
      syntaxError = true;
    }
    return -1;
  }
  void refuse(const std::string& what) {
    if (notUnderstood.empty()) notUnderstood = what;
  }
  bool failed() const { return syntaxError || tooDeep; }

  // KiCad's tokenizer: only a blank separates; a string runs to its closing quote (\' is a
  // quote, other backslashes stay) or, without one, to the end; a character it has no
  // token for (a tab, a line break, '=', '"', ...) is a syntax error.
  bool tokenize() {
    size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == ' ') {
        ++i;
        continue;
      }
      if (c == '\0') break;  // KiCad's end of input
      Token t;
      t.at = i;
      if (std::isdigit(static_cast<unsigned char>(c))) {
        i = number(i, t);
      } else if (c == '\'') {
        size_t j = i + 1;
        while (j < text_.size() && text_[j] != '\'') {
          if (text_[j] == '\\' && j + 1 < text_.size() && text_[j + 1] == '\'') ++j;
          t.text += text_[j++];
        }
        t.kind = Tok::string;
        i = std::min(j + 1, text_.size());
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t j = i;
        while (j < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[j])) || text_[j] == '_'))
          ++j;
        t.kind = Tok::ident;
        t.text = std::string(text_.substr(i, j - i));
        i = j;
      } else if (!symbol(i, t)) {
        if (text_.compare(i, 2, "${") == 0) return syntax("an unresolved text variable"), false;
        return syntax("a character KiCad has no use for (" + shown(c) + ")"), false;
      }
      tokens_.push_back(t);
    }
    tokens_.push_back(Token{Tok::end, "end", text_.size()});
    return true;
  }

  static std::string shown(char c) {
    if (c == '\t') return "a tab";
    if (c == '\n' || c == '\r') return "a line break";
    if (static_cast<unsigned char>(c) < ' ') return "a control character";
    return std::string("'") + c + "'";
  }

  // Digits with one decimal point (or comma), and the unit KiCad reads after them.
  size_t number(size_t i, Token& t) {
    size_t j = i;
    bool separator = false;
    while (j < text_.size()) {
      const char d = text_[j];
      const bool sep = d == '.' || d == ',';
      if (!std::isdigit(static_cast<unsigned char>(d)) && !sep) break;
      if (sep && separator) break;
      separator = separator || sep;
      ++j;
    }
    size_t k = j;
    while (k < text_.size() && text_[k] == ' ') ++k;
    for (const char* unit : {"mm", "mil", "in", "deg"}) {
      const size_t n = std::strlen(unit);
      if (text_.compare(k, n, unit) == 0 &&
          (k + n == text_.size() || !std::isalnum(static_cast<unsigned char>(text_[k + n])))) {
        j = k + n;
        break;
      }
    }
    t.kind = Tok::number;
    t.text = std::string(text_.substr(i, j - i));
    return j;
  }

  // Operators and punctuation; "===", "&&&" and a lone '=', '&' or '|' are not KiCad's.
  bool symbol(size_t& i, Token& t) {
    static const char* const pairs[] = {"==", "!=", "<=", ">=", "&&", "||"};
    for (const char* op : pairs) {
      if (text_.compare(i, 2, op) != 0) continue;
      if (i + 2 < text_.size() && text_[i + 2] == op[1]) break;
      t.kind = Tok::op, t.text = op, i += 2;
      return true;
    }
    const char c = text_[i];
    switch (c) {
      case '.':
        t.kind = Tok::dot;
        break;
      case '(':
        t.kind = Tok::lparen;
        break;
      case ')':
        t.kind = Tok::rparen;
        break;
      case ',':
        t.kind = Tok::comma;
        break;
      case '!':
      case '<':
      case '>':
      case '+':
      case '-':
      case '*':
      case '/':
      case ';':
        t.kind = Tok::op;
        break;
      default:
        return false;
    }
    t.text = std::string(1, c);
    ++i;
    return true;
  }

  const Token& peek() const { return tokens_[pos_]; }
  Token next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool isOp(const char* op) const { return peek().kind == Tok::op && peek().text == op; }

  static int precedence(const Token& t) {
    if (t.kind == Tok::dot) return dotLevel;
    if (t.kind != Tok::op) return none;
    const std::string& o = t.text;
    if (o == "&&") return andLevel;
    if (o == "||") return orLevel;
    if (o == "==" || o == "!=" || o == "<" || o == ">" || o == "<=" || o == ">=")
      return compareLevel;
    if (o == "+" || o == "-") return sumLevel;
    if (o == "*" || o == "/") return productLevel;
    return none;
  }

  int add(RuleCondition::Node n) {
    nodes_.push_back(std::move(n));
    return int(nodes_.size()) - 1;
  }

  // Shifting a token onto KiCad's stack with entries more below it.
  bool room(int entries) {
    if (held_ + entries > kicadStack) tooDeep = true;
    return !tooDeep;
  }

  // Parses with entries more held on KiCad's stack meanwhile.
  template <typename F>
  int holding(int entries, F parse) {
    held_ += entries;
    const int result = parse();
    held_ -= entries;
    return result;
  }

  // Operators of at least minimum, left to right.
  int expression(int minimum) {
    int left = prefix();
    while (left >= 0) {
      const int level = precedence(peek());
      if (level == none || level < minimum) break;
      const Token op = next();
      if (!room(2)) return -1;
      const int right = holding(2, [&] { return expression(level + 1); });
      if (right < 0) return -1;
      left = level == dotLevel ? member(left, right) : binary(op.text, level, left, right);
      if (level == compareLevel && precedence(peek()) == level)
        return syntax(quote(peek().text, '\'') + " after a comparison: KiCad does not chain them");
    }
    return left;
  }

  int prefix() {
    if (isOp("!") || isOp("-") || isOp("+")) {
      const Token op = next();
      if (!room(1)) return -1;
      const int level = op.text == "!" ? notLevel : sumLevel;
      const int operand = holding(1, [&] { return expression(level + 1); });
      if (operand < 0) return -1;
      use(operand);
      if (op.text == "!") {
        RuleCondition::Node n;
        n.op = Op::notOp, n.a = operand;
        return add(std::move(n));
      }
      if (nodes_[operand].op != Op::num) refuse("arithmetic (" + quote(op.text, '\'') + ")");
      if (op.text == "-") nodes_[operand].number = -nodes_[operand].number;
      return operand;
    }
    return primary();
  }

  int primary() {
    if (!room(1)) return -1;
    const Token t = next();
    switch (t.kind) {
      case Tok::lparen: {
        const int inner = holding(1, [&] { return expression(andLevel); });
        if (inner < 0) return -1;
        if (next().kind != Tok::rparen) return syntax("a '(' without its ')'");
        return inner;
      }
      case Tok::string: {
        RuleCondition::Node n;
        n.op = Op::str, n.text = t.text;
        n.wildcard = t.text.find_first_of("*?") != std::string::npos;
        return add(std::move(n));
      }
      case Tok::number: {
        RuleCondition::Node n;
        n.op = Op::num;
        refuse("the number " + cutText(t.text));
        return add(std::move(n));
      }
      case Tok::ident:
        return peek().kind == Tok::lparen ? call(t) : raw(t.text);
      case Tok::end:
        return syntax("it ends where a value should follow");
      default:
        return syntax("unexpected " + quote(t.text, '\''));
    }
  }

  int raw(const std::string& name) {
    RuleCondition::Node n;
    n.op = Op::raw, n.text = name;
    return add(std::move(n));
  }

  // NAME(ARG, ...): the arguments as KiCad hands them over.
  int call(const Token& name) {
    next();  // (
    if (!room(2)) return -1;
    RuleCondition::Node n;
    n.op = Op::raw, n.text = name.text, n.rawCall = true;
    if (peek().kind != Tok::rparen) {
      for (int held = 2;; held += 2) {
        const int arg = holding(held, [&] { return expression(andLevel); });
        if (arg < 0) return -1;
        if (nodes_[arg].op == Op::str)
          n.args.push_back(nodes_[arg].text);
        else
          n.literalArgs = false;
        if (peek().kind != Tok::comma) break;
        next();
      }
    }
    if (next().kind != Tok::rparen) return syntax("a '(' without its ')'");
    return add(std::move(n));
  }

  // A node used as a value: a bare name or call is one KiCad cannot evaluate.
  void use(int i) {
    const RuleCondition::Node& n = nodes_[i];
    if (n.op != Op::raw) return;
    refuse(n.rawCall ? cutText(n.text) + "() without A. or B. before it"
                     : quote(n.text, '\'') + " where A or B should stand");
  }

  int binary(const std::string& op, int level, int left, int right) {
    use(left);
    use(right);
    RuleCondition::Node n;
    if (level == andLevel || level == orLevel) {
      const Op chain = level == andLevel ? Op::andOp : Op::orOp;
      if (nodes_[left].op == chain) {  // one node per chain: evaluated in a loop, not a tree
        nodes_[left].operands.push_back(right);
        return left;
      }
      n.op = chain;
      n.operands = {left, right};
      return add(std::move(n));
    }
    if (level != compareLevel)
      refuse("arithmetic (" + quote(op, '\'') + ")");
    else if (op != "==" && op != "!=")
      refuse("the comparison " + quote(op, '\''));
    n.op = op == "!=" ? Op::ne : Op::eq;
    n.a = left, n.b = right;
    return add(std::move(n));
  }

  // ITEM.NAME and ITEM.NAME(...): a property or a function of A or B.
  int member(int left, int right) {
    const RuleCondition::Node item = nodes_[left];
    const RuleCondition::Node name = nodes_[right];
    if (item.op != Op::raw || item.rawCall || name.op != Op::raw) {
      refuse("a '.' that takes no property of A or B");
      return left;
    }
    return reference(item.text, name);
  }

  int reference(const std::string& item, const RuleCondition::Node& name) {
    const bool a = item == "A", b = item == "B", ab = item == "AB";
    RuleCondition::Node n;
    const std::string lname = lowered(name.text);
    if (!a && !b && !ab) {
      refuse(quote(item, '\'') + " where A or B should stand");
      n.op = Op::undefined;
      return add(std::move(n));
    }
    if (name.rawCall) {
      if (!name.literalArgs)
        refuse(cutText(name.text) + "() with an argument that is not a quoted text");
      n.op = Op::call;
      if (ab) {
        refuse("AB." + cutText(name.text) + "()");
      } else if (lname == "indiffpair") {
        n.fn = Fn::inDiffPair;
      } else if (lname == "iscoupleddiffpair") {
        n.fn = Fn::isCoupledDiffPair;
      } else if (lname == "hasnetclass" || lname == "hasexactnetclass") {
        if (release_ < KicadRelease::kicad8) {
          note = "KiCad " + std::to_string(int(release_)) + " has no " + cutText(name.text) +
                 "(): its DRC never applies this rule";
          n.fn = Fn::unknown;
        } else {
          n.fn = lname == "hasnetclass" ? Fn::hasNetclass : Fn::hasExactNetclass;
        }
      } else if (isKicadFunction(lname)) {
        refuse(cutText(name.text) + "()");
      } else {
        note = "KiCad has no function " + cutText(name.text) +
               "(): its DRC never applies this rule";
        n.fn = Fn::unknown;
      }
      if (n.fn != Fn::unknown && n.fn != Fn::isCoupledDiffPair) {
        if (name.args.size() != 1 || name.args[0].empty())
          refuse(cutText(name.text) + "() without its argument");
        else
          n.text = name.args[0];
      }
      if (b) {  // length rules ask about one item at a time: KiCad finds no B and answers 0
        n.op = Op::num;
        n.number = 0;
      }
      return add(std::move(n));
    }
    if (ab) {
      refuse("AB." + cutText(name.text));
    } else if (lname == "netname") {
      n.prop = Prop::netName;
    } else if (lname == "netclass") {
      n.prop = Prop::netClass;
    } else if (lname == "type") {
      n.prop = Prop::type;
      if (a) asksItemKind = true;
    } else {
      refuse(cutText(item) + "." + cutText(name.text));
    }
    n.op = b ? Op::undefined : Op::prop;
    return add(std::move(n));
  }

  std::string_view text_;
  KicadRelease release_;
  std::vector<RuleCondition::Node>& nodes_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int held_ = 0;  // entries below on KiCad's stack
};

// A value while evaluating: KiCad's libeval knows numbers, strings and "undefined" (what a
// property of the absent B item gives), and compares some properties specially.
struct Value {
  enum Kind { undefined, numeric, text, netClass } kind = undefined;
  std::string_view str;
  bool wildcard = false;  // a quoted literal with '*' or '?'
  double number = 0;
  bool truthy() const { return kind == Value::numeric && number != 0; }
};

bool genericEqual(std::string_view left, const Value& right) {
  return right.wildcard ? wildcardMatch(right.str, left) : equalsNoCase(left, right.str);
}

}  // namespace

RuleCondition::RuleCondition() = default;
RuleCondition::~RuleCondition() = default;
RuleCondition::RuleCondition(RuleCondition&&) noexcept = default;
RuleCondition& RuleCondition::operator=(RuleCondition&&) noexcept = default;

RuleCondition RuleCondition::parse(std::string_view text, KicadRelease release) {
  RuleCondition c;
  c.release_ = release;
  Parser parser(text, release, c.nodes_);
  const int root = parser.parse();
  if (parser.tooDeep) {
    c.why_ = "nesting deeper than KiCad's parser holds";
    c.nodes_.clear();
    return c;
  }
  if (parser.syntaxError) {
    // KiCad compiles nothing of it, and an empty program is never true.
    c.syntaxError_ = true;
    c.error_ = parser.error;
    c.note_ = "KiCad cannot read its condition (" + parser.error +
              "): its DRC never applies this rule";
    c.nodes_.clear();
    return c;
  }
  if (root < 0) {  // blank: every item, as KiCad takes an empty condition
    c.nodes_.clear();
    return c;
  }
  c.root_ = root;
  c.why_ = parser.notUnderstood;
  c.note_ = parser.note;
  c.asksItemKind_ = parser.asksItemKind;
  return c;
}

namespace {

std::string_view kindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::via:
      return "Via";
    case ItemKind::pad:
      return "Pad";
    case ItemKind::track:
      break;
  }
  return "Track";
}

// One evaluation of a condition's tree for one item. Post-order: operands come before their
// node, so a recursive walk from the root is shallow enough for the conditions people write.
class Evaluation {
 public:
  Evaluation(const std::vector<RuleCondition::Node>& nodes, const ConditionNet& net,
             const ConditionItem& item, KicadRelease release)
      : nodes_(nodes),
        net_(net),
        item_(item),
        kicad8_(release >= KicadRelease::kicad8),
        kicad6_(release <= KicadRelease::kicad6),
        kindText_(kindName(item.kind)) {}

  Value eval(int i) const;

 private:
  bool equal(const Value& l, const Value& r) const;
  Value property(const RuleCondition::Node& n) const;
  bool call(const RuleCondition::Node& n) const;
  bool inDiffPair(const RuleCondition::Node& n) const;
  bool hasNetclass(const RuleCondition::Node& n) const;

  const std::vector<RuleCondition::Node>& nodes_;
  const ConditionNet& net_;
  const ConditionItem& item_;
  bool kicad8_, kicad6_;
  std::string_view kindText_;
};

Value numeric(bool yes) {
  Value v;
  v.kind = Value::numeric;
  v.number = yes ? 1 : 0;
  return v;
}

bool Evaluation::equal(const Value& l, const Value& r) const {
  if (l.kind == Value::undefined || r.kind == Value::undefined) return false;
  if (l.kind == Value::numeric || r.kind == Value::numeric)
    return l.kind == r.kind && l.number == r.number;
  if (l.kind == Value::netClass && kicad8_ && r.kind == Value::text && net_.classes) {
    // KiCad 8 on: each class a net belongs to answers, then the combined name.
    for (const std::string& c : *net_.classes)
      if (genericEqual(c, r)) return true;
  }
  return genericEqual(l.str, r);
}

Value Evaluation::property(const RuleCondition::Node& n) const {
  Value v;
  v.kind = Value::text;
  if (n.prop == Prop::netName) {
    v.str = net_.name;
  } else if (n.prop == Prop::netClass) {
    v.kind = Value::netClass;
    v.str = net_.netClass;
  } else {
    v.str = kindText_;
  }
  return v;
}

Value Evaluation::eval(int i) const {
  const RuleCondition::Node& n = nodes_[i];
  switch (n.op) {
    case Op::orOp:
      for (int term : n.operands)
        if (eval(term).truthy()) return numeric(true);
      return numeric(false);
    case Op::andOp:
      for (int term : n.operands)
        if (!eval(term).truthy()) return numeric(false);
      return numeric(true);
    case Op::notOp:
      return numeric(!eval(n.a).truthy());
    case Op::eq:
    case Op::ne: {
      const Value l = eval(n.a), r = eval(n.b);
      if (l.kind == Value::undefined || r.kind == Value::undefined) return numeric(false);
      return numeric(equal(l, r) == (n.op == Op::eq));
    }
    case Op::str: {
      Value v;
      v.kind = Value::text;
      v.str = n.text;
      v.wildcard = n.wildcard;
      return v;
    }
    case Op::num: {
      Value v;
      v.kind = Value::numeric;
      v.number = n.number;
      return v;
    }
    case Op::prop:
      return property(n);
    case Op::call:
      return numeric(call(n));
    case Op::undefined:  // a property of B, which a length rule never has
    case Op::raw:        // refused when read
      break;
  }
  return Value{};
}

bool Evaluation::inDiffPair(const RuleCondition::Node& n) const {
  if (!net_.diffPair) return false;
  if (wildcardMatchCase(n.text, net_.diffPairBase)) return true;
  const std::string_view base = net_.diffPairBase;
  return !base.empty() && base.back() == '_' &&
         wildcardMatchCase(n.text, base.substr(0, base.size() - 1));
}

// Any class the net is in, by wildcard; case counts.
bool Evaluation::hasNetclass(const RuleCondition::Node& n) const {
  if (!net_.classes) return wildcardMatchCase(n.text, net_.netClass);
  for (const std::string& c : *net_.classes)
    if (wildcardMatchCase(n.text, c)) return true;
  return false;
}

bool Evaluation::call(const RuleCondition::Node& n) const {
  switch (n.fn) {
    case Fn::inDiffPair:
      return inDiffPair(n);
    case Fn::isCoupledDiffPair:
      // Asked without a B item, KiCad answers only for length and skew: KiCad 6 for any
      // pair suffix, later releases when the partner net exists.
      if (item_.viaCount) return false;
      return kicad6_ ? net_.pairSuffix : net_.diffPair;
    case Fn::hasNetclass:
      return hasNetclass(n);
    case Fn::hasExactNetclass:
      return net_.netClass == n.text;
    case Fn::unknown:
      break;
  }
  return false;
}

}  // namespace

bool RuleCondition::evaluate(const ConditionNet& net, const ConditionItem& item) const {
  assert(understood());
  if (syntaxError_) return false;
  if (nodes_.empty()) return true;
  return Evaluation(nodes_, net, item, release_).eval(root_).truthy();
}
