// The watcher's timer side on a shown main window: what a poll's findings do to the
// tables (relabels, a rebuild), and the alerts. Then the file misbehaving under it:
// replaced by things that are not files, changed while netspan reads it, truncated, saved
// atomically, deleted and recreated. Whatever happens, nothing hangs or crashes, failures
// are the documented alerts with the path exactly as it is, and one poll after the last
// write the window shows the file's final content. Last, the watcher woken by the kernel's
// file events instead of its timer. The decision itself is tested without a display in
// tests/core/files/FilePoll_test.cc.
#include "app/FileWatcher.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MatchWindow.h"
#include "core/files/FilePoll.h"
#include "core/files/SignalList.h"
#include "support/Boards.h"
#include "support/PollCases.h"
#include "support/Stamped.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Selection.h"
#include "tables/Tables.h"
// After gtest: these pull in Xlib, whose macros (None, Bool) break gtest's headers.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

// ---- Acting in the middle of netspan's own reads --------------------------------------
//
// A writer that races the watcher cannot be scheduled from a test without sleeping, so the
// test takes the writer's place inside netspan's reading: these definitions of open and
// read stand in front of the C library's for the whole test program and pass every call
// through, except that once armed they run an action right after the program's n-th open
// of the watched path has had its r-th read answered (r 0: right after the open), before
// the program sees those bytes - exactly when a concurrent writer could have struck.
namespace readHook {
std::string path;
int atOpen = 0;     // 0: disarmed
int afterRead = 0;  // 0: as soon as that open returns
std::function<void()> action;
int opens = 0, reads = 0, fd = -1;

void arm(const std::string& p, int openNo, int readNo, std::function<void()> what) {
  path = p;
  atOpen = openNo;
  afterRead = readNo;
  action = std::move(what);
  opens = reads = 0;
  fd = -1;
}
bool pending() { return atOpen != 0; }
void fire() {
  atOpen = 0;
  action();
}
}  // namespace readHook

extern "C" int open(const char* path, int flags, ...) {
  static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(
      dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  const int fd = real(path, flags, mode);
  if (fd >= 0 && readHook::pending() && readHook::path == path &&
      ++readHook::opens == readHook::atOpen) {
    readHook::fd = fd;
    if (readHook::afterRead == 0) readHook::fire();
  }
  return fd;
}

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(
      dlsym(RTLD_NEXT, "read"));
  const ssize_t got = real(fd, buf, count);
  if (readHook::pending() && fd == readHook::fd && ++readHook::reads == readHook::afterRead)
    readHook::fire();
  return got;
}

namespace {

using Texts = std::vector<std::string>;
using Labels = std::vector<std::string>;

// A board file and what its signal table must show: names and length texts in file order.
struct Board {
  std::string text;
  std::vector<std::pair<std::string, std::string>> rows;
};

// Names long enough that the file takes several reads (the reader asks for 64 KiB at a
// time), so that something can happen between two of them. version moves every length;
// withNew puts a signal the earlier versions lack at the top.
Board board(int version, bool withNew = false) {
  Board b;
  auto add = [&b](const std::string& name, int hundredths) {
    char length[32];
    std::snprintf(length, sizeof length, "%d.%02d", hundredths / 100, hundredths % 100);
    b.text += name + " " + length + "\n";
    b.rows.emplace_back(name, length);
  };
  if (withNew) add("NEW_SIGNAL_OF_VERSION_" + std::to_string(version), 4200 + version);
  for (int i = 0; i < 1500; ++i) {
    char name[80];
    std::snprintf(name, sizeof name, "SIGNAL_WITH_A_NAME_AS_LONG_AS_A_BUS_MEMBER_CAN_GET_%04d", i);
    add(name, 10000 * version + i);
  }
  return b;
}

// The shown main window, watching from the status the load read, on a lengths file whose
// modification times the test sets itself.
class Watcher : public ::testing::Test, NoCurrentGroup {
 protected:
  void TearDown() override { readHook::atOpen = 0; }

  void start(const std::string& content, const std::string& fileName = "board.lengths") {
    path = dir.file(fileName);
    write(content);
    showWatched(path, main);
  }
  // Rewrites the file in place, as a plain open with truncation does, then stamps the
  // given modification time.
  void writeAt(const std::string& content, time_t sec, long nsec) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 0), 0);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    std::fclose(f);
    stampAt(path, sec, nsec);
  }
  // Every write without a time of its own comes a whole second after the last.
  void write(const std::string& content) { writeAt(content, ++clock, 0); }
  // The link itself where the path is one (a device swapped in).
  static void stampAt(const std::string& file, time_t sec, long nsec) {
    ::stampAt(file, sec, nsec, AT_SYMLINK_NOFOLLOW);
  }
  // Writes a new file next to it and renames it over the old one, as editors save.
  void saveAtomically(const std::string& content) {
    const std::string tmp = dir.write("board.lengths.new", content);
    stampAt(tmp, ++clock, 0);
    ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0);
  }
  void truncateTo(off_t size) {
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    stampAt(path, ++clock, 0);
  }
  void poll() { updateFromFile(currentFile); }

  // The window holds exactly the board: the list, the signal table's rows, the names on the
  // light buttons and the lengths in the boxes.
  void expectShows(const Board& b) {
    ASSERT_EQ(signalList.size(), b.rows.size());
    ASSERT_EQ(sigTable->rows(), static_cast<int>(b.rows.size()));
    const std::vector<Fl_Widget*> cells = sigTable->cellWidgets();
    ASSERT_EQ(cells.size(), 2 * b.rows.size());
    for (size_t i = 0; i < b.rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const Signal& s = signalList[i];
      EXPECT_EQ(s.name, b.rows[i].first);
      EXPECT_EQ(s.sigBox, cells[2 * i + 1]);
      EXPECT_STREQ(dynamic_cast<LightButGrp*>(cells[2 * i])->button.label(), s.name.c_str());
      ASSERT_NE(s.sigBox, nullptr);
      EXPECT_STREQ(s.sigBox->label(), b.rows[i].second.c_str());
      if (HasFailure()) return;  // one broken row says enough
    }
  }
  Texts alertsFor(std::initializer_list<const char*> formats) { return alertsFor(formats, path); }
  Texts alertsFor(std::initializer_list<const char*> formats, const std::string& file) {
    Texts out;
    for (const char* format : formats) {
      char text[4096];
      std::snprintf(text, sizeof text, format, file.c_str());
      out.push_back(text);
    }
    return out;
  }

  TempDir dir;
  std::string path;
  time_t clock = 1000;
  std::unique_ptr<MainWindow> main;
  AlertCatcher alerts;
};

// The watcher's alerts, each naming the path, why and what the tables do meanwhile.
constexpr const char* statFailed =
    "Watching '%s':\nThe file does not exist.\n"
    "The tables keep the lengths read last until the file is back.";
constexpr const char* notAFile =
    "Watching '%s':\nThis is not a plain file but a pipe, a device or a socket.\n"
    "The tables keep the lengths read last; the file is read again when it changes.";
constexpr const char* aFolder =
    "Watching '%s':\nThis is a folder, not a file.\n"
    "The tables keep the lengths read last; the file is read again when it changes.";
// A reload after a new name that finds no record.
constexpr const char* updateFailed =
    "Watching '%s':\nIts signals changed, but reading it again found no signal and length "
    "(it may have been caught while being written).\n"
    "The tables keep the lengths read last; the file is read again when it changes.";

// ---- A poll's findings on the screen ------------------------------------------------

// Which records a poll changes is the decision's business (tests/core/FilePoll_test.cc);
// here, that exactly their boxes show the new lengths.
TEST_F(Watcher, ChangedLengthsAreRelabelled) {
  time_t t = 2000;
  for (const InPlaceCase& c : inPlaceCases()) {
    SCOPED_TRACE(c.what);
    start(c.start);
    writeAt(c.rewrite, ++t, 0);
    poll();
    Labels want;
    for (float length : c.lengths) want.push_back(lengthText(Signal{"", length}));
    EXPECT_EQ(sigLabels(), want);
    EXPECT_TRUE(alerts.texts.empty());
    main.reset();
  }
}

TEST_F(Watcher, EqualValueWrittenDifferentlyRelabelsNothing) {
  start("A 1.5\nB 2\n");
  const char* before = signalList[0].sigBox->label();
  writeAt("A 1.50\nB 2.25\n", 4000, 0);
  poll();
  EXPECT_EQ(signalList[0].sigBox->label(), before);  // same buffer: never relabelled
  EXPECT_STREQ(signalList[1].sigBox->label(), "2.25");
}

TEST_F(Watcher, SelectedSignalsChangeInBothTables) {
  start("A 1\nB 1\n");
  clickLight(1);
  writeAt("A 2\nB 3\n", 4000, 0);
  poll();
  EXPECT_STREQ(signalList[1].selBox->label(), "3.00");
  EXPECT_STREQ(signalList[1].sigBox->label(), "3.00");
  EXPECT_EQ(signalList[0].selBox, nullptr);
}

// A rebuild for a new name is the same file saved anew: what the user selected and
// coloured stays, by name, in the selection's order, and the tables keep their places.
// Signals the file no longer names leave the selection; a repeated name is told by which
// of its records it is. File/Open of the file, even the same one, starts afresh.
TEST_F(Watcher, NewNameKeepsTheSelectionItsOrderColoursAndPlaces) {
  auto file = [](bool withNew) {
    std::string text = withNew ? "NEW 5\n" : "";
    for (int i = 0; i < 60; ++i) {
      if (withNew && i == 40) continue;  // S140 is gone from the new file
      const std::string name = i == 10 || i == 20 ? "DUP" : "S" + std::to_string(100 + i);
      text += name + " " + std::to_string(i) + "\n";
    }
    return text;
  };
  auto markRow = [](size_t row, int times) {
    for (int i = 0; i < times; ++i)
      dynamic_cast<Fl_Button*>(selTable->cellWidgets()[2 * row])->do_callback();
  };
  start(file(false));
  // An unselected signal with a colour of its own: coloured while selected, then let go.
  clickLight(7);
  markRow(0, 1);
  clickLight(7);
  for (size_t row : {30, 5, 20, 40, 50}) clickLight(row);  // 20 is the second DUP
  markRow(0, 2);                                           // S130
  markRow(1, 5);                                           // S105
  markRow(4, 3);                                           // S150
  // Enough more for the selection table to scroll.
  for (size_t row = 21; row < 38; ++row)
    if (row != 30) clickLight(row);
  sigTable->scrollTo(333);
  selTable->scrollTo(40);
  settle();
  const double sigPlace = sigTable->scrollPlace(), selPlace = selTable->scrollPlace();
  ASSERT_EQ(sigPlace, 333);
  ASSERT_GT(selPlace, 0);
  selTable->setCurrentRow(1);  // S105's marker row has the keyboard
  Fl::focus(selTable);
  settle();
  selTable->scrollTo(selPlace);

  write(file(true));
  poll();
  settle();
  ASSERT_EQ(signalList.size(), 60u);
  EXPECT_EQ(signalList[0].name, "NEW");
  const std::vector<Signal*> selected = selTable->rowSignals();
  std::vector<std::pair<std::string, uint32_t>> rows;
  for (Signal* s : selected) rows.emplace_back(s->name, s->colorIndex);
  std::vector<std::pair<std::string, uint32_t>> want = {
      {"S130", 2}, {"S105", 5}, {"DUP", 0}, {"S150", 3}};
  for (int i = 21; i < 38; ++i)
    if (i != 30) want.emplace_back("S" + std::to_string(100 + i), 0);
  EXPECT_EQ(rows, want);
  ASSERT_EQ(selected.size(), want.size());
  EXPECT_EQ(selected[2], &signalList[21]);  // the second DUP, one row down below NEW
  const std::vector<Fl_Widget*> cells = selTable->cellWidgets();
  for (size_t r = 0; r < selected.size(); ++r) {
    EXPECT_EQ(cells[2 * r]->color(), selColors[selected[r]->colorIndex]) << r;
    EXPECT_EQ(cells[2 * r + 1], selected[r]->selBox) << r;
  }
  for (size_t i = 0; i < signalList.size(); ++i) {
    const Signal& s = signalList[i];
    const bool on = std::find(selected.begin(), selected.end(), &s) != selected.end();
    EXPECT_EQ(s.selTable != nullptr, on) << s.name;
    EXPECT_EQ(lightOf(i)->button.value() != 0, on) << s.name;
  }
  EXPECT_EQ(signalList[8].colorIndex, 1u) << "S107, unselected, keeps its colour";
  EXPECT_EQ(sigTable->scrollPlace(), sigPlace);
  EXPECT_EQ(selTable->scrollPlace(), selPlace);
  EXPECT_EQ(Fl::focus(), selTable);
  EXPECT_EQ(selTable->currentRow(), 1);
  EXPECT_TRUE(alerts.texts.empty());

  // The keyboard on a signal row goes with it too.
  sigTable->setCurrentRow(50);  // S150
  Fl::focus(sigTable);
  write("NEW2 1\n" + file(true));
  poll();
  EXPECT_EQ(signalList[51].name, "S150");
  EXPECT_EQ(Fl::focus(), sigTable);
  EXPECT_EQ(sigTable->currentRow(), 51);

  // The light buttons act on the new records.
  clickLight(32);  // S130 off
  EXPECT_EQ(selTable->rows(), static_cast<int>(want.size()) - 1);
  EXPECT_EQ(signalList[32].selTable, nullptr);

  ASSERT_TRUE(reloadFile(path));  // File/Open of the very file
  EXPECT_EQ(selTable->rows(), 0);
  for (const Signal& s : signalList) {
    EXPECT_EQ(s.selTable, nullptr);
    EXPECT_EQ(s.colorIndex, 0u);
  }
}

// An outage is told once, however many polls it lasts, with the timer going on all along;
// once the file is back the tables follow it, and the next outage is told again.
TEST_F(Watcher, MissingFileAlertsOncePerOutageAndTheTimerGoesOn) {
  start("A 1\n");
  ASSERT_EQ(unlink(path.c_str()), 0);
  for (int i = 0; i < 4; ++i) {
    pollTimerCB(nullptr);
    settle();
  }
  EXPECT_TRUE(Fl::has_timeout(pollTimerCB));
  EXPECT_EQ(alerts.texts, alertsFor({statFailed}));
  EXPECT_STREQ(signalList[0].sigBox->label(), "1.00");
  write("A 6\n");
  pollTimerCB(nullptr);
  EXPECT_STREQ(signalList[0].sigBox->label(), "6.00");
  ASSERT_EQ(unlink(path.c_str()), 0);
  pollTimerCB(nullptr);
  pollTimerCB(nullptr);
  settle();
  EXPECT_EQ(alerts.texts, alertsFor({statFailed, statFailed}));
  Fl::remove_timeout(pollTimerCB);
}

// Each poll reads again, as the file may become readable without changing; one alert.
TEST_F(Watcher, UnreadableFileAlertsOnceAndIsTriedAgainUntilItReads) {
  start("A 1\n");
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // readable by root too, yet no lengths file
  const uint64_t reads = shownFile.watchState().reads;
  poll();
  poll();
  EXPECT_EQ(shownFile.watchState().reads, reads + 2);
  EXPECT_EQ(alerts.texts, alertsFor({notAFile}));
  EXPECT_STREQ(signalList[0].sigBox->label(), "1.00");
  ASSERT_EQ(unlink(path.c_str()), 0);
  write("A 2\n");
  poll();
  EXPECT_STREQ(signalList[0].sigBox->label(), "2.00");
  EXPECT_EQ(alerts.texts.size(), 1u);
}

TEST_F(Watcher, FailedReloadKeepsTheInPlaceUpdates) {
  start("A 1\nB 1\n");
  // The reload reads currentFile; emptying it between the two reads is what a dump in
  // progress does to a real file.
  const std::string next = dir.write("next.lengths", "A 8\nNEW 1\n");
  dir.write("board.lengths", "");
  updateFromFile(next);
  EXPECT_EQ(alerts.texts, alertsFor({updateFailed}, next));
  EXPECT_EQ(sigLabels(), (Labels{"8.00", "1.00"}));
  EXPECT_EQ(currentFile, path);
  EXPECT_EQ(signalList.size(), 2u);
}

// ---- The file misbehaving under the watcher -----------------------------------------

// ---- Something that is not a lengths file takes the file's place ----------------------

TEST_F(Watcher, NotAFileSwappedInAlertsOnceAndTheWindowKeepsItsData) {
  const struct {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* alert;
  } cases[] = {
      {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, aFolder},
      {"FIFO without a writer", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       notAFile},
      {"/dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       notAFile},
      {"/dev/urandom",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/urandom", p.c_str()), 0); }, notAFile},
      {"/dev/null", [](const std::string& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); },
       notAFile},
  };
  const Board before = board(0), after = board(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(before.text);
    ASSERT_EQ(unlink(path.c_str()), 0);
    c.make(path);
    poll();
    poll();  // read again, and failing again: no second alert
    EXPECT_EQ(alerts.texts, alertsFor({c.alert}));
    expectShows(before);

    ASSERT_EQ(remove(path.c_str()), 0);
    write(after.text);
    poll();
    expectShows(after);
    EXPECT_EQ(alerts.texts.size(), 1u);
    alerts.texts.clear();
    main.reset();
  }
}

TEST_F(Watcher, GarbageSwappedInChangesAtMostWhatItNames) {
  std::mt19937_64 random(7);
  std::string noise(1 << 20, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"a megabyte of random bytes", noise},
      {"NULs only", std::string(1 << 20, '\0')},
  };
  const Board before = board(0), after = board(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(before.text);
    write(c.content);
    poll();
    settle();
    EXPECT_TRUE(alerts.texts.empty());
    write(after.text);
    poll();
    expectShows(after);
    main.reset();
  }
}

// ---- Paths and names are data ---------------------------------------------------------

TEST_F(Watcher, FormatDirectivesInThePathReachEveryAlertAsTheyAre) {
  start("A 1\n", "100%s%n%d.lengths");
  ASSERT_EQ(unlink(path.c_str()), 0);
  poll();  // gone
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  poll();  // a folder
  ASSERT_EQ(rmdir(path.c_str()), 0);
  write("A 2\nNEW 1\n");
  // The reload after the new name finds the file emptied.
  readHook::arm(path, 2, 0, [this] { write(""); });
  poll();
  EXPECT_EQ(alerts.texts, alertsFor({statFailed, aFolder, updateFailed}));
  for (const std::string& text : alerts.texts)
    EXPECT_NE(text.find("'" + path + "'"), std::string::npos) << text;
}

TEST_F(Watcher, FormatDirectivesInNamesShowAsTheyAre) {
  const std::vector<std::string> names = {"100%s%n", "%d%x%p", "%%", "%"};
  std::string content;
  for (const std::string& name : names) content += name + " 1\n";
  start(content);
  // Selected, and relabelled in place, then rebuilt by a reload with another such name.
  clickLight(0);
  ASSERT_EQ(selTable->rows(), 1);
  EXPECT_STREQ(selTable->cellWidgets()[0]->label(), names[0].c_str());
  write("100%s%n 2.5\n");
  poll();
  EXPECT_STREQ(signalList[0].selBox->label(), "2.50");
  write(content + "%s%s%s%s%s%s%s%s 3\n");
  poll();
  settle();  // draws every label
  ASSERT_EQ(signalList.size(), names.size() + 1);
  const std::vector<Fl_Widget*> cells = sigTable->cellWidgets();
  for (size_t i = 0; i < signalList.size(); ++i)
    EXPECT_STREQ(dynamic_cast<LightButGrp*>(cells[2 * i])->button.label(),
                 signalList[i].name.c_str());
  EXPECT_EQ(signalList.back().name, "%s%s%s%s%s%s%s%s");
  EXPECT_TRUE(alerts.texts.empty());
}

// Nothing limits the length of a name, and the row of a long one gets drawn like any other:
// at start-up, and when a dump brings it in.
TEST_F(Watcher, LongNamesAreDrawnWithoutHarm) {
  for (size_t length : {size_t{300} << 10, size_t{10} << 20}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const std::string name(length, 'N');
    start(name + " 1\nB 2\n");
    settle();
    write("B 2\n" + name + "X 3\n");
    poll();
    settle();
    ASSERT_EQ(signalList.size(), 2u);
    EXPECT_EQ(signalList[1].name, name + "X");
    EXPECT_EQ(sigLabels(), (std::vector<std::string>{"2.00", "3.00"}));
    main.reset();
  }
}

// ---- The file changes around and during the polls -------------------------------------

// One thing that happens to the file, either between polls or, when during is set, inside
// the next poll's reading.
struct Step {
  enum Kind { write, saveAtomically, truncate, remove, poll } kind;
  const Board* content = nullptr;  // write, saveAtomically
  off_t size = 0;                  // truncate
  int atOpen = 0, afterRead = 0;   // non-zero: armed inside the next poll, which follows
};

struct ChangeCase {
  const char* what;
  std::vector<Step> steps;
  const Board* final;
  std::initializer_list<const char*> alerts;
};

TEST_F(Watcher, OnePollAfterTheLastWriteTheWindowShowsTheFinalFile) {
  const Board v0 = board(0), v1 = board(1), v2 = board(2);
  const Board new1 = board(1, true), new2 = board(2, true), new3 = board(3, true);
  const Board half = {new2.text.substr(0, new2.text.size() / 2 + 3), {}};
  using S = Step;
  const ChangeCase cases[] = {
      {"rewritten while being read", {{S::write, &v1}, {S::write, &v2, 0, 1, 1}}, &v2, {}},
      {"truncated while being read, then written",
       {{S::write, &v1}, {S::truncate, nullptr, 0, 1, 1}, {S::write, &v2}},
       &v2,
       {}},
      {"truncated mid-record while being read, then written",
       {{S::write, &v1}, {S::truncate, nullptr, 70000, 1, 1}, {S::write, &v2}},
       &v2,
       {}},
      {"saved atomically while being read",
       {{S::write, &v1}, {S::saveAtomically, &v2, 0, 1, 1}},
       &v2,
       {}},
      {"saved atomically between polls",
       {{S::saveAtomically, &v1}, {S::poll}, {S::saveAtomically, &v2}},
       &v2,
       {}},
      {"deleted while being read, then recreated",
       {{S::write, &v1}, {S::remove, nullptr, 0, 1, 1}, {S::poll}, {S::write, &v2}},
       &v2,
       {statFailed}},
      {"deleted and recreated between polls",
       {{S::remove}, {S::poll}, {S::poll}, {S::write, &v2}},
       &v2,
       {statFailed}},
      {"emptied between polls, then written", {{S::truncate}, {S::poll}, {S::write, &v2}}, &v2, {}},
      {"a new signal seen half written",
       {{S::write, &half}, {S::poll}, {S::write, &new2}},
       &new2,
       {}},
      {"a new signal, rewritten during the reload's reading",
       {{S::write, &new1}, {S::write, &new3, 0, 2, 1}},
       &new3,
       {}},
      {"a new signal, rewritten between the scan and the reload",
       {{S::write, &new1}, {S::write, &new3, 0, 2, 0}},
       &new3,
       {}},
      {"a new signal, emptied before the reload, then written",
       {{S::write, &new1}, {S::truncate, nullptr, 0, 2, 0}, {S::write, &new2}},
       &new2,
       {updateFailed}},
      {"a new signal, deleted during the reload's reading, then recreated",
       {{S::write, &new1}, {S::remove, nullptr, 0, 2, 1}, {S::poll}, {S::write, &new2}},
       &new2,
       {statFailed}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    start(v0.text);
    for (const Step& step : c.steps) {
      auto act = [this, step] {
        switch (step.kind) {
          case Step::write:
            write(step.content->text);
            break;
          case Step::saveAtomically:
            saveAtomically(step.content->text);
            break;
          case Step::truncate:
            truncateTo(step.size);
            break;
          case Step::remove:
            ASSERT_EQ(unlink(path.c_str()), 0);
            break;
          case Step::poll:
            poll();
            break;
        }
      };
      if (step.atOpen == 0) {
        act();
      } else {
        readHook::arm(path, step.atOpen, step.afterRead, act);
        poll();
        ASSERT_FALSE(readHook::pending()) << "the poll never reached the armed read";
      }
    }
    poll();
    expectShows(*c.final);
    EXPECT_EQ(alerts.texts, alertsFor(c.alerts));
    alerts.texts.clear();
    main.reset();
  }
}

// A board under the watcher: the file's name says nothing (it is board.lengths here), its
// content does. Each save is complete or changes nothing.
TEST_F(Watcher, BoardSavesRelabelInPlaceOrRebuild) {
  const std::vector<EagleSignal> nets = {{"GND", {1, 2}}, {"CLK P", {3}}, {"N$1", {}}};
  start(eagleBoard(nets));
  ASSERT_EQ(signalList.size(), 3u);
  EXPECT_STREQ(signalList[1].sigBox->label(), "3.00");
  auto* name = dynamic_cast<LightButGrp*>(sigTable->cellWidgets()[2]);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->button.label(), "CLK P");  // a name with a blank is one name
  clickLight(1);
  const char* gndLabel = signalList[0].sigBox->label();

  // A track added to one net, saved by writing beside and renaming over.
  saveAtomically(eagleBoard({{"GND", {1, 2}}, {"CLK P", {3, 1.25}}, {"N$1", {}}}));
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"3.00", "4.25", "0.00"}));
  EXPECT_STREQ(signalList[1].selBox->label(), "4.25");
  EXPECT_EQ(signalList[0].sigBox->label(), gndLabel);  // the other nets are not touched

  // The first track of an unrouted net.
  writeAt(eagleBoard({{"GND", {1, 2}}, {"CLK P", {3, 1.25}}, {"N$1", {0.5}}}), 2001, 0);
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"3.00", "4.25", "0.50"}));
  EXPECT_EQ(selTable->rows(), 1);

  // A new net: both tables rebuilt, the selection kept.
  writeAt(eagleBoard({{"GND", {1, 2}}, {"NEW", {7}}, {"CLK P", {3}}, {"N$1", {0.5}}}), 2002, 0);
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"3.00", "7.00", "3.00", "0.50"}));
  ASSERT_EQ(selTable->rows(), 1);
  EXPECT_EQ(selTable->rowSignals()[0], &signalList[2]);

  // A net removed: its row goes, with its old length; the selection stays.
  writeAt(eagleBoard({{"NEW", {7}}, {"CLK P", {2}}, {"N$1", {0.5}}}), 2003, 0);
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"7.00", "2.00", "0.50"}));
  ASSERT_EQ(selTable->rows(), 1);
  EXPECT_EQ(selTable->rowSignals()[0], &signalList[1]);
  EXPECT_STREQ(signalList[1].selBox->label(), "2.00");

  // The selected net removed: it leaves the selection too.
  writeAt(eagleBoard({{"NEW", {7}}, {"N$1", {0.5}}}), 2004, 0);
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"7.00", "0.50"}));
  EXPECT_EQ(selTable->rows(), 0);
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Watcher, HalfWrittenBoardShowsNothingAndNoAlertUntilItIsWhole) {
  const std::string before = eagleBoard({{"GND", {1}}, {"VCC", {2}}});
  const std::string after = eagleBoard({{"GND", {5}}, {"VCC", {2}}, {"NEW", {1}}});
  start(before);
  const Labels shown = sigLabels();
  time_t t = 3000;
  for (size_t cut : {size_t{0}, size_t{40}, after.size() / 2, after.size() - 2}) {
    SCOPED_TRACE(cut);
    writeAt(after.substr(0, cut), ++t, 0);
    poll();
    EXPECT_EQ(sigLabels(), shown);
    // Read, and the next change is news.
    EXPECT_EQ(shownFile.watchState().lastStat.modifiedSeconds, t);
  }
  writeAt(after, t, 5);  // the save ends within the same second
  poll();
  EXPECT_EQ(sigLabels(), (Labels{"5.00", "2.00", "1.00"}));
  EXPECT_TRUE(alerts.texts.empty());
}

// A board read whole without a net is a board with no nets, not a board caught half-way:
// saved so, it empties both tables, no alert; opened so, it shows an empty window that the
// nets fill once they come.
TEST_F(Watcher, ABoardWithNoNetsShowsNoRows) {
  const struct {
    const char* what;
    std::string (*board)(bool withNets);
  } cases[] = {
      {"EAGLE",
       [](bool withNets) {
         return withNets ? eagleBoard({{"GND", {1}}, {"CLK", {2}}}) : eagleBoard({});
       }},
      {"KiCad",
       [](bool withNets) {
         return withNets ? kicadBoard({{"GND", 1}, {"CLK", 2}}) : kicadBoard({});
       }},
  };
  const Labels lengths = {"1.00", "2.00"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.board(true));
    ASSERT_EQ(sigLabels(), lengths);
    clickLight(1);
    write(c.board(false));
    poll();
    EXPECT_TRUE(signalList.empty());
    EXPECT_EQ(sigTable->rows(), 0);
    EXPECT_EQ(selTable->rows(), 0);
    write(c.board(true));
    poll();
    EXPECT_EQ(sigLabels(), lengths);
    main.reset();

    // Start-up on it: the window, with no rows yet.
    start(c.board(false));
    ASSERT_TRUE(main) << "refused at start-up";
    EXPECT_TRUE(signalList.empty());
    EXPECT_EQ(sigTable->rows(), 0);
    EXPECT_NE(shownFile.kind(), FileKind::lengths);
    showMatchWindow();
    settle();
    EXPECT_EQ(matchWindow->table->groups().size(), 0u);
    write(c.board(true));
    poll();
    EXPECT_EQ(sigLabels(), lengths);
    destroyMatchWindow();
    main.reset();
  }
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Watcher, BoardReloadMeetingTheNextSaveHalfWayDoesNotAlert) {
  start(eagleBoard({{"A", {1}}, {"B", {1}}}));
  // The poll reads a board with a new net; the reload then finds currentFile half-saved.
  const std::string next = dir.write("next.brd", eagleBoard({{"A", {8}}, {"NEW", {1}}}));
  dir.write("board.lengths", eagleBoard({{"A", {8}}}).substr(0, 100));
  updateFromFile(next);
  EXPECT_TRUE(alerts.texts.empty());
  EXPECT_EQ(sigLabels(), (Labels{"8.00", "1.00"}));
  EXPECT_EQ(currentFile, path);
}

#ifdef __linux__

// ---- Woken by the kernel's file events ----------------------------------------------
//
// Real files, real events, the real event loop. No timer runs unless a test starts it, so
// a read seen here came from an event.

// Runs the event loop until done() holds, at most five seconds.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    const double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    Fl::wait(left);
  }
  return true;
}

// The inodes of the folders this process's inotify descriptors watch, from the kernel's
// own account in /proc/self/fdinfo.
std::set<ino_t> watchedInodes() {
  std::set<ino_t> out;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return out;
  while (dirent* e = readdir(fds)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
        std::string(target) != "anon_inode:inotify")
      continue;
    std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
    for (std::string line; std::getline(info, line);) {
      const size_t at = line.find("ino:");
      if (line.rfind("inotify ", 0) != 0 || at == std::string::npos) continue;
      std::istringstream hex(line.substr(at + 4));
      unsigned long ino = 0;
      hex >> std::hex >> ino;
      out.insert(static_cast<ino_t>(ino));
    }
  }
  closedir(fds);
  return out;
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class Events : public ::testing::Test, NoCurrentGroup {
 protected:
  // Shows the file dir/sub/board.lengths, watched from its load, with events on.
  void SetUp() override {
    folder = dir.file("sub");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    path = folder + "/board.lengths";
    writeAt(path, "A 1\nB 1\n", 1000);
    shownFile.forgetWatch();
    showWatched(path, main);
    startEvents(path);
    ASSERT_TRUE(eventsArmed());
    ASSERT_EQ(shownFile.watchState().reads, 0u);  // its poll at once found the file as loaded
    countFromHere();
  }
  void TearDown() override {
    Fl::remove_timeout(pollTimerCB);
    stopEvents();
    shownFile.forgetWatch();
  }
  // Writes the exact bytes, closes, and stamps the modification time.
  static void writeAt(const std::string& file, const std::string& content, time_t sec) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    stampAt(file, sec);
  }
  std::string label(size_t i) { return signalList.at(i).sigBox->label(); }
  // Polls and reads since countFromHere.
  void countFromHere() { counted = shownFile.watchState(); }
  uint64_t polls() const { return shownFile.watchState().polls - counted.polls; }
  uint64_t reads() const { return shownFile.watchState().reads - counted.reads; }
  bool readsReach(uint64_t n) {
    return waitFor([&] { return reads() >= n; });
  }

  TempDir dir;
  std::string folder;
  std::string path;
  std::unique_ptr<MainWindow> main;
  AlertCatcher alerts;
  WatchState counted;
};

TEST_F(Events, EachWayADumpReplacesTheFileIsOnePollAndOneRead) {
  const struct {
    const char* what;
    std::function<void(const std::string& path, time_t stamp)> act;
  } cases[] = {
      {"write closed", [](const std::string& p, time_t t) { writeAt(p, "A 2\nB 1\n", t); }},
      {"renamed over",
       [](const std::string& p, time_t t) {
         writeAt(p + ".part", "A 3\nB 1\n", t);
         ASSERT_EQ(std::rename((p + ".part").c_str(), p.c_str()), 0);
       }},
      {"deleted and created again",
       [](const std::string& p, time_t t) {
         ASSERT_EQ(unlink(p.c_str()), 0);
         writeAt(p, "A 4\nB 1\n", t);
       }},
      {"created in its place, never written",
       [](const std::string& p, time_t t) {
         const std::string beside = p + ".new";
         writeAt(beside, "A 5\nB 1\n", t);
         ASSERT_EQ(unlink(p.c_str()), 0);
         ASSERT_EQ(link(beside.c_str(), p.c_str()), 0);
         ASSERT_EQ(unlink(beside.c_str()), 0);
       }},
  };
  const char* const shown[] = {"2.00", "3.00", "4.00", "5.00"};
  time_t stamp = 2000;
  size_t i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    countFromHere();
    c.act(path, ++stamp);
    ASSERT_TRUE(readsReach(1));
    EXPECT_EQ(label(0), shown[i++]);
    EXPECT_EQ(polls(), 1u);
    EXPECT_TRUE(eventsArmed());
  }
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Events, BurstOfWritesIsOneRead) {
  for (int i = 2; i <= 20; ++i) writeAt(path, "A " + std::to_string(i) + "\nB 1\n", 2000 + i);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "20.00");
  // Everything was drained in one go: running the loop dry wakes nothing more.
  const unsigned long wakes = eventWakes();
  while (Fl::wait(0) > 0) {
  }
  EXPECT_EQ(eventWakes(), wakes);
  EXPECT_EQ(polls(), 1u);
  EXPECT_EQ(reads(), 1u);
}

TEST_F(Events, DumpInChunksIsReadOnceWhenClosed) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  for (const char* chunk : {"A 7", ".5\nB", " 2\n"}) {
    ASSERT_GT(write(fd, chunk, std::char_traits<char>::length(chunk)), 0);
    // Another file closed in the folder wakes the watcher for nothing, after the chunk.
    const unsigned long wakes = eventWakes();
    writeAt(folder + "/other", "", 1);
    ASSERT_TRUE(waitFor([&] { return eventWakes() > wakes; }));
    EXPECT_EQ(polls(), 0u);
  }
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "7.50");
  EXPECT_EQ(label(1), "2.00");
  EXPECT_EQ(polls(), 1u);
}

// While the watch stands, the timer's ticks read nothing: one falling between two pieces
// of a dump written in place would show a mix of old and new lengths. Only the close reads.
TEST_F(Events, TicksReadNothingWhileTheWatchStands) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  for (const char* chunk : {"A 7", ".5\nB", " 2\n"}) {
    ASSERT_GT(write(fd, chunk, std::char_traits<char>::length(chunk)), 0);
    for (int tick = 0; tick < 2; ++tick) pollTimerCB(nullptr);
    EXPECT_EQ(reads(), 0u);
    EXPECT_EQ(label(0), "1.00");
  }
  EXPECT_EQ(polls(), 0u);
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "7.50");
  EXPECT_EQ(label(1), "2.00");
  EXPECT_EQ(reads(), 1u);
  EXPECT_TRUE(alerts.texts.empty());
}

// A removal raises no event the watch asks for: the tick finds it, alerts once, and polls
// on silently until the file is back, which its creation reports.
TEST_F(Events, RemovalIsFoundByTheTickAndToldOnce) {
  ASSERT_EQ(unlink(path.c_str()), 0);
  for (int tick = 0; tick < 3; ++tick) {
    pollTimerCB(nullptr);
    settle();
  }
  EXPECT_EQ(alerts.texts, std::vector<std::string>{"Watching '" + path +
                                                   "':\n"
                                                   "The file does not exist.\n"
                                                   "The tables keep the lengths read last "
                                                   "until the file is back."});
  EXPECT_EQ(polls(), 3u);
  EXPECT_TRUE(eventsArmed());
  writeAt(path, "A 3\nB 1\n", 7000);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "3.00");
  EXPECT_EQ(alerts.texts.size(), 1u);
}

TEST_F(Events, FolderReplacedIsWatchedAgainAtOnce) {
  const std::string next = dir.file("next");
  ASSERT_EQ(mkdir(next.c_str(), 0700), 0);
  writeAt(next + "/board.lengths", "A 8\nB 1\n", 3000);
  ASSERT_EQ(std::rename(folder.c_str(), dir.file("old").c_str()), 0);
  ASSERT_EQ(std::rename(next.c_str(), folder.c_str()), 0);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "8.00");
  EXPECT_TRUE(eventsArmed());
  EXPECT_EQ(watchedInodes(), std::set<ino_t>{inodeOf(folder)});
  writeAt(dir.file("old/board.lengths"), "A 99\nB 1\n", 3001);  // gone from the watch
  writeAt(path, "A 9\nB 1\n", 3002);
  ASSERT_TRUE(readsReach(2));
  EXPECT_EQ(label(0), "9.00");
  EXPECT_EQ(reads(), 2u);
  EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(Events, FolderRemovedFallsBackToTheTimerUntilItIsBack) {
  ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
  const std::string gone = "Watching '" + path +
                           "':\nThe file does not exist.\n"
                           "The tables keep the lengths read last until the file is back.";
  ASSERT_TRUE(waitFor([&] { return !alerts.texts.empty(); }));  // polled at once
  EXPECT_EQ(alerts.texts[0], gone);
  EXPECT_FALSE(eventsArmed());
  EXPECT_TRUE(watchedInodes().empty());

  Fl::add_timeout(static_cast<double>(pollInterval), pollTimerCB);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_TRUE(waitFor([] { return eventsArmed(); }));  // the timer's tick armed it again
  Fl::remove_timeout(pollTimerCB);
  EXPECT_EQ(watchedInodes(), std::set<ino_t>{inodeOf(folder)});
  EXPECT_EQ(alerts.texts, std::vector<std::string>{gone});  // one outage, one alert

  countFromHere();
  writeAt(path, "A 6\nB 1\n", 4000);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "6.00");
}

TEST_F(Events, FileOpenMovesTheWatch) {
  TempDir other;
  const std::string next = other.file("next.lengths");
  writeAt(next, "A 1\nB 1\nC 1\n", 1000);
  ASSERT_TRUE(reloadFile(next));  // what File/Open does with the chosen file
  EXPECT_TRUE(eventsArmed());
  countFromHere();
  EXPECT_EQ(watchedInodes(), std::set<ino_t>{inodeOf(other.path())});

  writeAt(path, "A 5\nB 5\n", 5000);  // the old file: nobody listens any more
  writeAt(next, "A 1\nB 1\nC 3\n", 5001);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(2), "3.00");
  EXPECT_EQ(label(0), "1.00");
  EXPECT_EQ(polls(), 1u);
}

TEST_F(Events, StoppedEventsLeaveNothingBehind) {
  stopEvents();
  EXPECT_FALSE(eventsArmed());
  EXPECT_TRUE(watchedInodes().empty());
  followEvents(path);  // a reload while events are off arms nothing
  EXPECT_FALSE(eventsArmed());
}

// No descriptor to be had when events start (every one in use): no error, the timer
// reads the dump, and its tick arms the watch once descriptors are free again.
TEST_F(Events, NoEventSourceFallsBackToTheTimer) {
  stopEvents();
  const unsigned long wakes = eventWakes();
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  struct rlimit full = saved;
  full.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &full), 0);
  startEvents(path);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(eventsArmed());
  EXPECT_TRUE(watchedInodes().empty());

  writeAt(path, "A 4\nB 1\n", 6000);
  Fl::add_timeout(static_cast<double>(pollInterval), pollTimerCB);
  ASSERT_TRUE(readsReach(1));
  EXPECT_EQ(label(0), "4.00");
  EXPECT_EQ(eventWakes(), wakes);
  EXPECT_TRUE(eventsArmed());  // the same tick, after its poll
  EXPECT_TRUE(alerts.texts.empty());
}

#endif

}  // namespace
