/*
 * Checks how loadSignals fills the global signalList from a file of names and lengths, and how
 * lengthText prints a length. A load that returns 0 must leave the list as it was, and a
 * successful one replaces it and returns the number of records. The list is shared by the tests,
 * so those that look for leftovers or for an untouched list first put a known entry in it.
 */
#include "core/SignalList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace {

using Records = std::vector<std::pair<std::string, float>>;

// Copies only names and lengths; the widget and selection fields are left to the LoadSignals tests
// below.
Records listRecords() {
  Records out;
  for (const Signal& s : signalList) out.emplace_back(s.name, s.length);
  return out;
}

struct ReaderCase {
  const char* what;
  std::string content;
  int32_t count;
  Records records;  // the list after the load (the sentinel list when count is 0)
};

// Keeps test names short in listings: the case's own description instead of its bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.what; }

// Must match the entry that the test puts into signalList before each load, or the cases with
// count 0 fail.
const Records sentinel = {{"OLD", 7.0f}};

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Reading goes token by token, not line by line, and stops at the first length that fails, keeping
// the records before it. In "A 12.5mm" the length ends at 12.5 and "mm" becomes the next name; "B"
// is then no length, so one record remains. "A 1,5" ends the same way after 1. A length that runs
// up to the end of the file without whitespace after it is not counted, so "A 1\nB 2" yields only
// A.
TEST_P(ReaderTest, TokenAndStopRules) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  signalList.assign(1, Signal{"OLD", 7.0f, nullptr, nullptr, 0, nullptr});
  EXPECT_EQ(loadSignals(dir.write("f.lengths", c.content)), c.count);
  EXPECT_EQ(listRecords(), c.count == 0 ? sentinel : c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTest,
    ::testing::Values(
        ReaderCase{"empty", "", 0, {}},
        ReaderCase{"whitespace only", " \t\n\r\n\v\f  \n", 0, {}},
        ReaderCase{"first length is a word", "A word\nB 2\n", 0, {}},
        ReaderCase{"bad token stops", "A 1.5\nB word\nC 2\n", 1, {{"A", 1.5f}}},
        ReaderCase{"final line break", "A 1\nB 2\n", 2, {{"A", 1}, {"B", 2}}},
        ReaderCase{"no final line break", "A 1\nB 2", 1, {{"A", 1}}},
        ReaderCase{"single record at end of file", "A 1", 0, {}},
        ReaderCase{"one line, two records", "A 1 B 2\n", 2, {{"A", 1}, {"B", 2}}},
        ReaderCase{"record across lines", "A\n3.25\n", 1, {{"A", 3.25f}}},
        ReaderCase{"glued unit", "A 12.5mm\nB 3\n", 1, {{"A", 12.5f}}},
        ReaderCase{"exponent", "A 1e2\nB -2.5E-1\n", 2, {{"A", 100}, {"B", -0.25f}}},
        ReaderCase{"duplicate names", "A 1\nA 2\n", 2, {{"A", 1}, {"A", 2}}},
        ReaderCase{"CRLF", "A 1.5\r\nB 2\r\n", 2, {{"A", 1.5f}, {"B", 2}}},
        ReaderCase{"leading whitespace and tabs", "\n\n  A\t\t4\n", 1, {{"A", 4}}},
        ReaderCase{"comma is no decimal point", "A 1,5\nB 2\n", 1, {{"A", 1}}},
        ReaderCase{"name characters kept byte for byte",
                   "N$9 1\n+5V 2\nGND@1 3\nR&D 4\nQSPI_DATA[0] 5\n\xc3\xa4 6\n", 6,
                   {{"N$9", 1}, {"+5V", 2}, {"GND@1", 3}, {"R&D", 4}, {"QSPI_DATA[0]", 5},
                    {"\xc3\xa4", 6}}},
        ReaderCase{"float overflow is a failed length", "A 1\nB 1e39\nC 2\n", 1, {{"A", 1}}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) {
      // Test names may hold only letters, digits and underscores and must be unique in the suite,
      // so two descriptions must differ in more than punctuation.
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The pointers are arbitrary distinct values that are compared but never dereferenced, so a
// cleared or swapped field shows up. Each path fails in its own way: a missing file, an empty one,
// a directory, a pipe and an endless device.
TEST(LoadSignals, FailedLoadsChangeNothingIncludingWidgetFields) {
  TempDir dir;
  Signal kept{"KEEP", 3.0f, reinterpret_cast<Fl_Box*>(0x10), reinterpret_cast<Fl_Box*>(0x20), 4,
              reinterpret_cast<SelTable*>(0x30)};
  signalList.assign(1, kept);
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the test
  // instead of failing.
  mkfifo(dir.file("fifo").c_str(), 0600);
  for (const std::string& path :
       {dir.file("missing"), dir.write("empty", ""), dir.path(), dir.file("fifo"),
        std::string("/dev/zero")}) {
    EXPECT_EQ(loadSignals(path), 0) << path;
    ASSERT_EQ(signalList.size(), 1u);
    const Signal& s = signalList[0];
    EXPECT_EQ(s.name, "KEEP");
    EXPECT_EQ(s.length, 3.0f);
    EXPECT_EQ(s.sigBox, kept.sigBox);
    EXPECT_EQ(s.selBox, kept.selBox);
    EXPECT_EQ(s.colorIndex, 4u);
    EXPECT_EQ(s.selTable, kept.selTable);
  }
}

// The file repeats the name and length already in the list, so the test also fails if a selection
// is carried over to a record that matches the old one.
TEST(LoadSignals, SuccessfulLoadStartsEveryRecordUnselected) {
  TempDir dir;
  signalList.assign(1, Signal{"A", 1.0f, reinterpret_cast<Fl_Box*>(0x10),
                              reinterpret_cast<Fl_Box*>(0x20), 3,
                              reinterpret_cast<SelTable*>(0x30)});
  ASSERT_EQ(loadSignals(dir.write("f", "A 1\n")), 1);
  EXPECT_EQ(signalList[0].sigBox, nullptr);
  EXPECT_EQ(signalList[0].selBox, nullptr);
  EXPECT_EQ(signalList[0].selTable, nullptr);
  EXPECT_EQ(signalList[0].colorIndex, 0u);
}

TEST(LoadSignals, RealBoardsLoadCompletely) {
  const std::pair<const char*, int32_t> boards[] = {{"feather-rp2040", 56},
                                                    {"imx233-olinuxino-maxi", 179},
                                                    {"imx233-olinuxino-maxi-plus-one", 180},
                                                    {"a20-olinuxino-micro", 543}};
  for (const auto& [name, count] : boards) EXPECT_EQ(loadSignals(boardFile(name)), count) << name;
  // Every load replaces the list, so these two checks see the last board in the table,
  // a20-olinuxino-micro.
  EXPECT_EQ(signalList.front().name, "GND");
  EXPECT_STREQ(lengthText(signalList[0]), "912.14");
}

TEST(LengthText, TwoDecimals) {
  const std::pair<float, const char*> cases[] = {
      {1234.5f, "1234.50"}, {0.004f, "0.00"}, {-1.0f, "-1.00"}, {100.0f, "100.00"},
      {-0.0f, "-0.00"},     {37.162f, "37.16"}};
  for (const auto& [value, text] : cases) {
    Signal s;
    s.length = value;
    EXPECT_STREQ(lengthText(s), text) << value;
  }
  // The lowest finite float gives the longest text for a finite length: a sign, 39 digits, the
  // point and two decimals, 43 characters plus the terminator. Storage for the text must hold all
  // 44.
  Signal widest;
  widest.length = -3.4028235e38f;
  EXPECT_STREQ(lengthText(widest), "-340282346638528859811704183484516925440.00");
}

}  // namespace
