// The shown file without a window: what each verb changes and what its listeners hear, in
// which turn; the records of before staying alive while they hear of a load. Real files
// with explicit modification times, no sleeps.
#include "app/ShownFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Stamped.h"
#include "support/TempDir.h"

namespace {

// Every change heard, as a short text: "loaded same judged", "relabelled 0 2", ...
std::string said(const ShownChange& c) {
  std::string out;
  auto word = [&out](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
  if (c.loaded) word(c.sameFile ? "loaded same" : "loaded other");
  if (c.relabelled) {
    word("relabelled");
    for (size_t i : *c.changed) word(std::to_string(i));
  }
  if (c.judged) word("judged");
  if (c.ruleChosen) word("ruleChosen");
  return out;
}

class ShownFileTest : public ::testing::Test {
 protected:
  void SetUp() override { shownFile.forgetWatch(); }
  void TearDown() override {
    shownFile.forgetChoices();
    shownFile.forgetWatch();
  }
  std::string writeAt(const std::string& name, const std::string& content, time_t sec) {
    return ::writeAt(dir, name, content, sec);
  }
  // Listens from here on, keeping what it hears.
  void hear() {
    listening = shownFile.listen([this](const ShownChange& c) { heard.push_back(said(c)); });
  }

  TempDir dir;
  std::vector<std::string> heard;
  ShownFile::Listening listening;
};

TEST_F(ShownFileTest, OpenTellsALoadWithTheRecordsOfBeforeStillInPlace) {
  const std::string first = writeAt("a.lengths", "A 1\nB 2\n", 1000);
  ASSERT_TRUE(shownFile.open(first));
  // What the listener finds in the records of before, and whether they are those shown.
  const Signal* shown = nullptr;
  std::vector<std::string> previous;
  listening = shownFile.listen([&](const ShownChange& c) {
    heard.push_back(said(c));
    ASSERT_NE(c.previous, nullptr);
    EXPECT_EQ(c.previous->data(), shown);
    for (const Signal& s : *c.previous) previous.push_back(s.name);
  });
  shownFile.matchTolerances()[2].gap = 0.5;

  // The same file saved anew keeps the tolerances; another file starts without any.
  shown = signalList.data();
  ASSERT_TRUE(shownFile.open(first, nullptr, Reload::sameFile));
  EXPECT_EQ(shownFile.matchTolerances()[2].gap, 0.5);
  const std::string second = writeAt("b.lengths", "C 3\n", 1000);
  ReadInfo info;
  shown = signalList.data();
  ASSERT_TRUE(shownFile.open(second, &info));
  EXPECT_EQ(heard, (std::vector<std::string>{"loaded same judged", "loaded other judged"}));
  EXPECT_EQ(previous, (std::vector<std::string>{"A", "B", "A", "B"}));
  EXPECT_FALSE(shownFile.matchTolerances()[2].gap.has_value());
  EXPECT_EQ(currentFile, second);
  EXPECT_EQ(shownFile.path(), second);
  EXPECT_EQ(shownFile.kind(), FileKind::lengths);
  EXPECT_EQ(shownFile.lengths(), nullptr);
  EXPECT_EQ(shownFile.lengthRuleText(), "as in the file");
  // Watched from the status the read took.
  EXPECT_EQ(shownFile.watchState().lastStat.file, info.status.file);
  EXPECT_EQ(shownFile.watchState().lastStat.modifiedSeconds, 1000);
}

TEST_F(ShownFileTest, AFailedOpenChangesNothingAndTellsNobody) {
  const std::string good = writeAt("a.lengths", "A 1\nB 2\n", 1000);
  ASSERT_TRUE(shownFile.open(good));
  shownFile.matchTolerances()[0].skew = 0.1;
  const Signal* records = signalList.data();
  hear();
  for (const std::string& bad :
       {writeAt("empty", "", 1), writeAt("word", "A word\n", 1), dir.file("missing")}) {
    ReadInfo info;
    EXPECT_FALSE(shownFile.open(bad, &info)) << bad;
    EXPECT_FALSE(info.why.empty()) << bad;
  }
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(currentFile, good);
  EXPECT_EQ(signalList.data(), records) << "the very records, not a copy";
  ASSERT_EQ(signalList.size(), 2u);
  EXPECT_EQ(signalList[1].name, "B");
  EXPECT_EQ(shownFile.matchTolerances()[0].skew, 0.1);

  // The kind follows the list: set by a load that replaces it, kept by one that fails.
  const std::string board = writeAt(
      "a.kicad_pcb", "(kicad_pcb (version 20221018)\n (net 0 \"\")\n (net 1 \"GND\")\n)\n", 1);
  ASSERT_TRUE(shownFile.open(board));
  EXPECT_EQ(shownFile.kind(), FileKind::kicadBoard);
  EXPECT_FALSE(shownFile.open(writeAt("bad.lengths", "x\n", 1)));
  EXPECT_EQ(shownFile.kind(), FileKind::kicadBoard);
  ASSERT_TRUE(shownFile.open(good));
  EXPECT_EQ(shownFile.kind(), FileKind::lengths);
}

TEST_F(ShownFileTest, APollTellsRelabelsAndANewNameALoadOfTheSameFile) {
  const std::string path = writeAt("a.lengths", "A 1\nB 2\nC 3\n", 1000);
  ASSERT_TRUE(shownFile.open(path));
  hear();
  EXPECT_EQ(shownFile.poll(path).found.outcome, PollResult::unchanged);
  writeAt("a.lengths", "A 1\nB 5\nC 6\n", 1001);
  const ShownFile::Polled polled = shownFile.poll(path);
  EXPECT_EQ(polled.found.outcome, PollResult::updated);
  EXPECT_FALSE(polled.reloadFailed);
  EXPECT_EQ(signalList[2].length, 6.0f);
  // A new name: the lengths held are stored and told first, then the file is loaded again.
  writeAt("a.lengths", "A 7\nNEW 1\nB 5\nC 6\n", 1002);
  EXPECT_FALSE(shownFile.poll(path).reloadFailed);
  EXPECT_EQ(heard, (std::vector<std::string>{"relabelled 1 2 judged", "relabelled 0",
                                             "loaded same judged"}));
  ASSERT_EQ(signalList.size(), 4u);
  EXPECT_EQ(signalList[1].name, "NEW");
}

TEST_F(ShownFileTest, AReloadThatFindsNoRecordKeepsTheLengthsStoredInPlace) {
  const std::string path = writeAt("a.lengths", "A 1\nB 2\n", 1000);
  ASSERT_TRUE(shownFile.open(path));
  hear();
  // The poll reads another path; the reload after its new name reads the shown one, empty.
  const std::string next = writeAt("next.lengths", "A 8\nNEW 1\n", 1000);
  writeAt("a.lengths", "", 1001);
  EXPECT_TRUE(shownFile.poll(next).reloadFailed);
  EXPECT_EQ(heard, (std::vector<std::string>{"relabelled 0"}));
  EXPECT_EQ(signalList[0].length, 8.0f);
  EXPECT_EQ(currentFile, path);
}

TEST_F(ShownFileTest, ListenersHearByTurnAndNoMoreOnceTheyStop) {
  const std::string path = writeAt("a.lengths", "A 1\n", 1000);
  std::vector<std::string> order;
  auto note = [&order](const char* who) {
    return [&order, who](const ShownChange&) { order.push_back(who); };
  };
  ShownFile::Listening watcher = shownFile.listen(note("watcher"), ShownFile::Turn::watcher);
  ShownFile::Listening view1 = shownFile.listen(note("view 1"));
  ShownFile::Listening tables = shownFile.listen(note("tables"), ShownFile::Turn::tables);
  // One that stops another while it hears: the one stopped hears nothing more.
  ShownFile::Listening view2;
  ShownFile::Listening stopper = shownFile.listen([&](const ShownChange&) {
    order.push_back("stopper");
    view2 = {};
  });
  view2 = shownFile.listen(note("view 2"));
  ASSERT_TRUE(shownFile.open(path));
  EXPECT_EQ(order, (std::vector<std::string>{"tables", "view 1", "stopper", "watcher"}));
  // A handle moved on keeps listening; the one moved from stops nothing.
  order.clear();
  ShownFile::Listening moved = std::move(view1);
  view1 = {};
  ASSERT_TRUE(shownFile.open(path));
  EXPECT_EQ(order, (std::vector<std::string>{"tables", "view 1", "stopper", "watcher"}));
  order.clear();
  moved = {};
  tables = {};
  ASSERT_TRUE(shownFile.open(path));
  EXPECT_EQ(order, (std::vector<std::string>{"stopper", "watcher"}));
}

// The rule of the board's own release is the automatic choice; any other is fixed. The
// lengths follow when the file is read again, which the choice alone does not do.
TEST_F(ShownFileTest, ChoosingARuleTellsItAndTheNextPollReadsTheBoardByIt) {
  const std::string board = std::string(NETSPAN_FIXTURES_DIR) + "/kicad/vias4.kicad_pcb";
  ASSERT_TRUE(shownFile.open(board));
  ASSERT_TRUE(shownFile.kicadBoard());
  EXPECT_EQ(shownFile.lengths()->fileRule, LengthRule::kicad9);
  EXPECT_EQ(shownFile.lengthRuleText(), "KiCad 9 DRC");
  hear();
  shownFile.chooseRule(LengthRule::kicad6);
  EXPECT_EQ(shownFile.ruleChoice(), LengthRule::kicad6);
  EXPECT_EQ(shownFile.lengthRuleText(), "KiCad 9 DRC") << "not read again yet";
  EXPECT_EQ(shownFile.poll(board).found.outcome, PollResult::updated);
  EXPECT_EQ(shownFile.lengths()->rule, LengthRule::kicad6);
  EXPECT_EQ(shownFile.lengthRuleText(), "KiCad 6\u20137 DRC");
  shownFile.chooseRule(LengthRule::kicad9);
  EXPECT_EQ(shownFile.ruleChoice(), std::nullopt);
  EXPECT_EQ(shownFile.poll(board).found.outcome, PollResult::updated);
  EXPECT_EQ(shownFile.lengths()->rule, LengthRule::kicad9);
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0], "ruleChosen");
  EXPECT_EQ(heard[1].rfind("relabelled", 0), 0u) << heard[1];
  EXPECT_EQ(heard[2], "ruleChosen");
  // No rule file was saved: nothing to tell.
  EXPECT_FALSE(shownFile.reloadRuleFiles());
  EXPECT_EQ(heard.size(), 4u);
}

TEST_F(ShownFileTest, ChainsShownReadTheBoardAgainAndStayCurrentOnEverySave) {
  std::string text = readFile(std::string(NETSPAN_FIXTURES_DIR) + "/chains/chains9.kicad_pcb");
  const std::string board = writeAt("chains.kicad_pcb", text, 1000);
  auto names = [] {
    std::vector<std::string> out;
    for (const Signal& s : signalList) out.push_back(s.name);
    return out;
  };
  auto lengthOf = [](const std::string& name) {
    for (const Signal& s : signalList)
      if (s.name == name) return s.length;
    return -1.0f;
  };
  ASSERT_TRUE(shownFile.open(board));
  EXPECT_EQ(names().size(), 24u);
  hear();
  ASSERT_TRUE(shownFile.showChains(true));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], "loaded same judged");
  const std::vector<std::string> chained = {"TX_P",           "TX_N",  "CLK_R", "D0",   "D1",
                                            "SIG_X",          "BR",    "CH_A",  "GND",  "+3V3",
                                            "R4.1\u2013R4.2", "POT_A", "POT_B", "SH_A", "SH_B"};
  EXPECT_EQ(names(), chained);
  EXPECT_FLOAT_EQ(lengthOf("TX_P"), 50.0f);
  const BoardLengths& parts = *shownFile.lengths();
  ASSERT_EQ(parts.chainTexts.size(), chained.size());
  EXPECT_EQ(parts.chainTexts[0],
            "through 1 series part\nTX_P 20.000 mm\nC1 span 2.000 mm\nTX_C_P 28.000 mm\n"
            "total 50.000 mm\nrule: KiCad 9 DRC");
  EXPECT_NE(parts.chainTexts[6].find("branched: BR_FAR has 3 pads"), std::string::npos);
  EXPECT_EQ(parts.chainTexts[7],
            "through 2 series parts\nCH_A 9.000 mm\nR3 span 2.000 mm\nNet-(R3-Pad2) 18.000 mm\n"
            "C4 span 2.000 mm\nNet-(C4-Pad2) 19.000 mm\ntotal 50.000 mm\nrule: KiCad 9 DRC");
  EXPECT_EQ(parts.chainTexts[5], "") << "SIG_X is a net as it is";
  // A save that lengthens the pair's far side: the chain's length follows in place.
  const std::string far = "(start 32 10) (end 60 10)";
  ASSERT_NE(text.find(far), std::string::npos);
  text.replace(text.find(far), far.size(), "(start 32 10) (end 61 10)");
  writeAt("chains.kicad_pcb", text, 2000);
  const ShownFile::Polled polled = shownFile.poll(board);
  EXPECT_EQ(polled.found.outcome, PollResult::updated);
  EXPECT_EQ(names(), chained);
  EXPECT_FLOAT_EQ(lengthOf("TX_P"), 51.0f);
  ASSERT_TRUE(shownFile.showChains(false));
  EXPECT_EQ(names().size(), 24u);
  EXPECT_FLOAT_EQ(lengthOf("TX_C_P"), 29.0f);
  EXPECT_TRUE(shownFile.lengths()->chainTexts.empty());
}

// The choices are the shown file's own: another shown file chooses apart, and every load,
// of the same file or of another, reads by them until they change. A load takes them as
// read: the watcher reads an unchanged file again for none of them.
TEST_F(ShownFileTest, ChoicesAreTheShownFilesOwnAndOutlastEveryLoad) {
  const std::string text = readFile(std::string(NETSPAN_FIXTURES_DIR) +
                                    "/chains/chains9.kicad_pcb");
  const std::string board = writeAt("chains.kicad_pcb", text, 1000);
  const std::string copy = writeAt("copy.kicad_pcb", text, 1000);
  const std::string lengths = writeAt("a.lengths", "A 1\n", 1000);
  {
    ShownFile elsewhere;
    EXPECT_TRUE(elsewhere.showChains(true));
    EXPECT_TRUE(elsewhere.chooseUnit(LengthUnit::picoseconds));
    elsewhere.chooseRule(LengthRule::kicad6);
    EXPECT_TRUE(elsewhere.chainsShown());
    EXPECT_EQ(elsewhere.unitChoice(), LengthUnit::picoseconds);
    EXPECT_EQ(elsewhere.ruleChoice(), LengthRule::kicad6);
  }
  EXPECT_EQ(shownFile.choices(), ReadChoices());
  ASSERT_TRUE(shownFile.open(board));
  EXPECT_EQ(signalList.size(), 24u) << "every net, whatever another shown file chose";
  ASSERT_TRUE(shownFile.showChains(true));
  ASSERT_TRUE(shownFile.chooseUnit(LengthUnit::picoseconds));
  EXPECT_EQ(signalList.size(), 15u);
  EXPECT_EQ(shownFile.poll(board).found.outcome, PollResult::unchanged);
  for (const std::string& path : {copy, board}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(shownFile.open(path));
    EXPECT_EQ(signalList.size(), 15u) << "chains still shown";
    EXPECT_TRUE(shownFile.chainsShown());
    EXPECT_EQ(shownFile.unitChoice(), LengthUnit::picoseconds);
    EXPECT_EQ(shownFile.poll(path).found.outcome, PollResult::unchanged);
  }
  // A lengths file reads the same either way.
  ASSERT_TRUE(shownFile.open(lengths));
  ASSERT_TRUE(shownFile.showChains(false));
  EXPECT_EQ(shownFile.poll(lengths).found.outcome, PollResult::unchanged);
  EXPECT_FALSE(shownFile.chainsShown());
}

}  // namespace
