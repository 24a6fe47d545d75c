// KiCad's rule conditions as length rules use them: what each form answers for a net and an
// item, per KiCad release, and what netspan refuses to guess.
#include "core/drc/RuleCondition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr KicadRelease k6 = KicadRelease::kicad6;
constexpr KicadRelease k7 = KicadRelease::kicad7;
constexpr KicadRelease k9 = KicadRelease::kicad9;

// A net as the caller would describe it: its class or classes, whether it is half of a pair.
struct Net {
  std::string name;
  std::string netClass = "Default";
  std::vector<std::string> classes = {"Default"};
  bool pairSuffix = false;
  bool diffPair = false;
  std::string base = "";

  ConditionNet view() const {
    ConditionNet n;
    n.name = name;
    n.netClass = netClass;
    n.classes = &classes;
    n.pairSuffix = pairSuffix;
    n.diffPair = diffPair;
    n.diffPairBase = base;
    return n;
  }
};

Net plain(const std::string& name, const std::string& cls = "Default") {
  Net n;
  n.name = name;
  n.netClass = cls;
  n.classes = {cls};
  return n;
}

Net pairHalf(const std::string& name, const std::string& base, bool partnerExists = true) {
  Net n = plain(name);
  n.pairSuffix = true;
  n.diffPair = partnerExists;
  n.base = base;
  return n;
}

// "RX,MODE": a KiCad 8 net in two classes.
Net twoClasses(const std::string& name) {
  Net n = plain(name, "RX,MODE");
  n.classes = {"RX", "MODE"};
  return n;
}

bool holds(const char* text, const Net& net, KicadRelease release = k9,
           ItemKind kind = ItemKind::track, bool viaCount = false) {
  const RuleCondition c = RuleCondition::parse(text, release);
  EXPECT_TRUE(c.understood()) << text << ": " << c.why();
  EXPECT_FALSE(c.syntaxError()) << text;
  return c.understood() && c.evaluate(net.view(), ConditionItem{kind, viaCount});
}

TEST(RuleCondition, NetNameAndNetClassCompareAsKicadDoes) {
  const struct {
    const char* text;
    Net net;
    KicadRelease release;
    bool expected;
  } cases[] = {
      {"", plain("X"), k9, true},  // no condition: every item
      {"A.NetName == '/DQ3'", plain("/DQ3"), k9, true},
      {"A.NetName == '/dq3'", plain("/DQ3"), k9, true},  // letters of either case
      {"A.NetName == '/DQ*'", plain("/DQ3"), k9, true},
      {"A.NetName == '/DQ?'", plain("/DQ12"), k9, false},
      {"A.NetName == '/DQ?"
       "?'",
       plain("/DQ12"), k9, true},
      {"A.NetName == '*'", plain(""), k9, true},
      // The wildcard is the right-hand literal's: written first, the literal is plain text.
      {"'/DQ*' == A.NetName", plain("/DQ3"), k9, false},
      {"'/dq3' == A.NetName", plain("/DQ3"), k9, true},
      {"A.NetName != '/DQ*'", plain("/DQ3"), k9, false},
      {"A.NetName != '/DQ*'", plain("/CLK"), k9, true},
      // Escapes stay as KiCad stores them.
      {"A.NetName == 'IO9/SCL'", plain("IO9{slash}SCL"), k9, false},
      {"A.NetName == 'IO9{slash}SCL'", plain("IO9{slash}SCL"), k9, true},
      {"A.NetName == 'it\\'s'", plain("it's"), k9, true},
      {"A.NetClass == 'DDR'", plain("X", "DDR"), k9, true},
      {"A.NetClass == 'ddr'", plain("X", "DDR"), k9, true},
      {"A.NetClass == 'D*'", plain("X", "DDR"), k9, true},
      {"A.NetClass == 'Default'", plain("X"), k6, true},
      {"A.netclass == 'DDR'", plain("X", "DDR"), k9, true},  // names of either case
      // KiCad 8 on: each class of a net answers, and the combined name.
      {"A.NetClass == 'RX'", twoClasses("X"), k9, true},
      {"A.NetClass == 'mode'", twoClasses("X"), k9, true},
      {"A.NetClass == 'RX,MODE'", twoClasses("X"), k9, true},
      {"A.NetClass == 'MODE,RX'", twoClasses("X"), k9, false},
      {"A.NetClass != 'RX'", twoClasses("X"), k9, false},
      // Before, only the one name.
      {"A.NetClass == 'RX'", twoClasses("X"), k7, false},
      {"A.hasNetclass('RX')", twoClasses("X"), k9, true},
      {"A.hasNetclass('rx')", twoClasses("X"), k9, false},  // exact, case and all
      {"A.hasNetclass('R*')", twoClasses("X"), k9, true},
      {"A.hasExactNetclass('RX')", twoClasses("X"), k9, false},
      {"A.hasExactNetclass('RX,MODE')", twoClasses("X"), k9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + std::string(" for ") + c.net.name);
    EXPECT_EQ(holds(c.text, c.net, c.release), c.expected);
  }
}

TEST(RuleCondition, DiffPairsByNameAndPartner) {
  const struct {
    const char* text;
    Net net;
    KicadRelease release;
    bool expected;
  } cases[] = {
      {"A.inDiffPair('/USB_D')", pairHalf("/USB_DP", "/USB_D"), k9, true},
      {"A.inDiffPair('/USB*')", pairHalf("/USB_DP", "/USB_D"), k9, true},
      {"A.inDiffPair('*')", pairHalf("/USB_DP", "/USB_D"), k9, true},
      // A stem ending in '_' also answers without it: CLK_P is in pair "CLK".
      {"A.inDiffPair('CLK')", pairHalf("CLK_P", "CLK_"), k9, true},
      {"A.inDiffPair('CLK_')", pairHalf("CLK_P", "CLK_"), k9, true},
      // inDiffPair compares case and all.
      {"A.inDiffPair('/usb_d')", pairHalf("/USB_DP", "/USB_D"), k9, false},
      // Half a pair without its partner on the board is no pair.
      {"A.inDiffPair('*')", pairHalf("/EN", "/E", false), k9, false},
      {"A.isCoupledDiffPair()", pairHalf("/EN", "/E", false), k9, false},
      {"A.isCoupledDiffPair()", pairHalf("/EN", "/E", false), k6, true},  // the suffix is enough
      {"A.isCoupledDiffPair()", pairHalf("D+", "D"), k9, true},
      {"!A.inDiffPair('*')", plain("GND"), k9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + std::string(" for ") + c.net.name);
    EXPECT_EQ(holds(c.text, c.net, c.release), c.expected);
  }
  // Asked for a via count, isCoupledDiffPair() has no pair to look at.
  EXPECT_FALSE(holds("A.isCoupledDiffPair()", pairHalf("D+", "D"), k9, ItemKind::track, true));
}

TEST(RuleCondition, ItemTypesLogicAndTheAbsentB) {
  const Net ddr = plain("/DQ0", "DDR");
  const struct {
    const char* text;
    ItemKind kind;
    bool expected;
  } cases[] = {
      {"A.Type == 'Track'", ItemKind::track, true},
      {"A.Type == 'track'", ItemKind::track, true},
      {"A.Type == 'Track'", ItemKind::via, false},
      {"A.Type == 'Via'", ItemKind::via, true},
      {"A.Type == 'Pad'", ItemKind::pad, true},
      {"A.Type == 'Arc'", ItemKind::track, false},  // KiCad calls arcs 'Track' too
      {"A.Type != 'Via'", ItemKind::pad, true},
      {"A.Type == 'Via' || A.Type == 'Pad'", ItemKind::pad, true},
      {"A.NetClass == 'DDR' && A.Type == 'Track'", ItemKind::via, false},
      {"A.NetClass == 'DDR' && (A.Type == 'Track' || A.Type == 'Via')", ItemKind::via, true},
      {"!(A.NetClass == 'DDR')", ItemKind::track, false},
      {"!!(A.NetClass == 'DDR')", ItemKind::track, true},
      {"A.NetClass == 'X' || A.NetName == '/DQ*' && A.Type == 'Pad'", ItemKind::pad, true},
      {"A.NetClass == 'X' || A.NetName == '/DQ*' && A.Type == 'Pad'", ItemKind::track, false},
      // A length rule asks about one item: B is absent. Its properties are undefined, so
      // both == and != are false; its functions answer 0.
      {"A.NetClass == 'DDR' || B.NetClass == 'DDR'", ItemKind::track, true},
      {"B.NetClass == 'DDR'", ItemKind::track, false},
      {"B.NetClass != 'DDR'", ItemKind::track, false},
      {"!(B.NetClass == 'DDR')", ItemKind::track, true},
      {"B.inDiffPair('*')", ItemKind::track, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(holds(c.text, ddr, k9, c.kind), c.expected);
  }
  EXPECT_TRUE(RuleCondition::parse("A.Type == 'Via'", k9).asksItemKind());
  EXPECT_FALSE(RuleCondition::parse("B.Type == 'Via' || A.NetName == 'x'", k9).asksItemKind());
}

TEST(RuleCondition, WhatNetspanDoesNotEvaluateIsSaid) {
  const struct {
    const char* text;
    const char* why;  // part of what it says
  } cases[] = {
      {"A.Layer == 'F.Cu'", "A.Layer"},
      {"A.Via_Type == 'Micro'", "A.Via_Type"},
      {"A.NetClass == 'DDR' && A.Width > 0.2mm", "A.Width"},
      {"A.NetName > 'x'", "comparison '>'"},
      {"A.memberOfSheet('/DDR/')", "memberOfSheet()"},
      {"A.intersectsArea('keepout')", "intersectsArea()"},
      {"A.existsOnLayer('F.Cu')", "existsOnLayer()"},
      {"AB.isCoupledDiffPair()", "AB.isCoupledDiffPair()"},
      {"A.inDiffPair()", "inDiffPair() without its argument"},
      {"A.NetClass == 1", "the number 1"},
      // KiCad evaluates an unknown item as undefined and goes on: A.NetName may still hold.
      {"C.NetName == 'x' || A.NetName == 'y'", "'C' where A or B should stand"},
      {"NetName == 'x'", "'NetName' where A or B should stand"},
      {"inDiffPair('x')", "inDiffPair() without A. or B. before it"},
      {"A.NetName.Foo == 'x'", "a '.' that takes no property of A or B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RuleCondition rc = RuleCondition::parse(c.text, k9);
    EXPECT_FALSE(rc.syntaxError());
    EXPECT_FALSE(rc.understood());
    EXPECT_NE(rc.why().find(c.why), std::string::npos) << rc.why();
  }
}

// KiCad's parser keeps a stack of 100 entries: KiCad 6 and 9 read 96 parentheses around a
// comparison and drop the rule at 97, at 95 after "A.NetName == 'y' ||", at 96 after '!'.
// netspan reads what KiCad reads and says when it cannot know what KiCad makes of the rest.
TEST(RuleCondition, NestingBeyondKicadsParserIsSaidNotFollowed) {
  const auto nested = [](int depth) {
    return std::string(depth, '(') + "A.NetName == 'x'" + std::string(depth, ')');
  };
  const std::string either = "A.NetName == 'y' || ";
  for (const std::string& text : {nested(97), either + nested(95), "!" + nested(96), nested(100000),
                                  std::string(100000, '!') + nested(1)}) {
    const RuleCondition c = RuleCondition::parse(text, k9);
    EXPECT_FALSE(c.understood()) << text.size();
    EXPECT_FALSE(c.syntaxError());
    EXPECT_NE(c.why().find("nesting deeper than KiCad's parser holds"), std::string::npos)
        << c.why();
  }
  EXPECT_TRUE(holds(nested(96).c_str(), plain("x")));
  EXPECT_TRUE(holds((either + nested(94)).c_str(), plain("x")));
  EXPECT_TRUE(holds(("!" + nested(95)).c_str(), plain("y")));
}

// A chain of '||' or '&&' is one level, however long (KiCad 9 reads 2,000 terms).
TEST(RuleCondition, AChainIsNotNesting) {
  for (int terms : {2, 256, 257, 20000}) {
    std::string any = "A.NetName == 'n0'", all = "A.NetName != 'n0'";
    for (int i = 1; i < terms; ++i) {
      any += " || A.NetName == 'n" + std::to_string(i) + "'";
      all += " && A.NetName != 'n" + std::to_string(i) + "'";
    }
    SCOPED_TRACE(terms);
    EXPECT_TRUE(holds(any.c_str(), plain("n" + std::to_string(terms - 1))));
    EXPECT_FALSE(holds(any.c_str(), plain("n" + std::to_string(terms))));
    EXPECT_FALSE(holds(all.c_str(), plain("n" + std::to_string(terms - 1))));
    EXPECT_TRUE(holds(all.c_str(), plain("n" + std::to_string(terms))));
  }
}

// What KiCad 9 (and 6) make of text beyond the plain forms, measured with their DRC.
TEST(RuleCondition, TextAsKicadsTokenizerAndGrammarReadIt) {
  const struct {
    const char* text;
    Net net;
    bool expected;
  } cases[] = {
      // A string without its closing quote runs to the end of the condition.
      {"A.NetName == '/RX0_P", plain("/RX0_P"), true},
      {"A.NetName == '/RX0_P", plain("/RX0_N"), false},
      {"A.NetName == '/RX0_P", plain("/RX0_PX"), false},
      {"A.NetName == '/RX*", plain("/RX0_P"), true},
      {"A.NetName == 'x' || A.NetName == '/RX0_P", plain("/RX0_P"), true},
      // Only \' is an escape: any other backslash stays in the text.
      {"A.NetName == 'a\\ b'", plain("a b"), false},
      {"A.NetName == 'a\\ b'", plain("a\\ b"), true},
      {"A.NetName == 'a\\\\b'", plain("a\\\\b"), true},
      // '&&' binds less than '||': "a || b && c" is "(a || b) && c".
      {"A.NetName == 'a' || A.NetName == 'x' && A.NetName == 'y'", plain("a"), false},
      {"A.NetName == 'x' && A.NetName == 'y' || A.NetName == 'a'", plain("a"), false},
      {"A.NetName == 'a' || (A.NetName == 'x' && A.NetName == 'y')", plain("a"), true},
      {"(A.NetName == 'x' && A.NetName == 'y') || A.NetName == 'a'", plain("a"), true},
      {"A.NetName == 'a' && A.NetName == 'x' || A.NetName == 'a'", plain("a"), true},
      // '!' binds more than a comparison.
      {"!A.NetName == 'a'", plain("a"), false},
      {"!(A.NetName == 'a')", plain("b"), true},
      // Blanks anywhere; a NUL ends the condition.
      {"  A . NetName  ==  'a'  ", plain("a"), true},
      {"A.NetName == 'a'\0 junk", plain("a"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + std::string(" for ") + c.net.name);
    EXPECT_EQ(holds(c.text, c.net), c.expected);
  }
  const std::string withNul("A.NetName == 'a'\0 junk", 22);
  EXPECT_TRUE(RuleCondition::parse(withNul, k9).evaluate(plain("a").view(), ConditionItem{}));
}

// Text KiCad's parser cannot read compiles to nothing in KiCad 6 and 9, which holds for no
// item: the rule takes no net, and the other rules of the file still apply.
TEST(RuleCondition, WhatKicadCannotReadHoldsForNoItem) {
  for (const char* text : {"A.NetName == ",
                           "(A.NetName == 'x'",
                           "A.",
                           "A.NetName = 'x'",
                           "A.NetName == 'x')",
                           "A.NetName == \"x\"",
                           "A NetName",
                           "&& A.NetName == 'x'",
                           "A.NetName == 'x' &&",
                           "!(A.NetName == == 'x')",
                           "A.NetName === 'x'",
                           "A.NetName == 'x' == 'x'",
                           "A.NetName == 'x';",
                           "A.NetName ==\t'x'",
                           "A.NetName ==\n'x'",
                           "A.NetName ==\r\n'x'",
                           "A.NetName == 'x' $",
                           "A.NetName == 'x' || A.inDiffPair('/USB",
                           "()",
                           "A.NetName == '${NET}'" /* inside a string: text */,
                           "A.NetName == ${NET}"}) {
    SCOPED_TRACE(text);
    const RuleCondition c = RuleCondition::parse(text, k9);
    if (std::string(text).find("'${NET}'") != std::string::npos) {
      EXPECT_FALSE(c.syntaxError());
      continue;
    }
    EXPECT_TRUE(c.syntaxError());
    EXPECT_FALSE(c.why().empty());
    EXPECT_TRUE(c.understood());
    EXPECT_NE(c.note().find("its DRC never applies this rule"), std::string::npos) << c.note();
    EXPECT_FALSE(c.evaluate(plain("x").view(), ConditionItem{}));
  }
}

TEST(RuleCondition, FunctionsKicadLacksNeverHold) {
  // KiCad 6 knows no hasNetclass(), and no release knows frobnicate(): KiCad compiles them to
  // false, so the rule never applies there. netspan does the same and says so.
  const struct {
    const char* text;
    KicadRelease release;
  } cases[] = {
      {"A.hasNetclass('DDR')", k6}, {"A.hasNetclass('DDR')", k7}, {"A.frobnicate('x')", k9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RuleCondition rc = RuleCondition::parse(c.text, c.release);
    EXPECT_TRUE(rc.understood());
    EXPECT_FALSE(rc.note().empty());
    EXPECT_FALSE(rc.evaluate(plain("X", "DDR").view(), ConditionItem{}));
  }
  EXPECT_TRUE(RuleCondition::parse("A.hasNetclass('DDR')", k9).note().empty());
}

}  // namespace
