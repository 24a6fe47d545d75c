#include "core/files/Platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/FilePoll.h"
#include "core/files/FileText.h"
#include "core/files/SignalList.h"
#include "support/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// Stamps path's modification time, to the system's resolution.
void setModified(const std::string& path, int64_t seconds, uint32_t nanoseconds) {
#ifdef _WIN32
  const int64_t ticks = 116444736000000000LL + seconds * 10000000 + nanoseconds / 100;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  const HANDLE file = CreateFileW(fs::u8path(path).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
#else
  const struct timespec times[2] = {{seconds, static_cast<long>(nanoseconds)},
                                    {seconds, static_cast<long>(nanoseconds)}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
#endif
}

// Writes bytes under a UTF-8 name, whatever the system's code page.
std::string writeNamed(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.file(name);
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  return path;
}

TEST(Platform, StatusTellsKindSizeAndWhyNot) {
  TempDir dir;
  FileStatus status;
  ASSERT_TRUE(platform::statusOf(dir.write("f", "12345"), status));
  EXPECT_EQ(status.kind, FileStatus::Kind::regular);
  EXPECT_EQ(status.size, 5);
  ASSERT_TRUE(platform::statusOf(dir.path(), status));
  EXPECT_EQ(status.kind, FileStatus::Kind::directory);
  int error = 0;
  EXPECT_FALSE(platform::statusOf(dir.file("missing"), status, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(platform::statusOf(dir.file("missing/below"), status, &error));
  EXPECT_EQ(error, ENOENT);
}

// A dump rewrites within one second: the time below it is kept, as finely as the system
// keeps it (100 ns on Windows), and any step of it is a change for the watcher.
TEST(Platform, ModificationTimesKeepTheirFraction) {
  TempDir dir;
  const std::string path = dir.write("board.lengths", "A 1\n");
  FileStatus before, after;
  setModified(path, 1700000000, 123456700);
  ASSERT_TRUE(platform::statusOf(path, before));
  EXPECT_EQ(before.modifiedSeconds, 1700000000);
  EXPECT_EQ(before.modifiedNanoseconds, 123456700u);
  setModified(path, 1700000000, 123456800);
  ASSERT_TRUE(platform::statusOf(path, after));
  EXPECT_EQ(after.modifiedNanoseconds, 123456800u);
  EXPECT_TRUE(fileChanged(after, before));
}

// An editor's save by rename gives the path another file: same size, same time, yet new.
TEST(Platform, AnotherFileUnderThePathHasAnotherIdentity) {
  TempDir dir;
  const std::string path = dir.write("board.lengths", "A 1\n");
  const std::string other = dir.write("save.tmp", "A 2\n");
  setModified(path, 1700000000, 0);
  setModified(other, 1700000000, 0);
  FileStatus before, after, again;
  ASSERT_TRUE(platform::statusOf(path, before));
  ASSERT_TRUE(platform::statusOf(path, again));
  EXPECT_FALSE(fileChanged(again, before));
  fs::rename(other, path);
  ASSERT_TRUE(platform::statusOf(path, after));
  EXPECT_NE(after.file, before.file);
  EXPECT_TRUE(fileChanged(after, before));
}

// EAGLE or KiCad may rewrite or delete the file while netspan reads it: neither is refused,
// and what was opened reads on.
TEST(Platform, AnOpenFileCanBeRewrittenOrDeletedMeanwhile) {
  TempDir dir;
  const std::string path = dir.write("board.lengths", "A 1\nB 2\n");
  const int fd = platform::openForReading(path);
  ASSERT_GE(fd, 0);
  {
    std::ofstream writer(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(writer.is_open());
    writer << "C 3\n";
  }
  char head[8] = {};
  EXPECT_EQ(platform::readAt(fd, head, sizeof head, 0), 4);
  EXPECT_EQ(std::string(head, 4), "C 3\n");
  std::error_code error;
  EXPECT_TRUE(fs::remove(path, error)) << error.message();
  EXPECT_EQ(platform::readAt(fd, head, sizeof head, 2), 2);
  EXPECT_EQ(std::string(head, 2), "3\n");
  platform::closeFile(fd);
  FileStatus status;
  EXPECT_FALSE(platform::statusOf(path, status));
}

// Names beyond ASCII reach the file, on Windows through the wide API.
TEST(Platform, PathsAreUtf8) {
  TempDir dir;
  const std::string path = writeNamed(dir, "L\xC3\xA4nge \xE9\x95\xB7\xE3\x81\x95.lengths",
                                      "GND 912.142\n");
  FileStatus status;
  ASSERT_TRUE(platform::statusOf(path, status));
  EXPECT_EQ(status.size, 12);
  FileText text;
  ASSERT_TRUE(text.read(path));
  EXPECT_EQ(text.view(), "GND 912.142\n");
  ReadInfo info;
  ASSERT_EQ(loadSignals(path, &info), 1);
  EXPECT_EQ(signalList[0].name, "GND");
}

// A dump written on Windows ends its lines with CR LF: the same records, and a file that
// holds none is told by the same line.
TEST(Platform, LengthsFilesWithCrLfReadAlike) {
  TempDir dir;
  struct Record {
    std::string name;
    float length;
    bool operator==(const Record& o) const { return name == o.name && length == o.length; }
  };
  auto records = [](const std::string& path) {
    std::vector<Record> out;
    readRecords(path, [&](const std::string& name, float length) {
      out.push_back({name, length});
    });
    return out;
  };
  const std::vector<Record> expected = {{"GND", 912.142f}, {"CLK", 12.5f}, {"D0", 3.0f}};
  EXPECT_EQ(records(dir.write("lf", "GND 912.142\nCLK\t12.5\nD0 3\n")), expected);
  EXPECT_EQ(records(dir.write("crlf", "GND 912.142\r\nCLK\t12.5\r\nD0 3\r\n")), expected);
  EXPECT_EQ(records(dir.write("crlf-end", "GND 912.142\r\nCLK\t12.5\r\nD0 3")),
            (std::vector<Record>{{"GND", 912.142f}, {"CLK", 12.5f}}));
  ReadInfo lf, crlf;
  EXPECT_EQ(loadSignals(dir.write("bad-lf", "\nGND x1\n"), &lf), 0);
  EXPECT_EQ(loadSignals(dir.write("bad-crlf", "\r\nGND x1\r\n"), &crlf), 0);
  EXPECT_EQ(crlf.why, lf.why);
  EXPECT_NE(lf.why.find("Line 2"), std::string::npos) << lf.why;
}

}  // namespace
