// The lengths-file reader: its token and stop rules as one table of named cases, from the
// everyday to the hostile - bytes no dump should contain, length tokens at the edges of
// float - then paths that are not regular files, large files, and the length text. Every
// input must end in a plain result (a failed load, or the records before the first bad
// token), never in a crash, a hang or memory out of proportion to the file.
#include "core/files/SignalList.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace {

using namespace std::string_literals;
using Records = std::vector<std::pair<std::string, float>>;

Records listRecords() {
  Records out;
  for (const Signal& s : signalList) out.emplace_back(s.name, s.length);
  return out;
}

// Exact: -0 is not 0, and a name's bytes are all compared, NULs included.
bool sameRecords(const Records& a, const Records& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || std::memcmp(&a[i].second, &b[i].second, sizeof(float)) != 0)
      return false;
  return true;
}

std::string printable(const Records& records) {
  std::string out;
  for (const auto& [name, length] : records) {
    for (unsigned char c : name) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += (c > 0x20 && c < 0x7f) ? std::string(1, static_cast<char>(c)) : hex;
    }
    char value[32];
    std::snprintf(value, sizeof value, "=%a ", static_cast<double>(length));
    out += value;
  }
  return out;
}

// What a failed load must leave behind untouched.
const Records previous = {{"PREVIOUS", 7.0f}};

void setPrevious() {
  signalList.clear();
  for (const auto& [name, length] : previous)
    signalList.push_back(Signal{name, length, nullptr, nullptr, 0, nullptr});
}

// Loads path over the previous list and checks the outcome: the record count, and the
// records exactly; no records means a failed load.
void expectLoad(const std::string& path, const Records& want) {
  setPrevious();
  EXPECT_EQ(loadSignals(path), static_cast<int32_t>(want.size()));
  const Records got = listRecords();
  const Records& expected = want.empty() ? previous : want;
  EXPECT_TRUE(sameRecords(got, expected))
      << "got " << printable(got) << "\nwant " << printable(expected);
}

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

TEST_P(ReaderTest, TokenAndStopRules) {
  TempDir dir;
  expectLoad(dir.write("f.lengths", GetParam().content), GetParam().records);
}

const Records onlyA = {{"A", 1}};
Records aBc(float b) { return {{"A", 1}, {"B", b}, {"C", 2}}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTest,
    ::testing::Values(
        ReaderCase{"empty", "", {}},
        ReaderCase{"whitespace only", " \t\n\r\n\v\f  \n", {}},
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
                   {{"N$9", 1}, {"+5V", 2}, {"GND@1", 3}, {"R&D", 4}, {"QSPI_DATA[0]", 5},
                    {"\xc3\xa4", 6}}},
        ReaderCase{"float overflow is a failed length", "A 1\nB 1e39\nC 2\n", {{"A", 1}}},
        // Bytes that are not text.
        ReaderCase{"NUL is a name character", "A\0B 1\n\0 2\nC 3\n"s,
                   {{"A\0B"s, 1}, {"\0"s, 2}, {"C", 3}}},
        ReaderCase{"NUL right after a length starts the next name", "A 1\0B 2\n"s,
                   {{"A", 1}, {"\0B"s, 2}}},
        ReaderCase{"a file of NULs is one unfinished name", std::string(4096, '\0'), {}},
        ReaderCase{"CRLF up to a final CR", "A 1\r\nB 2\r", {{"A", 1}, {"B", 2}}},
        ReaderCase{"CR alone ends lines", "A 1\rB 2\r", {{"A", 1}, {"B", 2}}},
        ReaderCase{"names that are not UTF-8", "\xff\xfe 1\n\xc3\x28 2\n\xed\xa0\x80 3\n\xc0\xaf 4\n",
                   {{"\xff\xfe", 1}, {"\xc3\x28", 2}, {"\xed\xa0\x80", 3}, {"\xc0\xaf", 4}}},
        ReaderCase{"UTF-8 byte order mark is part of the first name", "\xef\xbb\xbf" "A 1\n",
                   {{"\xef\xbb\xbf" "A", 1}}},
        ReaderCase{"format directives in names", "100%s%n 1\n%d%x%p 2\n",
                   {{"100%s%n", 1}, {"%d%x%p", 2}}},
        // Length tokens at the edges.
        lengthToken("token 1e39 overflows", "1e39", onlyA),
        lengthToken("token minus 1e39 overflows", "-1e39", onlyA),
        lengthToken("token rounding past the largest float", "3.4028236e38", onlyA),
        lengthToken("token nan", "nan", onlyA),
        lengthToken("token NaN", "NaN", onlyA),
        lengthToken("token inf", "inf", onlyA),
        lengthToken("token minus inf", "-inf", onlyA),
        lengthToken("token infinity", "infinity", onlyA),
        lengthToken("token double minus", "--1", onlyA),
        lengthToken("token dangling exponent", "1e", onlyA),
        lengthToken("token exponent sign only", "1e+", onlyA),
        lengthToken("token lone point", ".", onlyA),
        lengthToken("token lone minus", "-", onlyA),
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

// Paths that are not regular files: nothing to show, or no end to read to. Each must be a
// failed load at once, whatever a writer does on the other side, and leave every field of
// the list as it was, the widget pointers included.
TEST(LoadSignals, FailedLoadsChangeNothingIncludingWidgetFields) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("dir.lengths").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.lengths").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("fed-fifo.lengths").c_str(), 0600), 0);
  // A FIFO with a writer that has already written a good record and stays open.
  const int writer = open(dir.file("fed-fifo.lengths").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "A 1\n", 4), 4);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero-link.lengths").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dir.file("socket.lengths").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  Signal kept{"KEEP", 3.0f, reinterpret_cast<Fl_Box*>(0x10), reinterpret_cast<Fl_Box*>(0x20), 4,
              reinterpret_cast<SelTable*>(0x30)};
  for (const std::string& path :
       {dir.file("missing"), dir.write("empty", ""), dir.path(), dir.file("dir.lengths"),
        dir.file("fifo.lengths"), dir.file("fed-fifo.lengths"), std::string("/dev/zero"),
        std::string("/dev/urandom"), std::string("/dev/null"), dir.file("zero-link.lengths"),
        dir.file("socket.lengths")}) {
    SCOPED_TRACE(path);
    signalList.assign(1, kept);
    EXPECT_EQ(loadSignals(path), 0);
    ASSERT_EQ(signalList.size(), 1u);
    const Signal& s = signalList[0];
    EXPECT_EQ(s.name, "KEEP");
    EXPECT_EQ(s.length, 3.0f);
    EXPECT_EQ(s.sigBox, kept.sigBox);
    EXPECT_EQ(s.selBox, kept.selBox);
    EXPECT_EQ(s.colorIndex, 4u);
    EXPECT_EQ(s.selTable, kept.selTable);
  }
  close(writer);
  close(sock);
}

TEST(LoadSignals, FormatDirectivesInThePathAreJustCharacters) {
  TempDir dir;
  expectLoad(dir.write("100%s%n.lengths", "A 1\n"), {{"A", 1}});
}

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
  EXPECT_EQ(signalList.front().name, "GND");
  EXPECT_STREQ(lengthText(signalList[0]), "912.14");
}

// ---- Large files -------------------------------------------------------------------------

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs check in a child process, which starts with this process's pages and so measures
// only what the load itself needs. check returns an empty text or what went wrong.
struct ChildRun {
  std::string failure;
  long peakGrowthKiB;
};

ChildRun inChild(const std::function<std::string()>& check) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {"pipe failed", 0};
  const long before = residentKiB();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const std::string failure = check();
    const ssize_t written = write(pipeFds[1], failure.data(), failure.size());
    _exit(written == static_cast<ssize_t>(failure.size()) ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string failure;
  char buf[4096];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) failure.append(buf, n);
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    failure += " (child ended with status " + std::to_string(status) + ")";
  return {failure, usage.ru_maxrss - before};
}

// Generous enough for the sanitizers' allocator, which keeps freed blocks for a while, yet
// far below what a reader that copied the file per record or never stopped would need.
long allowedGrowthKiB(long fileBytes) { return 32 * fileBytes / 1024 + 64 * 1024; }

struct LargeCase {
  const char* what;
  std::function<void(std::ofstream&)> write;
  std::function<std::string(int32_t count)> check;  // on the list after loadSignals
};

TEST(LoadSignals, LargeFilesNeedMemoryInProportion) {
  const std::string tenMegaName(10 << 20, 'N');
  const LargeCase cases[] = {
      {"100 MB of random bytes",
       [](std::ofstream& out) {
         std::mt19937_64 random(20240611);
         std::vector<uint64_t> chunk(1 << 17);
         for (int i = 0; i < 100; ++i) {
           for (uint64_t& word : chunk) word = random();
           out.write(reinterpret_cast<const char*>(chunk.data()), chunk.size() * 8);
         }
       },
       [](int32_t count) -> std::string {
         if (count == 0) return signalList.size() == 1 && signalList[0].name == "PREVIOUS"
                                    ? ""
                                    : "a failed load changed the list";
         return static_cast<size_t>(count) == signalList.size() ? "" : "count and list differ";
       }},
      {"a single 10 MB name with its length",
       [&](std::ofstream& out) { out << tenMegaName << " 1.5\n"; },
       [&](int32_t count) -> std::string {
         return count == 1 && signalList[0].name == tenMegaName && signalList[0].length == 1.5f
                    ? ""
                    : "the long name's record is not the whole list";
       }},
      {"a single 10 MB name without a length",
       [&](std::ofstream& out) { out << tenMegaName << "\n"; },
       [](int32_t count) -> std::string {
         return count == 0 && signalList.size() == 1 ? "" : "a name alone made a record";
       }},
      {"a line of 1,000,000 records",
       [](std::ofstream& out) {
         for (int i = 0; i < 1000000; ++i) out << 'N' << i << ' ' << i << ' ';
         out << '\n';
       },
       [](int32_t count) -> std::string {
         if (count != 1000000 || signalList.size() != 1000000u) return "not every record";
         for (int i : {0, 1, 499999, 999999}) {
           const Signal& s = signalList[static_cast<size_t>(i)];
           if (s.name != "N" + std::to_string(i) || s.length != static_cast<float>(i))
             return "record " + std::to_string(i) + " is " + s.name;
         }
         return "";
       }},
  };
  TempDir dir;
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("large.lengths");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      c.write(out);
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const ChildRun run = inChild([&] {
      setPrevious();
      return c.check(loadSignals(path));
    });
    EXPECT_EQ(run.failure, "");
    EXPECT_LE(run.peakGrowthKiB, allowedGrowthKiB(st.st_size)) << "file of " << st.st_size
                                                               << " bytes";
    unlink(path.c_str());
  }
}

// The extremes must fit their text: the widest is the lowest float.
TEST(LengthText, TwoDecimals) {
  const std::pair<float, const char*> cases[] = {
      {1234.5f, "1234.50"},
      {0.004f, "0.00"},
      {-1.0f, "-1.00"},
      {100.0f, "100.00"},
      {-0.0f, "-0.00"},
      {37.162f, "37.16"},
      {-3.4028235e38f, "-340282346638528859811704183484516925440.00"},
      {-FLT_MAX, "-340282346638528859811704183484516925440.00"},
      {FLT_MAX, "340282346638528859811704183484516925440.00"},
      {FLT_TRUE_MIN, "0.00"},
      {-FLT_TRUE_MIN, "-0.00"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_STREQ(lengthText(Signal{"A", value, nullptr, nullptr, 0, nullptr}), text) << value;
}

// Every float must read exactly as printf's "%.2f" shows it: exact hundredth ties (odd
// eighths) go to the even digit, and neither huge, tiny, negative nor non-finite values may
// differ by a character.
TEST(LengthText, AgreesWithPrintfOnEveryKindOfFloat) {
  auto expectPrintf = [](float value) {
    char want[64];
    std::snprintf(want, sizeof want, "%.2f", static_cast<double>(value));
    ASSERT_STREQ(lengthText(Signal{"A", value, nullptr, nullptr, 0, nullptr}), want)
        << std::hexfloat << value;
  };
  for (int k = -20001; k <= 20001; k += 2) expectPrintf(static_cast<float>(k) / 8.0f);
  for (float v : {0.005f, 0.015f, 0.025f, 1.005f, 2.675f, 1e-30f, 4294967296.0f, 1.5e13f, 3e13f,
                  std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()})
    expectPrintf(v), expectPrintf(-v);
  // Every float from 0 to 1000 m at a fine stride, and random bit patterns over the whole
  // range.
  for (float v = 0.0f; v < 1000.0f; v = std::nextafter(v + 0.0007f, 2000.0f)) expectPrintf(v);
  std::mt19937 random(12345);
  for (int i = 0; i < 2000000; ++i) {
    const uint32_t bits = random();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    expectPrintf(value);
  }
}

}  // namespace

// ---- Why a file gave no record, in the user's words --------------------------------------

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
      {"control bytes and broken UTF-8 as '?', good UTF-8 kept", "\x01\xff" "µ\x7f x\n", true,
       "Line 1: \"x\" stands where the length of \"??µ?\" should be, a number such as 12.5."},
      {"a long token is cut", "A " + std::string(100, 'x') + "\n", true,
       "Line 1: \"" + std::string(32, 'x') +
           "...\" stands where the length of \"A\" should be, a number such as 12.5."},
      {"a first word longer than the start that was read", std::string(100, 'x'), false,
       "Line 1 begins with a word of more than a megabyte: no signal name."},
  };
  for (const auto& c : cases) EXPECT_EQ(lengthsFailure(c.text, c.complete), c.why) << c.what;
}

// Through loadSignals: every failure says why; the lengths file's shape is offered only
// where the file was read as one.
TEST(LoadSignals, EveryFailureSaysWhyInWords) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("folder.lengths").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.lengths").c_str(), 0600), 0);
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10"s;
  const struct {
    const char* what;
    std::string path;
    const char* whyHas;
    bool asLengths;
  } cases[] = {
      {"missing", dir.file("missing.lengths"), "The file does not exist.", false},
      {"in a missing folder", dir.file("nowhere/x.lengths"), "The file does not exist.", false},
      {"a folder", dir.file("folder.lengths"), "This is a folder, not a file.", false},
      {"a FIFO", dir.file("fifo.lengths"), "not a plain file but a pipe, a device or a socket",
       false},
      {"a device", "/dev/null", "not a plain file", false},
      {"empty", dir.write("empty.lengths", ""), "The file is empty.", true},
      {"a bad first length", dir.write("bad.lengths", "A .x\n"), "Line 1:", true},
      {"a picture", dir.write("board.png", png), "This is a PNG picture", false},
      {"a program", dir.write("netspan", "\x7f" "ELF\x02\x01\x01\0\0\0\0"s), "an ELF binary",
       false},
      {"a PDF", dir.write("manual.pdf", "%PDF-1.7\n%\xe2\xe3\n1 0 obj\n"), "a PDF document", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    signalList.assign(1, Signal{"KEEP", 1.0f});
    ReadInfo info;
    EXPECT_EQ(loadSignals(c.path, &info), 0);
    EXPECT_NE(info.why.find(c.whyHas), std::string::npos) << info.why;
    EXPECT_EQ(info.asLengths, c.asLengths);
    EXPECT_EQ(signalList.at(0).name, "KEEP");
  }
  ReadInfo info;
  ASSERT_EQ(loadSignals(dir.write("good.lengths", "A 1\n"), &info), 1);
  EXPECT_EQ(info.why, "");
  EXPECT_FALSE(info.asLengths);
  EXPECT_EQ(fileProblem(dir.file("good.lengths")), "");
  EXPECT_EQ(fileProblem(dir.file("missing.lengths")), "The file does not exist.");
}

// The errors a file's open can meet, each in words (root's tests cannot make EACCES happen).
TEST(OpenErrorText, SaysWhatTheUserCanDoSomethingAbout) {
  EXPECT_EQ(openErrorText(ENOENT), "The file does not exist.");
  EXPECT_EQ(openErrorText(EACCES), "netspan has no permission to read the file.");
  EXPECT_EQ(openErrorText(EPERM), "netspan has no permission to read the file.");
  EXPECT_EQ(openErrorText(EISDIR), "This is a folder, not a file.");
  EXPECT_EQ(openErrorText(EIO), "The file cannot be opened: Input/output error.");
}

// signalListKind follows the list: set by a load that replaces it, kept by one that fails.
TEST(LoadSignals, TheListKnowsWhatKindOfFileItCameFrom) {
  TempDir dir;
  ASSERT_EQ(loadSignals(dir.write("a.kicad_pcb",
                                  "(kicad_pcb (version 20221018)\n (net 0 \"\")\n (net 1 \"GND\")\n)\n")),
            1);
  EXPECT_EQ(signalListKind, FileKind::kicadBoard);
  EXPECT_EQ(loadSignals(dir.write("bad.lengths", "x\n")), 0);
  EXPECT_EQ(signalListKind, FileKind::kicadBoard);
  ASSERT_EQ(loadSignals(dir.write("a.lengths", "A 1\n")), 1);
  EXPECT_EQ(signalListKind, FileKind::lengths);
}
