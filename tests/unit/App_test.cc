/*
 * Checks windowTitle against a table of program paths and expected titles.
 */
#include "app/App.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowTitle, DirectoryThenFileNameOfTheProgramPath) {
  // A bare name gets "." as its directory, and the root directory "/" keeps its own slash before
  // the joining one, hence "//netspan".
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/local/bin/netspan", "/usr/local/bin/netspan"},
      {"netspan", "./netspan"},
      {"build/netspan", "build/netspan"},
      {"/netspan", "//netspan"},
      {"./netspan", "./netspan"},
      {"/opt/a b/100%s/netspan", "/opt/a b/100%s/netspan"},
  };
  // EXPECT_EQ carries on after a mismatch, so the streamed path tells which rows failed.
  for (const auto& [path, title] : cases) EXPECT_EQ(windowTitle(path), title) << path;
}

}  // namespace
