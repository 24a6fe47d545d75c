/*
 * Tests the EAGLE board reader, which turns board text into a length in micrometres for each
 * signal or refuses it with a reason. Its results are reduced to name and length pairs, the same
 * form the output of an independent Python program is parsed into, so the two compare with a plain
 * equality. Real boards and damaged files are held against that program. One small board with
 * lengths worked out by hand is the base for the truncations and for most of the damaged variants,
 * each made by a single text replacement. The hand-worked and truncation tests need neither Python
 * nor the board collection.
 */
#include "core/eagle/EagleBoard.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Reference.h"
#include "support/TempDir.h"

namespace {

using Nets = std::vector<std::pair<std::string, int64_t>>;

// Keeps the reader's order, so comparing two results checks the sequence of signals as well as
// their names and lengths.
Nets pairs(const std::vector<BoardNet>& nets) {
  Nets out;
  for (const BoardNet& n : nets) out.emplace_back(n.name, n.micrometres);
  return out;
}

// What tools/brd-lengths, the independent reference, prints for a board: false when it
// rejects the file. Its three decimals are the micrometres.
bool reference(const std::string& board, Nets& nets) {
  // The reference's error output is dropped because rejecting a file is an expected answer here;
  // only the exit status tells it.
  const std::string command = "python3 '" NETSPAN_SOURCE_DIR "/tools/brd-lengths' '" + board +
                              "' 2>/dev/null";
  int status = 0;
  const std::string out = commandOutput(command, status);
  // Returns before nets is cleared, so a rejected board leaves the caller's list as it was.
  if (status != 0) return false;
  nets.clear();
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // A signal name may hold blanks itself, so the split is at the last one: "R&D  two blanks
    // 3.142" gives the whole name and 3.142.
    const size_t blank = line.rfind(' ');
    std::string digits;
    // Dropping the point turns millimetres into whole micrometres without floating point: 8.142
    // becomes 8142. This holds only while exactly three decimals are printed.
    for (char c : line.substr(blank + 1))
      if (c != '.') digits += c;
    nets.emplace_back(line.substr(0, blank), std::stoll(digits));
  }
  return true;
}

std::vector<std::string> realBoards() {
  std::vector<std::string> out;
  const std::string dir = NETSPAN_BOARDS_DIR;
  for (const char* name :
       {"feather-rp2040.brd", "imx233-olinuxino-maxi.brd", "a20-olinuxino-micro.brd"})
    out.push_back(dir + "/" + name);
  // A missing eagle directory adds nothing here; the count in the test below then fails.
  if (DIR* d = opendir((dir + "/eagle").c_str())) {
    std::vector<std::string> found;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The length test comes first so that size() - 4 cannot wrap around on a short name such as
      // "..".
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".brd") == 0)
        found.push_back(dir + "/eagle/" + name);
    }
    closedir(d);
    // readdir promises no order, so sorting keeps the boards in the same sequence on every
    // machine.
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

TEST(EagleBoard, EveryRealBoardAgreesWithTheReferenceNameForName) {
  SKIP_WITHOUT_REFERENCE();
  struct stat st;
  // Only a missing directory skips the test. One that exists but lacks boards fails the count
  // below.
  if (stat(NETSPAN_BOARDS_DIR, &st) != 0) GTEST_SKIP() << "no boards in " NETSPAN_BOARDS_DIR;
  const std::vector<std::string> boards = realBoards();
  ASSERT_GE(boards.size(), 21u) << "the 18 boards of eagle/ and the three beside it";
  size_t signals = 0, arcs = 0;
  for (const std::string& board : boards) {
    SCOPED_TRACE(board);
    const std::string text = readFile(board);
    ASSERT_FALSE(text.empty());
    Nets want;
    ASSERT_TRUE(reference(board, want));
    std::vector<BoardNet> got;
    std::string why;
    ASSERT_TRUE(readEagleBoard(text, got, why)) << why;
    EXPECT_EQ(pairs(got), want);
    signals += got.size();
    // Counts the attribute wherever it stands in the text, not just inside signals. The ++at steps
    // past the match just found; without it the search would find the same place forever.
    for (size_t at = 0; (at = text.find(" curve=\"", at)) != std::string::npos; ++at) ++arcs;
  }
  // The boards are the ones described beside them, arcs included.
  EXPECT_GT(signals, 2400u);
  EXPECT_GT(arcs, 1179u);
}

// A board small enough to check by hand: an arc of radius 2 over 90 degrees (pi) on Top
// and a 3-4-5 wire inside, then what must not count - a wire on layer 17, an airwire, a
// via, a polygon; a signal with only an airwire; a half circle on Bottom; a name whose
// markup is an entity and one with blanks, which stay whole.
const char* const smallBoard = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE eagle SYSTEM "eagle.dtd">
<eagle version="9.6.2"><drawing><layers><layer number="1" name="Top"/></layers>
<board><plain><wire x1="0" y1="0" x2="99" y2="0" layer="1"/></plain>
<signals>
<signal name="ARC+3-4-5">
<wire x1="2" y1="0" x2="0" y2="2" width="0.2" layer="1" curve="90"/>
<wire x1="0" y1="0" x2="3" y2="4" width="0.2" layer="15"/>
<wire x1="0" y1="0" x2="30" y2="40" width="0.2" layer="17"/>
<wire x1="0" y1="0" x2="30" y2="40" width="0" layer="19"/>
<via x="0" y="0" extent="1-16" drill="0.3"/>
<polygon width="0.2" layer="1"><vertex x="0" y="0"/><vertex x="9" y="0"/><vertex x="9" y="9"/></polygon>
</signal>
<signal name="N$1"><wire x1="0" y1="0" x2="1" y2="0" width="0" layer="19"/></signal>
<signal name="R&amp;D  two blanks">
<wire x1="0" y1="0" x2="0" y2="-2" width="0.2" layer="16" curve="-180"/>
</signal>
</signals></board></drawing></eagle>
)";
// In file order: pi * 2 / 2 = 3.1416 for the arc plus 5 for the wire gives 8.142 mm; the
// airwire-only signal stays listed with 0; a chord of 2 over 180 degrees has radius 1, so its
// length is pi, 3.142 mm, whatever the sign of the curve.
const Nets smallNets = {{"ARC+3-4-5", 8142}, {"N$1", 0}, {"R&D  two blanks", 3142}};

// Changes the first occurrence only, so the order of elements in smallBoard decides which wire a
// case damages. Text that isn't found fails the test, so a case can't silently run on an undamaged
// board.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(EagleBoard, SmallBoardByHand) {
  std::vector<BoardNet> nets;
  std::string why;
  ASSERT_TRUE(readEagleBoard(smallBoard, nets, why)) << why;
  EXPECT_EQ(pairs(nets), smallNets);
}

TEST(EagleBoard, EveryTruncationIsRejectedAndLeavesTheNets) {
  // Without the final line break, even the longest cut loses the closing '>' of the root. With it,
  // one cut would be a complete document and rightly accepted.
  std::string text = smallBoard;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // A made-up entry, to show that a rejected read leaves the caller's list alone.
  const std::vector<BoardNet> before = {{"KEEP", 1}};
  for (size_t cut = 0; cut < text.size(); ++cut) {
    std::vector<BoardNet> nets = before;
    std::string why;
    ASSERT_FALSE(readEagleBoard(std::string_view(text).substr(0, cut), nets, why)) << cut;
    ASSERT_FALSE(why.empty()) << cut;
    ASSERT_EQ(pairs(nets), pairs(before)) << cut;
  }
}

struct Case {
  const char* what;
  std::string text;
  bool accepted;
  const char* whyHas;  // part of the reason given on rejection
};

// Each case against the reference too: both accept the same files.
TEST(EagleBoard, DamagedAndOtherFilesAgreeWithTheReference) {
  SKIP_WITHOUT_REFERENCE();
  const std::string drawing = "<eagle version=\"9.6.2\"><drawing>";
  const Case cases[] = {
      {"wire without a layer", replaced(smallBoard, "layer=\"15\"", ""), false, "layer"},
      {"layer not a number", replaced(smallBoard, "layer=\"15\"", "layer=\"top\""), false, "layer"},
      {"coordinate not a number", replaced(smallBoard, "x2=\"3\"", "x2=\"3mm\""), false, "x2"},
      {"coordinate missing", replaced(smallBoard, "x2=\"3\"", ""), false, "x2"},
      {"curve not a number", replaced(smallBoard, "curve=\"90\"", "curve=\"q\""), false, "curve"},
      {"numbers off copper are not read", replaced(smallBoard, "x2=\"30\"", "x2=\"?\""), true, ""},
      {"blanks and sign around numbers",
       replaced(smallBoard, "x2=\"3\" y2=\"4\"", "x2=\" +3 \" y2=\"4e0\""), true, ""},
      {"mismatched end tag", replaced(smallBoard, "</signals>", "</signal>"), false, "line"},
      {"undefined entity in text", replaced(smallBoard, "<via", "&nope;<via"), false, "nope"},
      {"garbage after the root", std::string(smallBoard) + "<eagle/>", false, "line"},
      {"not XML at all", "eagle board\n", false, "line"},
      {"a board without signals", drawing + "<board><plain/></board></drawing></eagle>", false,
       "signals"},
      {"a schematic", drawing + "<schematic><parts/></schematic></drawing></eagle>", false,
       "EAGLE schematic"},
      {"a library", drawing + "<library name=\"x\"><packages/></library></drawing></eagle>", false,
       "EAGLE library"},
      {"an empty board", drawing + "<board><signals/></board></drawing></eagle>", true, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BoardNet> nets;
    std::string why;
    EXPECT_EQ(readEagleBoard(c.text, nets, why), c.accepted) << why;
    EXPECT_NE(why.find(c.whyHas), std::string::npos) << why;
    Nets want;
    // The reference takes a path where the reader takes text, so each case is written to a file
    // first.
    const bool refAccepted = reference(dir.write("case.brd", c.text), want);
    EXPECT_EQ(refAccepted, c.accepted);
    // Lengths are compared only when both accept, since a rejection leaves want empty.
    if (c.accepted && refAccepted) {
      EXPECT_EQ(pairs(nets), want);
    }
  }
  for (const char* kind : {"schematic", "library"}) {
    std::vector<BoardNet> nets;
    std::string why;
    // The result is not looked at: this loop checks only that the reason points the user to a .brd
    // file.
    readEagleBoard(drawing + "<" + kind + "/></drawing></eagle>", nets, why);
    EXPECT_NE(why.find(".brd) instead."), std::string::npos) << why;
  }
}

}  // namespace
