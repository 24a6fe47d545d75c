// The one reading of a file: paths that are not regular files, a path's own characters,
// large files, and why a file gave no record, in the user's words. Every input must end in
// a plain result (a failed load, or the records before the first bad token), never in a
// crash, a hang or memory out of proportion to the file.
#include "core/files/ReadFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/SignalRecords.h"
#include "support/TempDir.h"

namespace {

using namespace std::string_literals;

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

  Signal kept{"KEEP",
              3.0f,
              reinterpret_cast<Fl_Box*>(0x10),
              reinterpret_cast<Fl_Box*>(0x20),
              4,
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
         if (count == 0)
           return signalList.size() == 1 && signalList[0].name == "PREVIOUS"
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
    EXPECT_LE(run.peakGrowthKiB, allowedGrowthKiB(st.st_size))
        << "file of " << st.st_size << " bytes";
    unlink(path.c_str());
  }
}

// Through loadSignals: every failure says why; the lengths file's shape is offered only
// where the file was read as one.
TEST(LoadSignals, EveryFailureSaysWhyInWords) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("folder.lengths").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.lengths").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("dangling.lengths").c_str()), 0);
  ASSERT_EQ(symlink("loop.lengths", dir.file("loop.lengths").c_str()), 0);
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
      {"a link to nothing", dir.file("dangling.lengths"),
       "The file is a symbolic link that points nowhere.", false},
      {"a loop of links", dir.file("loop.lengths"),
       "The path goes round in a loop of symbolic links.", false},
      {"empty", dir.write("empty.lengths", ""), "The file is empty.", true},
      {"a bad first length", dir.write("bad.lengths", "A .x\n"), "Line 1:", true},
      {"a picture", dir.write("board.png", png), "This is a PNG picture", false},
      {"a program",
       dir.write("netspan",
                 "\x7f"
                 "ELF\x02\x01\x01\0\0\0\0"s),
       "an ELF binary", false},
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

// What a file is, its first bytes tell: a start of NUL bytes, or a picture's, that holds no
// record is no lengths file, and the rest is never read - the first "name" of a 2 GB sparse
// file is 2 GB of NULs. A start that holds a record is a lengths file, NULs or not.
TEST(LoadSignals, TheFirstBytesTellBinaryDataWithoutReadingOn) {
  TempDir dir;
  const std::string nuls(sniffBytes, '\0');
  const std::string sparse = dir.write("sparse.lengths", "");
  ASSERT_EQ(truncate(sparse.c_str(), off_t{2} << 30), 0);
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s + std::string(sniffBytes, 'x');
  const struct {
    const char* what;
    std::string path;
    int32_t records;
    const char* whyHas;
  } cases[] = {
      {"2 GiB of NULs, sparse", sparse, 0, "This is binary data, not text"},
      {"a start of NULs, then a record", dir.write("nuls.lengths", nuls + " 1\nB 2\n"), 0,
       "This is binary data, not text"},
      {"a picture without a blank", dir.write("p.lengths", png + " 1\nB 2\n"), 0,
       "This is a PNG picture"},
      {"a record, then NULs", dir.write("a.lengths", "A 1\n" + nuls + " 2\n"), 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadInfo info;
    EXPECT_EQ(loadSignals(c.path, &info), c.records);
    EXPECT_NE(info.why.find(c.whyHas), std::string::npos) << info.why;
  }
  // XML has no NUL: a comment that runs past the start with NULs in it is no EAGLE prolog.
  EXPECT_EQ(fileKind("<!--" + nuls, false), FileKind::lengths);
}

// A board that starts well and then holds gigabytes of NULs on one line (KiCad's lexer takes
// them as blanks): KiCad 6 to 9 refuse a line of a million bytes, KiCad 10 one of 16 million,
// so it is refused as soon as that line is read, in memory far below its size.
TEST(LoadSignals, ABoardWithAnEndlessLineFailsWithoutReadingOn) {
  const struct {
    const char* head;
    const char* why;
  } cases[] = {
      {"(kicad_pcb (version 20241229) (generator \"pcbnew\")\n", "a million bytes"},
      {"(kicad_pcb (version 20260206) (generator \"pcbnew\")", "16 million bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    TempDir dir;
    const std::string path = dir.write("endless.kicad_pcb", c.head);
    ASSERT_EQ(truncate(path.c_str(), off_t{2} << 30), 0);
    const ChildRun run = inChild([&]() -> std::string {
      setPrevious();
      ReadInfo info;
      const int32_t count = loadSignals(path, &info);
      if (count != 0 || signalList.size() != 1) return "the board gave records";
      if (info.why.find(c.why) == std::string::npos) return "why: " + info.why;
      return "";
    });
    EXPECT_EQ(run.failure, "");
    EXPECT_LE(run.peakGrowthKiB, 128 * 1024);
  }
}

// The errors a file's open can meet, each in words (root's tests cannot make EACCES happen).
TEST(OpenErrorText, SaysWhatTheUserCanDoSomethingAbout) {
  EXPECT_EQ(openErrorText(ENOENT), "The file does not exist.");
  EXPECT_EQ(openErrorText(EACCES), "netspan has no permission to read the file.");
  EXPECT_EQ(openErrorText(EPERM), "netspan has no permission to read the file.");
  EXPECT_EQ(openErrorText(EISDIR), "This is a folder, not a file.");
  EXPECT_EQ(openErrorText(EIO), "The file cannot be opened: Input/output error.");
}

}  // namespace
