// The watcher's decision without a display: what one poll of a real file finds, what it
// stores in the list, and what it keeps for the next poll. Modification times are set
// explicitly; nothing sleeps.
#include "core/files/FilePoll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/files/LengthsFile.h"
#include "core/files/SignalList.h"
#include "support/Boards.h"
#include "support/PollCases.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

using Lengths = std::vector<float>;
using Indices = std::vector<size_t>;

// A lengths file loaded into signalList, watched from the status the load read, as
// start-up and File/Open watch it.
class Poll : public ::testing::Test {
 protected:
  void start(const std::string& content, time_t sec = 1000) {
    path = dir.file("board.lengths");
    writeAt(content, sec, 0);
    ReadInfo read;
    ASSERT_GT(loadSignals(path, &read), 0);
    ASSERT_TRUE(read.opened);
    state = WatchState{};
    state.lastStat = read.status;
    ASSERT_EQ(poll().outcome, PollResult::unchanged);
    state.polls = state.reads = 0;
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
    EXPECT_EQ(found.outcome, c.anyRecord ? PollResult::updated : PollResult::nothing);
    EXPECT_FALSE(found.newName);
    EXPECT_EQ(lengths(), c.lengths);
    EXPECT_EQ(found.changed, c.changed);
    EXPECT_EQ(state.lastStat.modifiedSeconds, t);  // handled, so the new status is stored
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
  FileStatus before;
  before.modifiedSeconds = 1000;
  before.modifiedNanoseconds = 5;
  before.size = 10;
  before.file = 7;
  before.device = 3;
  EXPECT_FALSE(fileChanged(before, before));
  const struct {
    const char* what;
    void (*change)(FileStatus&);
  } cases[] = {
      {"seconds", [](FileStatus& s) { s.modifiedSeconds = 999; }},
      {"nanoseconds", [](FileStatus& s) { s.modifiedNanoseconds = 6; }},
      {"size", [](FileStatus& s) { s.size = 11; }},
      {"inode", [](FileStatus& s) { s.file = 8; }},
      {"device", [](FileStatus& s) { s.device = 4; }},
  };
  for (const auto& c : cases) {
    FileStatus now = before;
    c.change(now);
    EXPECT_TRUE(fileChanged(now, before)) << c.what;
  }
}

// The status taken as seen is that of the file as the load opened it: a save at once after
// the load, or even while it reads, is read by the next poll.
TEST_F(Poll, SavesAfterOrDuringTheLoadAreRead) {
  start("A 1\n");
  writeAt("A 2\n", 1000, 1);  // the same second, a nanosecond on
  EXPECT_EQ(poll().outcome, PollResult::updated);
  EXPECT_EQ(signalList[0].length, 2.0f);

  writeAt("A 3\n", 2000, 0);
  ReadInfo read;
  bool saved = false;
  const int64_t records = readRecords(
      path,
      [&](const std::string&, float) {
        if (!saved) writeAt("A 4\n", 2000, 5);  // the save lands while the load reads
        saved = true;
      },
      &read);
  ASSERT_EQ(records, 1);
  EXPECT_EQ(read.status.modifiedNanoseconds, 0u);  // the status when opened, not when done
  state.lastStat = read.status;
  EXPECT_EQ(poll().outcome, PollResult::updated);
  EXPECT_EQ(signalList[0].length, 4.0f);
  EXPECT_EQ(poll().outcome, PollResult::unchanged);
}

// Nothing read yet (the state of a watch that never saw a load): the first poll reads.
TEST_F(Poll, AWatchThatReadNothingReadsAtOnce) {
  start("A 1\n");
  writeAt("A 5\n", 1000, 0);  // the same time and size as the load saw
  state = WatchState{};
  EXPECT_EQ(poll().outcome, PollResult::updated);
  EXPECT_EQ(signalList[0].length, 5.0f);
}

// A failed status query keeps the status last read, so a file back as it was is no news.
TEST_F(Poll, FailedStatusQueriesKeepTheState) {
  start("A 1\n");
  const FileStatus stored = state.lastStat;
  const std::string away = dir.file("away");
  ASSERT_EQ(rename(path.c_str(), away.c_str()), 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(poll().outcome, PollResult::statFailed);
  EXPECT_EQ(state.lastStat.modifiedSeconds, stored.modifiedSeconds);
  EXPECT_EQ(state.lastStat.file, stored.file);
  ASSERT_EQ(rename(away.c_str(), path.c_str()), 0);
  EXPECT_EQ(poll().outcome, PollResult::unchanged);
  EXPECT_EQ(state.trouble, WatchState::none);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(poll().outcome, PollResult::statFailed);
  writeAt("A 6\n", 6000, 0);
  EXPECT_EQ(poll().outcome, PollResult::updated);
  EXPECT_EQ(signalList[0].length, 6.0f);
}

// An outage is told once: its first failing poll says so (newTrouble), the polls after it
// fail silently, and a file that fails anew after it was shown is a new outage. A file that
// cannot be read is tried again at every poll, as it may become readable without changing.
TEST_F(Poll, EachOutageIsNewsOnceAndAFailedReadIsTriedAgain) {
  using O = PollResult;
  enum Act { remove, fifo, save, none };
  const struct {
    Act act;
    O::Outcome outcome;
    bool newTrouble;
    uint64_t reads;  // files read so far
  } steps[] = {
      {remove, O::statFailed, true, 0}, {none, O::statFailed, false, 0},
      {none, O::statFailed, false, 0},  {save, O::updated, false, 1},
      {none, O::unchanged, false, 1},   {remove, O::statFailed, true, 1},
      {fifo, O::unreadable, true, 2},   {none, O::unreadable, false, 3},
      {none, O::unreadable, false, 4},  {remove, O::statFailed, true, 4},
      {fifo, O::unreadable, true, 5},   {save, O::updated, false, 6},
      {none, O::unchanged, false, 6},
  };
  start("A 1\n");
  time_t t = 2000;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    switch (steps[i].act) {
      case remove:
        ASSERT_EQ(::remove(path.c_str()), 0);
        break;
      case fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;  // no lengths file, even to root
      case save:
        ::remove(path.c_str());
        ++t;
        writeAt("A " + std::to_string(t) + "\n", t, 0);
        break;
      case none:
        break;
    }
    const PollResult found = poll();
    EXPECT_EQ(found.outcome, steps[i].outcome);
    EXPECT_EQ(found.newTrouble, steps[i].newTrouble);
    EXPECT_EQ(state.reads, steps[i].reads);
    EXPECT_FALSE(found.newName);
  }
  EXPECT_EQ(signalList[0].length, static_cast<float>(t));
}

// Permissions taken away, a save, permissions back: the save shows, though permissions
// change neither the time nor the size the watcher compares.
TEST(PollPermissions, AFileReadableAgainIsReadThoughItsStatusDidNotChange) {
  asUnprivileged([]() -> std::string {
    TempDir dir;  // made by the user that reads
    const std::string path = dir.write("board.lengths", "A 1\n");
    const std::string saving = dir.write("board.lengths.new", "A 2\n");
    ReadInfo read;
    if (loadSignals(path, &read) != 1) return "the first load failed";
    WatchState state;
    state.lastStat = read.status;
    if (chmod(saving.c_str(), 0) != 0 || rename(saving.c_str(), path.c_str()) != 0)
      return "the unreadable save failed";
    PollResult found = pollFile(path, signalList, state);
    if (found.outcome != PollResult::unreadable || !found.newTrouble)
      return "an unreadable save gave outcome " + std::to_string(found.outcome);
    found = pollFile(path, signalList, state);
    if (found.outcome != PollResult::unreadable || found.newTrouble)
      return "the second poll of an unreadable save gave outcome " + std::to_string(found.outcome);
    if (chmod(path.c_str(), 0644) != 0) return "giving the permissions back failed";
    found = pollFile(path, signalList, state);
    if (found.outcome != PollResult::updated || signalList[0].length != 2.0f)
      return "the file readable again gave outcome " + std::to_string(found.outcome) +
             " and length " + std::to_string(signalList[0].length);
    if (pollFile(path, signalList, state).outcome != PollResult::unchanged)
      return "the poll after the read read again";
    return "";
  });
}

// A lengths file caught half-written names only some of its signals: no signal is lost.
TEST_F(Poll, ALengthsFileNamingFewerSignalsLosesNone) {
  start("A 1\nB 1\nC 1\n");
  writeAt("A 2\n", 2000, 0);
  const PollResult found = poll();
  EXPECT_EQ(found.outcome, PollResult::updated);
  EXPECT_FALSE(found.lostName);
  EXPECT_EQ(found.kind, FileKind::lengths);
  EXPECT_EQ(lengths(), (Lengths{2, 1, 1}));
}

// A lengths file that says where it comes from is written whole: a name it no longer has
// is a net removed, as for a board; the poll hands on what the file says.
TEST_F(Poll, ALengthsFileThatSaysItIsWholeLosesTheNamesItLacks) {
  auto sourced = [](const std::string& records, int64_t nets) {
    LengthsSource source;
    source.board = "/b/video.kicad_pcb";
    source.kicad = "9.0.8";
    source.rule = "kicad9";
    source.unit = "mm";
    source.nets = nets;
    return records + lengthsSourceText(source);
  };
  start(sourced("A 1\nB 1\nC 1\n", 3));
  writeAt(sourced("A 2\nC 1\n", 2), 2000, 0);
  const PollResult found = poll();
  EXPECT_EQ(found.outcome, PollResult::updated);
  EXPECT_TRUE(found.lostName);
  EXPECT_EQ(found.kind, FileKind::lengths);
  ASSERT_NE(found.source, nullptr);
  EXPECT_EQ(found.source->board, "/b/video.kicad_pcb");
  EXPECT_EQ(lengths(), (Lengths{2, 1, 1}));
  // Cut short, the block is not whole: the file is one as any other.
  writeAt("A 3\n" + sourced("C 1\n", 2).substr(0, 30), 3000, 0);
  const PollResult cut = poll();
  EXPECT_FALSE(cut.lostName);
  EXPECT_EQ(cut.source, nullptr);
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
    ReadInfo read;
    ASSERT_EQ(loadSignals(path, &read), 3);
    state = WatchState{};
    state.lastStat = read.status;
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

// A board read whole that no longer names a net: the net was removed, and the tables must
// lose its row. Its other nets are updated in place first, as for a new name.
TEST_F(BoardWatch, RemovedNetAsksForAReload) {
  const struct {
    const char* what;
    std::vector<EagleSignal> nets;
    bool lost;
    std::vector<float> lengths;
  } cases[] = {
      {"one net removed, another rerouted", {{"GND", {5}}, {"N$1", {}}}, true, {5, 3, 0}},
      {"every net but one removed", {{"N$1", {}}}, true, {3, 3, 0}},
      {"all nets, in another order", {{"N$1", {}}, {"CLK P", {3}}, {"GND", {3}}}, false, {3, 3, 0}},
  };
  time_t t = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    save(eagleBoard(c.nets), ++t);
    const PollResult r = pollFile(path, signalList, state);
    EXPECT_EQ(r.outcome, PollResult::updated);
    EXPECT_EQ(r.lostName, c.lost);
    EXPECT_FALSE(r.newName);
    EXPECT_EQ(lengths(), c.lengths);
  }
}

// A save caught half-way changes nothing, and is read again once the save ends - however
// much of the board is there, and even if the end comes with the same time stamp.
TEST_F(BoardWatch, HalfWrittenBoardChangesNothingUntilTheNextChange) {
  const std::string done = eagleBoard({{"GND", {4}}, {"CLK P", {3}}, {"N$1", {}}});
  for (size_t cut : {size_t{0}, size_t{10}, done.size() / 3, done.size() - 3}) {
    SCOPED_TRACE(cut);
    save(done.substr(0, cut), 3000 + static_cast<time_t>(cut));
    const PollResult half = pollFile(path, signalList, state);
    EXPECT_EQ(half.outcome, PollResult::nothing);
    EXPECT_TRUE(half.changed.empty());
    EXPECT_FALSE(half.newName);
    EXPECT_FALSE(half.lostName);  // a board that gave nothing says nothing of its nets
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
  for (const char* text :
       {"<eagle><drawing><schematic/></drawing></eagle>", "(kicad_sch (version 20230121))\n"}) {
    SCOPED_TRACE(text);
    save(text, ++t);
    const PollResult r = pollFile(path, signalList, state);
    EXPECT_EQ(r.outcome, PollResult::nothing);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_FALSE(r.newName);
    EXPECT_EQ(lengths(), (std::vector<float>{3, 3, 0}));
  }
}

}  // namespace
