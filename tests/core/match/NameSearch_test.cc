// Type-ahead prefixes, find patterns and the wrap-around search behind both.
#include "core/match/NameSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The empty prefix fits a name, but a prefix longer than the name never does. "µc" finds "µC_CLK"
// because the bytes of µ are identical and only the C folds, while Ä and ä differ in their bytes.
TEST(HasPrefix, LettersWithoutCaseEverythingElseExactly) {
  const struct {
    const char* name;
    const char* prefix;
    bool has;
  } cases[] = {
      {"GND", "G", true},     {"GND", "gn", true},        {"GND", "GND", true},
      {"GND", "GNDA", false}, {"GND", "", true},          {"+3V3", "+3v", true},
      {"N$15", "n$1", true},  {"USB_D-", "usb_d-", true}, {"µC_CLK", "µc", true},
      {"VCC", "GN", false},   {"ÄB", "äb", false},  // only ASCII folds
  };
  for (const auto& c : cases)
    EXPECT_EQ(hasPrefix(c.name, c.prefix), c.has) << c.name << " / " << c.prefix;
}

// One * or ? in the pattern switches from substring to whole name, so "SDQS*" fails where "sdqs"
// alone is found. Unlike an empty prefix, an empty pattern matches nothing. The last row's ten
// stars over a run of a's would make naive backtracking try a huge number of splits before
// failing.
TEST(MatchesPattern, SubstringOrWholeNameWildcards) {
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      // Without wildcards: anywhere in the name, without case.
      {"DDR3_SDQS0#", "sdqs", true},
      {"DDR3_SDQS0#", "0#", true},
      {"GND", "VCC", false},
      {"GND", "", false},
      {"A", "AB", false},
      // With wildcards: the whole name.
      {"DDR3_SDQS0#", "ddr*#", true},
      {"DDR3_SDQS0#", "DDR*", true},
      {"DDR3_SDQS0#", "*SDQS?#", true},
      {"DDR3_SDQS0#", "SDQS*", false},
      {"CLK", "?LK", true},
      {"CLK", "??LK", false},
      {"CLK", "*", true},
      {"", "*", true},
      {"AB", "A*B*", true},
      {"AXBXC", "A*C", true},
      {"AXBXD", "A*C", false},
      {"A*B", "A*B", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
}

// The start index is itself tested first, so a caller wanting the next match must pass the index
// beyond the current one.
TEST(FindFrom, WrapsAroundInEitherDirection) {
  const std::vector<std::string> names = {"A1", "B1", "A2", "C1", "A3"};
  auto isA = [&names](size_t i) { return names[i][0] == 'A'; };
  EXPECT_EQ(findFrom(names.size(), 0, 1, isA), 0);
  EXPECT_EQ(findFrom(names.size(), 1, 1, isA), 2);
  EXPECT_EQ(findFrom(names.size(), 5, 1, isA), 0) << "start past the end wraps";
  EXPECT_EQ(findFrom(names.size(), 3, -1, isA), 2);
  EXPECT_EQ(findFrom(names.size(), -1, -1, isA), 4) << "start before the first wraps";
  // Index 0 is refused, the step back wraps to 4, then 3 matches.
  EXPECT_EQ(findFrom(names.size(), 0, -1, [](size_t i) { return i == 3; }), 3);
  // Without a match the search must end after one lap.
  EXPECT_EQ(findFrom(names.size(), 2, 1, [](size_t) { return false; }), -1);
  EXPECT_EQ(findFrom(0, 0, 1, [](size_t) { return true; }), -1);
}

}  // namespace
