#include "core/drc/RuleFiles.h"
#include "core/files/Quoting.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/kicad/SExpr.h"

namespace {

bool hasRegexSyntax(std::string_view pattern) {
  return pattern.find_first_of(".[]()+?*^$|{}\\") != std::string_view::npos;
}

}  // namespace

ProjectSettings eagleProjectSettings(const EagleClasses& eagle, const std::vector<BoardNet>& nets) {
  ProjectSettings p;
  p.present = true;
  std::map<int, std::string> byNumber;
  for (const EagleClass& c : eagle.classes) byNumber.emplace(c.number, c.name);
  const std::vector<int>& classOfNet = eagle.classOfNet;
  const std::string defaultName = byNumber.count(0) ? byNumber[0] : "default";
  p.classes.push_back(NetClassDef{defaultName, INT_MAX, true});
  for (const auto& [number, name] : byNumber)
    if (number != 0) p.classes.push_back(NetClassDef{name, number, true});
  for (size_t i = 0; i < nets.size() && i < classOfNet.size(); ++i) {
    const auto it = byNumber.find(classOfNet[i]);
    if (it != byNumber.end() && classOfNet[i] != 0)
      p.listedNets.emplace_back(nets[i].name, it->second);
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// Net classes

struct NetClassResolver::Pattern {
  std::string text, netclass;
  bool literal = true;                 // no regular-expression syntax: plain equality
  // The regular expression, when it compiles. RE2 matches in time linear in the name
  // whatever the pattern, where a backtracking engine can take forever on one line of a
  // project file ("(a|aa)*c").
  std::shared_ptr<const re2::RE2> regex;
};

NetClassResolver::NetClassResolver(const ProjectSettings& project, KicadRelease release)
    : project_(project), release_(release) {
  defaultName_ = project.classes.empty() ? "Default" : project.classes.front().name;
  std::vector<std::pair<std::string, std::string>> sources = project.patterns;
  // A KiCad 6 project read by a later KiCad: its lists become patterns.
  if (release_ >= KicadRelease::kicad7)
    sources.insert(sources.begin(), project.listedNets.begin(), project.listedNets.end());
  for (const auto& [text, netclass] : sources) {
    Pattern p;
    p.text = text;
    p.netclass = netclass;
    p.literal = !hasRegexSyntax(text);
    if (!p.literal) {
      re2::RE2::Options options;
      options.set_log_errors(false);
      auto regex = std::make_shared<const re2::RE2>(text, options);
      // KiCad drops a pattern that is no regular expression and keeps its wildcard reading.
      if (regex->ok()) p.regex = std::move(regex);
    }
    patterns_.push_back(std::move(p));
  }
}

NetClassResolver::~NetClassResolver() = default;

const EffectiveClass& NetClassResolver::classOf(const std::string& net) {
  auto it = cache_.find(net);
  if (it == cache_.end()) it = cache_.emplace(net, resolve(net)).first;
  return it->second;
}

EffectiveClass NetClassResolver::resolve(const std::string& net) const {
  EffectiveClass result;
  auto single = [&](const std::string& name) {
    result.name = name;
    result.classes = {name};
    return result;
  };
  if (net.empty()) return single(defaultName_);
  auto matches = [&](const Pattern& p) {
    if (p.literal) return p.text == net;
    if (wildcardMatchCase(p.text, net)) return true;
    return p.regex && re2::RE2::FullMatch(net, *p.regex);
  };
  auto known = [&](const std::string& name) -> const NetClassDef* {
    for (const NetClassDef& c : project_.classes)
      if (c.name == name) return &c;
    return nullptr;
  };

  if (release_ <= KicadRelease::kicad6) {
    for (const auto& [listed, netclass] : project_.listedNets)
      if (listed == net && known(netclass)) return single(netclass);
    return single(defaultName_);
  }
  if (release_ == KicadRelease::kicad7) {
    // One class: an explicit assignment, else the first pattern; unknown names fall back.
    const auto a = project_.assignments.find(net);
    if (a != project_.assignments.end() && !a->second.empty())
      return single(known(a->second.front()) ? a->second.front() : defaultName_);
    for (const Pattern& p : patterns_)
      if (matches(p)) return single(known(p.netclass) ? p.netclass : defaultName_);
    return single(defaultName_);
  }

  // KiCad 8 on: every class assigned or matched; a class the project does not define still
  // counts by its name, with nothing of its own.
  std::vector<NetClassDef> found;
  auto add = [&](const std::string& name) {
    for (const NetClassDef& f : found)
      if (f.name == name) return;
    if (const NetClassDef* c = known(name)) found.push_back(*c);
    else found.push_back(NetClassDef{name, INT_MAX - 1, false});
  };
  const auto a = project_.assignments.find(net);
  if (a != project_.assignments.end())
    for (const std::string& c : a->second) add(c);
  for (const Pattern& p : patterns_)
    if (matches(p)) add(p.netclass);
  if (found.empty()) return single(defaultName_);
  std::sort(found.begin(), found.end(), [](const NetClassDef& x, const NetClassDef& y) {
    return x.priority != y.priority ? x.priority < y.priority : x.name < y.name;
  });
  bool complete = false;
  for (const NetClassDef& f : found) complete = complete || f.complete;
  // KiCad 10 fills in the Default class's tuning profile too: a net whose classes name none
  // takes Default's, and Default joins its classes.
  if (release_ >= KicadRelease::kicad10) {
    const NetClassDef* fallback = known(defaultName_);
    bool named = false;
    for (const NetClassDef& f : found) named = named || !f.tuningProfile.empty();
    if (!named && fallback && !fallback->tuningProfile.empty()) complete = false;
  }
  for (const NetClassDef& f : found) result.classes.push_back(f.name);
  if (!complete && !(found.size() == 1 && found.front().name == defaultName_))
    result.classes.push_back(defaultName_);
  for (size_t i = 0; i < result.classes.size(); ++i)
    result.name += (i ? "," : "") + result.classes[i];
  return result;
}

// ---------------------------------------------------------------------------------------------
// Rule files

const char* constraintName(ConstraintType type) {
  switch (type) {
    case ConstraintType::skew: return "skew";
    case ConstraintType::viaCount: return "via_count";
    default: return "length";
  }
}

bool DrcRule::onLayer(std::string_view layerName) const {
  if (layer.empty()) return true;
  const bool outer = layerName == "F.Cu" || layerName == "B.Cu";
  const bool copper = layerName.size() > 3 && layerName.substr(layerName.size() - 3) == ".Cu";
  if (layer == "outer") return outer;
  if (layer == "inner") return copper && !outer;
  return wildcardMatchCase(layer, layerName);
}

namespace {

// The layer names KiCad's rule files know (its canonical names); a clause must match one.
bool knownLayer(std::string_view pattern) {
  static const char* const fixed[] = {
      "F.Cu",      "B.Cu",      "F.Adhes",   "B.Adhes",   "F.Paste",   "B.Paste",
      "F.SilkS",   "B.SilkS",   "F.Mask",    "B.Mask",    "Dwgs.User", "Cmts.User",
      "Eco1.User", "Eco2.User", "Edge.Cuts", "Margin",    "F.CrtYd",   "B.CrtYd",
      "F.Fab",     "B.Fab",     "Rescue"};
  for (const char* name : fixed)
    if (wildcardMatchCase(pattern, name)) return true;
  for (int i = 1; i <= 30; ++i)
    if (wildcardMatchCase(pattern, "In" + std::to_string(i) + ".Cu")) return true;
  for (int i = 1; i <= 9; ++i)
    if (wildcardMatchCase(pattern, "User." + std::to_string(i))) return true;
  return false;
}

const char* const otherConstraintTypes[] = {
    "assertion",          "clearance",          "creepage",
    "hole_clearance",     "edge_clearance",     "hole_size",
    "hole",               "hole_to_hole",       "courtyard_clearance",
    "silk_clearance",     "text_height",        "text_thickness",
    "track_width",        "track_angle",        "track_segment_length",
    "connection_width",   "annular_width",      "via_diameter",
    "via_dangling",       "zone_connection",    "thermal_relief_gap",
    "thermal_spoke_width", "min_resolved_spokes", "solder_mask_expansion",
    "solder_paste_abs_margin", "solder_paste_rel_margin", "disallow",
    "diff_pair_gap",      "diff_pair_uncoupled", "physical_clearance",
    "physical_hole_clearance", "mechanical_clearance", "mechanical_hole_clearance",
    "bridged_mask"};

struct RuleError {
  int line;
  std::string what;
};

using Lexer = sexpr::RuleLexer;

// ${NAME} from the project's variables; an unknown one stays as written (and KiCad refuses
// the file over it).
std::string expandVariables(std::string_view text, const std::map<std::string, std::string>& vars) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "${") == 0) {
      const size_t close = text.find('}', i + 2);
      if (close != std::string_view::npos) {
        const auto it = vars.find(std::string(text.substr(i + 2, close - i - 2)));
        if (it != vars.end()) {
          out += it->second;
          i = close + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

class RuleParser {
 public:
  RuleParser(std::string_view text, KicadRelease release)
      : text_(text), lex_(text), release_(release) {}

  void parse(RuleFile& file) {
    bool haveVersion = false;
    for (Lexer::Token t = next(); t.kind != Lexer::end; t = next()) {
      if (t.kind != Lexer::left) fail(t, "'(' expected, found " + quote(t.text, '\''));
      const Lexer::Token head = next();
      if (!haveVersion && head.text != "version")
        fail(head, "the file must start with (version 1)");
      if (head.text == "version") {
        haveVersion = true;
        const Lexer::Token n = next();
        long v = 0;
        if (n.kind != Lexer::bare || !parseInteger(n.text, v))
          fail(n, "(version) without a number");
        closing();
      } else if (head.text == "rule") {
        file.rules.push_back(rule(t));
      } else if (head.text == "assign_component_class" && release_ >= KicadRelease::kicad9) {
        skipTo(0);
      } else {
        fail(head, quote(head.text, '\'') + " where rule or version should be");
      }
    }
  }

 private:
  // The next token; KiCad refuses a text variable it cannot resolve wherever it stands.
  Lexer::Token next() {
    Lexer::Token t = lex_.next();
    if (t.kind == Lexer::unclosed) fail(t, "a quoted text without its closing quote");
    if (t.text.find("${") != std::string::npos)
      fail(t, "unknown text variable in " + quote(t.text, '\''));
    return t;
  }

  [[noreturn]] void fail(const Lexer::Token& at, const std::string& what) {
    throw RuleError{at.line, what};
  }

  static bool parseInteger(const std::string& s, long& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
  }

  void closing() {
    const Lexer::Token t = next();
    if (t.kind != Lexer::right) fail(t, "')' expected, found " + quote(t.text, '\''));
  }

  // Skips to the ')' that closes the list depth levels up from here; returns its token.
  Lexer::Token skipTo(int depth) {
    for (;;) {
      const Lexer::Token t = next();
      if (t.kind == Lexer::end) fail(t, "the file ends inside a list: a ')' is missing");
      if (t.kind == Lexer::left) ++depth;
      if (t.kind == Lexer::right && depth-- == 0) return t;
    }
  }

  DrcRule rule(const Lexer::Token& open) {
    DrcRule r;
    r.line = open.line;
    const Lexer::Token name = next();
    if (name.kind != Lexer::bare && name.kind != Lexer::quoted) fail(name, "a rule without a name");
    r.name = name.text;
    for (;;) {
      const Lexer::Token t = next();
      if (t.kind == Lexer::right) {
        r.text = std::string(text_.substr(open.begin, t.finish - open.begin));
        break;
      }
      if (t.kind == Lexer::end)
        fail(t, "rule " + quote(r.name, '\'') + " does not end: a ')' is missing");
      if (t.kind != Lexer::left)
        fail(t, "'(' expected in rule " + quote(r.name, '\'') + ", found " + quote(t.text, '\''));
      const Lexer::Token clause = next();
      if (clause.text == "constraint") {
        constraint(r);
      } else if (clause.text == "condition") {
        const Lexer::Token c = next();
        if (c.kind == Lexer::right) fail(c, "a condition without its expression");
        if (c.kind != Lexer::quoted && c.kind != Lexer::bare)
          fail(c, "the condition must be a quoted expression");
        r.conditionText = c.text;
        r.condition = RuleCondition::parse(c.text, release_);
        if (r.condition.syntaxError())
          fail(c, "rule " + quote(r.name, '\'') +
                      ": the condition cannot be read: " + r.condition.why());
        closing();
      } else if (clause.text == "layer") {
        if (!r.layer.empty())
          fail(clause, "rule " + quote(r.name, '\'') + " has two layer clauses");
        const Lexer::Token l = next();
        if (l.kind == Lexer::right) fail(l, "a layer clause without a layer");
        if (l.text != "outer" && l.text != "inner" && !knownLayer(l.text))
          fail(l, "unknown layer " + quote(l.text, '\''));
        r.layer = l.text;
        closing();
      } else if (clause.text == "severity") {
        if (release_ <= KicadRelease::kicad6)
          fail(clause, "KiCad 6 rules have no severity clause");
        const Lexer::Token s = next();
        if (s.text == "error") r.severity = Severity::error;
        else if (s.text == "warning") r.severity = Severity::warning;
        else if (s.text == "ignore") r.severity = Severity::ignore;
        else if (s.text == "exclusion") r.severity = Severity::exclusion;
        else
          fail(s, "severity " + quote(s.text, '\'') +
                      ": ignore, warning, error or exclusion expected");
        closing();
      } else {
        fail(clause, quote(clause.text, '\'') + " in rule " + quote(r.name, '\'') +
                         ": constraint, condition, layer or severity expected");
      }
    }
    if (!r.condition.understood())
      r.why = "the condition uses " + r.condition.why() + ", which netspan does not evaluate";
    return r;
  }

  void constraint(DrcRule& r) {
    const Lexer::Token type = next();
    ConstraintType kind;
    if (type.text == "length") {
      kind = ConstraintType::length;
    } else if (type.text == "skew") {
      kind = ConstraintType::skew;
    } else if (type.text == "via_count") {
      kind = ConstraintType::viaCount;
    } else {
      bool known = false;
      for (const char* other : otherConstraintTypes) known = known || type.text == other;
      if (!known) fail(type, "unknown constraint " + quote(type.text, '\''));
      for (const std::string& seen : r.otherConstraints)
        if (seen == type.text)
          fail(type, "rule " + quote(r.name, '\'') + " has two " + quote(type.text, '\'') +
                         " constraints");
      r.otherConstraints.push_back(type.text);
      skipOther(type);
      return;
    }
    for (const RuleConstraint& c : r.constraints)
      if (c.type == kind)
        fail(type,
             "rule " + quote(r.name, '\'') + " has two " + quote(type.text, '\'') + " constraints");
    RuleConstraint c;
    c.type = kind;
    for (;;) {
      const Lexer::Token t = next();
      if (t.kind == Lexer::right) break;
      if (t.kind == Lexer::end) fail(t, "the file ends inside a constraint");
      if (t.kind != Lexer::left)
        fail(t, "'(' expected in a constraint, found " + quote(t.text, '\''));
      const Lexer::Token field = next();
      if (field.text == "within_diff_pairs") {
        if (kind != ConstraintType::skew)
          fail(field, "within_diff_pairs belongs to a skew constraint");
        if (release_ <= KicadRelease::kicad6)
          fail(field, "KiCad 6 skew constraints have no within_diff_pairs");
        c.withinDiffPairs = true;
        closing();
        continue;
      }
      std::optional<double>* slot = field.text == "min"   ? &c.limits.min
                                    : field.text == "opt" ? &c.limits.opt
                                    : field.text == "max" ? &c.limits.max
                                                          : nullptr;
      if (!slot)
        fail(field, quote(field.text, '\'') +
                        " in a constraint: min, opt, max or within_diff_pairs expected");
      // The value runs to the closing ')', as KiCad joins it from its tokens.
      std::string value;
      for (Lexer::Token v = next(); v.kind != Lexer::right; v = next()) {
        if (v.kind == Lexer::end) fail(v, "the file ends inside a constraint");
        if (v.kind == Lexer::left) fail(v, "a list inside a value");
        if (!value.empty()) value += ' ';
        value += v.text;
      }
      if (value.empty()) fail(field, "(" + cutText(field.text) + ") without a value");
      if (kind == ConstraintType::viaCount) {
        long n = 0;
        if (!parseInteger(value, n))
          fail(field, "a via count must be a whole number, not " + quote(value, '\''));
        *slot = double(n);
      } else if (const std::optional<RuleValue> v = ruleValue(value, release_)) {
        // KiCad 10 holds a constraint's limits in one unit: lengths or delays.
        if ((c.limits.min || c.limits.opt || c.limits.max) && v->time != c.timeDomain)
          fail(field, "mixed units for constraint values (" + quote(value, '\'') + " with a " +
                          (c.timeDomain ? "delay" : "length") + ")");
        c.timeDomain = v->time;
        *slot = v->value;
      } else if (timeValue(value)) {
        fail(field, quote(value, '\'') + " is a delay, which KiCad " +
                        std::to_string(static_cast<int>(release_)) +
                        " does not take (a number with mm, mil or in); its DRC drops the whole"
                        " rule file over it, without a word");
      } else {
        fail(field,
             quote(value, '\'') + " is not a length KiCad takes (a number with mm, mil or in)");
      }
    }
    r.constraints.push_back(c);
  }

  // A value in ps or fs, as KiCad writes delays ("29.85ps", "100 ps").
  static bool timeValue(const std::string& value) {
    for (const char* unit : {"ps", "fs"}) {
      const size_t n = std::strlen(unit);
      if (value.size() > n && value.compare(value.size() - n, n, unit) == 0) return true;
    }
    return false;
  }

  // The rest of a constraint netspan does not judge. Its values are KiCad's business, but a
  // delay among them makes KiCad refuse the file: before KiCad 10 delays are no unit, and
  // KiCad 10 takes them in length and skew constraints only.
  void skipOther(const Lexer::Token& type) {
    auto numeric = [](const std::string& word) {
      return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) ||
                               word[0] == '+' || word[0] == '-' || word[0] == '.');
    };
    bool afterNumber = false;
    for (int depth = 0;;) {
      const Lexer::Token t = next();
      if (t.kind == Lexer::end) fail(t, "the file ends inside a list: a ')' is missing");
      if (t.kind == Lexer::left) ++depth;
      if (t.kind == Lexer::right && depth-- == 0) return;
      const bool unitAlone = afterNumber && (t.text == "ps" || t.text == "fs");
      afterNumber = t.kind == Lexer::bare && numeric(t.text);
      if (t.kind != Lexer::bare || !(unitAlone || (numeric(t.text) && timeValue(t.text))))
        continue;
      if (release_ >= KicadRelease::kicad10)
        fail(t, quote(t.text, '\'') + " in a " + cutText(type.text) +
                    " constraint: KiCad 10 takes delays in length and skew constraints only");
      fail(t, quote(t.text, '\'') + " is a delay, which KiCad " +
                  std::to_string(static_cast<int>(release_)) +
                  " does not take; its DRC drops the whole rule file over it, without a word");
    }
  }

  std::string_view text_;
  Lexer lex_;
  KicadRelease release_;
};

}  // namespace

std::optional<double> ruleLength(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && std::isalpha(static_cast<unsigned char>(text[end - 1]))) --end;
  const std::string_view unit = text.substr(end);
  std::string_view number = text.substr(0, end);
  double perUnit = 0;
  if (unit == "mm") perUnit = 1;
  else if (unit == "mil") perUnit = 0.0254;
  else if (unit == "in") perUnit = 25.4;
  else return std::nullopt;
  if (number.empty()) return std::nullopt;
  if (number.front() == '+') number.remove_prefix(1);
  double value = 0;
  const auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || stop != number.data() + number.size() || !std::isfinite(value))
    return std::nullopt;
  // KiCad keeps the limit in whole nanometres.
  return std::round(value * perUnit * 1e6) / 1e6;
}

std::optional<RuleValue> ruleValue(std::string_view text, KicadRelease release) {
  const bool ten = release >= KicadRelease::kicad10;
  // KiCad 10 reads the value as an expression: a blank may stand before the unit.
  std::string joined(text);
  const size_t blank = joined.find(' ');
  if (ten && blank != std::string::npos && blank > 0 &&
      joined.find(' ', blank + 1) == std::string::npos &&
      std::isalpha(static_cast<unsigned char>(joined[blank + 1])))
    joined.erase(blank, 1);
  if (const std::optional<double> mm = ruleLength(joined)) return RuleValue{*mm, false};
  if (!ten) return std::nullopt;
  double perUnit = 0;
  if (joined.size() > 2 && joined.compare(joined.size() - 2, 2, "ps") == 0) perUnit = 1;
  if (joined.size() > 2 && joined.compare(joined.size() - 2, 2, "fs") == 0) perUnit = 0.001;
  if (perUnit == 0) return std::nullopt;
  // The number as a length's number: the same digits KiCad takes for either.
  const std::optional<double> number = ruleLength(joined.substr(0, joined.size() - 2) + "mm");
  if (!number) return std::nullopt;
  // KiCad keeps the limit in whole attoseconds, in an int.
  const double attoseconds = std::round(*number * 1e6 * perUnit);
  const double kept = std::max(-2147483648.0, std::min(2147483647.0, attoseconds));
  return RuleValue{kept / 1e6, true};
}

RuleFile readRuleFile(std::string_view text, KicadRelease release,
                      const std::map<std::string, std::string>& textVariables) {
  RuleFile file;
  file.present = true;
  const std::string expanded = expandVariables(text, textVariables);
  RuleParser parser(expanded, release);
  try {
    parser.parse(file);
  } catch (const RuleError& e) {
    file.error = "line " + std::to_string(e.line) + ": " + e.what;
  } catch (const std::exception& e) {
    file.error = std::string("the rule file could not be read: ") + e.what();
  }
  return file;
}
