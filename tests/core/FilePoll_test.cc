// The watcher's decision without a display: what one poll of a real file finds, what it
// stores in the list, and what it keeps for the next poll. Modification times are set
// explicitly; nothing sleeps.
#include "core/FilePoll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/SignalList.h"
#include "support/Boards.h"
#include "support/PollCases.h"
#include "support/TempDir.h"

namespace {

using Lengths = std::vector<float>;
using Indices = std::vector<size_t>;

// A lengths file loaded into signalList, with the watcher past its first poll of it.
class Poll : public ::testing::Test {
 protected:
  void start(const std::string& content, time_t sec = 1000) {
    path = dir.file("board.lengths");
    writeAt(content, sec, 0);
    ASSERT_GT(loadSignals(path), 0);
    state = WatchState{};
    ASSERT_EQ(poll().outcome, PollResult::unchanged);  // the first poll only takes note
  }
  // Writes the exact bytes in place, then stamps the given modification time.
  void writeAt(const std::string& content, time_t sec, long nsec) {
    dir.write("board.lengths", content);
    const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  PollResult poll() { return pollFile(path, signalList, state); }
  Lengths lengths() const {
    Lengths out;
    for (const Signal& s : signalList) out.push_back(s.length);
    return out;
  }

  TempDir dir;
  std::string path;
  WatchState state;
};

TEST_F(Poll, InPlaceUpdates) {
  time_t t = 2000;
  for (const InPlaceCase& c : inPlaceCases()) {
    SCOPED_TRACE(c.what);
    start(c.start);
    writeAt(c.rewrite, ++t, 0);
    const PollResult found = poll();
    EXPECT_EQ(found.outcome, PollResult::updated);
    EXPECT_FALSE(found.newName);
    EXPECT_EQ(lengths(), c.lengths);
    EXPECT_EQ(found.changed, c.changed);
    EXPECT_EQ(state.lastStat.st_mtim.tv_sec, t);  // handled, so the new status is stored
  }
}

TEST_F(Poll, WhenTheFileCountsAsChanged) {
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
    start("A 1\n", 1000);
    writeAt(c.rewrite, c.sec, c.nsec);
    EXPECT_EQ(poll().outcome, c.reread ? PollResult::updated : PollResult::unchanged);
    EXPECT_EQ(signalList[0].length != 1.0f, c.reread);
  }
}

// Another file under the same path (an editor's atomic save) is a change even when time
// and size agree.
TEST(FileChanged, ComparesTimeToTheNanosecondSizeAndIdentity) {
  struct stat before {};
  before.st_mtim = {1000, 5};
  before.st_size = 10;
  before.st_ino = 7;
  before.st_dev = 3;
  EXPECT_FALSE(fileChanged(before, before));
  const struct {
    const char* what;
    void (*change)(struct stat&);
  } cases[] = {
      {"seconds", [](struct stat& s) { s.st_mtim.tv_sec = 999; }},
      {"nanoseconds", [](struct stat& s) { s.st_mtim.tv_nsec = 6; }},
      {"size", [](struct stat& s) { s.st_size = 11; }},
      {"inode", [](struct stat& s) { s.st_ino = 8; }},
      {"device", [](struct stat& s) { s.st_dev = 4; }},
  };
  for (const auto& c : cases) {
    struct stat now = before;
    c.change(now);
    EXPECT_TRUE(fileChanged(now, before)) << c.what;
  }
}

TEST_F(Poll, FirstPollOnlyStoresTheStatus) {
  start("A 1\n");
  state = WatchState{};
  writeAt("A 2\n", 3000, 0);
  EXPECT_EQ(poll().outcome, PollResult::unchanged);
  EXPECT_FALSE(state.firstPoll);
  EXPECT_EQ(state.lastStat.st_mtim.tv_sec, 3000);
  EXPECT_EQ(signalList[0].length, 1.0f);
  writeAt("A 2\n", 3001, 0);
  EXPECT_EQ(poll().outcome, PollResult::updated);
  EXPECT_EQ(signalList[0].length, 2.0f);
}

// A first poll that cannot query the file is no first poll: the one after it only takes note.
TEST_F(Poll, FailedStatusQueriesKeepTheState) {
  start("A 1\n");
  const struct stat stored = state.lastStat;
  ASSERT_EQ(unlink(path.c_str()), 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(poll().outcome, PollResult::statFailed);
  EXPECT_EQ(state.lastStat.st_mtim.tv_sec, stored.st_mtim.tv_sec);
  EXPECT_EQ(state.lastStat.st_ino, stored.st_ino);
  writeAt("A 6\n", 6000, 0);
  EXPECT_EQ(poll().outcome, PollResult::updated);
  EXPECT_EQ(signalList[0].length, 6.0f);

  state = WatchState{};
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(poll().outcome, PollResult::statFailed);
  EXPECT_TRUE(state.firstPoll);
  writeAt("A 7\n", 7000, 0);
  EXPECT_EQ(poll().outcome, PollResult::unchanged);
  EXPECT_EQ(signalList[0].length, 6.0f);
}

TEST_F(Poll, UnreadableFileIsReportedOnceAndItsStatusStored) {
  start("A 1\n");
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // readable by root too, yet no lengths file
  const PollResult found = poll();
  EXPECT_EQ(found.outcome, PollResult::unreadable);
  EXPECT_TRUE(found.changed.empty());
  EXPECT_FALSE(found.newName);
  EXPECT_EQ(poll().outcome, PollResult::unchanged);
  EXPECT_EQ(signalList[0].length, 1.0f);
}

// A new name asks for a reload, yet every known record is stored first: should the reload
// fail, the in-place updates still show.
TEST_F(Poll, NewNameIsReportedAfterTheInPlaceUpdates) {
  start("A 1\nB 1\n");
  writeAt("A 8\nNEW 1\nB 1\n", 2000, 0);
  const PollResult found = poll();
  EXPECT_EQ(found.outcome, PollResult::updated);
  EXPECT_TRUE(found.newName);
  EXPECT_EQ(found.changed, (Indices{0}));
  EXPECT_EQ(lengths(), (Lengths{8, 1}));
  EXPECT_EQ(signalList.size(), 2u);
}

// ---- Boards ---------------------------------------------------------------------------

// A watched board: loaded, its status taken as seen, then rewritten the ways an editor
// saves, each with a modification time of its own.
class BoardWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("board.brd");
    save(eagleBoard(start), 1000);
    ASSERT_EQ(loadSignals(path), 3);
    state = WatchState{};
    ASSERT_EQ(pollFile(path, signalList, state).outcome, PollResult::unchanged);
  }
  // Writes in place, then stamps the time.
  void save(const std::string& text, time_t sec) {
    dir.write("board.brd", text);
    stamp(path, sec);
  }
  // Writes a file beside it and renames it over the board, as editors save atomically.
  void saveByRename(const std::string& text, time_t sec) {
    const std::string temp = dir.write("board.brd.tmp", text);
    stamp(temp, sec);
    ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
  }
  static void stamp(const std::string& file, time_t sec) {
    struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  std::vector<float> lengths() const {
    std::vector<float> out;
    for (const Signal& s : signalList) out.push_back(s.length);
    return out;
  }

  const std::vector<EagleSignal> start = {{"GND", {1, 2}}, {"CLK P", {3}}, {"N$1", {}}};
  TempDir dir;
  std::string path;
  WatchState state;
};

TEST_F(BoardWatch, AtomicSaveWithOneNetRerouted) {
  saveByRename(eagleBoard({{"GND", {1, 2}}, {"CLK P", {3, 0.5}}, {"N$1", {}}}), 2000);
  const PollResult r = pollFile(path, signalList, state);
  EXPECT_EQ(r.outcome, PollResult::updated);
  EXPECT_EQ(r.changed, std::vector<size_t>{1});  // the net with a blank in its name
  EXPECT_FALSE(r.newName);
  EXPECT_EQ(lengths(), (std::vector<float>{3, 3.5f, 0}));
}

TEST_F(BoardWatch, NetGainedItsFirstTrack) {
  save(eagleBoard({{"GND", {1, 2}}, {"CLK P", {3}}, {"N$1", {0.25}}}), 2000);
  const PollResult r = pollFile(path, signalList, state);
  EXPECT_EQ(r.changed, std::vector<size_t>{2});
  EXPECT_EQ(lengths(), (std::vector<float>{3, 3, 0.25f}));
}

TEST_F(BoardWatch, NewNetAsksForAReload) {
  save(eagleBoard({{"GND", {1, 2}}, {"NEW", {7}}, {"CLK P", {3}}, {"N$1", {}}}), 2000);
  const PollResult r = pollFile(path, signalList, state);
  EXPECT_TRUE(r.newName);
  EXPECT_TRUE(r.changed.empty());
  ASSERT_EQ(loadSignals(path), 4);
  EXPECT_EQ(signalList[1].name, "NEW");
}

// A save caught half-way changes nothing, and is read again once the save ends - however
// much of the board is there, and even if the end comes with the same time stamp.
TEST_F(BoardWatch, HalfWrittenBoardChangesNothingUntilTheNextChange) {
  const std::string done = eagleBoard({{"GND", {4}}, {"CLK P", {3}}, {"N$1", {}}});
  for (size_t cut : {size_t{0}, size_t{10}, done.size() / 3, done.size() - 3}) {
    SCOPED_TRACE(cut);
    save(done.substr(0, cut), 3000 + static_cast<time_t>(cut));
    const PollResult half = pollFile(path, signalList, state);
    EXPECT_EQ(half.outcome, PollResult::updated);
    EXPECT_TRUE(half.changed.empty());
    EXPECT_FALSE(half.newName);
    EXPECT_EQ(lengths(), (std::vector<float>{3, 3, 0}));
    EXPECT_EQ(pollFile(path, signalList, state).outcome, PollResult::unchanged);
  }
  save(done, 3000 + static_cast<time_t>(done.size() - 3));  // same second, all of it
  const PollResult whole = pollFile(path, signalList, state);
  EXPECT_EQ(whole.changed, std::vector<size_t>{0});
  EXPECT_EQ(lengths(), (std::vector<float>{4, 3, 0}));
}

TEST_F(BoardWatch, OtherKindsOfFileChangeNothing) {
  time_t t = 4000;
  for (const char* text : {"<eagle><drawing><schematic/></drawing></eagle>",
                           "(kicad_sch (version 20230121))\n"}) {
    SCOPED_TRACE(text);
    save(text, ++t);
    const PollResult r = pollFile(path, signalList, state);
    EXPECT_EQ(r.outcome, PollResult::updated);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_FALSE(r.newName);
    EXPECT_EQ(lengths(), (std::vector<float>{3, 3, 0}));
  }
}

}  // namespace
