#include "core/files/FileEvents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/TempDir.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TEST(SplitWatchedPath, FolderAndName) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/tmp/x/board.lengths", "/tmp/x", "board.lengths"},
      {"board.lengths", ".", "board.lengths"},
      {"/board.lengths", "/", "board.lengths"},
      {"a//b", "a", "b"},
      {"//b", "/", "b"},
      {"dir/", "dir", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string folder, name;
    splitWatchedPath(c.path, folder, name);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
  }
}

#ifdef __linux__

// Waits until events are pending, at most two seconds: the kernel queues them before the
// system call that caused them returns, so a wait that runs out means none came.
bool pending(const FileEvents& events) {
  struct pollfd p = {events.fd(), POLLIN, 0};
  return ::poll(&p, 1, 2000) == 1;
}

// True when nothing at all is queued right now.
bool queueEmpty(const FileEvents& events) {
  struct pollfd p = {events.fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.write("board.lengths", "A 1\n");
    ASSERT_TRUE(events.watch(path));
    ASSERT_GE(events.fd(), 0);
  }
  // A closed write of another file in the same folder: an event the watch sees and must
  // not take for one of the file's, queued after everything done before it.
  void marker() { dir.write("other.lengths", "B 1\n"); }

  TempDir dir;
  std::string path;
  FileEvents events;
};

TEST_F(Events, WhatADumpDoesToTheFileMakesAPollDue) {
  const struct {
    const char* what;
    void (*act)(const TempDir&, const std::string&);
  } cases[] = {
      {"write closed",
       [](const TempDir& d, const std::string&) { d.write("board.lengths", "A 2\n"); }},
      {"renamed over",
       [](const TempDir& d, const std::string& p) {
         ASSERT_EQ(std::rename(d.write("tmp.part", "A 3\n").c_str(), p.c_str()), 0);
       }},
      {"created in its place",
       [](const TempDir& d, const std::string& p) {
         ASSERT_EQ(unlink(p.c_str()), 0);
         const std::string elsewhere = d.write("sub.lengths", "A 4\n");
         ASSERT_EQ(link(elsewhere.c_str(), p.c_str()), 0);  // IN_CREATE alone, no write
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act(dir, path);
    ASSERT_TRUE(pending(events));
    EXPECT_TRUE(events.drain());
    EXPECT_TRUE(events.armed());
    EXPECT_TRUE(queueEmpty(events));
  }
}

TEST_F(Events, OtherFilesAndUnclosedWritesAreNotDue) {
  marker();
  ASSERT_TRUE(pending(events));
  EXPECT_FALSE(events.drain());

  // A dump in progress: truncated and written, not yet closed. Only the marker behind it
  // is queued.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "A 9", 3), 3);
  marker();
  ASSERT_TRUE(pending(events));
  EXPECT_FALSE(events.drain());
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(pending(events));
  EXPECT_TRUE(events.drain());

  // Reading the file closes it unwritten: netspan's own reads never wake it.
  std::fclose(std::fopen(path.c_str(), "r"));
  marker();
  ASSERT_TRUE(pending(events));
  EXPECT_FALSE(events.drain());
}

TEST_F(Events, BurstDrainsAtOnce) {
  for (int i = 0; i < 50; ++i) dir.write("board.lengths", "A " + std::to_string(i) + "\n");
  ASSERT_TRUE(pending(events));
  EXPECT_TRUE(events.drain());
  EXPECT_TRUE(queueEmpty(events));
  EXPECT_FALSE(events.drain());
}

TEST_F(Events, FolderGoneDisarmsAndArmsAgainWhenBack) {
  TempDir root;
  const std::string folder = root.file("sub");
  const std::string file = folder + "/board.lengths";
  const struct {
    const char* what;
    bool removed;  // else moved away
  } cases[] = {{"removed", true}, {"moved away", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    root.write("sub/board.lengths", "A 1\n");
    ASSERT_TRUE(events.watch(file));
    const int fd = events.fd();
    if (c.removed)
      ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    else
      ASSERT_EQ(std::rename(folder.c_str(), (folder + ".old").c_str()), 0);
    ASSERT_TRUE(pending(events));
    EXPECT_TRUE(events.drain());
    EXPECT_FALSE(events.armed());
    EXPECT_FALSE(events.watch(file));  // nothing there yet: stays unarmed, no error

    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(events.watch(file));
    EXPECT_EQ(events.fd(), fd);  // one descriptor for the object's life
    if (!c.removed) {
      // The old folder, moved away, is no longer watched.
      root.write("sub.old/board.lengths", "A 5\n");
      root.write("sub/unrelated", "");
      ASSERT_TRUE(pending(events));
      EXPECT_FALSE(events.drain());
    }
    root.write("sub/board.lengths", "A 2\n");
    ASSERT_TRUE(pending(events));
    EXPECT_TRUE(events.drain());
    ASSERT_EQ(std::system(("rm -rf '" + folder + "' '" + folder + ".old'").c_str()), 0);
    ASSERT_TRUE(pending(events));
    events.drain();
  }
}

TEST_F(Events, AnotherWatchDropsTheFirst) {
  TempDir second;
  const std::string other = second.write("board.lengths", "A 1\n");
  dir.write("board.lengths", "A 2\n");  // queued for the first watch, never drained
  ASSERT_TRUE(events.watch(other));
  dir.write("board.lengths", "A 3\n");
  second.write("marker", "");
  ASSERT_TRUE(pending(events));
  EXPECT_FALSE(events.drain());
  second.write("board.lengths", "A 4\n");
  ASSERT_TRUE(pending(events));
  EXPECT_TRUE(events.drain());
}

// Only events of the file's own folder reach the watch: a file reached through a symbolic
// link is written in the target's folder, so its writes must be found by the clock.
TEST_F(Events, ReliableOnlyForAFileOfTheWatchedFolderItself) {
  EXPECT_TRUE(events.reliable());
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_TRUE(events.reliable()) << "a missing file is one that events will report back";
  TempDir elsewhere;
  const std::string target = elsewhere.write("real.lengths", "A 1\n");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_TRUE(events.armed());
  EXPECT_FALSE(events.reliable());
  ASSERT_TRUE(pending(events));
  EXPECT_TRUE(events.drain());               // the link made is the file created
  elsewhere.write("real.lengths", "A 2\n");  // a dump through the link
  marker();
  ASSERT_TRUE(pending(events));
  EXPECT_FALSE(events.drain()) << "if this ever holds, the clock need not read linked files";
  events.close();
  EXPECT_FALSE(events.reliable());
}

#endif

TEST(EventsUnavailable, NoFolderOrNoNameArmsNothing) {
  FileEvents events;
  EXPECT_FALSE(events.watch("/nonexistent-netspan-folder/board.lengths"));
  EXPECT_FALSE(events.armed());
  EXPECT_FALSE(events.drain());
  TempDir dir;
  EXPECT_FALSE(events.watch(dir.path() + "/"));
  EXPECT_FALSE(events.armed());
  EXPECT_FALSE(events.reliable());
}

#ifdef _WIN32

namespace fs = std::filesystem;

// The wakes the watch's thread gives, and a wait for the next one.
class Wakes {
 public:
  static void wake(void* self) { static_cast<Wakes*>(self)->add(); }
  // Waits for a wake since the last wait, at most five seconds: Windows hands a folder's
  // changes to the thread after the call that made them has returned.
  bool arrived() {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool got = woken_.wait_for(lock, std::chrono::seconds(5), [this] { return count_ > 0; });
    count_ = 0;
    return got;
  }
  int total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }

 private:
  void add() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      ++total_;
    }
    woken_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable woken_;
  int count_ = 0;
  int total_ = 0;
};

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.write("board.lengths", "A 1\n");
    ASSERT_TRUE(events.wakeBy(Wakes::wake, &wakes));
    ASSERT_TRUE(events.watch(path));
    EXPECT_EQ(events.fd(), -1);
  }
  // Whether a poll comes due within five seconds: a change can reach the thread in more
  // than one batch, each its own wake (a file written, then renamed over the name).
  bool becomesDue() {
    while (wakes.arrived())
      if (events.drain()) return true;
    return false;
  }

  TempDir dir;
  std::string path;
  Wakes wakes;
  FileEvents events;
};

TEST_F(Events, WhatADumpDoesToTheFileMakesAPollDue) {
  const struct {
    const char* what;
    void (*act)(const TempDir&, const std::string&);
  } cases[] = {
      {"written in place",
       [](const TempDir& d, const std::string&) { d.write("board.lengths", "A 2\n"); }},
      {"renamed over",
       [](const TempDir& d, const std::string& p) {
         const std::string part = d.write("tmp.part", "A 3\n");
         ASSERT_TRUE(MoveFileExW(fs::u8path(part).c_str(), fs::u8path(p).c_str(),
                                 MOVEFILE_REPLACE_EXISTING));
       }},
      {"created in its place",
       [](const TempDir& d, const std::string& p) {
         const std::string elsewhere = d.write("sub.lengths", "A 4\n");
         ASSERT_TRUE(DeleteFileW(fs::u8path(p).c_str()));
         // A name made, no byte written.
         ASSERT_TRUE(
             CreateHardLinkW(fs::u8path(p).c_str(), fs::u8path(elsewhere).c_str(), nullptr));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act(dir, path);
    EXPECT_TRUE(becomesDue());
    EXPECT_TRUE(events.armed());
  }
}

// File names match whatever their case, and either slash separates a path's parts.
TEST_F(Events, TheFileUnderAnyCaseOrSlashIsTheSameFile) {
  std::string other = dir.path() + "\\BOARD.Lengths";
  for (char& c : other)
    if (c == '/') c = '\\';
  ASSERT_TRUE(events.watch(other));
  dir.write("board.lengths", "A 2\n");
  EXPECT_TRUE(becomesDue());
}

TEST_F(Events, OtherFilesWakeButAreNotDue) {
  // A rule file saved beside the board: the caller looks at those on any wake.
  dir.write("other.lengths", "B 1\n");
  ASSERT_TRUE(wakes.arrived());
  EXPECT_FALSE(events.drain());
}

TEST_F(Events, WakesOnceUntilDrained) {
  for (int i = 0; i < 50; ++i) dir.write("board.lengths", "A " + std::to_string(i) + "\n");
  ASSERT_TRUE(wakes.arrived());
  EXPECT_EQ(wakes.total(), 1);
  EXPECT_TRUE(events.drain());
}

TEST_F(Events, FolderGoneDisarmsAndArmsAgainWhenBack) {
  TempDir root;
  const std::string folder = root.file("sub");
  const std::string file = folder + "/board.lengths";
  ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
  root.write("sub/board.lengths", "A 1\n");
  ASSERT_TRUE(events.watch(file));
  if (underWine())
    GTEST_SKIP() << "wine removes a folder only once its last handle is closed, and never "
                    "ends the read of a watch on it; Windows ends it (ERROR_ACCESS_DENIED)";
  fs::remove_all(fs::u8path(folder));
  EXPECT_TRUE(becomesDue());
  // The events of the removal may come before the folder's own end.
  for (int i = 0; i < 10 && events.armed(); ++i) becomesDue();
  EXPECT_FALSE(events.armed());
  EXPECT_FALSE(events.watch(file));  // nothing there yet: stays unarmed, no error

  ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
  ASSERT_TRUE(events.watch(file));
  root.write("sub/board.lengths", "A 2\n");
  EXPECT_TRUE(becomesDue());
}

TEST_F(Events, AnotherWatchDropsTheFirst) {
  TempDir second;
  const std::string other = second.write("board.lengths", "A 1\n");
  ASSERT_TRUE(events.watch(other));
  dir.write("board.lengths", "A 3\n");
  second.write("marker", "");
  ASSERT_TRUE(wakes.arrived());
  EXPECT_FALSE(events.drain());
  second.write("board.lengths", "A 4\n");
  EXPECT_TRUE(becomesDue());
}

// A move of the watched folder raises no event in it, so the timer must go on reading.
TEST_F(Events, NeverReliable) {
  EXPECT_TRUE(events.armed());
  EXPECT_FALSE(events.reliable());
}

#endif

}  // namespace
