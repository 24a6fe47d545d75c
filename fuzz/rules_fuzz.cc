// Fuzzes what netspan reads beside a board: rule files, project files and rule conditions.
// Whatever the bytes, reading must return (no crash, no hang, no exception out of the core),
// and the verdicts on a fixed little board must stay consistent: every member and violation
// names a net of the board and a rule of the file, and a refused file checks nothing.
// The first byte picks what the rest is read as, and the KiCad release.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/drc/BoardRules.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

std::vector<RuleNet> board() {
  std::vector<RuleNet> nets;
  const char* names[] = {"/USB_DP", "/USB_DN",       "D+",      "D-", "/DQ0",
                         "GND",     "IO9{slash}SCL", "RX1_MODE"};
  double length = 3;
  for (const char* name : names) {
    RuleNet n;
    n.name = name;
    n.length = length;
    const int64_t nm = std::llround((length - 1) * 1e6);
    n.parts = {LengthShare{LengthShare::track, kFrontCopper, 3, nm},
               LengthShare{LengthShare::via, kFrontCopper, 1, 1000000},
               LengthShare{LengthShare::pad, kBackCopper, 2, 0}};
    length *= 1.7;
    nets.push_back(n);
  }
  RuleNet none;
  none.noNet = true;
  nets.push_back(none);
  return nets;
}

const char* const kProject = R"({"net_settings": {"meta": {"version": 4},
  "classes": [{"name": "Default", "priority": 2147483647}, {"name": "USB", "priority": 0}],
  "netclass_patterns": [{"pattern": "/USB*", "netclass": "USB"}, {"pattern": "^D[+-]$", "netclass": "USB"}]}})";

void checkReport(const RulesReport& r, const RuleFile& f, size_t nets) {
  if (!f.error.empty())
    check(r.rules.empty() && r.violations.empty(), "a refused file checks nothing");
  for (const RuleVerdict& v : r.rules) {
    check(v.rule < f.rules.size(), "verdict of a rule of the file");
    for (const ConstraintVerdict& c : v.constraints)
      for (const MemberVerdict& m : c.members) check(m.net < nets, "member of the board");
  }
  for (const Violation& v : r.violations)
    check(v.rule < f.rules.size() && v.net < nets, "violation of a rule and a net");
  for (const ClassSummary& c : r.classes) check(!c.nets.empty(), "class with members");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  const KicadRelease release = (data[0] / 3) % 2 ? KicadRelease::kicad6 : KicadRelease::kicad9;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::vector<RuleNet> nets = board();

  if (mode == 0) {
    BoardRules rules;
    rules.setKicad(release, readProjectFile(kProject),
                   readRuleFile(text, release, {{"LIMIT", "1mm"}}));
    checkReport(rules.evaluate(nets), rules.rules(), nets.size());
    checkReport(rules.evaluate(nets), rules.rules(), nets.size());  // the kept membership
  } else if (mode == 1) {
    const ProjectSettings p = readProjectFile(text);
    check(p.error.empty() || p.classes.empty(), "a damaged project has no classes");
    NetClassResolver resolver(p, release);
    for (const RuleNet& n : nets)
      check(!resolver.classOf(n.name).name.empty(), "every net has a class");
    BoardRules rules;
    rules.setKicad(release, p,
                   readRuleFile("(version 1)(rule a (constraint length (max 1mm)))", release));
    checkReport(rules.evaluate(nets), rules.rules(), nets.size());
  } else {
    const RuleCondition c = RuleCondition::parse(text, release);
    check(!c.syntaxError() || !c.why().empty(), "a syntax error says why");
    if (c.understood() && !c.syntaxError()) {
      const std::vector<std::string> classes = {"USB", "Default"};
      for (const RuleNet& n : nets) {
        ConditionNet cn;
        cn.name = n.name;
        cn.netClass = "USB,Default";
        cn.classes = &classes;
        for (ItemKind kind : {ItemKind::track, ItemKind::via, ItemKind::pad})
          (void)c.evaluate(cn, ConditionItem{kind, false});
      }
    }
  }
  return 0;
}
