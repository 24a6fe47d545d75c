#include "core/drc/BoardRules.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/files/FileText.h"
#include "core/files/Quoting.h"
#include "core/files/ReadFile.h"
#include "core/units/NumberText.h"

namespace {

// KiCad measures in whole nanometres.
int64_t nanometres(double mm) { return std::llround(mm * 1e6); }
double millimetres(int64_t nm) { return static_cast<double>(nm) / 1e6; }

// What a condition's A.Type sees of a share.
ItemKind itemKind(LengthShare::Kind kind) {
  switch (kind) {
    case LengthShare::via:
      return ItemKind::via;
    case LengthShare::pad:
      return ItemKind::pad;
    case LengthShare::track:
      break;
  }
  return ItemKind::track;
}

// The name a layer clause compares: KiCad's name of the copper layer at place, "" for a
// track on a layer the reader does not know as copper (it matches no clause).
const std::string& layerName(int place) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (int p = kFrontCopper; p <= kBackCopper; ++p) all.push_back(copperName(p));
    return all;
  }();
  static const std::string none;
  return place >= kFrontCopper && place <= kBackCopper ? names[static_cast<size_t>(place)] : none;
}

// A net without parts stands as one item, a track on no layer.
LengthShare wholeNet() {
  LengthShare share;
  share.place = -1;
  return share;
}

// Which items of a net a rule takes: all of them when complete, else these parts.
struct Entry {
  size_t net = 0;
  std::vector<uint32_t> parts;  // indices into the net's parts
  bool complete = true;
};

// The constraint types in the order the membership takes them.
constexpr ConstraintType constraintTypes[] = {ConstraintType::length, ConstraintType::skew,
                                              ConstraintType::viaCount};
constexpr size_t constraintTypeCount = 3;

// The rules that can take items, per constraint type; which of them decide per item (an
// item-type condition, a layer clause) rather than once per net.
struct Candidates {
  std::vector<size_t> byType[constraintTypeCount];
  std::vector<char> perItem;
};

}  // namespace

struct BoardRules::State {
  RulesReport::Source source = RulesReport::none;
  KicadRelease release = KicadRelease::kicad9;
  ProjectSettings project;
  RuleFile rules;
  std::unique_ptr<NetClassResolver> resolver;

  // Which rule takes which items of which net, kept while the nets keep their names and parts.
  bool membershipValid = false;
  std::vector<std::string> names;  // condition names, per net
  using Shape = std::pair<LengthShare::Kind, int8_t>;
  std::vector<std::vector<Shape>> layouts;     // parts' kinds and layers, per net
  std::vector<char> measured;                  // per net
  std::vector<std::vector<Entry>> entries;     // per rule
  std::vector<std::string> needsParts;         // per rule: why it cannot be decided
  std::vector<const EffectiveClass*> classOf;  // per net
  // The classes the summary lists (project order, then classes only named), and per net the
  // ones it counts in: a net in several counts in each; the default class takes only the
  // nets of no other class, even where it fills in values for one.
  std::vector<std::string> classNames;
  std::vector<const std::vector<int>*> classSlots;  // per net, shared by nets of one class
  std::unordered_map<const EffectiveClass*, std::vector<int>> slotsOf;

  bool sameLayout(const std::vector<RuleNet>& nets) const;
  void computeMembership(const std::vector<RuleNet>& nets);

 private:
  void rememberNets(const std::vector<RuleNet>& nets, std::unordered_set<std::string>& allNames);
  void placeInClasses(const std::vector<RuleNet>& nets);
  Candidates candidateRules(const std::vector<RuleNet>& nets);
  ConditionNet conditionNet(size_t i, const RuleNet& n,
                            const std::unordered_set<std::string>& allNames, std::string& partner,
                            std::string& base) const;
  void takeItems(size_t i, const RuleNet& n, const ConditionNet& cn, const Candidates& candidates,
                 std::vector<int8_t>& netAnswer, std::vector<std::pair<size_t, uint32_t>>& taken);
};

bool BoardRules::State::sameLayout(const std::vector<RuleNet>& nets) const {
  if (!membershipValid || nets.size() != names.size()) return false;
  for (size_t i = 0; i < nets.size(); ++i) {
    const RuleNet& n = nets[i];
    if (bool(measured[i]) != n.measured || names[i] != n.conditionName()) return false;
    const auto& layout = layouts[i];
    if (layout.size() != n.parts.size()) return false;
    for (size_t p = 0; p < layout.size(); ++p)
      if (layout[p].first != n.parts[p].kind || layout[p].second != n.parts[p].place) return false;
  }
  return true;
}

void BoardRules::State::rememberNets(const std::vector<RuleNet>& nets,
                                     std::unordered_set<std::string>& allNames) {
  names.clear();
  layouts.clear();
  measured.clear();
  classOf.clear();
  for (const RuleNet& n : nets) {
    names.push_back(n.conditionName());
    measured.push_back(n.measured);
    std::vector<Shape> layout;
    for (const LengthShare& p : n.parts) layout.emplace_back(p.kind, p.place);
    layouts.push_back(std::move(layout));
    if (!n.noNet) allNames.insert(n.conditionName());
    classOf.push_back(&resolver->classOf(n.noNet ? std::string() : n.conditionName()));
  }
  membershipValid = true;
}

void BoardRules::State::placeInClasses(const std::vector<RuleNet>& nets) {
  classNames.clear();
  slotsOf.clear();
  std::unordered_map<std::string, int> slotOf;
  for (const NetClassDef& c : project.classes) {
    slotOf.emplace(c.name, int(classNames.size()));
    classNames.push_back(c.name);
  }
  static const std::vector<int> none;
  classSlots.assign(nets.size(), &none);
  const std::string& defaultName = resolver->defaultName();
  for (size_t i = 0; i < nets.size(); ++i) {
    if (nets[i].noNet) continue;
    auto [slots, fresh] = slotsOf.try_emplace(classOf[i]);
    if (fresh) {
      const std::vector<std::string>& classes = classOf[i]->classes;
      for (const std::string& c : classes) {
        if (c == defaultName && classes.size() > 1) continue;
        auto [at, added] = slotOf.try_emplace(c, int(classNames.size()));
        if (added) classNames.push_back(c);
        slots->second.push_back(at->second);
      }
    }
    classSlots[i] = &slots->second;
  }
}

// The rules that can take items: understood, about length. One asking for an item's kind
// or with a layer clause needs the nets' parts; without them it waits, saying why.
Candidates BoardRules::State::candidateRules(const std::vector<RuleNet>& nets) {
  Candidates candidates;
  candidates.perItem.assign(rules.rules.size(), 0);
  bool anyWithoutParts = false;
  for (const RuleNet& n : nets)
    anyWithoutParts = anyWithoutParts || (n.measured && n.parts.empty());
  for (size_t r = 0; r < rules.rules.size(); ++r) {
    const DrcRule& rule = rules.rules[r];
    if (!rule.aboutLength() || !rule.why.empty()) continue;
    candidates.perItem[r] = rule.condition.asksItemKind() || !rule.layer.empty();
    if (candidates.perItem[r] && anyWithoutParts) {
      needsParts[r] = rule.layer.empty()
                          ? "it asks for the item type, and these lengths are whole nets"
                          : "it has a layer clause, and these lengths are whole nets";
      continue;
    }
    for (size_t t = 0; t < constraintTypeCount; ++t)
      for (const RuleConstraint& c : rule.constraints)
        if (c.type == constraintTypes[t]) candidates.byType[t].push_back(r);
  }
  return candidates;
}

ConditionNet BoardRules::State::conditionNet(size_t i, const RuleNet& n,
                                             const std::unordered_set<std::string>& allNames,
                                             std::string& partner, std::string& base) const {
  const EffectiveClass& cls = *classOf[i];
  ConditionNet cn;
  cn.name = names[i];
  cn.netClass = cls.name;
  cn.classes = &cls.classes;
  if (!n.noNet) {
    cn.pairSuffix = diffPairSuffix(cn.name, release, &partner, &base) != 0;
    cn.diffPair = cn.pairSuffix && allNames.count(partner);
    cn.diffPairBase = base;
  }
  return cn;
}

// Net i's items into the entries of the rules that take them: for each constraint type and
// item, the last rule in the file whose layer and condition take the item. netAnswer and
// taken are scratch space.
void BoardRules::State::takeItems(size_t i, const RuleNet& n, const ConditionNet& cn,
                                  const Candidates& candidates, std::vector<int8_t>& netAnswer,
                                  std::vector<std::pair<size_t, uint32_t>>& taken) {
  static const LengthShare whole = wholeNet();
  std::fill(netAnswer.begin(), netAnswer.end(), int8_t(-1));  // -1: not asked yet
  taken.clear();
  const size_t partCount = n.parts.empty() ? 1 : n.parts.size();
  for (size_t t = 0; t < constraintTypeCount; ++t) {
    const bool viaCount = constraintTypes[t] == ConstraintType::viaCount;
    for (uint32_t p = 0; p < partCount; ++p) {
      const LengthShare& part = n.parts.empty() ? whole : n.parts[p];
      const ConditionItem item{itemKind(part.kind), viaCount};
      const std::vector<size_t>& rulesOfType = candidates.byType[t];
      for (auto it = rulesOfType.rbegin(); it != rulesOfType.rend(); ++it) {
        const DrcRule& rule = rules.rules[*it];
        if (!rule.onLayer(layerName(part.place))) continue;
        bool yes;
        if (candidates.perItem[*it] || viaCount) {
          yes = rule.condition.evaluate(cn, item);
        } else {
          int8_t& a = netAnswer[*it];
          if (a < 0) a = rule.condition.evaluate(cn, item) ? 1 : 0;
          yes = a != 0;
        }
        if (yes) {
          taken.emplace_back(*it, p);
          break;
        }
      }
    }
  }
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  for (size_t k = 0; k < taken.size();) {
    Entry e;
    e.net = i;
    const size_t r = taken[k].first;
    for (; k < taken.size() && taken[k].first == r; ++k) e.parts.push_back(taken[k].second);
    e.complete = e.parts.size() == partCount;
    if (e.complete) e.parts.clear();
    entries[r].push_back(std::move(e));
  }
}

void BoardRules::State::computeMembership(const std::vector<RuleNet>& nets) {
  entries.assign(rules.rules.size(), {});
  needsParts.assign(rules.rules.size(), {});
  std::unordered_set<std::string> allNames;
  rememberNets(nets, allNames);
  placeInClasses(nets);
  if (!rules.error.empty()) return;
  const Candidates candidates = candidateRules(nets);
  std::vector<int8_t> netAnswer(rules.rules.size());
  std::vector<std::pair<size_t, uint32_t>> taken;  // (rule, part) for one net
  std::string partner, base;
  for (size_t i = 0; i < nets.size(); ++i) {
    if (!nets[i].measured) continue;
    const ConditionNet cn = conditionNet(i, nets[i], allNames, partner, base);
    takeItems(i, nets[i], cn, candidates, netAnswer, taken);
  }
}

BoardRules::BoardRules() : state_(std::make_unique<State>()) {}
BoardRules::~BoardRules() = default;

void BoardRules::clear() {
  state_ = std::make_unique<State>();
  report_ = RulesReport{};
}

void BoardRules::setKicad(KicadRelease release, ProjectSettings project, RuleFile rules) {
  state_ = std::make_unique<State>();
  state_->source = RulesReport::kicad;
  state_->release = release;
  state_->project = std::move(project);
  state_->rules = std::move(rules);
  state_->resolver = std::make_unique<NetClassResolver>(state_->project, release);
  report_ = RulesReport{};
}

void BoardRules::setEagle(ProjectSettings classes) {
  state_ = std::make_unique<State>();
  state_->source = RulesReport::eagle;
  state_->project = std::move(classes);
  // An EAGLE class belongs to its signals as KiCad 6 lists nets per class: one class each.
  state_->release = KicadRelease::kicad6;
  state_->resolver = std::make_unique<NetClassResolver>(state_->project, state_->release);
  report_ = RulesReport{};
}

const RuleFile& BoardRules::rules() const { return state_->rules; }

const RulesReport& BoardRules::evaluate(const std::vector<RuleNet>& nets) {
  return judge(nets, false);
}

const RulesReport& BoardRules::evaluateMoved(const std::vector<RuleNet>& nets) {
  return judge(nets, true);
}

namespace {

// Whether a constraint is checked at all: the rule's severity, then the board's for its
// kind of violation (via counts have none of their own).
void setChecked(const DrcRule& rule, const ProjectSettings& project, ConstraintVerdict& cv) {
  const ConstraintType type = cv.constraint.type;
  const Severity board = type == ConstraintType::length ? project.lengthSeverity
                         : type == ConstraintType::skew ? project.skewSeverity
                                                        : Severity::unset;
  if (rule.severity == Severity::ignore) {
    cv.checked = false;
    cv.notChecked = "its severity is ignore";
  } else if (board == Severity::ignore && type != ConstraintType::viaCount) {
    cv.checked = false;
    cv.notChecked = std::string("the board's severity for ") +
                    (type == ConstraintType::length ? "length_out_of_range" : "skew_out_of_range") +
                    " is ignore";
  }
}

// The members of a constraint: each entry's items, their length and vias.
void takeMembers(const std::vector<Entry>& entries, const std::vector<RuleNet>& nets,
                 ConstraintVerdict& cv) {
  cv.members.reserve(entries.size());
  for (const Entry& e : entries) {
    const RuleNet& n = nets[e.net];
    MemberVerdict m;
    m.net = e.net;
    m.partial = !e.complete;
    if (cv.constraint.timeDomain) {
      m.length = n.delay;  // rules that take only some items wait, as for lengths
      for (const LengthShare& p : n.parts)
        if (p.kind == LengthShare::via) m.vias += p.count;
    } else if (e.complete) {
      m.length = n.length;
      for (const LengthShare& p : n.parts)
        if (p.kind == LengthShare::via) m.vias += p.count;
    } else {
      int64_t nm = 0;
      for (uint32_t p : e.parts) {
        nm += n.parts[p].nm;
        if (n.parts[p].kind == LengthShare::via) m.vias += n.parts[p].count;
      }
      m.length = millimetres(nm);
    }
    cv.members.push_back(m);
  }
}

void judgeLength(ConstraintVerdict& cv) {
  const Limits& lim = cv.constraint.limits;
  for (MemberVerdict& m : cv.members) {
    m.measured = m.length;
    if (lim.opt) m.delta = m.length - *lim.opt;
    if (lim.min && m.length < *lim.min) {
      m.excess = *lim.min - m.length;
      m.belowMin = true;
    } else if (lim.max && m.length > *lim.max) {
      m.excess = m.length - *lim.max;
    }
  }
}

// The nets a skew compares: each with its partner when both fall under the rule (within
// pairs), else all of them in one group.
void skewGroups(const std::vector<RuleNet>& nets, KicadRelease release, ConstraintVerdict& cv) {
  if (!cv.constraint.withinDiffPairs) {
    if (cv.members.empty()) return;
    cv.groups.emplace_back();
    for (size_t a = 0; a < cv.members.size(); ++a) cv.groups.back().push_back(a);
    return;
  }
  std::vector<char> grouped(cv.members.size(), 0);
  std::string partner;
  for (size_t a = 0; a < cv.members.size(); ++a) {
    const RuleNet& n = nets[cv.members[a].net];
    if (grouped[a] || n.noNet || !diffPairSuffix(n.conditionName(), release, &partner, nullptr))
      continue;
    for (size_t b = a + 1; b < cv.members.size(); ++b)
      if (!grouped[b] && nets[cv.members[b].net].conditionName() == partner) {
        cv.groups.push_back({a, b});
        grouped[a] = grouped[b] = 1;
        break;
      }
  }
}

// KiCad 8 on: each net against the group's longest, both limits.
void skewAgainstLongest(const std::vector<size_t>& group, ConstraintVerdict& cv) {
  const Limits& lim = cv.constraint.limits;
  double longest = 0;
  for (size_t a : group) longest = std::max(longest, cv.members[a].length);
  cv.references.push_back(longest);
  for (size_t a : group) {
    MemberVerdict& m = cv.members[a];
    const int64_t skew = nanometres(m.length - longest);
    m.delta = millimetres(skew);
    m.measured = std::fabs(m.delta);
    if (lim.max && std::llabs(skew) > nanometres(*lim.max)) {
      m.excess = m.measured - *lim.max;
    } else if (lim.min && std::llabs(skew) < nanometres(*lim.min)) {
      m.excess = *lim.min - m.measured;
      m.belowMin = true;
    }
  }
}

// KiCad 6 and 7: each net against the average in whole nanometres, truncated; max only.
void skewAgainstAverage(const std::vector<size_t>& group, ConstraintVerdict& cv) {
  const Limits& lim = cv.constraint.limits;
  int64_t sum = 0;
  for (size_t a : group) sum += nanometres(cv.members[a].length);
  const int64_t average = sum / int64_t(group.size());
  cv.references.push_back(millimetres(average));
  for (size_t a : group) {
    MemberVerdict& m = cv.members[a];
    const int64_t skew = nanometres(m.length) - average;
    m.delta = millimetres(skew);
    m.measured = std::fabs(m.delta);
    if (lim.max && std::llabs(skew) > nanometres(*lim.max)) m.excess = m.measured - *lim.max;
  }
}

void judgeSkew(const std::vector<RuleNet>& nets, KicadRelease release, ConstraintVerdict& cv) {
  skewGroups(nets, release, cv);
  for (const auto& group : cv.groups) {
    if (release >= KicadRelease::kicad8)
      skewAgainstLongest(group, cv);
    else
      skewAgainstAverage(group, cv);
  }
}

// Vias counted; lengths that count none cannot be checked. KiCad 8 on holds the min too.
void judgeViaCount(const std::vector<RuleNet>& nets, KicadRelease release, ConstraintVerdict& cv) {
  const Limits& lim = cv.constraint.limits;
  bool counted = true;
  for (const MemberVerdict& m : cv.members) counted = counted && !nets[m.net].parts.empty();
  if (release <= KicadRelease::kicad6 && cv.checked) {
    // KiCad 6 reads the constraint, and its DRC reports no via count, above or below.
    cv.checked = false;
    cv.notChecked = "KiCad 6's DRC does not check via counts";
  } else if (!counted && cv.checked) {
    cv.checked = false;
    cv.notChecked = "these lengths do not count vias";
  }
  for (MemberVerdict& m : cv.members) {
    m.measured = m.delta = m.vias;
    if (lim.max && m.vias > *lim.max) {
      m.excess = m.vias - *lim.max;
    } else if (release >= KicadRelease::kicad8 && lim.min && m.vias < *lim.min) {
      m.excess = *lim.min - m.vias;
      m.belowMin = true;
    }
  }
}

// A checked constraint's broken limits, in member order, into the report.
void countFailures(size_t rule, ConstraintVerdict& cv, RulesReport& r) {
  if (!cv.checked) {
    for (MemberVerdict& m : cv.members) m.excess = 0;
    return;
  }
  const Limits& lim = cv.constraint.limits;
  for (const MemberVerdict& m : cv.members) {
    if (!m.fails()) continue;
    ++cv.failures;
    Violation violation;
    violation.rule = rule;
    violation.type = cv.constraint.type;
    violation.net = m.net;
    violation.measured = violation.type == ConstraintType::skew ? m.delta : m.measured;
    violation.belowMin = m.belowMin;
    violation.limit = m.belowMin ? *lim.min : *lim.max;
    violation.timeDomain = cv.constraint.timeDomain;
    r.violations.push_back(violation);
  }
}

// Every class with members, with its longest and shortest net.
void summariseClasses(const std::vector<std::string>& classNames,
                      const std::vector<const std::vector<int>*>& classSlots,
                      const std::vector<RuleNet>& nets, RulesReport& r) {
  std::vector<std::vector<size_t>> members(classNames.size());
  for (size_t i = 0; i < nets.size(); ++i)
    for (int slot : *classSlots[i]) members[size_t(slot)].push_back(i);
  for (size_t c = 0; c < classNames.size(); ++c) {
    if (members[c].empty()) continue;
    ClassSummary cs;
    cs.name = classNames[c];
    cs.nets = std::move(members[c]);
    cs.delays = nets[cs.nets.front()].delaysShown;
    bool first = true;
    for (size_t i : cs.nets) {
      if (cs.delays && !nets[i].hasDelay) continue;
      const double value = cs.delays ? nets[i].delay : nets[i].length;
      cs.longest = first ? value : std::max(cs.longest, value);
      cs.shortest = first ? value : std::min(cs.shortest, value);
      first = false;
    }
    r.classes.push_back(std::move(cs));
  }
}

}  // namespace

ConstraintVerdict BoardRules::judgeConstraint(const DrcRule& rule, const RuleConstraint& c,
                                              size_t ri, const std::vector<RuleNet>& nets) const {
  const State& s = *state_;
  ConstraintVerdict cv;
  cv.constraint = c;
  setChecked(rule, s.project, cv);
  takeMembers(s.entries[ri], nets, cv);
  switch (c.type) {
    case ConstraintType::length:
      judgeLength(cv);
      break;
    case ConstraintType::skew:
      judgeSkew(nets, s.release, cv);
      break;
    case ConstraintType::viaCount:
      judgeViaCount(nets, s.release, cv);
      break;
  }
  return cv;
}

void BoardRules::judgeRule(size_t ri, const std::vector<RuleNet>& nets, RulesReport& r) const {
  const State& s = *state_;
  const DrcRule& rule = s.rules.rules[ri];
  if (!rule.condition.note().empty())
    r.notes.push_back("rule " + quote(rule.name, '\'') + ": " + rule.condition.note());
  if (!rule.aboutLength()) {
    ++r.otherRules;
    return;
  }
  RuleVerdict v;
  v.rule = ri;
  bool delays = false;
  for (const RuleConstraint& c : rule.constraints) delays = delays || c.timeDomain;
  const bool untimed = delays && !nets.empty() && !nets.front().timed;
  if (!rule.why.empty() || !s.needsParts[ri].empty() || untimed) {
    // What KiCad does not check either needs no understanding: a rule ignored for every
    // constraint is ignored, whatever its condition.
    bool anyChecked = false;
    for (const RuleConstraint& c : rule.constraints) {
      ConstraintVerdict cv;
      cv.constraint = c;
      setChecked(rule, s.project, cv);
      anyChecked = anyChecked || cv.checked;
      v.constraints.push_back(std::move(cv));
    }
    if (!anyChecked) {
      v.state = RuleVerdict::ignored;
      r.rules.push_back(std::move(v));
      return;
    }
    v.constraints.clear();
    v.state = RuleVerdict::notUnderstood;
    v.why = !rule.why.empty() ? rule.why
            : untimed ? "its limits are delays, which netspan measures by the KiCad 10 rule only"
                      : s.needsParts[ri];
    r.notUnderstood.push_back(r.rules.size());
    r.rules.push_back(std::move(v));
    return;
  }
  bool anyChecked = false;
  int failures = 0;
  for (const RuleConstraint& c : rule.constraints) {
    ConstraintVerdict cv = judgeConstraint(rule, c, ri, nets);
    countFailures(ri, cv, r);
    anyChecked = anyChecked || cv.checked;
    failures += cv.failures;
    v.constraints.push_back(std::move(cv));
  }
  if (!anyChecked)
    v.state = RuleVerdict::ignored;
  else if (s.entries[ri].empty())
    v.state = RuleVerdict::noMembers;
  else
    v.state = failures ? RuleVerdict::failed : RuleVerdict::passed;
  if (v.state == RuleVerdict::passed) ++r.passed;
  if (v.state == RuleVerdict::failed) ++r.failed;
  r.rules.push_back(std::move(v));
}

const RulesReport& BoardRules::judge(const std::vector<RuleNet>& nets, bool moved) {
  State& s = *state_;
  RulesReport r;
  r.source = s.source;
  r.release = s.release;
  if (s.source == RulesReport::none) return report_ = std::move(r);
  r.projectError = s.project.error;
  r.ruleFileError = s.rules.error;
  const bool kept = moved ? s.membershipValid && nets.size() == s.names.size() : s.sameLayout(nets);
  if (!kept) s.computeMembership(nets);
  r.violations.reserve(report_.violations.size());
  if (s.rules.error.empty())
    for (size_t ri = 0; ri < s.rules.rules.size(); ++ri) judgeRule(ri, nets, r);
  summariseClasses(s.classNames, s.classSlots, nets, r);
  return report_ = std::move(r);
}

void loadKicadRules(BoardRules& rules, const std::string& boardPath, KicadRelease release,
                    const BoardLengths* board) {
  const RuleFilePaths paths = ruleFilesOf(boardPath);
  ProjectSettings project = readProjectFileAt(paths.project);
  RuleFile ruleFile;
  if (pathStands(paths.rules)) {
    FileText text;
    if (text.read(paths.rules, settingsFileLimit)) {
      BoardLayerTable layers;
      if (board) layers = {&board->layerNames, board->fileVersion};
      ruleFile = readRuleFile(text.view(), release, project.textVariables, layers);
    } else {
      ruleFile.present = true;
      ruleFile.error = text.tooLarge() ? tooLargeText("the rule file")
                                       : cannotBeRead("the rule file", paths.rules);
    }
  }
  rules.setKicad(release, std::move(project), std::move(ruleFile));
}

std::vector<RuleNet> ruleNetsOf(const std::vector<BoardNet>& nets, const BoardLengths& lengths) {
  std::vector<RuleNet> out;
  ruleNetsOf(nets, lengths, out);
  return out;
}

namespace {

// Net i's numbers by lengths: its total, whether it is measured, its shares as they are.
void takeNumbers(const BoardLengths& lengths, size_t i, RuleNet& n) {
  // Limits are held against the exact total, as KiCad holds them against nanometres.
  n.length = millimetres(lengths.nets[i].totalNm);
  // Picoseconds from attoseconds: the same factor as millimetres from nanometres.
  n.timed = lengths.rule == LengthRule::kicad10;
  n.delay = i < lengths.delays.size() ? millimetres(lengths.delays[i].totalAs) : 0;
  n.delaysShown = lengths.unit == LengthUnit::picoseconds;
  n.hasDelay = lengths.hasDelay(i);
  n.measured = i >= lengths.measured.size() || lengths.measured[i];
  if (i < lengths.shares.size())
    n.parts = lengths.shares[i];  // into the storage the net has: no allocation when it fits
  else
    n.parts.clear();
}

}  // namespace

void ruleNetsOf(const std::vector<BoardNet>& nets, const BoardLengths& lengths,
                std::vector<RuleNet>& into) {
  assert(lengths.nets.size() == nets.size());
  into.resize(nets.size());
  for (size_t i = 0; i < nets.size(); ++i) {
    RuleNet& n = into[i];
    n.name = nets[i].name;
    if (i < lengths.storedNames.size())
      n.kicadName = lengths.storedNames[i];
    else
      n.kicadName.clear();
    n.noNet = false;
    takeNumbers(lengths, i, n);
  }
}

void moveRuleLengths(const BoardLengths& lengths, std::vector<RuleNet>& nets) {
  assert(lengths.nets.size() == nets.size());
  for (size_t i = 0; i < nets.size(); ++i) takeNumbers(lengths, i, nets[i]);
}

void loadBoardRules(BoardRules& rules, const std::string& path, const BoardLengths* lengths,
                    const std::vector<BoardNet>& nets) {
  if (!lengths) {
    rules.clear();
  } else if (!lengths->kicad) {
    rules.setEagle(eagleProjectSettings(lengths->eagleClasses, nets));
  } else {
    loadKicadRules(rules, path, releaseForRule(lengths->rule, lengths->fileVersion), lengths);
  }
}

KicadRelease releaseForRule(LengthRule rule, int fileVersion) {
  const KicadRelease own = kicadReleaseForVersion(fileVersion);
  switch (rule) {
    case LengthRule::tracks:
      return own;
    case LengthRule::kicad6:
      return own <= KicadRelease::kicad7 ? own : KicadRelease::kicad7;
    case LengthRule::kicad8:
      return KicadRelease::kicad8;
    case LengthRule::kicad9:
      return KicadRelease::kicad9;
    case LengthRule::kicad10:
      return KicadRelease::kicad10;
  }
  return own;
}

std::string reportName(const RuleNet& net) { return net.noNet ? "<no net>" : net.name; }

std::string violationLines(const RulesReport& report, const RuleFile& rules,
                           const std::vector<RuleNet>& nets, int decimals) {
  std::string out;
  for (const Violation& v : report.violations) {
    const bool count = v.type == ConstraintType::viaCount;
    out += fieldText(rules.rules[v.rule].name);
    out += '\t';
    out += constraintName(v.type);
    out += '\t';
    out += fieldText(reportName(nets[v.net]));
    out += '\t';
    out += count ? std::to_string(std::llround(v.measured)) : millimetresText(v.measured, decimals);
    if (v.timeDomain) out += " ps";
    out += '\t';
    out += v.belowMin ? "min " : "max ";
    out += count ? std::to_string(std::llround(v.limit)) : limitText(v.limit, decimals);
    if (v.timeDomain) out += " ps";
    out += '\n';
  }
  return out;
}
