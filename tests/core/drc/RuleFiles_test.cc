// What netspan reads beside a board: the KiCad project's net classes, the custom rule file,
// an EAGLE board's classes; and which class each net falls in, release by release.
#include "core/drc/RuleFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/eagle/EagleBoard.h"

namespace {

constexpr KicadRelease k6 = KicadRelease::kicad6;
constexpr KicadRelease k7 = KicadRelease::kicad7;
constexpr KicadRelease k9 = KicadRelease::kicad9;

TEST(RuleFile, ReadsLengthSkewAndViaCountRules) {
  const char* text = R"x(# a comment line
(version 1)
(rule "DDR byte 0"
   (condition "A.NetClass == 'DDR' && A.NetName == '/DQ[0-7]'")
   (constraint length (min 30mm) (opt 35mm) (max 40mm))
   (constraint skew (max 0.5mm)))
(rule USB (layer outer) (severity warning)
   (constraint skew (max 5mil) (within_diff_pairs))
   (constraint via_count (max 2))
   (condition "A.inDiffPair('/USB*')"))
(rule clearances (constraint clearance (min 0.2mm)) (constraint track_width (min 0.1mm) (opt 0.2mm)))
(rule "inch" (constraint length (max 0.5in)) (layer "In*.Cu"))
)x";
  const RuleFile f = readRuleFile(text, k9);
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.rules.size(), 4u);
  const DrcRule& ddr = f.rules[0];
  EXPECT_EQ(ddr.name, "DDR byte 0");
  EXPECT_EQ(ddr.line, 3);
  EXPECT_EQ(ddr.conditionText, "A.NetClass == 'DDR' && A.NetName == '/DQ[0-7]'");
  ASSERT_EQ(ddr.constraints.size(), 2u);
  EXPECT_EQ(ddr.constraints[0].type, ConstraintType::length);
  EXPECT_EQ(ddr.constraints[0].limits.min, 30.0);
  EXPECT_EQ(ddr.constraints[0].limits.opt, 35.0);
  EXPECT_EQ(ddr.constraints[0].limits.max, 40.0);
  EXPECT_EQ(ddr.constraints[1].type, ConstraintType::skew);
  EXPECT_EQ(ddr.constraints[1].limits.max, 0.5);
  EXPECT_EQ(ddr.why, "");
  EXPECT_EQ(ddr.text.substr(0, 17), "(rule \"DDR byte 0");
  EXPECT_EQ(ddr.text.back(), ')');

  const DrcRule& usb = f.rules[1];
  EXPECT_EQ(usb.layer, "outer");
  EXPECT_EQ(usb.severity, Severity::warning);
  EXPECT_TRUE(usb.constraints[0].withinDiffPairs);
  EXPECT_DOUBLE_EQ(*usb.constraints[0].limits.max, 0.127);
  EXPECT_EQ(usb.constraints[1].type, ConstraintType::viaCount);
  EXPECT_EQ(usb.constraints[1].limits.max, 2.0);
  EXPECT_TRUE(usb.onLayer("F.Cu"));
  EXPECT_TRUE(usb.onLayer("B.Cu"));
  EXPECT_FALSE(usb.onLayer("In1.Cu"));

  EXPECT_FALSE(f.rules[2].aboutLength());
  EXPECT_EQ(f.rules[2].otherConstraints, (std::vector<std::string>{"clearance", "track_width"}));
  EXPECT_EQ(f.rules[3].constraints[0].limits.max, 12.7);
  EXPECT_TRUE(f.rules[3].onLayer("In2.Cu"));
  EXPECT_FALSE(f.rules[3].onLayer("F.Cu"));
}

TEST(RuleFile, UnitsAsKicadTakesThem) {
  const struct {
    const char* value;
    std::optional<double> mm;
  } cases[] = {
      {"10mm", 10.0},
      {"0.5mm", 0.5},
      {"-1mm", -1.0},
      {"0.5 mm", std::nullopt},
      {"20mil", 0.508},
      {"1in", 25.4},
      {"+5mm", 5.0},
      {"5.mm", 5.0},
      {"1,5mm", 1.5},
      {"84546mil", 2147.4684},
      {"0.0000001mm", 0.0},  // KiCad keeps whole nanometres
      {"0.0000005mm", 0.000001},
      {"-0.0000005mm", -0.000001},  // half away from zero
      // KiCad refuses these (a blank before the unit, um, thou, cm, bare numbers, sums,
      // exponents, no digit before the point, two points) and with them the whole file.
      {"2um", std::nullopt},
      {"3thou", std::nullopt},
      {"1cm", std::nullopt},
      {"10", std::nullopt},
      {"mm", std::nullopt},
      {"1mm + 1mm", std::nullopt},
      {"1MM", std::nullopt},
      {"inf mm", std::nullopt},
      {"1e1mm", std::nullopt},
      {"1e12mm", std::nullopt},
      {"1e300mm", std::nullopt},
      {".5mm", std::nullopt},
      {"1.2.3mm", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ruleLength(c.value), c.mm);
  }
}

// KiCad holds a limit in an int of nanometres: KiCad 9 reads 3000mm and 99999999999mm as
// 2147.4836 mm (2147483646 nm, the int's largest but one) and -3000mm as -2147.4836; KiCad
// 6 reads both as 0 (max 3000mm fails every net). A via count is rounded and held alike
// (KiCad 9: min 1.5 is 2, min 3000000000 is 2147483646).
TEST(RuleFile, LimitsBeyondKicadsIntAsEachReleaseHoldsThem) {
  const std::string many(400, '9');
  const struct {
    std::string value;
    KicadRelease release;
    double mm;
  } lengths[] = {
      {"3000mm", k9, 2147.483646},
      {"99999999999mm", k9, 2147.483646},
      {many + "mm", k9, 2147.483646},
      {"-3000mm", k9, -2147.483647},
      // 2147483647 nm itself overflows: KiROUND adds the half before it compares.
      {"2147.483646mm", k9, 2147.483646},
      {"2147.483647mm", k9, 2147.483646},
      {"-2147.483647mm", k9, -2147.483647},
      {"3000mm", KicadRelease::kicad7, 2147.483646},
      {"3000mm", k6, 0.0},
      {"-3000mm", k6, 0.0},
      {"2147.483646mm", k6, 2147.483646},
      {"2147.483647mm", k6, 0.0},
      {"1000000in", k9, 2147.483646},
  };
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.value + " for KiCad " + std::to_string(int(c.release)));
    EXPECT_EQ(ruleLength(c.value, c.release), c.mm);
  }
  const struct {
    const char* value;
    double count;
  } counts[] = {{"2", 2},
                {"0.4", 0},
                {"0.6", 1},
                {"1.5", 2},
                {"-1.5", -2},
                {"3000000000", 2147483646},
                {"-3000000000", -2147483647}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ruleCount(c.value, k9), c.count);
  }
  EXPECT_EQ(ruleCount("1mm", k9), std::nullopt);
  EXPECT_EQ(ruleCount("1e1", k9), std::nullopt);
  const RuleFile f = readRuleFile(
      "(version 1)\n(rule a (constraint skew (min 3000mm)))\n"
      "(rule b (constraint via_count (max 1.5)))",
      k9);
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.rules[0].constraints[0].limits.min, 2147.483646);
  EXPECT_EQ(f.rules[1].constraints[0].limits.max, 2.0);
}

TEST(RuleFile, WhatMakesKicadRefuseTheWholeFile) {
  const struct {
    const char* text;
    KicadRelease release;
    const char* error;  // its start
  } cases[] = {
      {"(rule a (constraint length (max 1mm)))", k9,
       "line 1: the file must start with (version 1)"},
      {"(version 1)\n(rule a (constraint length (max 1mm))", k9, "line 2: rule 'a' does not end"},
      {"(version 1)\n(rule a (constraint length (max 2um)))", k9, "line 2: '2um' is not a length"},
      {"(version 1)\n(rule a (constraint length (max 10)))", k9, "line 2: '10' is not a length"},
      {"(version 1)\n(rule a (constraint lenght (max 1mm)))", k9,
       "line 2: unknown constraint 'lenght'"},
      {"(version 1)\n(rule a\n (constraint length (max 1mm))\n (constraint length (min 1mm)))", k9,
       "line 4: rule 'a' has two 'length' constraints"},
      // KiCad reads a line at a time: a quoted text does not run on to the next.
      {"(version 1)\n(rule a (condition \"A.NetName == 'x' ||\n A.NetName == 'y'\")\n"
       " (constraint length (max 1mm)))",
       k9, "line 2: a quoted text without its closing quote"},
      // A quoted keyword is text to KiCad.
      {"(version 1)\n(\"rule\" a (constraint length (max 1mm)))", k9,
       "line 2: 'rule' where rule or version should be"},
      {"(version 1)\n(rule a (constraint \"length\" (max 1mm)))", k9,
       "line 2: unknown constraint 'length'"},
      {"(version 1)\n(rule a (layer \"outer\") (constraint length (max 1mm)))", k9,
       "line 2: unknown layer 'outer'"},
      {"(version 1)\n(rule a (layer F.Cu) (layer B.Cu) (constraint length (max 1mm)))", k9,
       "line 2: rule 'a' has two layer clauses"},
      {"(version 1)\n(rule a (layer Top) (constraint length (max 1mm)))", k9,
       "line 2: unknown layer 'Top'"},
      {"(version 1)\n(rule a (severity ignore) (constraint length (max 1mm)))", k6,
       "line 2: KiCad 6 rules have no severity clause"},
      {"(version 1)\n(rule a (severity fatal) (constraint length (max 1mm)))", k9,
       "line 2: severity 'fatal'"},
      {"(version 1)\n(rule a (constraint skew (max 1mm) (within_diff_pairs)))", k6,
       "line 2: KiCad 6 skew constraints have no within_diff_pairs"},
      {"(version 1)\n(rule a (constraint length (max 1mm) (within_diff_pairs)))", k9,
       "line 2: within_diff_pairs belongs to a skew constraint"},
      {"(version 1)\n(rule a (constraint length (max ${LIMIT})))", k9,
       "line 2: unknown text variable"},
      {"(version 1)\n(frobnicate)", k9, "line 2: 'frobnicate' where rule or version should be"},
      {"(version 1)\n(rule a (constraint via_count (max 1mm)))", k9,
       "line 2: a via count must be a number"},
      {"(version 1)\n(rule a (constraint skew (min 1e12mm)))", k9,
       "line 2: '1e12mm' is not a length"},
      {"(version 1)\n(rule \"a (constraint length (max 1mm)))", k9,
       "line 2: a quoted text without"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RuleFile f = readRuleFile(c.text, c.release);
    EXPECT_EQ(f.error.substr(0, std::string(c.error).size()), c.error) << f.error;
  }
}

// A condition KiCad's parser cannot read does not refuse the file (KiCad 6 and 9 check the
// other rules): that rule takes no net, and says why.
TEST(RuleFile, AConditionKicadCannotReadLeavesTheFileStanding) {
  const RuleFile f = readRuleFile(R"x((version 1)
(rule broken (condition "A.NetName == 'x' &&") (constraint length (max 1mm)))
(rule fine (condition "A.NetName == '/RX0_P") (constraint length (max 1mm)))
)x",
                                  k9);
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.rules.size(), 2u);
  EXPECT_TRUE(f.rules[0].condition.syntaxError());
  EXPECT_EQ(f.rules[0].why, "");
  EXPECT_FALSE(f.rules[1].condition.syntaxError());
  EXPECT_EQ(f.rules[1].conditionText, "A.NetName == '/RX0_P");
}

// KiCad's escapes in quoted text: \" \\ \n \t \xHH and octal; a backslash before anything
// else stays (KiCad 9: "thru\x20alone" names "thru alone", "thru\qalone" nothing of it).
TEST(RuleFile, EscapesInQuotedTextAsKicadsLexerReadsThem) {
  const struct {
    const char* written;
    const char* read;
  } cases[] = {{R"(a\"b)", "a\"b"},  {R"(a\\b)", "a\\b"},  {R"(a\x20b)", "a b"},
               {R"(a\101b)", "aAb"}, {R"(a\qb)", "a\\qb"}, {R"(a\xzb)", "axzb"},
               {R"(a\tb)", "a\tb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const RuleFile f = readRuleFile(
        std::string("(version 1)\n(rule \"") + c.written + "\" (constraint length (max 1mm)))", k9);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.rules.at(0).name, c.read);
  }
}

// Layer clauses as KiCad 6 and 9 take them (measured with their DRC on boards with and
// without user names in their layer tables): KiCad 6 only the names in the file; KiCad 9
// those of its 128 layer numbers and the board's own names, KiCad's default ones included.
TEST(RuleFile, LayerNamesAndPatternsAsEachReleaseTakesThem) {
  using Table = std::vector<std::pair<std::string, std::string>>;
  const Table kicad9Board = {{"F.Cu", ""},
                             {"B.Cu", ""},
                             {"F.SilkS", "F.Silkscreen"},
                             {"B.SilkS", "B.Silkscreen"},
                             {"Dwgs.User", "User.Drawings"},
                             {"F.CrtYd", "F.Courtyard"}};
  const Table renamed = {
      {"F.Cu", "TOPSIDE"}, {"B.Cu", ""}, {"F.SilkS", "MySilk"}, {"B.SilkS", "B.Silkscreen"}};
  const Table bare = {{"F.Cu", ""}, {"B.Cu", ""}, {"F.SilkS", ""}, {"F.CrtYd", ""}};
  const struct {
    const char* layer;
    KicadRelease release;
    const Table* board;
    int version;
    bool known;
    std::vector<std::string> copper;  // the copper layers it takes
  } cases[] = {
      {"F.Cu", k9, &kicad9Board, 20241229, true, {"F.Cu"}},
      {"F.SilkS", k9, &kicad9Board, 20241229, true, {}},
      {"F.Silkscreen", k9, &kicad9Board, 20241229, true, {}},
      {"?.Silkscreen", k9, &kicad9Board, 20241229, true, {}},
      {"*.Silkscreen", k9, &kicad9Board, 20241229, true, {}},
      {"User.Drawings", k9, &kicad9Board, 20241229, true, {}},
      {"F.Courtyard", k9, &kicad9Board, 20241229, true, {}},
      {"In62.Cu", k9, &kicad9Board, 20241229, true, {}},
      {"In63.Cu", k9, &kicad9Board, 20241229, false, {}},
      {"User.45", k9, &kicad9Board, 20241229, true, {}},
      {"User.46", k9, &kicad9Board, 20241229, false, {}},
      {"f.cu", k9, &kicad9Board, 20241229, false, {}},
      {"F.Silks", k9, &kicad9Board, 20241229, false, {}},
      {"B.Fabrication", k9, &kicad9Board, 20241229, false, {}},
      {"*", k9, &kicad9Board, 20241229, true, {"F.Cu", "In1.Cu", "B.Cu"}},
      {"?.Cu", k9, &kicad9Board, 20241229, true, {"F.Cu", "B.Cu"}},
      // The board's own names, and only those: a renamed layer loses its default name.
      {"TOPSIDE", k9, &renamed, 20241229, true, {"F.Cu"}},
      {"MySilk", k9, &renamed, 20241229, true, {}},
      {"F.Silkscreen", k9, &renamed, 20241229, false, {}},
      {"TOP*", k9, &renamed, 20241229, true, {"F.Cu"}},
      // A table without user names has KiCad's default ones (from the format of 20200922).
      {"F.Silkscreen", k9, &bare, 20211014, true, {}},
      {"F.Courtyard", k9, &bare, 20211014, true, {}},
      {"F.Silkscreen", k9, &bare, 20200101, false, {}},
      {"TOPSIDE", k9, &bare, 20211014, false, {}},
      // KiCad 6: the names in the file alone.
      {"F.SilkS", k6, &kicad9Board, 20211014, true, {}},
      {"F.Silkscreen", k6, &kicad9Board, 20211014, false, {}},
      {"In30.Cu", k6, &kicad9Board, 20211014, true, {}},
      {"In31.Cu", k6, &kicad9Board, 20211014, false, {}},
      {"User.9", k6, &kicad9Board, 20211014, true, {}},
      {"User.10", k6, &kicad9Board, 20211014, false, {}},
      {"TOPSIDE", k6, &renamed, 20211014, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layer) + " by KiCad " + std::to_string(int(c.release)));
    const RuleFile f = readRuleFile(std::string("(version 1)\n(rule a (layer \"") + c.layer +
                                        "\") (constraint length (max 1mm)))",
                                    c.release, {}, BoardLayerTable{c.board, c.version});
    EXPECT_EQ(f.error.empty(), c.known) << f.error;
    if (!c.known) continue;
    std::vector<std::string> copper;
    for (const char* layer : {"F.Cu", "In1.Cu", "B.Cu"})
      if (f.rules.at(0).onLayer(layer)) copper.push_back(layer);
    EXPECT_EQ(copper, c.copper);
  }
}

TEST(RuleFile, ControlCharactersAreTextNotEndlessTokens) {
  const std::string text = std::string("(version 1)\n(rule a (constraint length (max 2") +
                           std::string(8, '\0') + "mm)))";
  const RuleFile f = readRuleFile(text, k9);
  EXPECT_NE(f.error.find("is not a length"), std::string::npos) << f.error;
}

TEST(RuleFile, TextVariablesDelaysAndConditionsNetspanDoesNotEvaluate) {
  const char* text = R"x((version 1)
(rule limit (constraint length (max ${LIMIT})))
(rule delay (constraint length (max 200ps)))
(rule sheet (condition "A.memberOfSheet('/DDR/')") (constraint length (max 1mm)))
)x";
  const RuleFile f = readRuleFile(text, KicadRelease::kicad10, {{"LIMIT", "12mm"}});
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.rules.size(), 3u);
  EXPECT_EQ(f.rules[0].constraints[0].limits.max, 12.0);
  EXPECT_EQ(f.rules[0].why, "");
  EXPECT_FALSE(f.rules[0].constraints[0].timeDomain);
  // KiCad 10 holds the delay against the nets' delays.
  EXPECT_EQ(f.rules[1].why, "");
  EXPECT_TRUE(f.rules[1].constraints[0].timeDomain);
  EXPECT_EQ(f.rules[1].constraints[0].limits.max, 200.0);
  EXPECT_NE(f.rules[2].why.find("memberOfSheet()"), std::string::npos) << f.rules[2].why;
  // Before KiCad 10 a delay is no unit at all: KiCad 9.0.8's DRC drops the whole file over
  // it, without a word (measured: a length rule in mm beside a skew in ps on a net that
  // does not exist, and no length violation at all), and so does KiCad 8.
  for (KicadRelease release : {KicadRelease::kicad8, k9}) {
    const RuleFile refused = readRuleFile(text, release, {{"LIMIT", "12mm"}});
    EXPECT_NE(refused.error.find("line 3: '200ps' is a delay"), std::string::npos) << refused.error;
    EXPECT_NE(refused.error.find("drops the whole rule file"), std::string::npos) << refused.error;
  }
}

// Delays as KiCad 10.0.9 takes them in a length or skew constraint (each measured with its
// DRC): ps or fs, a blank before the unit, whole attoseconds in an int; and what makes it
// refuse the file.
TEST(RuleFile, DelayLimitsAsKicadTenTakesThem) {
  const KicadRelease k10 = KicadRelease::kicad10;
  const struct {
    const char* value;
    std::optional<double> ps;  // nothing: not a delay
  } values[] = {
      {"29.85ps", 29.85},      {"100 ps", 100.0},       {"300000fs", 300.0},  {"+100ps", 100.0},
      {"-5ps", -5.0},          {"1.5fs", 0.0015},       {"0.0000004ps", 0.0},  // whole attoseconds
      {"3000ps", 2147.483646},  // KiCad's int: it held (min 3000ps) as 2147.48 ps
      {"100PS", std::nullopt}, {"0.1ns", std::nullopt}, {"ps", std::nullopt},
  };
  for (const auto& c : values) {
    SCOPED_TRACE(c.value);
    const std::optional<RuleValue> v = ruleValue(c.value, k10);
    if (!c.ps) {
      EXPECT_FALSE(v && v->time);
      continue;
    }
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->time);
    EXPECT_DOUBLE_EQ(v->value, *c.ps);
    EXPECT_FALSE(ruleValue(c.value, k9));
  }
  // KiCad 10 also takes a blank between a length and its unit; KiCad 9 refuses it.
  ASSERT_TRUE(ruleValue("10 mm", k10));
  EXPECT_EQ(ruleValue("10 mm", k10)->value, 10.0);
  EXPECT_FALSE(ruleValue("10 mm", k9));

  const struct {
    const char* text;
    const char* error;  // its start; "" when KiCad takes the file
  } files[] = {
      {"(version 1)\n(rule a (constraint skew (max 10ps)) (condition \"A.NetName == 'x'\"))", ""},
      {"(version 1)\n(rule a (constraint length (min 1mm) (max 100ps)))",
       "line 2: mixed units for constraint values"},
      {"(version 1)\n(rule a (constraint length (min 1ps) (max 100ps)))", ""},
      {"(version 1)\n(rule a (constraint clearance (min 1ps)))",
       "line 2: '1ps' in a clearance constraint: KiCad 10 takes delays in length and skew"},
      {"(version 1)\n(rule a (constraint clearance (min 1 ps)))", "line 2: 'ps' in a clearance"},
      {"(version 1)\n(rule a (constraint via_count (max 3ps)))", "line 2: a via count must be"},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.text);
    const RuleFile f = readRuleFile(c.text, k10);
    EXPECT_EQ(f.error.substr(0, std::strlen(c.error)), c.error) << f.error;
    if (!*c.error) {
      EXPECT_TRUE(f.rules[0].constraints[0].timeDomain);
    }
  }
  // KiCad 9 drops a file with a delay anywhere, in other constraints too.
  EXPECT_NE(readRuleFile("(version 1)\n(rule a (constraint clearance (min 1ps)))", k9).error, "");
}

TEST(ProjectFile, KicadSixListsNetsPerClass) {
  const char* text = R"x({"net_settings": {"meta": {"version": 2}, "classes": [
      {"name": "Default", "clearance": 0.2, "nets": []},
      {"name": "POWER", "clearance": 0.3, "nets": ["GND", "VCC"]}]},
    "text_variables": {"REV": "B"},
    "board": {"design_settings": {"rule_severities": {"length_out_of_range": "ignore",
                                                       "skew_out_of_range": "warning"}}}})x";
  const ProjectSettings p = readProjectFile(text);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.schema, 2);
  ASSERT_EQ(p.classes.size(), 2u);
  EXPECT_EQ(p.classes[0].name, "Default");
  EXPECT_EQ(p.classes[1].name, "POWER");
  EXPECT_EQ(p.listedNets.size(), 2u);
  EXPECT_EQ(p.textVariables.at("REV"), "B");
  EXPECT_EQ(p.lengthSeverity, Severity::ignore);
  EXPECT_EQ(p.skewSeverity, Severity::warning);
  NetClassResolver six(p, k6);
  EXPECT_EQ(six.classOf("VCC").name, "POWER");
  EXPECT_EQ(six.classOf("VCC2").name, "Default");
  EXPECT_EQ(six.classOf("").name, "Default");
}

// A KiCad 8/9 project: classes with priorities, patterns (wildcards and regular expressions)
// and explicit assignments, several classes per net, a class that leaves values to Default.
const char* const kicad9Project = R"x({"net_settings": {"meta": {"version": 4},
  "classes": [
    {"name": "Default", "priority": 2147483647, "clearance": 0.2, "track_width": 0.2,
     "via_diameter": 0.6, "via_drill": 0.3, "microvia_diameter": 0.3, "microvia_drill": 0.1,
     "diff_pair_width": 0.2, "diff_pair_gap": 0.25, "wire_width": 6, "bus_width": 12},
    {"name": "RX", "priority": 0, "clearance": 0.2, "track_width": 0.2, "via_diameter": 0.6,
     "via_drill": 0.3, "microvia_diameter": 0.3, "microvia_drill": 0.1, "diff_pair_width": 0.2,
     "diff_pair_gap": 0.25, "wire_width": 6, "bus_width": 12},
    {"name": "MODE", "priority": 1, "clearance": 0.2, "track_width": 0.2, "via_diameter": 0.6,
     "via_drill": 0.3, "microvia_diameter": 0.3, "microvia_drill": 0.1, "diff_pair_width": 0.2,
     "diff_pair_gap": 0.25, "wire_width": 6, "bus_width": 12},
    {"name": "SLIM", "priority": 3, "track_width": 0.1}],
  "netclass_patterns": [
    {"netclass": "RX", "pattern": "RX*"},
    {"netclass": "MODE", "pattern": "*_MODE"},
    {"netclass": "SLIM", "pattern": "^TX[0-9]_5V$"},
    {"netclass": "SLIM", "pattern": "tx1_a"},
    {"netclass": "Ghost", "pattern": "GHOST*"},
    {"netclass": "RX", "pattern": "/D+"}],
  "netclass_assignments": {"LED_EN": ["MODE", "RX"], "GPIO2": ["Phantom"]}}})x";

TEST(ProjectFile, KicadNineClassesByPatternAndAssignment) {
  const ProjectSettings p = readProjectFile(kicad9Project);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.patterns.size(), 6u);
  EXPECT_TRUE(p.classes[1].complete);
  EXPECT_FALSE(p.classes[3].complete);
  NetClassResolver nine(p, k9);
  const struct {
    const char* net;
    const char* name;
    std::vector<std::string> classes;
  } cases[] = {
      {"RX1_5V", "RX", {"RX"}},
      {"RX2_MODE", "RX,MODE", {"RX", "MODE"}},  // priority order
      {"LED_EN", "RX,MODE", {"RX", "MODE"}},
      {"R", "RX", {"RX"}},                              // "RX*" as a regular expression: R, then X*
      {"TX3_5V", "SLIM,Default", {"SLIM", "Default"}},  // SLIM leaves values to Default
      {"TX1_A", "Default", {"Default"}},                // patterns compare case and all
      // An undefined class still counts by its name, with Default for every value.
      {"GHOST1", "Ghost,Default", {"Ghost", "Default"}},
      {"GPIO2", "Phantom,Default", {"Phantom", "Default"}},
      {"/D+", "RX", {"RX"}},  // the wildcard reading: '+' as itself
      {"/DD", "RX", {"RX"}},  // the regular expression: D, one or more
      {"", "Default", {"Default"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.net);
    const EffectiveClass& e = nine.classOf(c.net);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.classes, c.classes);
  }
  // KiCad 7: one class per net, the explicit assignment first, else the first pattern; an
  // undefined class falls back to Default.
  NetClassResolver seven(p, k7);
  EXPECT_EQ(seven.classOf("RX2_MODE").name, "RX");
  EXPECT_EQ(seven.classOf("LED_EN").name, "MODE");
  EXPECT_EQ(seven.classOf("GPIO2").name, "Default");
}

TEST(ProjectFile, DamagedOrStrangeFilesNeverThrow) {
  const char* cases[] = {
      "",
      "{",
      "[]",
      "null",
      "{\"net_settings\": 5}",
      "{\"net_settings\": {\"classes\": {}}}",
      "{\"net_settings\": {\"classes\": [1, \"x\", {\"name\": 5}, {\"name\": \"A\", \"priority\": "
      "\"x\"}]}}",
      "{\"net_settings\": {\"netclass_patterns\": [{\"pattern\": 1}], \"netclass_assignments\": "
      "[]}}",
      "{\"net_settings\": {\"netclass_patterns\": [{\"pattern\": \"(\", \"netclass\": \"X\"}]}}",
      "{\"net_settings\": {\"netclass_assignments\": {\"A\": [1, null, \"X\"], \"B\": 7}}}",
      "\xff\xfe{}",
      // Classes with no name, by list, pattern and assignment.
      "{\"net_settings\": {\"classes\": [{\"name\": \"\", \"nets\": "
      "[\"A\"]}], \"netclass_patterns\": [{\"pattern\": \"A\", \"netclass\": \"\"}], "
      "\"netclass_assignments\": {\"A\": [\"\"]}}}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const ProjectSettings p = readProjectFile(text);
    NetClassResolver r(p, k9);
    EXPECT_FALSE(r.classOf("A").name.empty());
  }
  EXPECT_NE(readProjectFile("{").error, "");
  // Deep nesting: read without running out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_NE(readProjectFile(deep).error, "");
  // A broken regular expression keeps its wildcard reading, as in KiCad.
  const ProjectSettings p = readProjectFile(
      "{\"net_settings\": {\"meta\": {\"version\": 4}, \"netclass_patterns\": "
      "[{\"pattern\": \"(X*\", \"netclass\": \"P\"}], \"classes\": [{\"name\": \"P\", "
      "\"priority\": 0}]}}");
  NetClassResolver r(p, k9);
  EXPECT_EQ(r.classOf("(XY").classes.front(), "P");
  EXPECT_EQ(r.classOf("XY").name, "Default");
}

// A project file that is no JSON says where and what, as the editor that must fix it needs.
TEST(ProjectFile, AJsonErrorSaysWhereAndWhat) {
  const std::string longString = "{\"a\": \"" + std::string(100000, 'x');
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"{\n  \"a\": 1,\n}",
       "line 3, column 1: syntax error while parsing object key - "
       "unexpected '}'; expected string literal"},
      {"{\"net_settings\": {\"classes\": [\n\n  {\"name\" \"X\"}]}}",
       "line 3, column 13: syntax error while parsing object separator"},
      {"", "line 1, column 1: syntax error while parsing value - unexpected end of input"},
      {"{\"a\": 1} x", "line 1, column 10: "},
      {"\xff\xfe{}",
       "line 1, column 1: syntax error while parsing value - invalid literal; "
       "last read: '?'"},
      {"[]", "the JSON text is an array, not an object"},
      {"42", "the JSON text is a number, not an object"},
      {"null", "the JSON text is null, not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ProjectSettings p = readProjectFile(c.text);
    EXPECT_EQ(p.error.substr(0, std::strlen(c.error) + 26),
              std::string("not a KiCad project file: ") + c.error);
    EXPECT_TRUE(p.classes.empty());
  }
  // What it quotes of the file stays a line's worth.
  EXPECT_LT(readProjectFile(longString).error.size(), 400u);
}

// A pattern is a line of a project file anyone may send: none may hang the program. Each of
// these takes a backtracking engine exponential time in the length of the name.
TEST(ProjectFile, NoPatternHangsTheMatch) {
  const std::string name(64, 'a');
  const struct {
    const char* pattern;
    const char* end;  // what completes the name into a match
  } cases[] = {{"(a|aa)*c", "c"}, {"(a*)*b", "b"}, {"((a+)+)+b", "b"}, {"(.*a){20}b", "b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const ProjectSettings p = readProjectFile(
        std::string("{\"net_settings\": {\"meta\": {\"version\": 4}, \"netclass_patterns\": "
                    "[{\"pattern\": \"") +
        c.pattern +
        "\", \"netclass\": \"P\"}], \"classes\": "
        "[{\"name\": \"P\", \"priority\": 0}]}}");
    ASSERT_EQ(p.error, "");
    NetClassResolver r(p, k9);
    EXPECT_EQ(r.classOf(name).name, "Default");
    EXPECT_EQ(r.classOf(name + c.end).classes.front(), "P");
  }
}

// Names, wildcards and regular expressions are matched all at once, each kind together:
// the order of the project still decides (KiCad 7 takes the first pattern that matches,
// whatever its kind), '?' is one byte, and a pattern of many nets answers each of them.
TEST(ProjectFile, PatternsOfEveryKindKeepTheProjectsOrder) {
  const std::string project = R"x({"net_settings": {"meta": {"version": 4},
    "classes": [{"name": "Default", "priority": 2147483647}, {"name": "RX", "priority": 2},
                {"name": "WILD", "priority": 1}, {"name": "NAMED", "priority": 0},
                {"name": "BYTES", "priority": 3}],
    "netclass_patterns": [{"pattern": "^/RX[0-9]+$", "netclass": "RX"},
                          {"pattern": "/RX*", "netclass": "WILD"},
                          {"pattern": "/RX1", "netclass": "NAMED"},
                          {"pattern": "/RX1", "netclass": "NAMED"},
                          {"pattern": "??1", "netclass": "BYTES"},
                          {"pattern": "[/RX*", "netclass": "WILD"}]}})x";
  const ProjectSettings p = readProjectFile(project);
  ASSERT_EQ(p.error, "");
  const struct {
    const char* net;
    KicadRelease release;
    const char* name;
  } cases[] = {
      {"/RX1", k9, "NAMED,WILD,RX,Default"},  // every kind, by priority
      {"/RX1", k7, "RX"},                     // the first pattern in the file
      {"/RX2", k9, "WILD,RX,Default"},
      {"/RXa", k9, "WILD,Default"},
      {"\xc3\x84"
       "1",
       k9, "BYTES,Default"},  // two bytes for "??"
      {"A1", k9, "Default"},
      {"[/RXz", k9, "WILD,Default"},  // no regular expression: its wildcard reading
  };
  NetClassResolver seven(p, k7), nine(p, k9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.net);
    EXPECT_EQ((c.release == k7 ? seven : nine).classOf(c.net).name, c.name);
  }
  // Nets of the same classes share one answer.
  EXPECT_EQ(&nine.classOf("/RX2"), &nine.classOf("/RX3"));
  EXPECT_NE(&nine.classOf("/RX2"), &nine.classOf("/RX1"));
}

TEST(EagleClasses, ReadWithTheBoardAndResolvedPerSignal) {
  const char* brd = R"x(<?xml version="1.0"?>
<eagle version="9.6"><drawing><board>
<classes>
<class number="0" name="default" width="0" drill="0"></class>
<class number="1" name="power" width="0.3" drill="0"></class>
<class number="2" name="ddr" width="0.1" drill="0"></class>
</classes>
<signals>
<signal name="GND" class="1"><wire x1="0" y1="0" x2="1" y2="0" width="0.2" layer="1"/></signal>
<signal name="DQ0" class="2"></signal>
<signal name="N$1"></signal>
<signal name="N$2" class="7"></signal>
</signals></board></drawing></eagle>)x";
  std::vector<BoardNet> nets;
  std::string why;
  EagleClasses classes;
  ASSERT_TRUE(readEagleBoard(brd, nets, why, classes)) << why;
  ASSERT_EQ(classes.classes.size(), 3u);
  EXPECT_EQ(classes.classes[2].name, "ddr");
  EXPECT_EQ(classes.classOfNet, (std::vector<int>{1, 2, 0, 7}));
  const ProjectSettings p = eagleProjectSettings(classes, nets);
  EXPECT_EQ(p.classes.front().name, "default");
  NetClassResolver r(p, k6);
  EXPECT_EQ(r.classOf("GND").name, "power");
  EXPECT_EQ(r.classOf("DQ0").name, "ddr");
  EXPECT_EQ(r.classOf("N$1").name, "default");
  EXPECT_EQ(r.classOf("N$2").name, "default");  // a class the board does not define
}

}  // namespace
