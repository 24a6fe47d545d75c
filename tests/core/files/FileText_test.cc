#include "core/files/FileText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/TempDir.h"

namespace {

TEST(FileText, HoldsExactlyTheFileBytes) {
  TempDir dir;
  // Empty, small with a NUL and no final newline, and large enough for huge pages, with
  // a pattern that shows a shifted or short copy.
  std::string large(5 * 1024 * 1024 + 123, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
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

}  // namespace
