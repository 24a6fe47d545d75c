#include "core/drc/RuleFiles.h"
#include "core/files/Quoting.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/board/BoardModel.h"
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

// The patterns by kind: plain names in a hash table, the wildcards and the regular
// expressions each in one RE2::Set, so that a net is matched against all of them in one pass
// over its name. RE2 matches in time linear in the name whatever the pattern, where a
// backtracking engine can take forever on one line of a project file ("(a|aa)*c").
struct NetClassResolver::Index {
  struct Pattern {
    std::string text, netclass;
    std::shared_ptr<const re2::RE2> regex;  // a pattern with regular-expression syntax that
                                            // compiles; KiCad drops one that does not and
                                            // keeps its wildcard reading
  };
  std::vector<Pattern> patterns;  // project order: KiCad 7 takes the first that matches
  std::unordered_map<std::string, std::vector<int>> plain;  // name -> patterns
  // One set per kind, and which pattern each of its members is. A set that could not be
  // built, or whose matcher runs out of memory on a name, leaves that name to the patterns
  // one by one.
  std::unique_ptr<re2::RE2::Set> wildcards, regexes;
  std::vector<int> wildcardPattern, regexPattern;
  std::unordered_map<std::string, size_t> classIndex;   // name -> first class of it
  std::unordered_map<std::string, std::string> listed;  // KiCad 6: net -> its class

  static re2::RE2::Options options(bool bytes) {
    re2::RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(int64_t{64} << 20);
    if (bytes) {  // '*' and '?' go byte by byte, as the wildcard comparison does
      o.set_encoding(re2::RE2::Options::EncodingLatin1);
      o.set_dot_nl(true);
    }
    return o;
  }

  // '*' any run, '?' one byte, everything else itself.
  static std::string wildcardExpression(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '*')
        out += ".*";
      else if (c == '?')
        out += '.';
      else
        out += re2::RE2::QuoteMeta(std::string(1, c));
    }
    return out;
  }

  void build() {
    auto wild = std::make_unique<re2::RE2::Set>(options(true), re2::RE2::ANCHOR_BOTH);
    auto regs = std::make_unique<re2::RE2::Set>(options(false), re2::RE2::ANCHOR_BOTH);
    for (size_t i = 0; i < patterns.size(); ++i) {
      const Pattern& p = patterns[i];
      if (!hasRegexSyntax(p.text)) {
        plain[p.text].push_back(int(i));
        continue;
      }
      if (wild->Add(wildcardExpression(p.text), nullptr) >= 0) wildcardPattern.push_back(int(i));
      if (p.regex && regs->Add(p.text, nullptr) >= 0) regexPattern.push_back(int(i));
    }
    if (!wildcardPattern.empty() && wild->Compile()) wildcards = std::move(wild);
    if (!regexPattern.empty() && regs->Compile()) regexes = std::move(regs);
  }

  bool matchesOne(const Pattern& p, const std::string& net) const {
    if (!hasRegexSyntax(p.text)) return p.text == net;
    if (wildcardMatchCase(p.text, net)) return true;
    return p.regex && re2::RE2::FullMatch(net, *p.regex);
  }

  // The patterns net matches, in project order.
  std::vector<int> matching(const std::string& net) const {
    std::vector<int> found;
    if (const auto it = plain.find(net); it != plain.end()) found = it->second;
    std::vector<int> hits;
    auto fromSet = [&](const std::unique_ptr<re2::RE2::Set>& set, const std::vector<int>& of) {
      if (of.empty()) return;
      hits.clear();
      re2::RE2::Set::ErrorInfo error{re2::RE2::Set::kNoError};
      if (set && (set->Match(net, &hits, &error) || error.kind == re2::RE2::Set::kNoError)) {
        for (int h : hits) found.push_back(of[size_t(h)]);
        return;
      }
      for (int i : of)
        if (matchesOne(patterns[size_t(i)], net)) found.push_back(i);
    };
    fromSet(wildcards, wildcardPattern);
    fromSet(regexes, regexPattern);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }
};

NetClassResolver::NetClassResolver(const ProjectSettings& project, KicadRelease release)
    : project_(project), release_(release), index_(std::make_unique<Index>()) {
  defaultName_ = project.classes.empty() ? "Default" : project.classes.front().name;
  for (size_t i = 0; i < project.classes.size(); ++i)
    index_->classIndex.emplace(project.classes[i].name, i);
  std::vector<std::pair<std::string, std::string>> sources = project.patterns;
  // A KiCad 6 project read by a later KiCad: its lists become patterns.
  if (release_ >= KicadRelease::kicad7)
    sources.insert(sources.begin(), project.listedNets.begin(), project.listedNets.end());
  for (const auto& [text, netclass] : sources) {
    Index::Pattern p;
    p.text = text;
    p.netclass = netclass;
    if (hasRegexSyntax(text)) {
      auto regex = std::make_shared<const re2::RE2>(text, Index::options(false));
      if (regex->ok()) p.regex = std::move(regex);
    }
    index_->patterns.push_back(std::move(p));
  }
  index_->build();
  // KiCad 6 takes a net's first listing in a class the project defines.
  for (const auto& [net, netclass] : project.listedNets)
    if (index_->classIndex.count(netclass)) index_->listed.emplace(net, netclass);
}

NetClassResolver::~NetClassResolver() = default;

const EffectiveClass& NetClassResolver::classOf(const std::string& net) {
  auto it = cache_.find(net);
  if (it != cache_.end()) return *it->second;
  // Nets that match the same patterns, and have no class of their own, share the answer.
  const bool patterns = !net.empty() && release_ >= KicadRelease::kicad7;
  const bool byPatterns = patterns && project_.assignments.count(net) == 0;
  std::vector<int> matched;
  if (patterns) matched = index_->matching(net);
  if (byPatterns) {
    if (const auto same = byPatterns_.find(matched); same != byPatterns_.end()) {
      cache_.emplace(net, same->second);
      return *same->second;
    }
  }
  std::vector<std::string> classes = resolve(net, matched);
  auto answer = answers_.find(classes);
  if (answer == answers_.end()) {
    EffectiveClass e;
    for (size_t i = 0; i < classes.size(); ++i) e.name += (i ? "," : "") + classes[i];
    e.classes = classes;
    answer = answers_.emplace(std::move(classes), std::move(e)).first;
  }
  if (byPatterns) byPatterns_.emplace(std::move(matched), &answer->second);
  cache_.emplace(net, &answer->second);
  return answer->second;
}

std::vector<std::string> NetClassResolver::resolve(const std::string& net,
                                                   const std::vector<int>& matched) const {
  const Index& x = *index_;
  if (net.empty()) return {defaultName_};
  auto known = [&](const std::string& name) -> const NetClassDef* {
    const auto it = x.classIndex.find(name);
    return it == x.classIndex.end() ? nullptr : &project_.classes[it->second];
  };

  if (release_ <= KicadRelease::kicad6) {
    const auto it = x.listed.find(net);
    return {it == x.listed.end() ? defaultName_ : it->second};
  }
  const auto a = project_.assignments.find(net);
  if (release_ == KicadRelease::kicad7) {
    // One class: an explicit assignment, else the first pattern; unknown names fall back.
    if (a != project_.assignments.end() && !a->second.empty())
      return {known(a->second.front()) ? a->second.front() : defaultName_};
    if (matched.empty()) return {defaultName_};
    const std::string& first = x.patterns[size_t(matched.front())].netclass;
    return {known(first) ? first : defaultName_};
  }

  // KiCad 8 on: every class assigned or matched; a class the project does not define still
  // counts by its name, with nothing of its own.
  std::vector<NetClassDef> found;
  std::unordered_map<std::string_view, bool> seen;
  auto add = [&](const std::string& name) {
    if (!seen.emplace(name, true).second) return;
    if (const NetClassDef* c = known(name))
      found.push_back(*c);
    else
      found.push_back(NetClassDef{name, INT_MAX - 1, false});
  };
  if (a != project_.assignments.end())
    for (const std::string& c : a->second) add(c);
  for (int i : matched) add(x.patterns[size_t(i)].netclass);
  if (found.empty()) return {defaultName_};
  std::sort(found.begin(), found.end(), [](const NetClassDef& p, const NetClassDef& q) {
    return p.priority != q.priority ? p.priority < q.priority : p.name < q.name;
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
  std::vector<std::string> classes;
  classes.reserve(found.size() + 1);
  for (const NetClassDef& f : found) classes.push_back(f.name);
  if (!complete && !(found.size() == 1 && found.front().name == defaultName_))
    classes.push_back(defaultName_);
  return classes;
}

// ---------------------------------------------------------------------------------------------
// Rule files

const char* constraintName(ConstraintType type) {
  switch (type) {
    case ConstraintType::skew:
      return "skew";
    case ConstraintType::viaCount:
      return "via_count";
    default:
      return "length";
  }
}

bool DrcRule::onLayer(std::string_view layerName) const {
  if (layer.empty()) return true;
  const bool outer = layerName == "F.Cu" || layerName == "B.Cu";
  const bool copper = layerName.size() > 3 && layerName.substr(layerName.size() - 3) == ".Cu";
  if (layer == "outer") return outer;
  if (layer == "inner") return copper && !outer;
  if (wildcardMatchCase(layer, layerName)) return true;
  return std::find(boardNamedLayers.begin(), boardNamedLayers.end(), layerName) !=
         boardNamedLayers.end();
}

namespace {

// The names KiCad's rule files know for layers by their names in the file: KiCad 9 on
// names 62 inner copper layers and 45 user layers (its layer numbers run to 127), before
// 30 and 9. Case counts; '*' and '?' match.
bool knownLayer(std::string_view pattern, KicadRelease release) {
  static const char* const fixed[] = {
      "F.Cu",      "B.Cu",   "F.Adhes", "B.Adhes",   "F.Paste",   "B.Paste",   "F.SilkS",
      "B.SilkS",   "F.Mask", "B.Mask",  "Dwgs.User", "Cmts.User", "Eco1.User", "Eco2.User",
      "Edge.Cuts", "Margin", "F.CrtYd", "B.CrtYd",   "F.Fab",     "B.Fab",     "Rescue"};
  for (const char* name : fixed)
    if (wildcardMatchCase(pattern, name)) return true;
  const bool nine = release >= KicadRelease::kicad9;
  for (int i = 1; i <= (nine ? 62 : 30); ++i)
    if (wildcardMatchCase(pattern, "In" + std::to_string(i) + ".Cu")) return true;
  for (int i = 1; i <= (nine ? 45 : 9); ++i)
    if (wildcardMatchCase(pattern, "User." + std::to_string(i))) return true;
  return false;
}

// The name KiCad gives a layer the board's table names no other way (from the format of
// 20200922 on; before, its name in the file).
std::string defaultLayerName(const std::string& name, int version) {
  static const char* const names[][2] = {
      {"F.Adhes", "F.Adhesive"},   {"B.Adhes", "B.Adhesive"},      {"F.SilkS", "F.Silkscreen"},
      {"B.SilkS", "B.Silkscreen"}, {"Dwgs.User", "User.Drawings"}, {"Cmts.User", "User.Comments"},
      {"Eco1.User", "User.Eco1"},  {"Eco2.User", "User.Eco2"},     {"F.CrtYd", "F.Courtyard"},
      {"B.CrtYd", "B.Courtyard"}};
  if (version >= 20200922)
    for (const auto& n : names)
      if (name == n[0]) return n[1];
  return name;
}

const char* const otherConstraintTypes[] = {"assertion",
                                            "clearance",
                                            "creepage",
                                            "hole_clearance",
                                            "edge_clearance",
                                            "hole_size",
                                            "hole",
                                            "hole_to_hole",
                                            "courtyard_clearance",
                                            "silk_clearance",
                                            "text_height",
                                            "text_thickness",
                                            "track_width",
                                            "track_angle",
                                            "track_segment_length",
                                            "connection_width",
                                            "annular_width",
                                            "via_diameter",
                                            "via_dangling",
                                            "zone_connection",
                                            "thermal_relief_gap",
                                            "thermal_spoke_width",
                                            "min_resolved_spokes",
                                            "solder_mask_expansion",
                                            "solder_paste_abs_margin",
                                            "solder_paste_rel_margin",
                                            "disallow",
                                            "diff_pair_gap",
                                            "diff_pair_uncoupled",
                                            "physical_clearance",
                                            "physical_hole_clearance",
                                            "mechanical_clearance",
                                            "mechanical_hole_clearance",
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
  RuleParser(std::string_view text, KicadRelease release, BoardLayerTable board)
      : text_(text), lex_(text), release_(release), board_(board) {}

  void parse(RuleFile& file) {
    bool haveVersion = false;
    for (Lexer::Token t = next(); t.kind != Lexer::end; t = next()) {
      if (t.kind != Lexer::left) fail(t, "'(' expected, found " + quote(t.text, '\''));
      const Lexer::Token head = next();
      if (!haveVersion && word(head) != "version")
        fail(head, "the file must start with (version 1)");
      if (word(head) == "version") {
        haveVersion = true;
        const Lexer::Token n = next();
        long v = 0;
        if (n.kind != Lexer::bare || !parseInteger(n.text, v))
          fail(n, "(version) without a number");
        closing();
      } else if (word(head) == "rule") {
        file.rules.push_back(rule(t));
      } else if (word(head) == "assign_component_class" && release_ >= KicadRelease::kicad9) {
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
    if (t.kind == Lexer::unclosed) fail(t, "a quoted text without its closing quote on its line");
    if (t.text.find("${") != std::string::npos)
      fail(t, "unknown text variable in " + quote(t.text, '\''));
    return t;
  }

  // A keyword is a bare token: KiCad takes a quoted "rule" or "min" for text.
  static const std::string& word(const Lexer::Token& t) {
    static const std::string none;
    return t.kind == Lexer::bare ? t.text : none;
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
      if (word(clause) == "constraint") {
        constraint(r);
      } else if (word(clause) == "condition") {
        const Lexer::Token c = next();
        if (c.kind == Lexer::right) fail(c, "a condition without its expression");
        if (c.kind != Lexer::quoted && c.kind != Lexer::bare)
          fail(c, "the condition must be a quoted expression");
        r.conditionText = c.text;
        r.condition = RuleCondition::parse(c.text, release_);
        closing();
      } else if (word(clause) == "layer") {
        if (!r.layer.empty())
          fail(clause, "rule " + quote(r.name, '\'') + " has two layer clauses");
        const Lexer::Token l = next();
        if (l.kind == Lexer::right) fail(l, "a layer clause without a layer");
        r.layer = l.text;
        if (word(l) != "outer" && word(l) != "inner" && !layerClause(r))
          fail(l, "unknown layer " + quote(l.text, '\''));
        closing();
      } else if (word(clause) == "severity") {
        if (release_ <= KicadRelease::kicad6) fail(clause, "KiCad 6 rules have no severity clause");
        const Lexer::Token s = next();
        if (word(s) == "error")
          r.severity = Severity::error;
        else if (word(s) == "warning")
          r.severity = Severity::warning;
        else if (word(s) == "ignore")
          r.severity = Severity::ignore;
        else if (word(s) == "exclusion")
          r.severity = Severity::exclusion;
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
    if (word(type) == "length") {
      kind = ConstraintType::length;
    } else if (word(type) == "skew") {
      kind = ConstraintType::skew;
    } else if (word(type) == "via_count") {
      kind = ConstraintType::viaCount;
    } else {
      bool known = false;
      for (const char* other : otherConstraintTypes) known = known || word(type) == other;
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
      if (word(field) == "within_diff_pairs") {
        if (kind != ConstraintType::skew)
          fail(field, "within_diff_pairs belongs to a skew constraint");
        if (release_ <= KicadRelease::kicad6)
          fail(field, "KiCad 6 skew constraints have no within_diff_pairs");
        c.withinDiffPairs = true;
        closing();
        continue;
      }
      std::optional<double>* slot = word(field) == "min"   ? &c.limits.min
                                    : word(field) == "opt" ? &c.limits.opt
                                    : word(field) == "max" ? &c.limits.max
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
        const std::optional<double> n = ruleCount(value, release_);
        if (!n) fail(field, "a via count must be a number, not " + quote(value, '\''));
        *slot = *n;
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

  // Whether KiCad knows the layers r's clause names; the copper layers it takes by the
  // board's own names into r.
  bool layerClause(DrcRule& r) const {
    bool known = knownLayer(r.layer, release_);
    if (release_ <= KicadRelease::kicad6 || !board_.names) return known;
    for (const auto& [name, own] : *board_.names) {
      if (!wildcardMatchCase(r.layer, own.empty() ? defaultLayerName(name, board_.version) : own))
        continue;
      known = true;
      if (copperPlace(name) >= 0) r.boardNamedLayers.push_back(name);
    }
    return known;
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
      if (t.kind != Lexer::bare || !(unitAlone || (numeric(t.text) && timeValue(t.text)))) continue;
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
  BoardLayerTable board_;
};

}  // namespace

namespace {

// A number as KiCad's expression reader takes one: signs, then a digit, digits and at most
// one decimal point or comma; no exponent. Digits beyond a double are infinite, as strtod
// reads them.
std::optional<double> kicadNumber(std::string_view text) {
  bool negative = false;
  size_t i = 0;
  for (; i < text.size() && (text[i] == '+' || text[i] == '-'); ++i) negative ^= text[i] == '-';
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  std::string digits;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
      digits += '.';
    } else {
      return std::nullopt;
    }
  }
  double value = 0;
  const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    value = HUGE_VAL;
  else if (ec != std::errc() || stop != digits.data() + digits.size())
    return std::nullopt;
  return negative ? -value : value;
}

// KiCad's KiROUND into its int: half away from zero; past the int, KiCad 7 on keep the
// largest value but one (2147483646, or -2147483647), KiCad 6 takes 0.
int64_t kicadRound(double value, KicadRelease release) {
  const double rounded = value < 0 ? value - 0.5 : value + 0.5;
  if (rounded > double(INT_MAX)) return release <= KicadRelease::kicad6 ? 0 : INT_MAX - 1;
  if (rounded < double(INT_MIN)) return release <= KicadRelease::kicad6 ? 0 : INT_MIN + 1;
  return static_cast<int64_t>(rounded);
}

}  // namespace

std::optional<double> ruleLength(std::string_view text, KicadRelease release) {
  size_t end = text.size();
  while (end > 0 && std::isalpha(static_cast<unsigned char>(text[end - 1]))) --end;
  const std::string_view unit = text.substr(end);
  double perUnit = 0;  // nanometres
  if (unit == "mm")
    perUnit = 1e6;
  else if (unit == "mil")
    perUnit = 25400;
  else if (unit == "in")
    perUnit = 25400000;
  else
    return std::nullopt;
  const std::optional<double> value = kicadNumber(text.substr(0, end));
  if (!value) return std::nullopt;
  // KiCad keeps the limit in whole nanometres, in an int.
  return double(kicadRound(*value * perUnit, release)) / 1e6;
}

std::optional<double> ruleCount(std::string_view text, KicadRelease release) {
  const std::optional<double> value = kicadNumber(text);
  if (!value) return std::nullopt;
  return double(kicadRound(*value, release));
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
  if (const std::optional<double> mm = ruleLength(joined, release)) return RuleValue{*mm, false};
  if (!ten || joined.size() < 3) return std::nullopt;
  const std::string_view unit = std::string_view(joined).substr(joined.size() - 2);
  const double perUnit = unit == "ps" ? 1e6 : unit == "fs" ? 1e3 : 0;  // attoseconds
  if (perUnit == 0) return std::nullopt;
  // The number as a length's number: the same digits KiCad takes for either.
  const std::optional<double> number = kicadNumber(
      std::string_view(joined).substr(0, joined.size() - 2));
  if (!number) return std::nullopt;
  // KiCad keeps the limit in whole attoseconds, in an int.
  return RuleValue{double(kicadRound(*number * perUnit, release)) / 1e6, true};
}

RuleFile readRuleFile(std::string_view text, KicadRelease release,
                      const std::map<std::string, std::string>& textVariables,
                      BoardLayerTable board) {
  RuleFile file;
  file.present = true;
  const std::string expanded = expandVariables(text, textVariables);
  RuleParser parser(expanded, release, board);
  try {
    parser.parse(file);
  } catch (const RuleError& e) {
    file.error = "line " + std::to_string(e.line) + ": " + e.what;
  } catch (const std::exception& e) {
    file.error = std::string("the rule file could not be read: ") + e.what();
  }
  return file;
}
