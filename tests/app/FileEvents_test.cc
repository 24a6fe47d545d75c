// The watcher woken by the kernel's file events: real files, real events, the real event
// loop. No timer runs unless a test starts it, so a read seen here came from an event.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/FileWatcher.h"
#include "core/files/FilePoll.h"
#include "core/files/SignalList.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
// After gtest: these pull in Xlib, whose macros (None, Bool) break gtest's headers.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

namespace {

#ifdef __linux__

// Runs the event loop until done() holds, at most five seconds.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    const double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    Fl::wait(left);
  }
  return true;
}

// The inodes of the folders this process's inotify descriptors watch, from the kernel's
// own account in /proc/self/fdinfo.
std::set<ino_t> watchedInodes() {
  std::set<ino_t> out;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return out;
  while (dirent* e = readdir(fds)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
        std::string(target) != "anon_inode:inotify")
      continue;
    std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
    for (std::string line; std::getline(info, line);) {
      const size_t at = line.find("ino:");
      if (line.rfind("inotify ", 0) != 0 || at == std::string::npos) continue;
      std::istringstream hex(line.substr(at + 4));
      unsigned long ino = 0;
      hex >> std::hex >> ino;
      out.insert(static_cast<ino_t>(ino));
    }
  }
  closedir(fds);
  return out;
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class Events : public ::testing::Test, NoCurrentGroup {
 protected:
  // Shows the file dir/sub/board.lengths, watched from its load, with events on.
  void SetUp() override {
    folder = dir.file("sub");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    path = folder + "/board.lengths";
    writeAt(path, "A 1\nB 1\n", 1000);
    resetWatch();
    showWatched(path, main);
    startEvents(path);
    ASSERT_TRUE(eventsArmed());
    ASSERT_EQ(watchState().reads, 0u);  // its poll at once found the file as loaded
    countFromHere();
  }
  void TearDown() override {
    Fl::remove_timeout(pollTimerCB);
    stopEvents();
    resetWatch();
  }
  // Writes the exact bytes, closes, and stamps the modification time.
  static void writeAt(const std::string& file, const std::string& content, time_t sec) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    const struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  std::string label(size_t i) { return signalList.at(i).sigBox->label(); }
  // Polls and reads since countFromHere.
  void countFromHere() { counted = watchState(); }
  uint64_t polls() const { return watchState().polls - counted.polls; }
  uint64_t reads() const { return watchState().reads - counted.reads; }
  bool readsReach(uint64_t n) { return waitFor([&] { return reads() >= n; }); }

  TempDir dir;
  std::string folder;
  std::string path;
  std::unique_ptr<MainWindow> main;
  AlertCatcher alerts;
  WatchState counted;
};

TEST_F(Events, EachWayADumpReplacesTheFileIsOnePollAndOneRead) {
  const struct {
    const char* what;
    std::function<void(const std::string& path, time_t stamp)> act;
  } cases[] = {
      {"write closed", [](const std::string& p, time_t t) { writeAt(p, "A 2\nB 1\n", t); }},
      {"renamed over", [](const std::string& p, time_t t) {
         writeAt(p + ".part", "A 3\nB 1\n", t);
         ASSERT_EQ(std::rename((p + ".part").c_str(), p.c_str()), 0);
       }},
      {"deleted and created again", [](const std::string& p, time_t t) {
         ASSERT_EQ(unlink(p.c_str()), 0);
         writeAt(p, "A 4\nB 1\n", t);
       }},
      {"created in its place, never written", [](const std::string& p, time_t t) {
         const std::string beside = p + ".new";
         writeAt(beside, "A 5\nB 1\n", t);
         ASSERT_EQ(unlink(p.c_str()), 0);
         ASSERT_EQ(link(beside.c_str(), p.c_str()), 0);
         ASSERT_EQ(unlink(beside.c_str()), 0);
       }},
  };
  const char* const shown[] = {"2.00", "3.00", "4.00", "5.00"};
  time_t stamp = 2000;
  size_t i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    countFromHere();
    c.act(path, ++stamp);
    ASSERT_TRUE(readsReach(1));
    EXPECT_EQ(label(0), shown[i++]);
    EXPECT_EQ(polls(), 1u);
    EXPECT_TRUE(eventsArmed());
  }
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Events, BurstOfWritesIsOneRead) {
  for (int i = 2; i <= 20; ++i) writeAt(path, "A " + std::to_string(i) + "\nB 1\n", 2000 + i);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "20.00");
  // Everything was drained in one go: running the loop dry wakes nothing more.
  const unsigned long wakes = eventWakes();
  while (Fl::wait(0) > 0) {
  }
  EXPECT_EQ(eventWakes(), wakes);
  EXPECT_EQ(polls(), 1u);
  EXPECT_EQ(reads(), 1u);
}

TEST_F(Events, DumpInChunksIsReadOnceWhenClosed) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  for (const char* chunk : {"A 7", ".5\nB", " 2\n"}) {
    ASSERT_GT(write(fd, chunk, std::char_traits<char>::length(chunk)), 0);
    // Another file closed in the folder wakes the watcher for nothing, after the chunk.
    const unsigned long wakes = eventWakes();
    writeAt(folder + "/other", "", 1);
    ASSERT_TRUE(waitFor([&] { return eventWakes() > wakes; }));
    EXPECT_EQ(polls(), 0u);
  }
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "7.50");
  EXPECT_EQ(label(1), "2.00");
  EXPECT_EQ(polls(), 1u);
}

// While the watch stands, the timer's ticks read nothing: one falling between two pieces
// of a dump written in place would show a mix of old and new lengths. Only the close reads.
TEST_F(Events, TicksReadNothingWhileTheWatchStands) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  for (const char* chunk : {"A 7", ".5\nB", " 2\n"}) {
    ASSERT_GT(write(fd, chunk, std::char_traits<char>::length(chunk)), 0);
    for (int tick = 0; tick < 2; ++tick) pollTimerCB(nullptr);
    EXPECT_EQ(reads(), 0u);
    EXPECT_EQ(label(0), "1.00");
  }
  EXPECT_EQ(polls(), 0u);
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "7.50");
  EXPECT_EQ(label(1), "2.00");
  EXPECT_EQ(reads(), 1u);
  EXPECT_TRUE(alerts.texts.empty());
}

// A removal raises no event the watch asks for: the tick finds it, alerts once, and polls
// on silently until the file is back, which its creation reports.
TEST_F(Events, RemovalIsFoundByTheTickAndToldOnce) {
  ASSERT_EQ(unlink(path.c_str()), 0);
  for (int tick = 0; tick < 3; ++tick) {
    pollTimerCB(nullptr);
    settle();
  }
  EXPECT_EQ(alerts.texts, std::vector<std::string>{"Watching '" + path + "':\n"
                                                  "The file does not exist.\n"
                                                  "The tables keep the lengths read last "
                                                  "until the file is back."});
  EXPECT_EQ(polls(), 3u);
  EXPECT_TRUE(eventsArmed());
  writeAt(path, "A 3\nB 1\n", 7000);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "3.00");
  EXPECT_EQ(alerts.texts.size(), 1u);
}

TEST_F(Events, FolderReplacedIsWatchedAgainAtOnce) {
  const std::string next = dir.file("next");
  ASSERT_EQ(mkdir(next.c_str(), 0700), 0);
  writeAt(next + "/board.lengths", "A 8\nB 1\n", 3000);
  ASSERT_EQ(std::rename(folder.c_str(), dir.file("old").c_str()), 0);
  ASSERT_EQ(std::rename(next.c_str(), folder.c_str()), 0);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "8.00");
  EXPECT_TRUE(eventsArmed());
  EXPECT_EQ(watchedInodes(), std::set<ino_t>{inodeOf(folder)});
  writeAt(dir.file("old/board.lengths"), "A 99\nB 1\n", 3001);  // gone from the watch
  writeAt(path, "A 9\nB 1\n", 3002);
  ASSERT_TRUE(readsReach(2));
  EXPECT_EQ(label(0), "9.00");
  EXPECT_EQ(reads(), 2u);
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Events, FolderRemovedFallsBackToTheTimerUntilItIsBack) {
  ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
  const std::string gone = "Watching '" + path + "':\nThe file does not exist.\n"
                           "The tables keep the lengths read last until the file is back.";
  ASSERT_TRUE(waitFor([&] { return !alerts.texts.empty(); }));  // polled at once
  EXPECT_EQ(alerts.texts[0], gone);
  EXPECT_FALSE(eventsArmed());
  EXPECT_TRUE(watchedInodes().empty());

  Fl::add_timeout(static_cast<double>(pollInterval), pollTimerCB);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_TRUE(waitFor([] { return eventsArmed(); }));  // the timer's tick armed it again
  Fl::remove_timeout(pollTimerCB);
  EXPECT_EQ(watchedInodes(), std::set<ino_t>{inodeOf(folder)});
  EXPECT_EQ(alerts.texts, std::vector<std::string>{gone});  // one outage, one alert

  countFromHere();
  writeAt(path, "A 6\nB 1\n", 4000);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "6.00");
}

TEST_F(Events, FileOpenMovesTheWatch) {
  TempDir other;
  const std::string next = other.file("next.lengths");
  writeAt(next, "A 1\nB 1\nC 1\n", 1000);
  ASSERT_TRUE(reloadFile(next));  // what File/Open does with the chosen file
  EXPECT_TRUE(eventsArmed());
  countFromHere();
  EXPECT_EQ(watchedInodes(), std::set<ino_t>{inodeOf(other.path())});

  writeAt(path, "A 5\nB 5\n", 5000);  // the old file: nobody listens any more
  writeAt(next, "A 1\nB 1\nC 3\n", 5001);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(2), "3.00");
  EXPECT_EQ(label(0), "1.00");
  EXPECT_EQ(polls(), 1u);
}

TEST_F(Events, StoppedEventsLeaveNothingBehind) {
  stopEvents();
  EXPECT_FALSE(eventsArmed());
  EXPECT_TRUE(watchedInodes().empty());
  followEvents(path);  // a reload while events are off arms nothing
  EXPECT_FALSE(eventsArmed());
}

// No descriptor to be had when events start (every one in use): no error, the timer
// reads the dump, and its tick arms the watch once descriptors are free again.
TEST_F(Events, NoEventSourceFallsBackToTheTimer) {
  stopEvents();
  const unsigned long wakes = eventWakes();
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  struct rlimit full = saved;
  full.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &full), 0);
  startEvents(path);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(eventsArmed());
  EXPECT_TRUE(watchedInodes().empty());

  writeAt(path, "A 4\nB 1\n", 6000);
  Fl::add_timeout(static_cast<double>(pollInterval), pollTimerCB);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "4.00");
  EXPECT_EQ(eventWakes(), wakes);
  EXPECT_TRUE(eventsArmed());  // the same tick, after its poll
  EXPECT_TRUE(alerts.texts.empty());
}

#endif

}  // namespace
