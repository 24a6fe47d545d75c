// File text in netspan's own words: quoted in a message, cut to a line one can read, and
// names as fields of tab-separated lines.
#include "core/files/Quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/drc/BoardRules.h"
#include "core/drc/RuleCondition.h"
#include "core/drc/RuleFiles.h"
#include "core/drc/RulesView.h"
#include "core/eagle/EagleBoard.h"
#include "core/files/SignalList.h"

namespace {

TEST(Quoted, ShortTextWholeLongTextCutControlsAndBrokenUtf8AsQuestionMarks) {
  const struct {
    std::string text;
    char mark;
    std::string shown;
  } cases[] = {
      {"GND", '"', "\"GND\""},
      {"lenght", '\'', "'lenght'"},
      {"", '\'', "''"},
      {std::string(quotedChars, 'x'), '"', "\"" + std::string(quotedChars, 'x') + "\""},
      {std::string(quotedChars + 1, 'x'), '"', "\"" + std::string(quotedChars, 'x') + "...\""},
      {"a\tb\nc\rd", '\'', "'a?b?c?d'"},
      {"\xff\xc3"
       "\xc3\xa4",
       '"', "\"??\xc3\xa4\""},
      // Characters, not bytes, are counted, and a cut never splits one.
      {[] {
         std::string s;
         for (size_t i = 0; i < 40; ++i) s += "\xc3\xa4";
         return s;
       }(),
       '"',
       [] {
         std::string s = "\"";
         for (size_t i = 0; i < quotedChars; ++i) s += "\xc3\xa4";
         return s + "...\"";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text, c.mark), c.shown) << c.text;
}

// Every message that names a piece of a file names at most its start: a word of a megabyte
// in a rule file, a condition or an EAGLE board makes one short line, not a megabyte.
TEST(Quoted, AHugeWordMakesAShortMessage) {
  const std::string word(1 << 20, 'W');
  const std::string shown = std::string(quotedChars, 'W') + "...";
  auto rules = [](const std::string& text) {
    return readRuleFile(text, KicadRelease::kicad9).error;
  };
  auto condition = [](const std::string& text) {
    const RuleCondition c = RuleCondition::parse(text, KicadRelease::kicad9);
    return c.why() + c.note();
  };
  auto eagle = [](const std::string& text) {
    std::vector<BoardNet> nets;
    std::string why;
    readEagleBoard(text, nets, why);
    return why;
  };
  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"a word for a list", rules("(version 1)\n" + word)},
      {"a word for a rule", rules("(version 1)\n(" + word + ")")},
      {"a rule's name", rules("(version 1)\n(rule " + word + " (constraint length (max 1mm))")},
      {"a layer",
       rules("(version 1)\n(rule a (layer " + word + ") (constraint length (max 1mm)))")},
      {"a constraint", rules("(version 1)\n(rule a (constraint " + word + " (max 1mm)))")},
      {"a limit", rules("(version 1)\n(rule a (constraint length (max " + word + ")))")},
      {"a via count", rules("(version 1)\n(rule a (constraint via_count (max " + word + ")))")},
      {"a word in a condition", condition("A.NetName == 'x' " + word)},
      {"not A nor B", condition(word + ".NetName == 'x'")},
      {"a function KiCad lacks", condition("A." + word + "('x')")},
      {"a property", condition("A." + word + " == 'x'")},
      {"an EAGLE signal", eagle("<eagle><drawing><board><signals><signal name=\"" + word +
                                "\"><wire x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"/></signal>"
                                "</signals></board></drawing></eagle>")},
      {"an EAGLE root", eagle("<" + word + "/>")},
      {"a lengths file", lengthsFailure("A " + word + "\n", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.message.size(), 200u) << c.message.substr(0, 200);
    EXPECT_NE(c.message.find(shown), std::string::npos) << c.message.substr(0, 200);
  }
}

// A tab or a line break in a rule's or a net's name (KiCad's {tab} and {return}) stays in
// its field of its line: --check's lines and the report are read by splitting them.
TEST(FieldText, TabsAndLineBreaksInNamesAsKicadWritesThem) {
  const std::pair<std::string, std::string> cases[] = {{"/DQ0", "/DQ0"},
                                                       {"a b", "a b"},
                                                       {"a\tb", "a{tab}b"},
                                                       {"a\nb", "a{return}b"},
                                                       {"a\r\nb", "a{return}{return}b"},
                                                       {"", ""}};
  for (const auto& [name, field] : cases) EXPECT_EQ(fieldText(name), field) << name;

  BoardRules rules;
  rules.setKicad(KicadRelease::kicad9, ProjectSettings{},
                 readRuleFile("(version 1)\n(rule \"lane\t0\" (constraint length (max 1mm)))",
                              KicadRelease::kicad9));
  RuleNet split;
  split.name = "/D\t0\nX";
  split.length = 2;
  const std::vector<RuleNet> nets{split};
  const RulesReport& report = rules.evaluate(nets);
  EXPECT_EQ(violationLines(report, rules.rules(), nets),
            "lane{tab}0\tlength\t/D{tab}0{return}X\t2.000\tmax 1.000\n");
  const std::string text = rulesReportText(report, rules.rules(), nets);
  EXPECT_NE(text.find("\nRule lane{tab}0\t\t\tfailed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n/D{tab}0{return}X\t2.000\t\tover max"), std::string::npos) << text;
  EXPECT_NE(text.find("\n/D{tab}0{return}X\t2.000\n"), std::string::npos) << text;  // its class
}

}  // namespace
