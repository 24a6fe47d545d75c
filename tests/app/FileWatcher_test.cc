#include "app/FileWatcher.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "core/FilePoll.h"
#include "core/SignalList.h"
#include "tables/Selection.h"
#include "tables/Tables.h"
#include "support/Boards.h"
#include "support/TempDir.h"
#include "support/Widgets.h"

namespace {

// The shown main window on a lengths file whose modification time the test sets itself.
class Watcher : public ::testing::Test, NoCurrentGroup {
 protected:
  void start(const std::string& content) {
    path = dir.file("board.lengths");
    writeAt(content, 1000, 0);
    main = watchedMainWindow(path);
  }
  // Writes the exact bytes, then stamps the given modification time.
  void writeAt(const std::string& content, time_t sec, long nsec) {
    dir.write("board.lengths", content);
    stampAt(sec, nsec);
  }
  void stampAt(time_t sec, long nsec) {
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  void poll() { updateFromFile(currentFile); }
  std::vector<std::string> sigLabels() {
    std::vector<std::string> out;
    for (const Signal& s : signalList) out.push_back(s.sigBox ? s.sigBox->label() : "-");
    return out;
  }
  void select(size_t i) {
    auto* g = dynamic_cast<LightButGrp*>(sigTable->cellWidgets()[2 * i]);
    g->button.value(1);
    g->button.do_callback();
  }

  TempDir dir;
  std::string path;
  std::unique_ptr<MainWindow> main;
  AlertCatcher alerts;
};

using Labels = std::vector<std::string>;

TEST_F(Watcher, InPlaceUpdates) {
  const struct {
    const char* what;
    const char* rewrite;
    Labels labels;
  } cases[] = {
      {"every length", "A 2\nB 3\nC 4\n", {"2.00", "3.00", "4.00"}},
      {"only some names", "C 9.5\n", {"1.00", "1.00", "9.50"}},
      {"bad length mid-file stops there", "A 5\nB x\nC 9\n", {"5.00", "1.00", "1.00"}},
      {"emptied file", "", {"1.00", "1.00", "1.00"}},
      {"first record bad", "A oops\n", {"1.00", "1.00", "1.00"}},
  };
  time_t t = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start("A 1\nB 1\nC 1\n");
    writeAt(c.rewrite, ++t, 0);
    poll();
    EXPECT_EQ(sigLabels(), c.labels);
    EXPECT_EQ(watchState().lastStat.st_mtim.tv_sec, t);  // handled, so the new status is stored
    EXPECT_TRUE(alerts.texts.empty());
    main.reset();
  }
}

TEST_F(Watcher, WhenTheFileCountsAsChanged) {
  const struct {
    const char* what;
    time_t sec;
    long nsec;
    const char* rewrite;
    bool reread;
  } cases[] = {
      {"same time, same size", 1000, 0, "A 7\n", false},
      {"time going back", 999, 0, "A 7\n", true},
      {"same second, other nanoseconds", 1000, 5, "A 7\n", true},
      {"same time, other size", 1000, 0, "A 7.5\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start("A 1\n");
    writeAt(c.rewrite, c.sec, c.nsec);
    poll();
    EXPECT_EQ(signalList[0].length != 1.0f, c.reread);
    main.reset();
  }
}

TEST_F(Watcher, FirstPollOnlyStoresTheStatus) {
  start("A 1\n");
  resetWatch();
  writeAt("A 2\n", 3000, 0);
  poll();
  EXPECT_FALSE(watchState().firstPoll);
  EXPECT_EQ(watchState().lastStat.st_mtim.tv_sec, 3000);
  EXPECT_EQ(signalList[0].length, 1.0f);
  writeAt("A 2\n", 3001, 0);
  poll();
  EXPECT_EQ(signalList[0].length, 2.0f);
}

TEST_F(Watcher, EqualValueWrittenDifferentlyRelabelsNothing) {
  start("A 1.5\nB 2\n");
  const char* before = signalList[0].sigBox->label();
  writeAt("A 1.50\nB 2.25\n", 4000, 0);
  poll();
  EXPECT_EQ(signalList[0].sigBox->label(), before);  // same buffer: never relabelled
  EXPECT_STREQ(signalList[1].sigBox->label(), "2.25");
}

TEST_F(Watcher, DuplicateNamesAllTakeTheLastValue) {
  start("A 1\nB 1\nA 1\n");
  writeAt("A 3\nA 4\n", 4000, 0);
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"4.00", "1.00", "4.00"}));
}

TEST_F(Watcher, SelectedSignalsChangeInBothTables) {
  start("A 1\nB 1\n");
  select(1);
  writeAt("A 2\nB 3\n", 4000, 0);
  poll();
  EXPECT_STREQ(signalList[1].selBox->label(), "3.00");
  EXPECT_STREQ(signalList[1].sigBox->label(), "3.00");
  EXPECT_EQ(signalList[0].selBox, nullptr);
}

TEST_F(Watcher, NewNameRebuildsBothTablesWithNothingSelected) {
  start("A 1\nB 1\nC 1\n");
  select(0);
  select(2);
  signalList[2].colorIndex = 3;
  writeAt("A 2\nNEW 5\nC 1\n", 5000, 0);
  poll();
  ASSERT_EQ(signalList.size(), 3u);
  EXPECT_EQ(signalList[1].name, "NEW");
  EXPECT_EQ(sigLabels(), (Labels{"2.00", "5.00", "1.00"}));
  EXPECT_EQ(sigTable->rows(), 3);
  EXPECT_EQ(selTable->rows(), 0);
  EXPECT_EQ(selTable->children(), 0);
  for (const Signal& s : signalList) {
    EXPECT_EQ(s.selTable, nullptr);
    EXPECT_EQ(s.colorIndex, 0u);
  }
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Watcher, RemovedFileAlertsEveryPollAndRecovers) {
  start("A 1\n");
  const struct stat stored = watchState().lastStat;
  ASSERT_EQ(unlink(path.c_str()), 0);
  poll();
  poll();
  EXPECT_EQ(alerts.texts, (std::vector<std::string>(2, "error in stat('" + path + "')")));
  EXPECT_EQ(watchState().lastStat.st_mtim.tv_sec, stored.st_mtim.tv_sec);
  EXPECT_STREQ(signalList[0].sigBox->label(), "1.00");
  writeAt("A 6\n", 6000, 0);
  poll();
  EXPECT_STREQ(signalList[0].sigBox->label(), "6.00");
}

TEST_F(Watcher, UnreadableFileAlertsOnceAndStoresTheStatus) {
  start("A 1\n");
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // readable by root too, yet no lengths file
  poll();
  poll();
  EXPECT_EQ(alerts.texts, (std::vector<std::string>{"error reading file '" + path + "'"}));
  EXPECT_STREQ(signalList[0].sigBox->label(), "1.00");
}

TEST_F(Watcher, FailedReloadKeepsTheInPlaceUpdates) {
  start("A 1\nB 1\n");
  // The reload reads currentFile; emptying it between the two reads is what a dump in
  // progress does to a real file.
  const std::string next = dir.write("next.lengths", "A 8\nNEW 1\n");
  dir.write("board.lengths", "");
  updateFromFile(next);
  EXPECT_EQ(alerts.texts, (std::vector<std::string>{"error updating from file '" + next + "'"}));
  EXPECT_EQ(sigLabels(), (Labels{"8.00", "1.00"}));
  EXPECT_EQ(currentFile, path);
  EXPECT_EQ(signalList.size(), 2u);
}

// A board under the watcher: the file's name says nothing (it is board.lengths here), its
// content does. Each save is complete or changes nothing.
TEST_F(Watcher, BoardSavesRelabelInPlaceOrRebuild) {
  const std::vector<EagleSignal> nets = {{"GND", {1, 2}}, {"CLK P", {3}}, {"N$1", {}}};
  start(eagleBoard(nets));
  ASSERT_EQ(signalList.size(), 3u);
  EXPECT_STREQ(signalList[1].sigBox->label(), "3.00");
  auto* name = dynamic_cast<LightButGrp*>(sigTable->cellWidgets()[2]);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->button.label(), "CLK P");  // a name with a blank is one name
  select(1);
  const char* gndLabel = signalList[0].sigBox->label();

  // A track added to one net, saved by writing beside and renaming over.
  const std::string temp = dir.write("saving.tmp", eagleBoard({{"GND", {1, 2}}, {"CLK P", {3, 1.25}}, {"N$1", {}}}));
  struct timespec times[2] = {{2000, 0}, {2000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
  ASSERT_EQ(rename(temp.c_str(), path.c_str()), 0);
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"3.00", "4.25", "0.00"}));
  EXPECT_STREQ(signalList[1].selBox->label(), "4.25");
  EXPECT_EQ(signalList[0].sigBox->label(), gndLabel);  // the other nets are not touched

  // The first track of an unrouted net.
  writeAt(eagleBoard({{"GND", {1, 2}}, {"CLK P", {3, 1.25}}, {"N$1", {0.5}}}), 2001, 0);
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"3.00", "4.25", "0.50"}));
  EXPECT_EQ(selTable->rows(), 1);

  // A new net: both tables rebuilt, nothing selected.
  writeAt(eagleBoard({{"GND", {1, 2}}, {"NEW", {7}}, {"CLK P", {3}}, {"N$1", {0.5}}}), 2002, 0);
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"3.00", "7.00", "3.00", "0.50"}));
  EXPECT_EQ(selTable->rows(), 0);
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Watcher, HalfWrittenBoardShowsNothingAndNoAlertUntilItIsWhole) {
  const std::string before = eagleBoard({{"GND", {1}}, {"VCC", {2}}});
  const std::string after = eagleBoard({{"GND", {5}}, {"VCC", {2}}, {"NEW", {1}}});
  start(before);
  const Labels shown = sigLabels();
  time_t t = 3000;
  for (size_t cut : {size_t{0}, size_t{40}, after.size() / 2, after.size() - 2}) {
    SCOPED_TRACE(cut);
    writeAt(after.substr(0, cut), ++t, 0);
    poll();
    EXPECT_EQ(sigLabels(), shown);
    EXPECT_EQ(watchState().lastStat.st_mtim.tv_sec, t);  // read, and the next change is news
  }
  writeAt(after, t, 5);  // the save ends within the same second
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"5.00", "2.00", "1.00"}));
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Watcher, BoardReloadMeetingTheNextSaveHalfWayDoesNotAlert) {
  start(eagleBoard({{"A", {1}}, {"B", {1}}}));
  // The poll reads a board with a new net; the reload then finds currentFile half-saved.
  const std::string next = dir.write("next.brd", eagleBoard({{"A", {8}}, {"NEW", {1}}}));
  dir.write("board.lengths", eagleBoard({{"A", {8}}}).substr(0, 100));
  updateFromFile(next);
  EXPECT_TRUE(alerts.texts.empty());
  EXPECT_EQ(sigLabels(), (Labels{"8.00", "1.00"}));
  EXPECT_EQ(currentFile, path);
}

}  // namespace
