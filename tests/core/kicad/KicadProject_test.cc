// The KiCad project beside a board: which files KiCad opens with it, and what netspan reads
// from them.
#include "core/kicad/KicadProject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drc/BoardRules.h"
#include "core/files/SignalList.h"
#include "core/lengths/LengthRules.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// The path KiCad makes of a board's with wxFileName::SetExt: the extension after the last
// dot of the name is replaced, whatever it was; a name without one gets one.
TEST(KicadProject, TheFilesKicadOpensWithABoard) {
  const struct {
    const char* board;
    const char* project;
    const char* rules;
  } cases[] = {
      {"/a/b.kicad_pcb", "/a/b.kicad_pro", "/a/b.kicad_dru"},
      {"/a/b.pcb", "/a/b.kicad_pro", "/a/b.kicad_dru"},
      {"b.kicad_pcb", "b.kicad_pro", "b.kicad_dru"},
      {"/a/b", "/a/b.kicad_pro", "/a/b.kicad_dru"},
      {"/a/b.v2.kicad_pcb", "/a/b.v2.kicad_pro", "/a/b.v2.kicad_dru"},
      {"/a.d/b", "/a.d/b.kicad_pro", "/a.d/b.kicad_dru"},  // a dot in a folder's name
      {"/a/b.", "/a/b.kicad_pro", "/a/b.kicad_dru"},
      {"/a/.b", "/a/.b.kicad_pro", "/a/.b.kicad_dru"},  // a dot that starts the name
      {".b", ".b.kicad_pro", ".b.kicad_dru"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    const RuleFilePaths paths = ruleFilesOf(c.board);
    EXPECT_EQ(paths.project, c.project);
    EXPECT_EQ(paths.rules, c.rules);
  }
}

TEST(KicadProject, ViaHeightsAreOnUnlessTheProjectSaysOtherwise) {
  TempDir dir;
  const std::string rules =
      R"({"board": {"design_settings": {"rules": {"use_height_for_length_calcs": )";
  const std::pair<std::string, bool> cases[] = {
      {rules + "false}}}}", false},
      {rules + "true}}}}", true},
      {rules + "0}}}}", true},  // not a boolean: KiCad's default
      {R"({"board": {}})", true},
      {"{ not json", true},
      {"", true},
  };
  for (const auto& [content, counts] : cases) {
    EXPECT_EQ(readProjectFile(content).viaHeights, counts) << content;
    EXPECT_EQ(readProjectFileAt(dir.write("p.kicad_pro", content)).viaHeights, counts) << content;
  }
  const ProjectSettings missing = readProjectFileAt(dir.file("missing.kicad_pro"));
  EXPECT_FALSE(missing.present);
  EXPECT_TRUE(missing.viaHeights);
}

// A project that turns via heights off and puts THRU in a class of its own.
const char* const noHeightProject = R"({
  "board": {"design_settings": {"rules": {"use_height_for_length_calcs": false}}},
  "net_settings": {"meta": {"version": 4}, "classes": [{"name": "Default"},
    {"name": "FAST", "priority": 0}], "netclass_assignments": {"THRU": ["FAST"]}}
})";

// A board is told by its content, so it may be named anything. Whatever the name, the via
// heights, the classes and the rules all come from the one project KiCad would open with
// it, never some from one file and some from another.
TEST(KicadProject, ABoardOfAnyNameTakesAllFromTheProjectKicadOpens) {
  const std::string board = readFile(std::string(NETSPAN_FIXTURES_DIR) +
                                     "/kicad/noheight.kicad_pcb");
  TempDir dir;
  dir.write("board.kicad_pro", noHeightProject);
  dir.write("board.kicad_dru", "(version 1)\n(rule thru (constraint length (max 30mm)))\n");
  // What a board named board.pcb.kicad_pcb would take: never read for board.pcb.
  dir.write("board.pcb.kicad_pro", R"({"board": {}, "net_settings": {"classes": [
      {"name": "Default"}, {"name": "DECOY", "priority": 0}],
      "netclass_assignments": {"THRU": ["DECOY"]}}})");
  const std::string path = dir.write("board.pcb", board);

  ReadInfo info;
  ASSERT_EQ(loadSignals(path, &info), 2) << info.why;
  ASSERT_TRUE(info.lengths);
  ASSERT_EQ(signalList[0].name, "THRU");
  EXPECT_EQ(info.lengths->nets[0].viaNm, 0);  // the project's via heights: off
  EXPECT_FLOAT_EQ(signalList[0].length, 20.0f);

  std::vector<BoardNet> nets;
  for (size_t i = 0; i < signalList.size(); ++i)
    nets.push_back({signalList[i].name, info.lengths->nets[i].micrometres});
  BoardRules rules;
  loadBoardRules(rules, path, info.lengths.get(), nets);
  const RulesReport& report = rules.evaluate(ruleNetsOf(nets, *info.lengths));
  EXPECT_EQ(report.projectError, "");
  EXPECT_EQ(report.rules.size(), 1u);
  std::vector<std::string> classes;
  for (const ClassSummary& c : report.classes) classes.push_back(c.name);
  EXPECT_EQ(classes, (std::vector<std::string>{"Default", "FAST"}));
}

}  // namespace
