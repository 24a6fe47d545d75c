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

enum class Op { orOp, andOp, notOp, eq, ne, str, num, prop, call, undefined };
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
  int a = -1, b = -1;  // operands
  int depth = 1;       // of the tree below and including this node
  std::string text;    // literal, or the call's argument
  bool wildcard = false;
  Prop prop = Prop::netName;
  Fn fn = Fn::unknown;
  double number = 0;
};

namespace {

class Parser {
 public:
  Parser(std::string_view text, KicadRelease release, std::vector<RuleCondition::Node>& nodes)
      : text_(text), release_(release), nodes_(nodes) {}

  // Root node, or -1 with error() set.
  int parse() {
    if (!tokenize()) return -1;
    if (tokens_.size() == 1) return -1;  // empty: handled by the caller
    const int root = orExpr();
    if (root < 0) return -1;
    if (peek().kind != Tok::end) return syntax("unexpected " + quote(peek().text, '\''));
    return root;
  }

  // Evaluation walks the tree recursively: a condition nested deeper than this (no one
  // writes one) is refused rather than risking the stack.
  static constexpr int maxDepth = 256;
  bool tooDeep = false;
  bool syntaxError = false;
  bool asksItemKind = false;
  std::string error, notUnderstood, note;

 private:
  int syntax(const std::string& what) {
    if (error.empty()) {
      error = what;
      syntaxError = true;
    }
    return -1;
  }
  void refuse(const std::string& what) {
    if (notUnderstood.empty()) notUnderstood = what;
  }

  bool tokenize() {
    size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
        continue;
      }
      Token t;
      t.at = i;
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t j = i;
        while (j < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[j])) || text_[j] == '_'))
          ++j;
        t.kind = Tok::ident;
        t.text = std::string(text_.substr(i, j - i));
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i + 1 < text_.size() &&
                  std::isdigit(static_cast<unsigned char>(text_[i + 1])))) {
        size_t j = i;
        while (j < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[j])) || text_[j] == '.'))
          ++j;
        t.kind = Tok::number;
        t.text = std::string(text_.substr(i, j - i));
        i = j;
      } else if (c == '\'') {
        std::string s;
        size_t j = i + 1;
        bool closed = false;
        while (j < text_.size()) {
          if (text_[j] == '\\' && j + 1 < text_.size()) {
            s += text_[j + 1];
            j += 2;
          } else if (text_[j] == '\'') {
            closed = true;
            ++j;
            break;
          } else {
            s += text_[j++];
          }
        }
        if (!closed) return syntax("a string without its closing quote"), false;
        t.kind = Tok::string;
        t.text = s;
        i = j;
      } else if (c == '.') {
        t.kind = Tok::dot, t.text = ".", ++i;
      } else if (c == '(') {
        t.kind = Tok::lparen, t.text = "(", ++i;
      } else if (c == ')') {
        t.kind = Tok::rparen, t.text = ")", ++i;
      } else if (c == ',') {
        t.kind = Tok::comma, t.text = ",", ++i;
      } else {
        static const char* const ops[] = {"==", "!=", "&&", "||", "<=", ">=", "!",
                                          "<",  ">",  "+",  "-",  "*",  "/"};
        bool found = false;
        for (const char* op : ops) {
          const size_t n = std::strlen(op);
          if (text_.substr(i, n) == op) {
            t.kind = Tok::op, t.text = op, i += n, found = true;
            break;
          }
        }
        if (!found) return syntax("unexpected character " + quote(std::string(1, c), '\'')), false;
      }
      tokens_.push_back(t);
    }
    tokens_.push_back(Token{Tok::end, "end", text_.size()});
    return true;
  }

  const Token& peek() const { return tokens_[pos_]; }
  Token next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool isOp(const char* op) const { return peek().kind == Tok::op && peek().text == op; }

  int add(RuleCondition::Node n) {
    for (int child : {n.a, n.b})
      if (child >= 0) n.depth = std::max(n.depth, nodes_[child].depth + 1);
    if (n.depth > maxDepth) tooDeep = true;
    nodes_.push_back(std::move(n));
    return int(nodes_.size()) - 1;
  }

  int binary(Op op, int a, int b) {
    RuleCondition::Node n;
    n.op = op, n.a = a, n.b = b;
    return add(std::move(n));
  }

  int orExpr() {
    int left = andExpr();
    while (left >= 0 && isOp("||")) {
      next();
      const int right = andExpr();
      if (right < 0) return -1;
      left = binary(Op::orOp, left, right);
    }
    return left;
  }

  int andExpr() {
    int left = comparison();
    while (left >= 0 && isOp("&&")) {
      next();
      const int right = comparison();
      if (right < 0) return -1;
      left = binary(Op::andOp, left, right);
    }
    return left;
  }

  int comparison() {
    int left = unary();
    if (left < 0) return -1;
    if (peek().kind == Tok::op) {
      const std::string op = peek().text;
      if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        next();
        const int right = unary();
        if (right < 0) return -1;
        if (op != "==" && op != "!=") {
          refuse("the comparison " + quote(op, '\''));
          return binary(Op::eq, left, right);
        }
        return binary(op == "==" ? Op::eq : Op::ne, left, right);
      }
      if (op == "+" || op == "-" || op == "*" || op == "/") {
        next();
        const int right = unary();
        if (right < 0) return -1;
        refuse("arithmetic (" + quote(op, '\'') + ")");
        return binary(Op::eq, left, right);
      }
    }
    return left;
  }

  int unary() {
    // Each '!' and '(' costs a level of the parser's own recursion too.
    if (++nesting_ > maxDepth) {
      tooDeep = true;
      return -1;
    }
    const int result = unaryInner();
    --nesting_;
    return result;
  }

  int unaryInner() {
    if (isOp("!")) {
      next();
      const int operand = unary();
      if (operand < 0) return -1;
      RuleCondition::Node n;
      n.op = Op::notOp, n.a = operand;
      return add(std::move(n));
    }
    if (isOp("-")) {  // a negative number
      next();
      const int operand = unary();
      if (operand < 0) return -1;
      if (nodes_[operand].op == Op::num) nodes_[operand].number = -nodes_[operand].number;
      return operand;
    }
    return primary();
  }

  int primary() {
    const Token t = next();
    switch (t.kind) {
      case Tok::lparen: {
        const int inner = orExpr();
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
        return reference(t);
      case Tok::end:
        return syntax("it ends where a value should follow");
      default:
        return syntax("unexpected " + quote(t.text, '\''));
    }
  }

  int reference(const Token& item) {
    const bool a = item.text == "A", b = item.text == "B", ab = item.text == "AB";
    if (!a && !b && !ab) return syntax(quote(item.text, '\'') + " is neither A nor B");
    if (next().kind != Tok::dot) return syntax(quote(item.text, '\'') + " without a '.'");
    const Token name = next();
    if (name.kind != Tok::ident) return syntax("a '.' without a name after it");
    RuleCondition::Node n;
    const std::string lname = lowered(name.text);
    if (peek().kind == Tok::lparen) {
      next();
      std::vector<std::string> args;
      if (peek().kind != Tok::rparen) {
        for (;;) {
          const Token arg = next();
          if (arg.kind != Tok::string) {
            if (arg.kind == Tok::end) return syntax("a '(' without its ')'");
            refuse(cutText(name.text) + "() with an argument that is not a quoted text");
          } else {
            args.push_back(arg.text);
          }
          if (peek().kind == Tok::comma) {
            next();
            continue;
          }
          break;
        }
      }
      if (next().kind != Tok::rparen) return syntax("a '(' without its ')'");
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
        if (args.size() != 1 || args[0].empty())
          refuse(cutText(name.text) + "() without its argument");
        else
          n.text = args[0];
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
      refuse(item.text + "." + cutText(name.text));
    }
    n.op = b ? Op::undefined : Op::prop;
    return add(std::move(n));
  }

  std::string_view text_;
  KicadRelease release_;
  std::vector<RuleCondition::Node>& nodes_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int nesting_ = 0;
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
    c.why_ = "nesting deeper than " + std::to_string(Parser::maxDepth) + " levels";
    c.nodes_.clear();
    return c;
  }
  if (parser.syntaxError) {
    c.syntaxError_ = true;
    c.why_ = parser.error;
    c.nodes_.clear();
    return c;
  }
  if (root < 0) {  // blank: every item, as KiCad takes an empty condition
    c.nodes_.clear();
    return c;
  }
  assert(root == int(c.nodes_.size()) - 1);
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
      return numeric(eval(n.a).truthy() || eval(n.b).truthy());
    case Op::andOp:
      return numeric(eval(n.a).truthy() && eval(n.b).truthy());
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
    case Op::undefined:
      break;  // a property of B, which a length rule never has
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
  if (nodes_.empty()) return true;
  return Evaluation(nodes_, net, item, release_).eval(int(nodes_.size()) - 1).truthy();
}
