// A hand-made KiCad board with its project and rule file beside it, shown and watched on
// real widgets, with the match window's Board rules tab read as text: for the tests of the
// shown rules (how the verdicts follow the files) and of the tab (what it shows of them).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/FileWatcher.h"
#include "app/MatchWindow.h"
#include "support/Boards.h"
#include "support/Stamped.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
// After gtest: these pull in Xlib, whose macros (None, Bool) break gtest's headers.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Tabs.H>

class RuledBoardTest : public ::testing::Test, NoCurrentGroup {
 protected:
  static inline const KicadNets boardNets = {{"/CLK", 30}, {"/D0", 10}, {"/D1", 12}, {"GND", 5}};

  // The data lines in a class of their own.
  static constexpr const char* project = R"({"net_settings": {"meta": {"version": 4},
  "classes": [{"name": "Default", "priority": 2147483647}, {"name": "DATA", "priority": 0}],
  "netclass_patterns": [{"pattern": "/D*", "netclass": "DATA"}]}}
)";

  // The clock within its window, the data lines' skew at most skew, and a rule netspan
  // cannot evaluate.
  static std::string ruleFile(const std::string& skew) {
    return "(version 1)\n"
           "(rule clock (constraint length (min 20mm) (max 40mm)) "
           "(condition \"A.NetName == '/CLK'\"))\n"
           "(rule data (constraint skew (max " +
           skew +
           ")) (condition \"A.NetName == '/D*'\"))\n"
           "(rule sheet (constraint length (max 1mm)) (condition \"A.memberOfSheet('/x/')\"))\n";
  }

  void SetUp() override {
    board = dir.file("board.kicad_pcb");
    rules = dir.file("board.kicad_dru");
    writeAt("board.kicad_pro", project, 1000);
    writeAt("board.kicad_dru", ruleFile("1mm"), 1000);
    writeAt("board.kicad_pcb", kicadBoard(boardNets), 1000);
    shownFile.forgetWatch();
    showWatched(board, main);
  }
  void TearDown() override {
    stopEvents();
    Fl::remove_timeout(pollTimerCB);
    destroyMatchWindow();
    shownFile.forgetChoices();
    shownFile.forgetWatch();
  }
  void writeAt(const std::string& name, const std::string& content, time_t sec) {
    ::writeAt(dir, name, content, sec);
  }
  // One tick of the watcher's timer, as the event loop runs it.
  void tick() {
    pollTimerCB(nullptr);
    Fl::remove_timeout(pollTimerCB);
    settle();
  }
  MatchWindow* openRules() {
    showMatchWindow();
    matchWindow->tabs->value(matchWindow->rulesTab);
    settle();
    return matchWindow;
  }
  // The rules table's rows, cells joined by '|' and cut at the last one that shows text.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    RulesTable* t = matchWindow->rulesTable;
    for (int r = 0; r < t->rows(); ++r) {
      std::string row = t->cellText(r, 0);
      std::string rest;
      for (int c = 1; c < t->cols(); ++c) {
        rest += "|" + t->cellText(r, c);
        if (!t->cellText(r, c).empty()) row += rest, rest.clear();
      }
      out.push_back(row);
    }
    return out;
  }
  // The row that shows exactly text, -1 if none.
  int rowOf(const std::string& text) {
    const std::vector<std::string> all = rows();
    for (size_t r = 0; r < all.size(); ++r)
      if (all[r] == text) return static_cast<int>(r);
    return -1;
  }
  std::string summary() { return matchWindow->rulesLine->label(); }

  TempDir dir;
  std::string board, rules;
  std::unique_ptr<MainWindow> main;
  AlertCatcher alerts;
};
