// The board's own rules for the shown file, through the match window's Board rules tab on
// real widgets: which rules each kind of file brings, and how the verdicts follow the files:
// the board saved (judged in place, or its nets anew), the rule file or project saved,
// caught half-way, refused for good, removed, a new length rule chosen. What the tab shows
// of the verdicts is MatchWindow_test's. Real files with explicit modification times, no
// sleeps.
#include "app/ShownRules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Menu.h"
#include "core/files/LengthsFile.h"
#include "core/lengths/LengthRules.h"
#include "support/Files.h"
#include "support/RuledBoard.h"
#include "support/Unprivileged.h"
#include "tables/Selection.h"

namespace {

class ShownRulesTest : public RuledBoardTest {};

TEST_F(ShownRulesTest, ALengthsFileAndAnEagleBoardSayWhatTheyHold) {
  const std::string lengths = dir.write("plain.lengths", "/D0 10\n/D1 12\n");
  ASSERT_TRUE(reloadFile(lengths));
  MatchWindow* w = openRules();
  EXPECT_EQ(summary(), "No board rules: a lengths file holds none");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "A lengths file holds no rules: open the KiCad or EAGLE board itself."}));
  EXPECT_NE(
      w->report().find("\nNo board rules: a lengths file holds none\n"
                       "Net\tLength\tDifference\tVerdict\n"
                       "A lengths file holds no rules: open the KiCad or EAGLE board itself.\n"),
      std::string::npos);

  // An EAGLE board keeps classes, no limits.
  const std::string eagle = dir.write("eagle.brd", eagleBoard({{"GND", {1, 2}}, {"VCC", {4}}}));
  ASSERT_TRUE(reloadFile(eagle));
  settle();
  EXPECT_EQ(summary(), "EAGLE board: net classes, no length rules");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "EAGLE keeps no length rules; the board's net classes follow.",
                        "Net class default: 2 nets, spread 1.000", "GND|3.000", "VCC|4.000"}));

  // Back to the board: its rules again, read anew.
  ASSERT_TRUE(reloadFile(board));
  settle();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_TRUE(alerts.texts.empty());
}

// The KiCad plugin's lengths file says which board it is of, by which KiCad and rule: that
// board's own rules judge its live lengths, with every write, and the rule file beside the
// board is watched as for the board itself; a net the whole file no longer names goes, the
// selection staying. The match window's line and its report name the board, KiCad and rule.
TEST_F(ShownRulesTest, ThePluginsLengthsFileIsJudgedByItsBoardsOwnRules) {
  auto pluginFile = [this](const std::string& records, int64_t nets, const char* rule,
                           const char* kicad) {
    LengthsSource source;
    source.board = board;
    source.kicad = kicad;
    source.rule = rule;
    source.unit = "mm";
    source.nets = nets;
    return records + lengthsSourceText(source);
  };
  writeAt("board.lengths",
          pluginFile("/CLK 30.000\n/D0 10.000\n/D1 12.000\nGND 5.000\n", 4, "kicad9", "9.0.8"),
          1500);
  ASSERT_TRUE(reloadFile(dir.file("board.lengths")));
  MatchWindow* w = openRules();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_NE(rowOf("/D0|10.000|-2.000|over max by 1.000"), -1);
  EXPECT_STREQ(w->ruleLine->label(), "Lengths of board.kicad_pcb: KiCad 9 DRC, by KiCad 9.0.8");
  const std::string report = w->report();
  EXPECT_NE(report.find("Kind\tlengths file\nBoard\t" + board +
                        "\nLength rule\tKiCad 9 DRC, by KiCad 9.0.8\nUnit\tmm\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(shownFile.unit(), ShownUnit::millimetres);

  // The plugin writes again, as the track is routed: judged at once, without a save.
  writeAt("board.lengths",
          pluginFile("/CLK 45.000\n/D0 11.500\n/D1 12.000\nGND 5.000\n", 4, "kicad9", "9.0.8"),
          1600);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_NE(rowOf("/CLK|45.000||over max by 5.000"), -1);
  EXPECT_NE(rowOf("/D0|11.500|-0.500|ok"), -1);

  // The rule file beside the board saved: read again at the next tick.
  writeAt("board.kicad_dru", ruleFile("0.2mm"), 1700);
  tick();
  EXPECT_NE(rowOf("/D0|11.500|-0.500|over max by 0.300"), -1);

  // GND deleted in the editor: the whole file no longer names it, and it goes.
  clickLight(1);  // /D0
  settle();
  writeAt("board.lengths",
          pluginFile("/CLK 45.000\n/D0 11.500\n/D1 12.000\n", 3, "kicad9", "9.0.8"), 1800);
  updateFromFile(currentFile);
  settle();
  ASSERT_EQ(signalList.size(), 3u);
  EXPECT_EQ(signalList.back().name, "/D1");
  ASSERT_EQ(selTable->rowSignals().size(), 1u);
  EXPECT_EQ(selTable->rowSignals()[0]->name, "/D0");
  EXPECT_EQ(rowOf("GND|5.000"), -1);

  // From KiCad 8 the rules are KiCad 8's, and the saved board (a KiCad 9 file) counts by
  // another rule when netspan opens it: said in the line's tooltip and the report.
  writeAt("board.lengths",
          pluginFile("/CLK 45.000\n/D0 11.500\n/D1 12.000\n", 3, "kicad8", "8.0.1"), 1900);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(summary(), "Board rules (KiCad 8): 0 passed, 2 failed, 1 not understood");
  EXPECT_STREQ(w->ruleLine->label(), "Lengths of board.kicad_pcb: KiCad 8 DRC, by KiCad 8.0.1");
  EXPECT_NE(std::string(w->ruleLine->tooltip())
                .find("the saved board, opened in netspan, counts by its own release: KiCad 9 DRC"),
            std::string::npos)
      << w->ruleLine->tooltip();
  EXPECT_NE(w->report().find("\nNote\tthe saved board, opened in netspan, counts by its own "
                             "release: KiCad 9 DRC\n"),
            std::string::npos);
  EXPECT_TRUE(alerts.texts.empty());
}

// The board saved with new lengths: the same rules judge them, at the watcher's poll.
TEST_F(ShownRulesTest, NewLengthsAreJudgedAtOnce) {
  openRules();
  writeAt("board.kicad_pcb", kicadBoard({{"/CLK", 45}, {"/D0", 11.5}, {"/D1", 12}, {"GND", 5}}),
          2000);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_NE(rowOf("/CLK|45.000||over max by 5.000"), -1);
  EXPECT_NE(rowOf("/D0|11.500|-0.500|ok"), -1);
  // A net added: the reload reads the rules again.
  writeAt("board.kicad_pcb",
          kicadBoard({{"/CLK", 30}, {"/D0", 11.5}, {"/D1", 12}, {"GND", 5}, {"/D2", 14}}), 2001);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  EXPECT_NE(rowOf("/D0|11.500|-2.500|over max by 1.500"), -1);
  EXPECT_NE(rowOf("/D2|14.000|0.000|ok"), -1);
  EXPECT_TRUE(alerts.texts.empty());
}

// A save that moves a track to another layer changes which rule takes the net: the rules
// see the net's parts by layer anew, not only its new length.
TEST_F(ShownRulesTest, ATrackMovedToAnotherLayerMovesItsNetBetweenRules) {
  writeAt("board.kicad_dru",
          "(version 1)\n(rule back (layer \"B.Cu\") (constraint length (max 1mm)))\n", 2000);
  ASSERT_TRUE(reloadFile(board));
  openRules();
  EXPECT_EQ(rows().at(0), "Rule back|||no net falls under it");
  auto onBack = [](std::string text) {
    const std::string front = "(layer \"F.Cu\") (net 3)";
    text.replace(text.find(front), front.size(), "(layer \"B.Cu\") (net 3)");
    return text;
  };
  writeAt("board.kicad_pcb", onBack(kicadBoard(boardNets)), 2001);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(rows().at(0), "Rule back|||failed");
  EXPECT_EQ(rows().at(2), "/D1|12.000||over max by 11.000");
  // Lengths only: judged in place.
  writeAt("board.kicad_pcb",
          onBack(kicadBoard({{"/CLK", 30}, {"/D0", 10}, {"/D1", 0.5}, {"GND", 5}})), 2002);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(rows().at(0), "Rule back|||passed");
  EXPECT_EQ(rows().at(2), "/D1|0.500||ok");
  // Back on the front: the rule takes no net again.
  writeAt("board.kicad_pcb", kicadBoard(boardNets), 2003);
  updateFromFile(currentFile);
  settle();
  EXPECT_EQ(rows().at(0), "Rule back|||no net falls under it");
  EXPECT_TRUE(alerts.texts.empty());
}

// The rule file saved beside the board, each save with its own time: the next tick reads it.
TEST_F(ShownRulesTest, RuleFileSavesAreReadOnTheNextTick) {
  openRules();
  const uint64_t before = shownFile.rules().generation();
  tick();
  EXPECT_EQ(shownFile.rules().generation(), before) << "nothing changed, nothing read";

  writeAt("board.kicad_dru", ruleFile("3mm"), 2000);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 2 passed, 0 failed, 1 not understood");
  EXPECT_EQ(matchWindow->rulesLine->labelcolor(), FL_BLACK);
  EXPECT_NE(rowOf("/D0|10.000|-2.000|ok"), -1);

  // Same size, same second, a new nanosecond: still a save.
  writeAt("board.kicad_dru", ruleFile("1mm"), 2000);
  struct timespec times[2] = {{2000, 5}, {2000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, rules.c_str(), times, 0), 0);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");

  // The project saved: the data lines leave their class.
  writeAt("board.kicad_pro", "{}\n", 2001);
  tick();
  EXPECT_EQ(rowOf("Net class DATA: 2 nets, spread 2.000"), -1);
  EXPECT_NE(rowOf("Net class Default: 4 nets, spread 25.000"), -1);

  // The rule file removed: no rule left, the classes stay; written again: back.
  ASSERT_EQ(unlink(rules.c_str()), 0);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): no rule file beside the board");
  EXPECT_EQ(rowOf("Rule data|||failed"), -1);
  writeAt("board.kicad_dru", ruleFile("1mm"), 2002);
  tick();
  EXPECT_NE(rowOf("Rule data|||failed"), -1);
  EXPECT_TRUE(alerts.texts.empty());
}

// A save caught half-way reads as a file KiCad refuses: the verdicts stay until the file
// has stood still for a tick, and a refusal that stays is then shown with KiCad's reason.
TEST_F(ShownRulesTest, ARefusedRuleFileWaitsOneTickThenShowsItsError) {
  MatchWindow* w = openRules();
  const std::string good = ruleFile("3mm");
  writeAt("board.kicad_dru", good.substr(0, good.size() / 2), 2000);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");
  writeAt("board.kicad_dru", good, 2001);  // the save ends
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 2 passed, 0 failed, 1 not understood");

  // Half-way again, and this time it stays so.
  writeAt("board.kicad_dru", good.substr(0, good.size() / 2), 2002);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 2 passed, 0 failed, 1 not understood");
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): the rule file is refused, no rule applies");
  EXPECT_EQ(w->rulesLine->labelcolor(), FL_RED);
  const std::vector<std::string> shown = rows();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0].rfind("Rule file refused, as KiCad refuses it: line ", 0), 0u) << shown[0];
  EXPECT_EQ(shown[1], "KiCad then checks no custom rule at all.");
  EXPECT_EQ(w->rulesTable->cellColor(0, 0), FL_RED);
  EXPECT_EQ(rowOf("Rule clock|||passed"), -1);
  EXPECT_NE(w->report().find("\nRule file refused, as KiCad refuses it: line "), std::string::npos);

  // Refused again while a refusal is shown: no verdicts to keep, the new error at once.
  writeAt("board.kicad_dru", ruleFile("1 mm"), 2003);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): the rule file is refused, no rule applies");
  writeAt("board.kicad_dru", ruleFile("1mm"), 2004);
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood");

  // The same for the project file: cut short, it keeps the verdicts for a tick.
  const std::string proj = project;
  writeAt("board.kicad_pro", proj.substr(0, proj.size() / 2), 2004);
  tick();
  EXPECT_EQ(rows().at(0), "Rule clock|||passed");
  tick();
  EXPECT_EQ(rows().at(0).rfind("Project file: ", 0), 0u) << rows().at(0);
  EXPECT_EQ(w->rulesTable->cellColor(0, 0), FL_RED);
  EXPECT_EQ(w->rulesLine->labelcolor(), FL_RED);
  writeAt("board.kicad_pro", project, 2005);
  tick();
  EXPECT_EQ(rows().at(0), "Rule clock|||passed");

  // A link to nothing in the rule file's place is no missing file: refused, saying why.
  ASSERT_EQ(unlink(rules.c_str()), 0);
  ASSERT_EQ(symlink("nowhere", rules.c_str()), 0);
  tick();
  EXPECT_EQ(rows().at(0), "Rule clock|||passed");
  tick();
  EXPECT_EQ(summary(), "Board rules (KiCad 9): the rule file is refused, no rule applies");
  EXPECT_EQ(rows().at(0),
            "Rule file refused, as KiCad refuses it: the rule file cannot be read: the file is a "
            "symbolic link that points nowhere");

  EXPECT_TRUE(alerts.texts.empty());
}

// Another kind of file saved over the shown path, naming the same signals (a lengths file
// over the board, say): the window shows what the file now is, its kind, length rule,
// decimals and rules, not what stood there before.
TEST_F(ShownRulesTest, AnotherKindOfFileSavedOverThePathIsShownAsWhatItIs) {
  const std::string lengths = "/CLK 30.5\n/D0 10\n/D1 12\nGND 5\n";
  const std::string eagle = eagleBoard(
      {{"/CLK", {30.5}}, {"/D0", {10}}, {"/D1", {12}}, {"GND", {5}}});
  const struct {
    const char* what;
    const std::string& text;
    const char* kind;
    const char* rule;
    const char* summary;
    const char* clock;  // /CLK's length in the match window's group
  } cases[] = {
      {"a lengths file", lengths, "lengths file", "as in the file",
       "No board rules: a lengths file holds none", "30.50"},
      {"an EAGLE board", eagle, "EAGLE board", "copper tracks only",
       "EAGLE board: net classes, no length rules", "30.500"},
      {"a lengths file again", lengths, "lengths file", "as in the file",
       "No board rules: a lengths file holds none", "30.50"},
      {"the KiCad board", kicadBoard(boardNets), "KiCad board", "KiCad 9 DRC",
       "Board rules (KiCad 9): 1 passed, 1 failed, 1 not understood", "30.000"},
  };
  MatchWindow* w = openRules();
  clickLight(0);  // /CLK in the first colour's group
  time_t t = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeAt("board.kicad_pcb", c.text, ++t);
    tick();
    const std::string report = w->report();
    EXPECT_NE(report.find(std::string("\nKind\t") + c.kind + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find(std::string("\nLength rule\t") + c.rule + "\n"), std::string::npos);
    EXPECT_EQ(w->ruleLine->label(), std::string("Lengths: ") + c.rule);
    EXPECT_EQ(summary(), c.summary);
    EXPECT_NE(report.find(std::string("\n/CLK\t") + c.clock + "\t"), std::string::npos) << report;
    EXPECT_EQ(selTable->rows(), 1) << "the selection stays: the same path, the same signals";
  }
  EXPECT_TRUE(alerts.texts.empty());
}

// A rule or project file saved unreadable, then made readable by chmod alone: permissions
// move nothing a look compares (time, size, identity), yet the next look reads the file.
// Out of the shown file, by a user whom permissions bind.
TEST_F(ShownRulesTest, AFileReadableAgainIsReadThoughItsStatusDidNotChange) {
  for (const char* name : {"board.kicad_dru", "board.kicad_pro"}) {
    SCOPED_TRACE(name);
    asUnprivileged([name]() -> std::string {
      TempDir own;  // made by the user that reads
      ::writeAt(own, "board.kicad_pro", project, 1000);
      ::writeAt(own, "board.kicad_dru", ruleFile("1mm"), 1000);
      const std::string path = ::writeAt(own, "board.kicad_pcb", kicadBoard(boardNets), 1000);
      ReadInfo read;
      if (loadSignals(path, &read) != 4) return "the board did not load";
      ShownRules shown;
      shown.load(path, FileKind::kicadBoard, read.lengths);
      const std::string good = shown.rules().report().ruleFileError +
                               shown.rules().report().projectError;
      if (!good.empty()) return "the files are refused at first: " + good;
      const std::string file = own.file(name);
      const std::string saving = ::writeAt(own, "saving", readFile(file), 2000);
      if (chmod(saving.c_str(), 0) != 0 || rename(saving.c_str(), file.c_str()) != 0)
        return "the unreadable save failed";
      shown.pollRuleFiles();  // a save may be caught half-way: one more look
      shown.pollRuleFiles();
      auto error = [&shown] {
        return shown.rules().report().ruleFileError + shown.rules().report().projectError;
      };
      if (error().find("cannot be read") == std::string::npos)
        return std::string("an unreadable file reads as '") + error() + "'";
      if (chmod(file.c_str(), 0644) != 0) return "giving the permissions back failed";
      if (!shown.pollRuleFiles()) return "the look after chmod read nothing";
      if (!error().empty()) return "readable again, yet '" + error() + "'";
      if (shown.pollRuleFiles()) return "the look after that read again";
      return "";
    });
  }
}

// KiCad 6 and 9 save a board in place: truncated, then written. A tick that falls inside
// the save reads a board cut short, which is no board: the tab keeps the board shown, its
// rules, verdicts, classes and length rule, at every point the save can be caught, and also
// where the path is a symbolic link (the ticks then read whatever stands, events or not).
TEST_F(ShownRulesTest, ABoardCaughtHalfWrittenKeepsTheRulesAndVerdicts) {
  const std::string real = readFile(NETSPAN_BOARDS_DIR "/kicad/k9-bitaxe-gamma.kicad_pcb");
  if (real.empty()) GTEST_SKIP() << "no k9-bitaxe-gamma.kicad_pcb in " NETSPAN_BOARDS_DIR;
  // The USB pair's skew and /RX's length over their limits, the pair in a class of its own.
  writeAt("board.kicad_dru",
          "(version 1)\n"
          "(rule usb (constraint skew (max 0.5mm)) (condition \"A.NetName == '/ESP32/USB_D*'\"))\n"
          "(rule uart (constraint length (max 30mm)) "
          "(condition \"A.NetName == '/TX' || A.NetName == '/RX'\"))\n",
          1000);
  writeAt("board.kicad_pro",
          R"({"net_settings": {"meta": {"version": 4},
  "classes": [{"name": "Default", "priority": 2147483647}, {"name": "USB", "priority": 0}],
  "netclass_patterns": [{"pattern": "/ESP32/USB*", "netclass": "USB"}]}})",
          1000);
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a symbolic link" : "the board itself");
    if (linked) {
      ASSERT_EQ(unlink(board.c_str()), 0);
      ASSERT_EQ(symlink(::writeAt(dir, "target.kicad_pcb", real, 1001).c_str(), board.c_str()), 0);
    } else {
      writeAt("board.kicad_pcb", real, 1001);
    }
    ASSERT_TRUE(reloadFile(board));
    MatchWindow* w = openRules();
    const std::string counts = "Board rules (KiCad 9): 0 passed, 2 failed";
    ASSERT_EQ(summary(), counts);
    const std::vector<std::string> shown = rows();
    ASSERT_NE(rowOf("Net class USB: 2 nets, spread 1.499"), -1);
    ASSERT_EQ(w->ruleLine->label(), std::string("Lengths: KiCad 9 DRC"));
    const std::string report = w->report();
    const auto withoutDate = [](std::string text) {
      const size_t date = text.find("\nDate\t");
      return date == std::string::npos ? text : text.erase(date, text.find('\n', date + 1) - date);
    };
    time_t t = 2000;
    for (const size_t cut :
         {size_t{0}, size_t{1}, size_t{9}, size_t{10}, size_t{200}, size_t{65536}, real.size() / 4,
          real.size() / 2, 3 * real.size() / 4, real.size() - 100, real.size() - 2}) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
      writeAt("board.kicad_pcb", real.substr(0, cut), ++t);
      tick();
      EXPECT_EQ(summary(), counts);
      EXPECT_EQ(w->rulesLine->labelcolor(), FL_RED);
      EXPECT_EQ(rows(), shown);
      EXPECT_EQ(w->ruleLine->label(), std::string("Lengths: KiCad 9 DRC"));
      EXPECT_EQ(shownFile.kind(), FileKind::kicadBoard);
      EXPECT_EQ(withoutDate(w->report()), withoutDate(report));
      if (HasFailure()) break;  // one cut point that empties the tab says enough
    }
    writeAt("board.kicad_pcb", real, ++t);  // the save ends
    tick();
    EXPECT_EQ(rows(), shown);
    EXPECT_EQ(summary(), counts);
  }
  EXPECT_TRUE(alerts.texts.empty());
}

#ifdef __linux__
// With the kernel's events on, a save of the rule file wakes the watcher by itself: the
// folder's event, no tick (no timer runs here).
TEST_F(ShownRulesTest, TheFoldersEventsWakeTheRules) {
  openRules();
  startEvents(board);
  ASSERT_TRUE(eventsArmed());
  writeAt("board.kicad_dru", ruleFile("3mm"), 2000);
  const std::string relaxed = "Board rules (KiCad 9): 2 passed, 0 failed, 1 not understood";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (summary() != relaxed && std::chrono::steady_clock::now() < deadline) Fl::wait(0.1);
  EXPECT_EQ(summary(), relaxed);
  EXPECT_FALSE(Fl::has_timeout(pollTimerCB));
}
#endif

// The View/Lengths choice reads the board again: the verdicts follow the new lengths.
TEST_F(ShownRulesTest, ALengthRuleChoiceJudgesAgain) {
  // /CLK goes down a via to a 2 mm stub on B.Cu: the board's own rule counts the via,
  // copper tracks only do not.
  std::string text = kicadBoard(boardNets);
  text.insert(
      text.rfind(")"),
      "  (via (at 20 10) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (net 1) (uuid \"v\"))\n"
      "  (segment (start 20 10) (end 20 12) (width 0.2) (layer \"B.Cu\") (net 1) (uuid \"b\"))\n");
  writeAt("board.kicad_pcb", text, 3000);
  ASSERT_TRUE(reloadFile(board));
  openRules();
  const std::string tracksOnly = "/CLK|32.000||ok";
  ASSERT_EQ(rows().at(2).rfind("/CLK|3", 0), 0u);
  EXPECT_NE(rows().at(2), tracksOnly) << "the via counts";
  lengthRuleCB(nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(LengthRule::tracks)));
  settle();
  EXPECT_EQ(rows().at(2), tracksOnly);
  shownFile.forgetChoices();
  EXPECT_TRUE(alerts.texts.empty());
}

}  // namespace
