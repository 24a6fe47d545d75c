#include "core/files/FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"

namespace {

TEST(FileText, HoldsExactlyTheFileBytes) {
  TempDir dir;
  // Empty, small with a NUL and no final newline, and large enough for huge pages, with
  // a pattern that shows a shifted or short copy.
  std::string large(5 * 1024 * 1024 + 123, '\0');
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  for (const std::string& content : {std::string(), std::string("(kicad_pcb\0)", 12), large}) {
    FileText text;
    ASSERT_TRUE(text.read(dir.write("f", content)));
    EXPECT_EQ(text.view().size(), content.size());
    EXPECT_TRUE(text.view() == content);
  }
}

TEST(FileText, ReadingAgainReplacesTheText) {
  TempDir dir;
  FileText text;
  ASSERT_TRUE(text.read(dir.write("a", std::string(3 * 1024 * 1024, 'x'))));
  ASSERT_TRUE(text.read(dir.write("b", "short")));
  EXPECT_EQ(text.view(), "short");
  EXPECT_FALSE(text.read(dir.file("missing")));
  EXPECT_TRUE(text.view().empty());
}

TEST(FileText, OnlyRegularFiles) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  FileText text;
  EXPECT_FALSE(text.read(dir.file("fifo")));  // returns at once: no writer is waited for
  EXPECT_FALSE(text.read(dir.path()));
  EXPECT_FALSE(text.read(dir.file("missing")));
  EXPECT_TRUE(text.view().empty());
}

// A settings file above the limit is refused from its size alone: a sparse gigabyte costs
// nothing, and the limit is far above any real file, so every real one is read.
TEST(FileText, FilesAboveALimitAreNotRead) {
  TempDir dir;
  const std::string huge = dir.write("huge.kicad_dru", "");
  ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 30), 0);
  FileText text;
  EXPECT_FALSE(text.read(huge, settingsFileLimit));
  EXPECT_TRUE(text.tooLarge());
  EXPECT_TRUE(text.view().empty());
  ASSERT_TRUE(
      text.read(dir.write("at.kicad_dru", std::string(settingsFileLimit, 'x')), settingsFileLimit));
  EXPECT_FALSE(text.tooLarge());
  EXPECT_EQ(text.view().size(), settingsFileLimit);
  EXPECT_FALSE(text.read(dir.file("missing"), settingsFileLimit));
  EXPECT_FALSE(text.tooLarge());
  EXPECT_EQ(tooLargeText("the rule file"),
            "the rule file is larger than 4 MiB, far more than any real one holds: "
            "netspan does not read it");
}

}  // namespace
