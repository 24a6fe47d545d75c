#include "core/drc/BoardRules.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include <sys/stat.h>

#include "core/files/FileText.h"

namespace {

// KiCad measures in whole nanometres.
int64_t nanometres(double mm) { return std::llround(mm * 1e6); }

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

struct BoardRules::State {
  RulesReport::Source source = RulesReport::none;
  KicadRelease release = KicadRelease::kicad9;
  ProjectSettings project;
  RuleFile rules;
  std::unique_ptr<NetClassResolver> resolver;

  // Which rule takes which items of which net, kept while the nets keep their names and parts.
  struct Entry {
    size_t net = 0;
    std::vector<uint32_t> parts;  // indices into the net's parts; all of them when complete
    bool complete = true;
  };
  bool membershipValid = false;
  std::vector<std::string> names;                          // condition names, per net
  std::vector<std::vector<std::pair<ItemKind, std::string>>> layouts;  // parts, per net
  std::vector<char> measured;                              // per net
  std::vector<std::vector<Entry>> entries;                 // per rule
  std::vector<std::string> needsParts;                     // per rule: why it cannot be decided
  std::vector<const EffectiveClass*> classOf;              // per net
  // The classes the summary lists (project order, then classes only named), and per net the
  // ones it counts in: a net in several counts in each; the default class takes only the
  // nets of no other class, even where it fills in values for one.
  std::vector<std::string> classNames;
  std::vector<std::vector<int>> classSlots;

  bool sameLayout(const std::vector<RuleNet>& nets) const {
    if (!membershipValid || nets.size() != names.size()) return false;
    for (size_t i = 0; i < nets.size(); ++i) {
      const RuleNet& n = nets[i];
      if (bool(measured[i]) != n.measured || names[i] != n.conditionName()) return false;
      const auto& layout = layouts[i];
      if (layout.size() != n.parts.size()) return false;
      for (size_t p = 0; p < layout.size(); ++p)
        if (layout[p].first != n.parts[p].kind || layout[p].second != n.parts[p].layer)
          return false;
    }
    return true;
  }

  void computeMembership(const std::vector<RuleNet>& nets);
};

void BoardRules::State::computeMembership(const std::vector<RuleNet>& nets) {
  names.clear();
  layouts.clear();
  measured.clear();
  classOf.clear();
  entries.assign(rules.rules.size(), {});
  needsParts.assign(rules.rules.size(), {});
  std::unordered_set<std::string> allNames;
  for (const RuleNet& n : nets) {
    names.push_back(n.conditionName());
    measured.push_back(n.measured);
    std::vector<std::pair<ItemKind, std::string>> layout;
    for (const NetPart& p : n.parts) layout.emplace_back(p.kind, p.layer);
    layouts.push_back(std::move(layout));
    if (!n.noNet) allNames.insert(n.conditionName());
    classOf.push_back(&resolver->classOf(n.noNet ? std::string() : n.conditionName()));
  }
  membershipValid = true;

  classNames.clear();
  for (const NetClassDef& c : project.classes) classNames.push_back(c.name);
  classSlots.assign(nets.size(), {});
  const std::string& defaultName = resolver->defaultName();
  for (size_t i = 0; i < nets.size(); ++i) {
    if (nets[i].noNet) continue;
    const std::vector<std::string>& classes = classOf[i]->classes;
    for (const std::string& c : classes) {
      if (c == defaultName && classes.size() > 1) continue;
      auto it = std::find(classNames.begin(), classNames.end(), c);
      if (it == classNames.end()) it = classNames.insert(classNames.end(), c);
      classSlots[i].push_back(int(it - classNames.begin()));
    }
  }
  if (!rules.error.empty()) return;

  // The rules that can take items: understood, about length. One asking for an item's kind
  // or with a layer clause needs the nets' parts.
  constexpr ConstraintType types[] = {ConstraintType::length, ConstraintType::skew,
                                      ConstraintType::viaCount};
  std::vector<size_t> candidates[3];
  std::vector<char> usable(rules.rules.size(), 0), perItem(rules.rules.size(), 0);
  bool anyWithoutParts = false;
  for (const RuleNet& n : nets) anyWithoutParts = anyWithoutParts || (n.measured && n.parts.empty());
  for (size_t r = 0; r < rules.rules.size(); ++r) {
    const DrcRule& rule = rules.rules[r];
    if (!rule.aboutLength() || !rule.why.empty()) continue;
    perItem[r] = rule.condition.asksItemKind() || !rule.layer.empty();
    if (perItem[r] && anyWithoutParts) {
      needsParts[r] = rule.layer.empty()
                          ? "it asks for the item type, and these lengths are whole nets"
                          : "it has a layer clause, and these lengths are whole nets";
      continue;
    }
    usable[r] = 1;
    for (int t = 0; t < 3; ++t)
      for (const RuleConstraint& c : rule.constraints)
        if (c.type == types[t]) candidates[t].push_back(r);
  }

  std::vector<int8_t> netAnswer(rules.rules.size());  // -1 unknown, else the condition's answer
  std::vector<std::pair<size_t, uint32_t>> taken;     // (rule, part) for one net
  std::string partner, base;
  const NetPart wholeNet;
  for (size_t i = 0; i < nets.size(); ++i) {
    const RuleNet& n = nets[i];
    if (!n.measured) continue;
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
    std::fill(netAnswer.begin(), netAnswer.end(), int8_t(-1));
    taken.clear();
    const size_t partCount = n.parts.empty() ? 1 : n.parts.size();
    for (int t = 0; t < 3; ++t) {
      for (uint32_t p = 0; p < partCount; ++p) {
        const NetPart& part = n.parts.empty() ? wholeNet : n.parts[p];
        const ConditionItem item{part.kind, types[t] == ConstraintType::viaCount};
        // The last rule in the file whose layer and condition take the item wins.
        for (auto it = candidates[t].rbegin(); it != candidates[t].rend(); ++it) {
          const DrcRule& rule = rules.rules[*it];
          if (!rule.onLayer(part.layer)) continue;
          bool yes;
          if (perItem[*it] || types[t] == ConstraintType::viaCount) {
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

  const bool kicad8 = s.release >= KicadRelease::kicad8;
  if (s.rules.error.empty()) {
    for (size_t ri = 0; ri < s.rules.rules.size(); ++ri) {
      const DrcRule& rule = s.rules.rules[ri];
      if (!rule.condition.note().empty())
        r.notes.push_back("rule '" + rule.name + "': " + rule.condition.note());
      if (!rule.aboutLength()) {
        ++r.otherRules;
        continue;
      }
      RuleVerdict v;
      v.rule = ri;
      if (!rule.why.empty() || !s.needsParts[ri].empty()) {
        v.state = RuleVerdict::notUnderstood;
        v.why = rule.why.empty() ? s.needsParts[ri] : rule.why;
        r.notUnderstood.push_back(r.rules.size());
        r.rules.push_back(std::move(v));
        continue;
      }
      const auto& entries = s.entries[ri];
      bool anyChecked = false;
      for (const RuleConstraint& c : rule.constraints) {
        ConstraintVerdict cv;
        cv.constraint = c;
        const Severity board = c.type == ConstraintType::length ? s.project.lengthSeverity
                               : c.type == ConstraintType::skew ? s.project.skewSeverity
                                                                : Severity::unset;
        if (rule.severity == Severity::ignore) {
          cv.checked = false;
          cv.notChecked = "its severity is ignore";
        } else if (board == Severity::ignore && c.type != ConstraintType::viaCount) {
          cv.checked = false;
          cv.notChecked = std::string("the board's severity for ") +
                          (c.type == ConstraintType::length ? "length_out_of_range"
                                                            : "skew_out_of_range") +
                          " is ignore";
        }
        cv.members.reserve(entries.size());
        for (const State::Entry& e : entries) {
          const RuleNet& n = nets[e.net];
          MemberVerdict m;
          m.net = e.net;
          m.partial = !e.complete;
          if (e.complete) {
            m.length = n.length;
            for (const NetPart& p : n.parts)
              if (p.kind == ItemKind::via) m.vias += p.count;
          } else {
            for (uint32_t p : e.parts) {
              m.length += n.parts[p].length;
              if (n.parts[p].kind == ItemKind::via) m.vias += n.parts[p].count;
            }
          }
          cv.members.push_back(m);
        }
        const Limits& lim = c.limits;
        if (c.type == ConstraintType::length) {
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
        } else if (c.type == ConstraintType::skew) {
          if (c.withinDiffPairs) {
            // Each net with its partner, when both fall under the rule.
            std::vector<char> grouped(cv.members.size(), 0);
            std::string partner;
            for (size_t a = 0; a < cv.members.size(); ++a) {
              const RuleNet& n = nets[cv.members[a].net];
              if (grouped[a] || n.noNet ||
                  !diffPairSuffix(n.conditionName(), s.release, &partner, nullptr))
                continue;
              for (size_t b = a + 1; b < cv.members.size(); ++b)
                if (!grouped[b] && nets[cv.members[b].net].conditionName() == partner) {
                  cv.groups.push_back({a, b});
                  grouped[a] = grouped[b] = 1;
                  break;
                }
            }
          } else if (!cv.members.empty()) {
            cv.groups.emplace_back();
            for (size_t a = 0; a < cv.members.size(); ++a) cv.groups.back().push_back(a);
          }
          for (const auto& group : cv.groups) {
            if (kicad8) {
              // KiCad 8 on: against the group's longest net.
              double longest = 0;
              for (size_t a : group) longest = std::max(longest, cv.members[a].length);
              cv.references.push_back(longest);
              for (size_t a : group) {
                MemberVerdict& m = cv.members[a];
                const int64_t skew = nanometres(m.length - longest);
                m.delta = double(skew) / 1e6;
                m.measured = std::fabs(m.delta);
                if (lim.max && std::llabs(skew) > nanometres(*lim.max)) {
                  m.excess = m.measured - *lim.max;
                } else if (lim.min && std::llabs(skew) < nanometres(*lim.min)) {
                  m.excess = *lim.min - m.measured;
                  m.belowMin = true;
                }
              }
            } else {
              // KiCad 6 and 7: against the average, in whole nanometres, truncated.
              int64_t sum = 0;
              for (size_t a : group) sum += nanometres(cv.members[a].length);
              const int64_t average = sum / int64_t(group.size());
              cv.references.push_back(double(average) / 1e6);
              for (size_t a : group) {
                MemberVerdict& m = cv.members[a];
                const int64_t skew = nanometres(m.length) - average;
                m.delta = double(skew) / 1e6;
                m.measured = std::fabs(m.delta);
                if (lim.max && std::llabs(skew) > nanometres(*lim.max))
                  m.excess = m.measured - *lim.max;
              }
            }
          }
        } else {  // via_count
          bool counted = true;
          for (const MemberVerdict& m : cv.members) counted = counted && !nets[m.net].parts.empty();
          if (!counted && cv.checked) {
            cv.checked = false;
            cv.notChecked = "these lengths do not count vias";
          }
          for (MemberVerdict& m : cv.members) {
            m.measured = m.delta = m.vias;
            if (lim.max && m.vias > *lim.max) {
              m.excess = m.vias - *lim.max;
            } else if (kicad8 && lim.min && m.vias < *lim.min) {
              m.excess = *lim.min - m.vias;
              m.belowMin = true;
            }
          }
        }
        if (!cv.checked) {
          for (MemberVerdict& m : cv.members) m.excess = 0;
        } else {
          anyChecked = true;
          for (const MemberVerdict& m : cv.members) {
            if (!m.fails()) continue;
            ++cv.failures;
            Violation violation;
            violation.rule = ri;
            violation.type = c.type;
            violation.net = m.net;
            violation.measured = c.type == ConstraintType::skew ? m.delta : m.measured;
            violation.belowMin = m.belowMin;
            violation.limit = m.belowMin ? *lim.min : *lim.max;
            r.violations.push_back(violation);
          }
        }
        v.constraints.push_back(std::move(cv));
      }
      int failures = 0;
      for (const ConstraintVerdict& cv : v.constraints) failures += cv.failures;
      if (!anyChecked) v.state = RuleVerdict::ignored;
      else if (entries.empty()) v.state = RuleVerdict::noMembers;
      else v.state = failures ? RuleVerdict::failed : RuleVerdict::passed;
      if (v.state == RuleVerdict::passed) ++r.passed;
      if (v.state == RuleVerdict::failed) ++r.failed;
      r.rules.push_back(std::move(v));
    }
  }

  // Every class with its members (worked out with the membership).
  std::vector<std::vector<size_t>> members(s.classNames.size());
  for (size_t i = 0; i < nets.size(); ++i)
    for (int slot : s.classSlots[i]) members[size_t(slot)].push_back(i);
  for (size_t c = 0; c < s.classNames.size(); ++c) {
    if (members[c].empty()) continue;
    ClassSummary cs;
    cs.name = s.classNames[c];
    cs.nets = std::move(members[c]);
    cs.longest = cs.shortest = nets[cs.nets.front()].length;
    for (size_t i : cs.nets) {
      cs.longest = std::max(cs.longest, nets[i].length);
      cs.shortest = std::min(cs.shortest, nets[i].length);
    }
    r.classes.push_back(std::move(cs));
  }
  return report_ = std::move(r);
}

RuleFilePaths ruleFilesOf(const std::string& boardPath) {
  std::string stem = boardPath;
  const size_t slash = stem.find_last_of('/');
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  return RuleFilePaths{stem + ".kicad_pro", stem + ".kicad_dru"};
}

void loadKicadRules(BoardRules& rules, const std::string& boardPath, KicadRelease release) {
  const RuleFilePaths paths = ruleFilesOf(boardPath);
  auto exists = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  };
  ProjectSettings project;
  if (exists(paths.project)) {
    FileText text;
    if (text.read(paths.project)) {
      project = readProjectFile(text.view());
    } else {
      project.present = true;
      project.error = "the project file cannot be read";
    }
  }
  RuleFile ruleFile;
  if (exists(paths.rules)) {
    FileText text;
    if (text.read(paths.rules)) {
      ruleFile = readRuleFile(text.view(), release, project.textVariables);
    } else {
      ruleFile.present = true;
      ruleFile.error = "the rule file cannot be read";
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

// Net i's numbers by lengths, over parts already of its kinds and layers.
void takeNumbers(const BoardLengths& lengths, size_t i, RuleNet& n) {
  // Limits are held against the exact total, as KiCad holds them against nanometres.
  n.length = static_cast<double>(lengths.nets[i].totalNm) / 1e6;
  n.measured = i >= lengths.measured.size() || lengths.measured[i];
  if (i >= lengths.shares.size()) return;
  const std::vector<LengthShare>& shares = lengths.shares[i];
  for (size_t k = 0; k < shares.size() && k < n.parts.size(); ++k) {
    n.parts[k].length = static_cast<double>(shares[k].nm) / 1e6;
    n.parts[k].count = shares[k].count;
  }
}

}  // namespace

void ruleNetsOf(const std::vector<BoardNet>& nets, const BoardLengths& lengths,
                std::vector<RuleNet>& into) {
  assert(lengths.nets.size() == nets.size());
  static const std::vector<std::string> layerNames = [] {
    std::vector<std::string> names;
    for (int p = kFrontCopper; p <= kBackCopper; ++p) names.push_back(copperName(p));
    return names;
  }();
  into.resize(nets.size());
  for (size_t i = 0; i < nets.size(); ++i) {
    RuleNet& n = into[i];
    n.name = nets[i].name;
    if (i < lengths.storedNames.size())
      n.kicadName = lengths.storedNames[i];
    else
      n.kicadName.clear();
    n.noNet = false;
    const size_t count = i < lengths.shares.size() ? lengths.shares[i].size() : 0;
    n.parts.resize(count);
    for (size_t k = 0; k < count; ++k) {
      const LengthShare& share = lengths.shares[i][k];
      NetPart& part = n.parts[k];
      part.kind = share.kind == LengthShare::via   ? ItemKind::via
                  : share.kind == LengthShare::pad ? ItemKind::pad
                                                   : ItemKind::track;
      // A track on a layer the reader does not know as copper matches no layer clause.
      if (share.place >= kFrontCopper && share.place <= kBackCopper)
        part.layer = layerNames[static_cast<size_t>(share.place)];
      else
        part.layer.clear();
    }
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
    loadKicadRules(rules, path, releaseForRule(lengths->rule, lengths->fileVersion));
  }
}

KicadRelease releaseForRule(LengthRule rule, int fileVersion) {
  const KicadRelease own = kicadReleaseForVersion(fileVersion);
  switch (rule) {
    case LengthRule::tracks: return own;
    case LengthRule::kicad6: return own <= KicadRelease::kicad7 ? own : KicadRelease::kicad7;
    case LengthRule::kicad8: return KicadRelease::kicad8;
    case LengthRule::kicad9: return KicadRelease::kicad9;
    case LengthRule::kicad10: return KicadRelease::kicad10;
  }
  return own;
}

std::string reportName(const RuleNet& net) { return net.noNet ? "<no net>" : net.name; }

std::string violationLines(const RulesReport& report, const RuleFile& rules,
                           const std::vector<RuleNet>& nets, int decimals) {
  std::string out;
  for (const Violation& v : report.violations) {
    const bool count = v.type == ConstraintType::viaCount;
    out += rules.rules[v.rule].name;
    out += '\t';
    out += constraintName(v.type);
    out += '\t';
    out += reportName(nets[v.net]);
    out += '\t';
    out += count ? std::to_string(std::llround(v.measured)) : fixed(v.measured, decimals);
    out += '\t';
    out += v.belowMin ? "min " : "max ";
    out += count ? std::to_string(std::llround(v.limit)) : fixed(v.limit, decimals);
    out += '\n';
  }
  return out;
}

std::string rulesReportText(const RulesReport& report, const RuleFile& rules,
                            const std::vector<RuleNet>& nets) {
  std::string text;
  if (report.source == RulesReport::none)
    return "Board rules: a lengths file holds none; open the KiCad or EAGLE board itself.\n";
  if (report.source == RulesReport::kicad) {
    text += "Board rules (KiCad " + std::to_string(int(report.release)) + "): " +
            rulesTally(report) + "\n";
  } else {
    text += "Board rules: EAGLE keeps no length rules; its net classes follow.\n";
  }
  if (!report.projectError.empty()) text += "Project file: " + report.projectError + "\n";
  if (!report.ruleFileError.empty())
    text += "Rule file refused, as KiCad refuses it (no rule of it applies): " +
            report.ruleFileError + "\n";
  for (const std::string& note : report.notes) text += "Note: " + note + "\n";

  for (const RuleVerdict& v : report.rules) {
    const DrcRule& rule = rules.rules[v.rule];
    text += "\nRule\t" + rule.name + "\t" + ruleStateText(v.state) + "\n";
    if (v.state == RuleVerdict::notUnderstood) {
      text += "\t" + v.why + "\n";
      text += "\t" + rule.text + "\n";
      continue;
    }
    for (const ConstraintVerdict& c : v.constraints) {
      text += "\t" + limitsText(c.constraint);
      if (!c.checked) text += "\tnot checked: " + c.notChecked;
      text += "\n";
      for (const MemberVerdict& m : c.members) {
        const MemberCells cells = memberCells(c, m);
        text += "\t" + reportName(nets[m.net]) + "\t" + cells.length + "\t" + cells.difference;
        if (!cells.verdict.empty()) text += "\t" + cells.verdict;
        if (m.partial) text += "\t(part of the net)";
        text += "\n";
      }
    }
  }
  for (const ClassSummary& c : report.classes) {
    text += "\nNet class\t" + c.name + "\t" + std::to_string(c.nets.size()) + " nets\tspread " +
            fixed(c.spread(), 2) + "\n";
    for (size_t i : c.nets) text += "\t" + nets[i].name + "\t" + fixed(nets[i].length, 2) + "\n";
  }
  return text;
}

std::string limitsText(const RuleConstraint& c) {
  const bool count = c.type == ConstraintType::viaCount;
  auto value = [&](double v) { return count ? std::to_string(std::llround(v)) : fixed(v, 2); };
  std::string text = constraintName(c.type);
  if (c.limits.min) text += " min " + value(*c.limits.min);
  if (c.limits.opt) text += " opt " + value(*c.limits.opt);
  if (c.limits.max) text += " max " + value(*c.limits.max);
  if (c.withinDiffPairs) text += " within pairs";
  return text;
}

const char* ruleStateText(RuleVerdict::State state) {
  switch (state) {
    case RuleVerdict::passed: return "passed";
    case RuleVerdict::failed: return "failed";
    case RuleVerdict::noMembers: return "no net falls under it";
    case RuleVerdict::ignored: return "not checked";
    default: return "not understood";
  }
}

MemberCells memberCells(const ConstraintVerdict& c, const MemberVerdict& m) {
  const bool count = c.constraint.type == ConstraintType::viaCount;
  MemberCells cells;
  cells.length = count ? std::to_string(m.vias) : fixed(m.length, 2);
  // A length without a target has no difference; a count has none either.
  if (c.constraint.type == ConstraintType::skew || (!count && c.constraint.limits.opt))
    cells.difference = fixed(m.delta, 2);
  if (m.fails())
    cells.verdict = std::string(m.belowMin ? "under min by " : "over max by ") +
                    (count ? std::to_string(std::llround(m.excess)) : fixed(m.excess, 2));
  else if (c.checked)
    cells.verdict = "ok";
  return cells;
}

std::string rulesTally(const RulesReport& report) {
  std::string text =
      std::to_string(report.passed) + " passed, " + std::to_string(report.failed) + " failed";
  if (!report.notUnderstood.empty())
    text += ", " + std::to_string(report.notUnderstood.size()) + " not understood";
  return text;
}
