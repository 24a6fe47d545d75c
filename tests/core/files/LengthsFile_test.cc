// The lengths-file reader: its token and stop rules as one table of named cases, from the
// everyday to the hostile - bytes no dump should contain, length tokens at the edges of
// float - and what it says of a file without a record; then the one writer, whose files
// the reader takes back name for name.
#include "core/files/LengthsFile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/SignalRecords.h"
#include "support/TempDir.h"
#ifndef _WIN32
#include "reference.h"
#endif

namespace {

using namespace std::string_literals;

struct ReaderCase {
  const char* what;
  std::string content;
  Records records;  // the list after the load; empty: the load fails
};

// Keeps test names short in listings: the case's own description instead of its bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.what; }

// The token stands as B's length between two good records: it either is a length (all
// three records) or stops the reading after A.
ReaderCase lengthToken(const char* what, const std::string& token, const Records& records) {
  return {what, "A 1\nB " + token + "\nC 2\n", records};
}

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Each case twice: the text in memory, and the file streamed through loadSignals, which
// keeps the previous list when no record was read.
TEST_P(ReaderTest, TokenAndStopRules) {
  Records got;
  const int64_t count = readLengths(
      GetParam().content,
      [&got](const std::string& name, float length) { got.emplace_back(name, length); });
  EXPECT_EQ(count, static_cast<int64_t>(got.size()));
  EXPECT_TRUE(sameRecords(got, GetParam().records))
      << "got " << printable(got) << "\nwant " << printable(GetParam().records);
  TempDir dir;
  expectLoad(dir.write("f.lengths", GetParam().content), GetParam().records);
}

const Records onlyA = {{"A", 1}};
Records aBc(float b) { return {{"A", 1}, {"B", b}, {"C", 2}}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTest,
    ::testing::Values(
        ReaderCase{"empty", "", {}}, ReaderCase{"whitespace only", " \t\n\r\n\v\f  \n", {}},
        ReaderCase{"first length is a word", "A word\nB 2\n", {}},
        ReaderCase{"bad token stops", "A 1.5\nB word\nC 2\n", {{"A", 1.5f}}},
        ReaderCase{"final line break", "A 1\nB 2\n", {{"A", 1}, {"B", 2}}},
        ReaderCase{"no final line break", "A 1\nB 2", {{"A", 1}}},
        ReaderCase{"single record at end of file", "A 1", {}},
        ReaderCase{"one line, two records", "A 1 B 2\n", {{"A", 1}, {"B", 2}}},
        ReaderCase{"record across lines", "A\n3.25\n", {{"A", 3.25f}}},
        ReaderCase{"glued unit", "A 12.5mm\nB 3\n", {{"A", 12.5f}}},
        ReaderCase{"exponent", "A 1e2\nB -2.5E-1\n", {{"A", 100}, {"B", -0.25f}}},
        ReaderCase{"duplicate names", "A 1\nA 2\n", {{"A", 1}, {"A", 2}}},
        ReaderCase{"CRLF", "A 1.5\r\nB 2\r\n", {{"A", 1.5f}, {"B", 2}}},
        ReaderCase{"leading whitespace and tabs", "\n\n  A\t\t4\n", {{"A", 4}}},
        ReaderCase{"comma is no decimal point", "A 1,5\nB 2\n", {{"A", 1}}},
        ReaderCase{"name characters kept byte for byte",
                   "N$9 1\n+5V 2\nGND@1 3\nR&D 4\nQSPI_DATA[0] 5\n\xc3\xa4 6\n",
                   {{"N$9", 1},
                    {"+5V", 2},
                    {"GND@1", 3},
                    {"R&D", 4},
                    {"QSPI_DATA[0]", 5},
                    {"\xc3\xa4", 6}}},
        ReaderCase{"float overflow is a failed length", "A 1\nB 1e39\nC 2\n", {{"A", 1}}},
        // Bytes that are not text.
        ReaderCase{"NUL is a name character",
                   "A\0B 1\n\0 2\nC 3\n"s,
                   {{"A\0B"s, 1}, {"\0"s, 2}, {"C", 3}}},
        ReaderCase{"NUL right after a length starts the next name",
                   "A 1\0B 2\n"s,
                   {{"A", 1}, {"\0B"s, 2}}},
        ReaderCase{"a file of NULs is one unfinished name", std::string(4096, '\0'), {}},
        ReaderCase{"CRLF up to a final CR", "A 1\r\nB 2\r", {{"A", 1}, {"B", 2}}},
        ReaderCase{"CR alone ends lines", "A 1\rB 2\r", {{"A", 1}, {"B", 2}}},
        ReaderCase{"names that are not UTF-8",
                   "\xff\xfe 1\n\xc3\x28 2\n\xed\xa0\x80 3\n\xc0\xaf 4\n",
                   {{"\xff\xfe", 1}, {"\xc3\x28", 2}, {"\xed\xa0\x80", 3}, {"\xc0\xaf", 4}}},
        ReaderCase{"UTF-8 byte order mark is part of the first name",
                   "\xef\xbb\xbf"
                   "A 1\n",
                   {{"\xef\xbb\xbf"
                     "A",
                     1}}},
        ReaderCase{
            "format directives in names", "100%s%n 1\n%d%x%p 2\n", {{"100%s%n", 1}, {"%d%x%p", 2}}},
        // Length tokens at the edges.
        lengthToken("token 1e39 overflows", "1e39", onlyA),
        lengthToken("token minus 1e39 overflows", "-1e39", onlyA),
        lengthToken("token rounding past the largest float", "3.4028236e38", onlyA),
        lengthToken("token nan", "nan", onlyA), lengthToken("token NaN", "NaN", onlyA),
        lengthToken("token inf", "inf", onlyA), lengthToken("token minus inf", "-inf", onlyA),
        lengthToken("token infinity", "infinity", onlyA),
        lengthToken("token double minus", "--1", onlyA),
        lengthToken("token dangling exponent", "1e", onlyA),
        lengthToken("token exponent sign only", "1e+", onlyA),
        lengthToken("token lone point", ".", onlyA), lengthToken("token lone minus", "-", onlyA),
        lengthToken("token exponent without mantissa", "e5", onlyA),
        lengthToken("token minus zero", "-0", aBc(-0.0f)),
        lengthToken("token plus point five", "+.5", aBc(0.5f)),
        lengthToken("token largest float", "3.4028235e38", aBc(FLT_MAX)),
        lengthToken("token lowest float", "-3.4028235e38", aBc(-FLT_MAX)),
        // Underflow is zero, not a failure.
        lengthToken("token underflow", "1e-50", aBc(0.0f)),
        lengthToken("token smallest denormal", "1e-45", aBc(1e-45f)),
        lengthToken("token leading zeros", "0000012.50", aBc(12.5f)),
        // "0x10" is 0 then the name "x10", whose length "C" fails.
        lengthToken("token hex", "0x10", {{"A", 1}, {"B", 0}}),
        // "1.2.3" is 1.2 then the name ".3", whose length "C" fails.
        lengthToken("token two points", "1.2.3", {{"A", 1}, {"B", 1.2f}})),
    [](const ::testing::TestParamInfo<ReaderCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Where a lengths file stopped before its first record, and what stood there.
TEST(LengthsFailure, SaysTheLineAndWhatWasFound) {
  const struct {
    const char* what;
    std::string text;
    bool complete;
    std::string why;
  } cases[] = {
      {"empty", "", true, "The file is empty."},
      {"blanks only", " \n\t\r\n", true, "The file holds nothing but blanks and line breaks."},
      {"a word for a length", "GND word\n", true,
       "Line 1: \"word\" stands where the length of \"GND\" should be, a number such as 12.5."},
      {"the word on a later line", "\n\nGND\n\n  mm12.5\n", true,
       "Line 5: \"mm12.5\" stands where the length of \"GND\" should be, a number such as 12.5."},
      {"a name alone", "\n\nGND\n", true, "Line 3: \"GND\" has no length after it."},
      {"a name at the very end", "GND", true, "Line 1: \"GND\" has no length after it."},
      {"the only length ends the file", "GND 912.142", true,
       "Line 1: the file ends right after the length \"912.142\"; the last line needs a line "
       "break."},
      {"a dangling exponent", "A 1e\n", true,
       "Line 1: \"1e\" stands where the length of \"A\" should be, a number such as 12.5."},
      {"control bytes and broken UTF-8 as '?', good UTF-8 kept",
       "\x01\xff"
       "µ\x7f x\n",
       true, "Line 1: \"x\" stands where the length of \"??µ?\" should be, a number such as 12.5."},
      {"a long token is cut", "A " + std::string(100, 'x') + "\n", true,
       "Line 1: \"" + std::string(32, 'x') +
           "...\" stands where the length of \"A\" should be, a number such as 12.5."},
      {"a first word longer than the start that was read", std::string(100, 'x'), false,
       "Line 1 begins with a word of more than a megabyte: no signal name."},
  };
  for (const auto& c : cases) EXPECT_EQ(lengthsFailure(c.text, c.complete), c.why) << c.what;
}

// What netspan-lengths writes: each name one token, each length in millimetres to the
// micrometre; and the reader takes every record back, blanks (and NULs) as U+00A0.
TEST(LengthsFileWriter, WritesWhatTheReaderTakesBack) {
  const std::vector<BoardNet> nets = {
      {"GND", 912142}, {"A B\tC", -500},           {"/x{slash}", 0}, {"big", 123456789012},
      {"R&D\n2", 7},   {std::string("N\0L", 3), 1}};  // a KiCad 10 name may hold a NUL; text never
                                                      // does
  const std::string text = lengthsFileText(nets);
  EXPECT_EQ(text,
            "GND 912.142\n"
            "A\xc2\xa0"
            "B\xc2\xa0"
            "C -0.500\n"
            "/x{slash} 0.000\n"
            "big 123456789.012\n"
            "R&D\xc2\xa0"
            "2 0.007\n"
            "N\xc2\xa0"
            "L 0.001\n");
  Records got;
  EXPECT_EQ(readLengths(text, [&got](const std::string& name,
                                     float length) { got.emplace_back(name, length); }),
            6);
  ASSERT_EQ(got.size(), nets.size());
  for (size_t i = 0; i < nets.size(); ++i) {
    EXPECT_EQ(got[i].first, lengthsFileName(nets[i].name));
    EXPECT_FLOAT_EQ(got[i].second, static_cast<float>(nets[i].micrometres / 1000.0));
  }
  EXPECT_EQ(lengthsFileText({}), "");
}

// ---- Where a lengths file comes from ----------------------------------------------------

const char* const plainRecords =
    "GND 912.142\nA\xc2\xa0"
    "B 2.500\n/x 0.000\n";

LengthsSource pluginSource() {
  LengthsSource source;
  source.board = "/home/me/My Boards/video.kicad_pcb";
  source.kicad = "9.0.8";
  source.rule = "kicad9";
  source.unit = "mm";
  source.nets = 3;
  source.storedNames = {{"A\xc2\xa0"
                         "B",
                         "A B"},
                        {"/x", "/x{slash}"}};
  return source;
}

Records recordsOf(const std::string& text) {
  Records got;
  readLengths(text,
              [&got](const std::string& name, float length) { got.emplace_back(name, length); });
  return got;
}

// The block after the records changes nothing for a reader that keeps to the lengths file's
// rules: netspan's reader, the independent reading of those rules alone (the fuzzers'
// reference), and loadSignals on the file read the records they read without it.
TEST(LengthsSource, OldReadersReadExactlyTheSameRecords) {
  const std::string plain = plainRecords;
  const std::string sourced = plain + lengthsSourceText(pluginSource());
  EXPECT_EQ(sourced.substr(plain.size()),
            "# netspan lengths file\n"
            "board\t/home/me/My Boards/video.kicad_pcb\n"
            "kicad\t9.0.8\n"
            "rule\tkicad9\n"
            "unit\tmm\n"
            "nets\t3\n"
            "stored\tA\xc2\xa0"
            "B\tA B\n"
            "stored\t/x\t/x{slash}\n"
            "complete\n");
  const Records want = recordsOf(plain);
  ASSERT_EQ(want.size(), 3u);
  EXPECT_TRUE(sameRecords(recordsOf(sourced), want)) << printable(recordsOf(sourced));
#ifndef _WIN32
  auto reference = [](const std::string& text) {
    Records got;
    for (const RefRecord& r :
         referenceRecords(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
      got.emplace_back(r.name, r.length);
    return got;
  };
  EXPECT_TRUE(sameRecords(reference(sourced), want)) << printable(reference(sourced));
  EXPECT_TRUE(sameRecords(reference(plain), want));
#endif
  TempDir dir;
  expectLoad(dir.write("video.lengths", sourced), want);
  // Read back whole.
  const std::optional<LengthsSource> back = readLengthsSource(sourced, 3);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->board, "/home/me/My Boards/video.kicad_pcb");
  EXPECT_EQ(back->kicad, "9.0.8");
  EXPECT_EQ(back->rule, "kicad9");
  EXPECT_EQ(back->unit, "mm");
  EXPECT_EQ(back->nets, 3);
  EXPECT_EQ(back->storedNames, pluginSource().storedNames);
}

// A block is taken only when it is whole and stands where the records end.
TEST(LengthsSource, OnlyAWholeBlockWhereTheRecordsEnd) {
  const std::string plain = plainRecords;
  const std::string block = lengthsSourceText(pluginSource());
  const struct {
    const char* what;
    std::string text;
    int64_t records;
    bool taken;
  } cases[] = {
      {"whole", plain + block, 3, true},
      {"with CRLF line ends and a key of a later writer",
       "GND 1\r\n# netspan lengths file\r\nboard\tb.kicad_pcb\r\nfuture\tx\r\n"
       "nets\t1\r\ncomplete\r\n",
       1, true},
      {"no block", plain, 3, false},
      {"cut before its last line", plain + block.substr(0, block.size() - 9), 3, false},
      {"cut inside its last line", plain + block.substr(0, block.size() - 4), 3, false},
      {"fewer records than it says", "GND 1\n" + block, 1, false},
      {"records stop before it", "GND 1\nB x\nC 1\n/x 0\n" + block, 1, false},
      {"something after its last line", plain + block + "X 1\n", 3, false},
      {"a line without a key", plain + "# netspan lengths file\nboard\nnets\t3\ncomplete\n", 3,
       false},
      {"a count that is no number", plain + "# netspan lengths file\nnets\t3x\ncomplete\n", 3,
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readLengthsSource(c.text, c.records).has_value(), c.taken) << c.what;
}

}  // namespace
