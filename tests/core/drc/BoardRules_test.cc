// The verdicts of a board's length rules: which rule takes which net (KiCad's priority, layer
// clauses, item types), lengths against windows, skew against the longest or the average,
// pairs, classes, and updates that only move lengths.
#include "core/drc/BoardRules.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/files/FileText.h"
#include "support/TempDir.h"
#ifndef _WIN32
#include "support/Unprivileged.h"
#endif

namespace {

constexpr KicadRelease k6 = KicadRelease::kicad6;
constexpr KicadRelease k9 = KicadRelease::kicad9;

RuleNet net(const std::string& name, double length) {
  RuleNet n;
  n.name = name;
  n.length = length;
  return n;
}

LengthShare part(LengthShare::Kind kind, const char* layer, double mm, int count = 1) {
  LengthShare p;
  p.kind = kind;
  p.place = static_cast<int8_t>(copperPlace(layer));
  p.nm = std::llround(mm * 1e6);
  p.count = count;
  return p;
}

// A board with no project file and this rule file.
struct Board {
  BoardRules rules;
  std::vector<RuleNet> nets;
  Board(const std::string& ruleText, std::vector<RuleNet> n, KicadRelease release = k9,
        const std::string& project = "")
      : nets(std::move(n)) {
    ProjectSettings p;
    if (!project.empty()) p = readProjectFile(project);
    RuleFile f = readRuleFile("(version 1)\n" + ruleText, release, p.textVariables);
    EXPECT_EQ(f.error, "");
    rules.setKicad(release, std::move(p), std::move(f));
  }
  const RulesReport& evaluate() { return rules.evaluate(nets); }
  std::string lines() { return violationLines(evaluate(), rules.rules(), nets); }

  // The member names of rule r's constraint c, with their lengths.
  std::vector<std::pair<std::string, double>> members(size_t r, size_t c = 0) {
    std::vector<std::pair<std::string, double>> out;
    for (const MemberVerdict& m : rules.report().rules.at(r).constraints.at(c).members)
      out.emplace_back(nets[m.net].name, m.length);
    return out;
  }
};

using Members = std::vector<std::pair<std::string, double>>;

TEST(BoardRules, TheLastRuleInTheFileWinsEachConstraint) {
  Board b(R"x((rule all (constraint length (max 10mm)))
(rule clocks (constraint length (max 50mm)) (condition "A.NetName == '/CLK*'"))
)x",
          {net("/CLK0", 30), net("/DATA", 12), net("/CLK1", 60)});
  const RulesReport& r = b.evaluate();
  ASSERT_EQ(r.rules.size(), 2u);
  EXPECT_EQ(b.members(0), (Members{{"/DATA", 12}}));
  EXPECT_EQ(b.members(1), (Members{{"/CLK0", 30}, {"/CLK1", 60}}));
  EXPECT_EQ(r.rules[0].state, RuleVerdict::failed);
  EXPECT_EQ(r.rules[1].state, RuleVerdict::failed);
  EXPECT_EQ(r.failed, 2);
  EXPECT_EQ(b.lines(),
            "all\tlength\t/DATA\t12.000\tmax 10.000\n"
            "clocks\tlength\t/CLK1\t60.000\tmax 50.000\n");
}

// A limit finer than the digits shown keeps its own: KiCad holds 10 mm against 9.9995, and
// "max 10.000" would read as kept.
TEST(BoardRules, ALimitFinerThanAMicrometreKeepsItsDigits) {
  Board b("(rule fine (constraint length (max 9.9995mm)))", {net("A", 10)});
  EXPECT_EQ(b.lines(), "fine\tlength\tA\t10.000\tmax 9.9995\n");
}

TEST(BoardRules, ARuleKeepsANetThroughAnyOfItsConstraints) {
  // "lane" wins skew for /DQ0 but "bytes" still wins its length: /DQ0 belongs to both, and
  // "bytes" holds its length against its own window, as KiCad's DRC does.
  Board b(
      R"x((rule bytes (constraint length (min 20mm) (max 30mm)) (condition "A.NetName == '/DQ*'"))
(rule lane (constraint skew (max 1mm)) (condition "A.NetName == '/DQ0'"))
)x",
      {net("/DQ0", 35), net("/DQ1", 25)});
  b.evaluate();
  EXPECT_EQ(b.members(0), (Members{{"/DQ0", 35}, {"/DQ1", 25}}));
  EXPECT_EQ(b.members(1), (Members{{"/DQ0", 35}}));
  EXPECT_EQ(b.lines(), "bytes\tlength\t/DQ0\t35.000\tmax 30.000\n");
}

TEST(BoardRules, LengthWindowsAndTheTarget) {
  Board b("(rule w (constraint length (min 10mm) (opt 12mm) (max 14mm)))",
          {net("short", 9.5), net("good", 12.5), net("long", 14.25)});
  const RulesReport& r = b.evaluate();
  const auto& m = r.rules[0].constraints[0].members;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m[0].belowMin);
  EXPECT_DOUBLE_EQ(m[0].excess, 0.5);
  EXPECT_DOUBLE_EQ(m[0].delta, -2.5);
  EXPECT_FALSE(m[1].fails());
  EXPECT_DOUBLE_EQ(m[1].delta, 0.5);
  EXPECT_FALSE(m[2].belowMin);
  EXPECT_DOUBLE_EQ(m[2].excess, 0.25);
  EXPECT_EQ(b.lines(),
            "w\tlength\tshort\t9.500\tmin 10.000\nw\tlength\tlong\t14.250\tmax 14.000\n");
}

TEST(BoardRules, SkewAgainstTheLongestFromKicad8AgainstTheAverageBefore) {
  const std::vector<RuleNet> nets = {net("A", 10), net("B", 12), net("C", 15.5)};
  const char* rule = "(rule s (constraint skew (max 3mm)))";
  Board nine(rule, nets, k9);
  nine.evaluate();
  EXPECT_EQ(nine.lines(), "s\tskew\tA\t-5.500\tmax 3.000\ns\tskew\tB\t-3.500\tmax 3.000\n");
  EXPECT_DOUBLE_EQ(nine.rules.report().rules[0].constraints[0].references.at(0), 15.5);
  // KiCad 6: the average 12.5; C is 3.0 over it, which is not more than 3.
  Board six(rule, nets, k6);
  six.evaluate();
  EXPECT_EQ(six.lines(), "");
  EXPECT_DOUBLE_EQ(six.rules.report().rules[0].constraints[0].members[2].delta, 3.0);
  // The average in whole nanometres, cut toward zero: (1000001 + 2 * 1000002) / 3.
  Board cut(rule, {net("A", 1.000001), net("B", 1.000002), net("C", 1.000002)}, k6);
  cut.evaluate();
  EXPECT_DOUBLE_EQ(cut.rules.report().rules[0].constraints[0].references.at(0), 1.000001);
  // KiCad 9 also holds a skew against its min, the longest net's own 0 included.
  Board least("(rule s (constraint skew (min 1mm)))", {net("A", 10), net("B", 10.5)}, k9);
  least.evaluate();
  EXPECT_EQ(least.lines(), "s\tskew\tA\t-0.500\tmin 1.000\ns\tskew\tB\t0.000\tmin 1.000\n");
}

TEST(BoardRules, SkewWithinDifferentialPairs) {
  Board b("(rule p (constraint skew (max 0.1mm) (within_diff_pairs)))",
          {net("D+", 10), net("D-", 10.05), net("/USB_DP", 20), net("X", 1), net("/USB_DN", 19.5)});
  const RulesReport& r = b.evaluate();
  const ConstraintVerdict& c = r.rules[0].constraints[0];
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups[0], (std::vector<size_t>{0, 1}));
  EXPECT_EQ(c.groups[1], (std::vector<size_t>{2, 4}));
  EXPECT_EQ(b.lines(), "p\tskew\t/USB_DN\t-0.500\tmax 0.100\n");
}

TEST(BoardRules, LayerClausesAndItemTypesTakePartsOfANet) {
  RuleNet n = net("/SIG", 31.5);
  n.parts = {part(LengthShare::track, "F.Cu", 10), part(LengthShare::track, "B.Cu", 20),
             part(LengthShare::via, "F.Cu", 1.5, 3), part(LengthShare::pad, "F.Cu", 0, 2)};
  Board b(R"x((rule all (constraint length (max 100mm)))
(rule bottom (layer B.Cu) (constraint length (min 25mm)))
(rule vias (condition "A.Type == 'Via'") (constraint length (max 1mm)) (constraint via_count (max 2)))
)x",
          {n});
  const RulesReport& r = b.evaluate();
  EXPECT_EQ(b.members(0), (Members{{"/SIG", 10}}));  // F.Cu tracks and pads
  EXPECT_EQ(b.members(1), (Members{{"/SIG", 20}}));
  EXPECT_EQ(b.members(2), (Members{{"/SIG", 1.5}}));
  EXPECT_TRUE(r.rules[0].constraints[0].members[0].partial);
  EXPECT_EQ(r.rules[2].constraints[1].members[0].vias, 3);
  EXPECT_EQ(b.lines(),
            "bottom\tlength\t/SIG\t20.000\tmin 25.000\n"
            "vias\tlength\t/SIG\t1.500\tmax 1.000\n"
            "vias\tvia_count\t/SIG\t3\tmax 2\n");
  // The whole net: its own total, not the parts' sum (KiCad counts a via by what meets it).
  Board whole("(rule all (constraint length (max 100mm)))", {n});
  whole.evaluate();
  EXPECT_EQ(whole.members(0), (Members{{"/SIG", 31.5}}));
}

// Limits as KiCad holds them (an int of nanometres), and what each release checks: KiCad 9
// finds every net under skew min 3000mm (2147.4836 mm); KiCad 6 reads it as min 0 and
// reports no via count at all.
TEST(BoardRules, LimitsAndViaCountsAsEachReleaseChecksThem) {
  RuleNet a = net("A", 5), b = net("B", 10);
  a.parts = {part(LengthShare::track, "F.Cu", 5), part(LengthShare::via, "F.Cu", 0, 2)};
  b.parts = {part(LengthShare::track, "F.Cu", 10)};
  const std::string rules =
      "(rule far (constraint skew (min 3000mm)))\n"
      "(rule vias (constraint via_count (max 1.5)))\n";
  Board nine(rules, {a, b});
  EXPECT_EQ(nine.lines(),
            "far\tskew\tA\t-5.000\tmin 2147.483646\n"
            "far\tskew\tB\t0.000\tmin 2147.483646\n");
  const RulesReport& r9 = nine.evaluate();
  ASSERT_EQ(r9.rules.size(), 2u);
  EXPECT_EQ(r9.rules[0].constraints[0].failures, 2);
  EXPECT_EQ(r9.rules[0].constraints[0].constraint.limits.min, 2147.483646);
  EXPECT_EQ(r9.rules[1].state, RuleVerdict::passed);  // 2 vias, max 1.5 read as 2
  Board six(rules + "(rule few (constraint via_count (max 0)))\n", {a, b}, k6);
  const RulesReport& r6 = six.evaluate();
  EXPECT_EQ(r6.rules[0].constraints[0].failures, 0);
  EXPECT_EQ(r6.rules[2].state, RuleVerdict::ignored);
  EXPECT_NE(r6.rules[2].constraints[0].notChecked.find("KiCad 6"), std::string::npos);
  EXPECT_EQ(six.lines(), "");
}

TEST(BoardRules, RulesThatNeedPartsWaitForThem) {
  Board b(R"x((rule vias (condition "A.Type == 'Via'") (constraint length (max 1mm)))
(rule bottom (layer B.Cu) (constraint length (max 1mm)))
(rule via_limit (constraint via_count (max 1)))
)x",
          {net("/SIG", 10)});
  const RulesReport& r = b.evaluate();
  ASSERT_EQ(r.rules.size(), 3u);
  EXPECT_EQ(r.rules[0].state, RuleVerdict::notUnderstood);
  EXPECT_NE(r.rules[0].why.find("item type"), std::string::npos);
  EXPECT_EQ(r.rules[1].state, RuleVerdict::notUnderstood);
  EXPECT_NE(r.rules[1].why.find("layer clause"), std::string::npos);
  EXPECT_EQ(r.notUnderstood, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(r.rules[2].state, RuleVerdict::ignored);
  EXPECT_NE(r.rules[2].constraints[0].notChecked.find("vias"), std::string::npos);
}

TEST(BoardRules, IgnoredNotUnderstoodAndEmptyRules) {
  Board b(R"x((rule all (constraint length (max 5mm)))
(rule quiet (severity ignore) (constraint length (max 5mm)) (condition "A.NetName == 'Q*'"))
(rule sheet (constraint length (max 5mm)) (condition "A.memberOfSheet('/x/')"))
(rule typo (constraint length (max 5mm)) (condition "A.NetName == 'NOPE'"))
(rule lacking (constraint length (max 5mm)) (condition "A.frobnicate('x')"))
(rule wide (constraint track_width (min 0.1mm)))
(rule hushed (severity ignore) (constraint length (max 5mm)) (condition "A.Layer == 'F.Cu'"))
(rule unread (constraint length (max 5mm)) (condition "A.NetName == 'S' &&"))
)x",
          {net("Q1", 9), net("S", 9)});
  const RulesReport& r = b.evaluate();
  ASSERT_EQ(r.rules.size(), 7u);
  EXPECT_EQ(r.rules[0].state, RuleVerdict::failed);
  EXPECT_EQ(b.members(0), (Members{{"S", 9}}));  // Q1 went to "quiet", which checks nothing
  EXPECT_EQ(r.rules[1].state, RuleVerdict::ignored);
  EXPECT_EQ(b.members(1), (Members{{"Q1", 9}}));
  EXPECT_EQ(r.rules[2].state, RuleVerdict::notUnderstood);
  EXPECT_NE(r.rules[2].why.find("memberOfSheet()"), std::string::npos);
  EXPECT_EQ(r.rules[3].state, RuleVerdict::noMembers);
  EXPECT_EQ(r.rules[4].state, RuleVerdict::noMembers);
  // What KiCad does not check needs no understanding.
  EXPECT_EQ(r.rules[5].state, RuleVerdict::ignored);
  EXPECT_EQ(r.notUnderstood, (std::vector<size_t>{2}));
  // A condition KiCad cannot read takes nothing, and says so.
  EXPECT_EQ(r.rules[6].state, RuleVerdict::noMembers);
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_NE(r.notes[0].find("frobnicate"), std::string::npos);
  EXPECT_NE(r.notes[1].find("rule 'unread': KiCad cannot read its condition"), std::string::npos)
      << r.notes[1];
  EXPECT_EQ(r.otherRules, 1);
  EXPECT_EQ(r.passed, 0);
  EXPECT_EQ(r.failed, 1);
}

TEST(BoardRules, TheBoardsSeveritySettingsCount) {
  const char* project = R"x({"board": {"design_settings": {"rule_severities":
      {"length_out_of_range": "ignore", "skew_out_of_range": "error"}}}})x";
  Board b("(rule r (constraint length (max 1mm)) (constraint skew (max 1mm)))",
          {net("A", 5), net("B", 10)}, k9, project);
  const RulesReport& r = b.evaluate();
  EXPECT_FALSE(r.rules[0].constraints[0].checked);
  EXPECT_EQ(b.lines(), "r\tskew\tA\t-5.000\tmax 1.000\n");
}

TEST(BoardRules, ARefusedRuleFileChecksNothing) {
  BoardRules rules;
  RuleFile f = readRuleFile("(version 1)\n(rule a (constraint length (max 1um)))", k9);
  ASSERT_NE(f.error, "");
  rules.setKicad(k9, ProjectSettings{}, std::move(f));
  const RulesReport& r = rules.evaluate({net("A", 5)});
  EXPECT_NE(r.ruleFileError, "");
  EXPECT_TRUE(r.rules.empty());
  EXPECT_TRUE(r.violations.empty());
}

TEST(BoardRules, UnmeasuredNetsBelongToNoRuleButStillPair) {
  RuleNet unrouted = net("D-", 0);
  unrouted.measured = false;
  Board b("(rule dp (constraint length (min 5mm)) (condition \"A.inDiffPair('D')\"))",
          {net("D+", 1), unrouted});
  b.evaluate();
  EXPECT_EQ(b.members(0), (Members{{"D+", 1}}));
}

TEST(BoardRules, ItemsOnNoNetAreKicadsUnnamedNet) {
  RuleNet none = net("", 0);
  none.noNet = true;
  Board b("(rule all (constraint length (min 1mm)))", {none, net("A", 2)});
  EXPECT_EQ(b.lines(), "all\tlength\t<no net>\t0.000\tmin 1.000\n");
}

TEST(BoardRules, AnUpdateOfLengthsOnlyKeepsWhoBelongsWhere) {
  Board b(R"x((rule bus (constraint skew (max 1mm)) (condition "A.NetName == '/D*'")))x",
          {net("/D0", 10), net("/D1", 10.5), net("/X", 3)});
  EXPECT_EQ(b.lines(), "");
  b.nets[1].length = 12;
  EXPECT_EQ(b.lines(), "bus\tskew\t/D0\t-2.000\tmax 1.000\n");
  // A renamed net is a new question.
  b.nets[2].name = "/D2";
  EXPECT_EQ(b.lines(), "bus\tskew\t/D0\t-2.000\tmax 1.000\nbus\tskew\t/D2\t-9.000\tmax 1.000\n");
  // Lengths moved, the caller vouching for the rest: the same verdicts, without the checks.
  b.nets[2].length = 11;
  const RulesReport& moved = b.rules.evaluateMoved(b.nets);
  EXPECT_EQ(violationLines(moved, b.rules.rules(), b.nets), "bus\tskew\t/D0\t-2.000\tmax 1.000\n");
  // Another count of nets is never taken on trust.
  b.nets.push_back(net("/D3", 2));
  EXPECT_EQ(violationLines(b.rules.evaluateMoved(b.nets), b.rules.rules(), b.nets),
            "bus\tskew\t/D0\t-2.000\tmax 1.000\nbus\tskew\t/D3\t-10.000\tmax 1.000\n");
}

TEST(BoardRules, ConditionsSeeKicadsOwnNames) {
  RuleNet n = net("IO9/SCL", 9);
  n.kicadName = "IO9{slash}SCL";
  Board b("(rule r (constraint length (max 1mm)) (condition \"A.NetName == 'IO9{slash}*'\"))", {n});
  EXPECT_EQ(b.lines(), "r\tlength\tIO9/SCL\t9.000\tmax 1.000\n");
}

TEST(BoardRules, NetClassesWithTheirMembersAndSpread) {
  const char* project = R"x({"net_settings": {"meta": {"version": 4},
    "classes": [{"name": "Default", "priority": 2147483647},
                {"name": "DDR", "priority": 0}, {"name": "HS", "priority": 1}],
    "netclass_patterns": [{"pattern": "/DQ*", "netclass": "DDR"}, {"pattern": "*1", "netclass": "HS"}]}})x";
  Board b("(rule ddr (constraint length (max 99mm)) (condition \"A.NetClass == 'DDR'\"))",
          {net("/DQ0", 20), net("/DQ1", 23.5), net("GND", 5), net("CLK1", 7)}, k9, project);
  const RulesReport& r = b.evaluate();
  ASSERT_EQ(r.classes.size(), 3u);
  EXPECT_EQ(r.classes[0].name, "Default");
  EXPECT_EQ(r.classes[0].nets, (std::vector<size_t>{2}));  // not where it only fills in
  EXPECT_EQ(r.classes[1].name, "DDR");
  EXPECT_EQ(r.classes[1].nets, (std::vector<size_t>{0, 1}));
  EXPECT_DOUBLE_EQ(r.classes[1].spread(), 3.5);
  EXPECT_EQ(r.classes[2].name, "HS");
  EXPECT_EQ(r.classes[2].nets, (std::vector<size_t>{1, 3}));
  EXPECT_EQ(b.members(0), (Members{{"/DQ0", 20}, {"/DQ1", 23.5}}));
}

TEST(BoardRules, EagleClassesWithoutRulesAndLengthsFilesWithNothing) {
  BoardRules rules;
  const std::vector<RuleNet> nets = {net("GND", 4), net("VCC", 9), net("N$1", 1)};
  EagleClasses eagle;
  eagle.classes = {{0, "default"}, {1, "power"}};
  eagle.classOfNet = {1, 1, 0};
  std::vector<BoardNet> boardNets;
  for (const RuleNet& n : nets) boardNets.push_back(BoardNet{n.name, 0});
  rules.setEagle(eagleProjectSettings(eagle, boardNets));
  const RulesReport& r = rules.evaluate(nets);
  EXPECT_EQ(r.source, RulesReport::eagle);
  EXPECT_TRUE(r.rules.empty());
  ASSERT_EQ(r.classes.size(), 2u);
  EXPECT_EQ(r.classes[1].name, "power");
  EXPECT_DOUBLE_EQ(r.classes[1].spread(), 5);
  rules.clear();
  EXPECT_EQ(rules.evaluate(nets).source, RulesReport::none);
}

}  // namespace

// A board read hands the rules KiCad's stored names and every net's parts by kind and layer,
// adding up to the net's length under each DRC rule, so that item-type conditions and layer
// clauses can be decided on netspan's own reading.
TEST(RuleNets, FromABoardReadWithPartsThatAddUp) {
  FileText text;
  ASSERT_TRUE(text.read(std::string(NETSPAN_FIXTURES_DIR) + "/kicad-rules/noheight-k9.kicad_pcb"));
  for (LengthRule rule :
       {LengthRule::kicad6, LengthRule::kicad8, LengthRule::kicad9, LengthRule::tracks}) {
    SCOPED_TRACE(ruleKey(rule));
    std::vector<BoardNet> read;
    BoardLengths lengths;
    std::string why;
    ASSERT_TRUE(readBoard(FileKind::kicadBoard, text.view(), {rule}, read, why, &lengths));
    const std::vector<RuleNet> nets = ruleNetsOf(read, lengths);
    ASSERT_EQ(nets.size(), read.size());
    bool slashSeen = false;
    for (const RuleNet& n : nets) {
      if (n.kicadName == "/bus{slash}x [3] ] on F.Cu [y")
        slashSeen = n.name == "/bus/x [3] ] on F.Cu [y";
      double sum = 0;
      for (const LengthShare& p : n.parts) sum += static_cast<double>(p.nm) / 1e6;
      EXPECT_NEAR(sum, n.length, 2e-6) << n.name;
      EXPECT_EQ(n.measured, !n.parts.empty()) << n.name;
    }
    EXPECT_TRUE(slashSeen);
  }
  // KiCad 10 merges and clips tracks across items: no parts, so such rules wait.
  std::vector<BoardNet> read;
  BoardLengths lengths;
  std::string why;
  ASSERT_TRUE(
      readBoard(FileKind::kicadBoard, text.view(), {LengthRule::kicad10}, read, why, &lengths));
  for (const RuleNet& n : ruleNetsOf(read, lengths)) EXPECT_TRUE(n.parts.empty());
}

// Vias are filed under their top layer and pads under their footprint's side, with their
// counts, as KiCad's DRC files the items it measures.
TEST(RuleNets, ViasUnderTheirTopLayerPadsUnderTheirSide) {
  FileText text;
  ASSERT_TRUE(text.read(std::string(NETSPAN_FIXTURES_DIR) + "/kicad/vias4.kicad_pcb"));
  std::vector<BoardNet> read;
  BoardLengths lengths;
  std::string why;
  ASSERT_TRUE(
      readBoard(FileKind::kicadBoard, text.view(), {LengthRule::kicad9}, read, why, &lengths));
  const std::vector<RuleNet> nets = ruleNetsOf(read, lengths);
  auto find = [&](const std::string& name) -> const RuleNet& {
    for (const RuleNet& n : nets)
      if (n.name == name) return n;
    ADD_FAILURE() << "no net " << name;
    return nets.front();
  };
  auto partsOf = [](const RuleNet& n, LengthShare::Kind kind) {
    std::vector<std::tuple<std::string, double, int>> out;
    for (const LengthShare& p : n.parts)
      if (p.kind == kind)
        out.emplace_back(copperName(p.place), static_cast<double>(p.nm) / 1e6, p.count);
    return out;
  };
  using Parts = std::vector<std::tuple<std::string, double, int>>;
  EXPECT_EQ(partsOf(find("BURIED_IN1_IN2"), LengthShare::via), (Parts{{"In1.Cu", 1.018, 1}}));
  EXPECT_EQ(partsOf(find("BLIND_F_IN2"), LengthShare::via), (Parts{{"F.Cu", 1.244, 1}}));
  EXPECT_EQ(partsOf(find("DIE"), LengthShare::pad).size(), 1u);
  EXPECT_NEAR(std::get<1>(partsOf(find("DIE"), LengthShare::pad).at(0)), 1.75, 1e-9);
  EXPECT_FALSE(find("ALONE").parts.empty());
}

// The rules are checked as the DRC whose lengths are shown would check them.
TEST(RuleNets, TheReleaseThatChecksFollowsTheLengthRule) {
  const struct {
    LengthRule rule;
    int version;
    KicadRelease release;
  } cases[] = {
      {LengthRule::tracks, 20221018, KicadRelease::kicad7},  // the file's own
      {LengthRule::kicad6, 20211014, KicadRelease::kicad6},
      {LengthRule::kicad6, 20221018, KicadRelease::kicad7},
      {LengthRule::kicad6, 20241229, KicadRelease::kicad7},  // a later file in 6-7's DRC
      {LengthRule::kicad8, 20211014, KicadRelease::kicad8},
      {LengthRule::kicad9, 20240108, KicadRelease::kicad9},
      {LengthRule::kicad10, 20241229, KicadRelease::kicad10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(releaseForRule(c.rule, c.version), c.release) << ruleKey(c.rule) << " " << c.version;
}

// A track on a layer that is no copper layer netspan knows still counts in its net, on no
// layer any clause names.
TEST(RuleNets, ATrackOnAnUnknownLayerIsOnNoLayer) {
  const std::string board =
      "(kicad_pcb (version 20221018) (generator pcbnew)\n (net 0 \"\")\n (net 1 \"A\")\n"
      " (segment (start 0 0) (end 3 4) (width 0.2) (layer \"X.Cu\") (net 1))\n)\n";
  std::vector<BoardNet> read;
  BoardLengths lengths;
  std::string why;
  ASSERT_TRUE(readBoard(FileKind::kicadBoard, board, {LengthRule::kicad9}, read, why, &lengths))
      << why;
  const std::vector<RuleNet> nets = ruleNetsOf(read, lengths);
  ASSERT_EQ(nets.size(), 1u);
  ASSERT_EQ(nets[0].parts.size(), 1u);
  EXPECT_EQ(nets[0].parts[0].place, -1) << "on no copper layer";
  EXPECT_EQ(nets[0].parts[0].nm, 5000000);
}

// Links, modes and users as POSIX has them (the Windows build's seam has its own tests).
#ifndef _WIN32
// A rule or project file that stands beside the board but cannot be read (a link to nothing,
// a loop of links, a folder, no permission) is no missing file: it is refused, saying why.
TEST(LoadKicadRules, AFileThatStandsButCannotBeReadSaysWhy) {
  const struct {
    const char* what;
    bool (*make)(const std::string& path);
    const char* why;
  } cases[] = {
      {"a link to nothing", [](const std::string& p) { return symlink("nowhere", p.c_str()) == 0; },
       "the file is a symbolic link that points nowhere"},
      {"a loop of links", [](const std::string& p) { return symlink(p.c_str(), p.c_str()) == 0; },
       "the path goes round in a loop of symbolic links"},
      {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; },
       "this is a folder, not a file"},
  };
  for (const auto& c : cases)
    for (const char* file : {"rule", "project"}) {
      SCOPED_TRACE(std::string(c.what) + " for the " + file + " file");
      TempDir dir;
      const std::string board = dir.file("board.kicad_pcb");
      const bool rules = std::string(file) == "rule";
      dir.write(rules ? "board.kicad_pro" : "board.kicad_dru", rules ? "{}\n" : "(version 1)\n");
      ASSERT_TRUE(c.make(dir.file(rules ? "board.kicad_dru" : "board.kicad_pro")));
      BoardRules loaded;
      loadKicadRules(loaded, board, k9);
      const RulesReport& r = loaded.evaluate({net("A", 5)});
      EXPECT_EQ(rules ? r.ruleFileError : r.projectError,
                std::string("the ") + file + " file cannot be read: " + c.why);
      EXPECT_EQ(rules ? r.projectError : r.ruleFileError, "");
    }
  for (const char* file : {"rule", "project"}) {
    SCOPED_TRACE(std::string("without permission, the ") + file + " file");
    asUnprivileged([file]() -> std::string {
      TempDir dir;
      const bool rules = std::string(file) == "rule";
      const std::string locked = dir.write(rules ? "board.kicad_dru" : "board.kicad_pro",
                                           rules ? "(version 1)\n" : "{}\n");
      if (chmod(locked.c_str(), 0) != 0) return "chmod failed";
      BoardRules loaded;
      loadKicadRules(loaded, dir.file("board.kicad_pcb"), k9);
      const RulesReport& r = loaded.evaluate({net("A", 5)});
      const std::string error = rules ? r.ruleFileError : r.projectError;
      const std::string want = std::string("the ") + file +
                               " file cannot be read: netspan has no permission to read the file";
      return error == want ? "" : "'" + error + "', not '" + want + "'";
    });
  }
}
#endif

namespace {

RuleNet timed(const std::string& name, double mm, double ps) {
  RuleNet n = net(name, mm);
  n.delay = ps;
  n.timed = true;
  return n;
}

// KiCad 10 holds a limit in ps against the nets' delays (0 for one without a tuning profile,
// as its DRC counts it), a skew in ps against the group's longest delay; lengths keep their
// own rules beside them.
TEST(BoardRules, DelayLimitsJudgeDelays) {
  const KicadRelease k10 = KicadRelease::kicad10;
  Board b(
      R"x((rule long (constraint length (max 20mm)) (condition "A.NetName == 'D*' || A.NetName == 'L*'"))
(rule fast (constraint length (min 50ps) (max 120ps)) (condition "A.NetName == 'D*'"))
(rule lanes (constraint skew (max 2ps)) (condition "A.NetName == 'L*'"))
)x",
      {timed("D0", 10, 127.278), timed("D1", 10, 0), timed("D2", 30, 60), timed("L0", 5, 40),
       timed("L1", 5, 42.5), timed("L2", 5, 41)},
      k10);
  const RulesReport& r = b.evaluate();
  ASSERT_EQ(r.rules.size(), 3u);
  EXPECT_FALSE(b.rules.rules().rules[0].constraints[0].timeDomain);
  EXPECT_TRUE(b.rules.rules().rules[1].constraints[0].timeDomain);
  EXPECT_EQ(b.lines(),
            "fast\tlength\tD0\t127.278 ps\tmax 120.000 ps\n"
            "fast\tlength\tD1\t0.000 ps\tmin 50.000 ps\n"
            "lanes\tskew\tL0\t-2.500 ps\tmax 2.000 ps\n");
  // The delay rule, later in the file, takes the D nets' length constraint: D2's 30 mm
  // breaks no limit; the length rule keeps the L nets, by their lengths.
  EXPECT_EQ(b.members(0), (Members{{"L0", 5}, {"L1", 5}, {"L2", 5}}));
  EXPECT_EQ(r.rules[0].state, RuleVerdict::passed);

  // Lengths by another rule than KiCad 10's know no delays: such rules wait.
  std::vector<RuleNet> untimed = b.nets;
  for (RuleNet& n : untimed) n.timed = false;
  const RulesReport& u = b.rules.evaluate(untimed);
  EXPECT_EQ(u.rules[1].state, RuleVerdict::notUnderstood);
  EXPECT_NE(u.rules[1].why.find("the KiCad 10 rule only"), std::string::npos) << u.rules[1].why;
}

}  // namespace
