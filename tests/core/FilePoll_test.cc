#include "core/FilePoll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/SignalList.h"
#include "support/Boards.h"
#include "support/TempDir.h"

namespace {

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
