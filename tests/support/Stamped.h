// Files with the modification time a test gives them: the watcher's tests set times
// explicitly and never sleep.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "support/TempDir.h"

// Gives path the modification (and access) time sec.nsec; flags as utimensat takes them
// (AT_SYMLINK_NOFOLLOW: the link itself).
inline void stampAt(const std::string& path, time_t sec, long nsec = 0, int flags = 0) {
  const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, flags), 0) << path;
}

// Writes content to name in dir (exact bytes, as TempDir::write), stamps it sec.nsec and
// returns its path.
inline std::string writeAt(const TempDir& dir, const std::string& name, const std::string& content,
                           time_t sec, long nsec = 0) {
  const std::string path = dir.write(name, content);
  stampAt(path, sec, nsec);
  return path;
}
