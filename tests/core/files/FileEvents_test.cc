#include "core/files/FileEvents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/TempDir.h"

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
      {"write closed", [](const TempDir& d, const std::string&) { d.write("board.lengths", "A 2\n"); }},
      {"renamed over", [](const TempDir& d, const std::string& p) {
         ASSERT_EQ(std::rename(d.write("tmp.part", "A 3\n").c_str(), p.c_str()), 0);
       }},
      {"created in its place", [](const TempDir& d, const std::string& p) {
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
  EXPECT_TRUE(events.drain());                // the link made is the file created
  elsewhere.write("real.lengths", "A 2\n");  // a dump through the link
  marker();
  ASSERT_TRUE(pending(events));
  EXPECT_FALSE(events.drain()) << "if this ever holds, the clock need not read linked files";
  events.close();
  EXPECT_FALSE(events.reliable());
}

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

#endif

}  // namespace
