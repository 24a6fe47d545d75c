/*
 * Checks readKicadBoard against lengths worked out by hand and against tools/kicad-lengths, an
 * independent reader run as a child process. Three parametrised suites go over small board texts:
 * boards that must read, boards that must be refused with a reason, and boards read the way a
 * named KiCad release reads them; the last two tests compare real boards. Both readers' results
 * become Nets, so names, micrometres and net order are compared in one step. The reader's output
 * starts with a sentinel net in the hand-written cases, which shows that a refused board leaves it
 * alone and a good one replaces it. The truncation test reuses boardCases, so a case added there
 * is also tried cut short at each byte before its closing parenthesis.
 */
#include "core/kicad/KicadBoard.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/files/LengthsFile.h"
#include "support/Files.h"
#include "support/Reference.h"
#include "support/TempDir.h"

namespace {

using namespace std::string_literals;

using Nets = std::vector<std::pair<std::string, int64_t>>;  // name, micrometres

// Reduces the reader's nets to what the tests compare, name and micrometres, and keeps their
// order. A net in the wrong place therefore fails a comparison just as a wrong length does.
Nets pairs(const std::vector<BoardNet>& nets) {
  Nets out;
  for (const BoardNet& n : nets) out.emplace_back(n.name, n.micrometres);
  return out;
}

// Single quotes make the shell take a path as it stands, so a blank does not split it into two
// arguments and a dollar sign is not expanded.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// tools/kicad-lengths on a board, copper tracks only: its lengths file as (name,
// micrometres), and its exit status through `status`.
Nets reference(const std::string& board, int& status) {
  // The tool's error text is thrown away because the damaged boards make it fail on purpose;
  // callers judge a failure by the exit status and by the missing lines.
  const std::string command = "python3 " +
                              quoted(std::string(NETSPAN_SOURCE_DIR) + "/tools/kicad-lengths") +
                              " --rule tracks " + quoted(board) + " 2>/dev/null";
  // The command has ended and its exit status is stored before the first line is parsed, so status
  // is set on return even when no line was written.
  const std::string text = commandOutput(command, status);
  Nets out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The last blank ends the name, so a name that holds blanks itself stays in one piece.
    const size_t blank = line.rfind(' ');
    const size_t point = line.rfind('.');
    // A length needs exactly three decimals: in "A 12.500" the size is 8 and the point is at 4,
    // and the difference of 4 is the point with its three digits. A point before the last blank,
    // as in "GPIO.3 12", belongs to the name and means that the length has none.
    if (blank == std::string::npos || point == std::string::npos || point < blank ||
        line.size() - point != 4) {
      // A non-fatal failure, since GoogleTest's ASSERT macros return without a value and cannot be
      // used in a function that returns Nets. The bad line is skipped, and the lines after it are
      // still read.
      ADD_FAILURE() << "kicad-lengths wrote a bad line for " << board << ": " << line;
      continue;
    }
    // Works in whole micrometres and never passes through a floating-point number, so parsing adds
    // no rounding of its own. "12.050" gives 12 * 1000 + 50 = 12050: the fraction is read as
    // decimal despite its leading zero. The sum is meant for lengths of zero or more.
    const int64_t whole = std::stoll(line.substr(blank + 1, point - blank - 1));
    out.emplace_back(line.substr(0, blank), whole * 1000 + std::stoll(line.substr(point + 1)));
  }
  return out;
}

// ---- hand-written boards for what no real board shows ----

const std::string k7 = "(kicad_pcb (version 20221018) (generator pcbnew)\n";
// Like k7 and k10, this opens the board's list and leaves it open, so a text built on it needs its
// own closing parenthesis at the end. The version number matters as much as the layout: with no
// release passed to the reader, the cases expect '+5' to be read under k7 and refused under this
// head.
const std::string k9 = "(kicad_pcb\n\t(version 20241229)\n\t(generator \"pcbnew\")\n";
// Boards under this head name a net directly at each item, as in (net "N"), and need no table of
// codes. A bare number there names no net unless a table defines it. The heads must stay above
// boardCases, which is built from them when the program starts, in the order of definition.
const std::string k10 = "(kicad_pcb\n\t(version 20260206)\n\t(generator \"pcbnew\")\n";

// One board that must be read, with the nets expected from it. The same text serves the reader,
// the reference and the truncation test.
struct BoardCase {
  const char* what;
  // The whole file's text. A text that holds a real NUL byte needs the s suffix on its literal,
  // because a plain literal added to a string ends at the first NUL and would lose the rest of the
  // board.
  std::string text;
  // The expected nets in the reader's order, those without tracks included at 0. Tracks add up by
  // name, not by code: where codes 1 and 3 both end up as "B", tracks of 10 mm and 4 mm give one
  // net of 14000. A code whose last definition is "" puts its tracks on no net, while its earlier
  // name stays listed at 0.
  Nets nets;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoardCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.what; }

const std::vector<BoardCase> boardCases = {
    {"KiCad 9 track with a solder-mask opening counts on its copper layer",
     k9 + "\t(net 0 \"\")\n\t(net 1 \"A\")\n"
          "\t(segment\n\t\t(start 0 0)\n\t\t(end 10 0)\n\t\t(width 0.2)\n"
          "\t\t(layers \"F.Cu\" \"F.Mask\")\n\t\t(solder_mask_margin 0.05)\n"
          "\t\t(net 1)\n\t\t(uuid \"u1\")\n\t)\n"
          "\t(segment (start 0 0) (end 0 2.5) (width 0.2) (layer \"B.Cu\") (net 1) (uuid \"u2\"))\n"
          ")\n",
     {{"A", 12500}}},
    {"tracks on (net \"\") or on no net are left out",
     k10 +
         "\t(segment (start 0 0) (end 5 0) (width 0.2) (layer \"F.Cu\") (net \"\") (uuid \"1\"))\n"
         "\t(segment (start 0 0) (end 1 0) (width 0.2) (layer \"F.Cu\") (net \"N\") (uuid \"2\"))\n"
         "\t(segment (start 0 0) (end 7 0) (width 0.2) (layer \"F.Cu\") (uuid \"3\"))\n)\n",
     {{"N", 1000}}},
    {"quote, backslash, parentheses and a non-ASCII letter in names",
     k7 + "  (net 0 \"\")\n  (net 1 \"say \\\"hi\\\"\")\n  (net 2 \"\xc3\x9c-net\")\n"
          "  (net 3 \"/GPIO25\\\\User_Led\")\n  (net 4 \"Net-(U1-Pad1)\")\n"
          "  (segment (start 1 1) (end 1 4) (width 0.25) (layer \"F.Cu\") (net 2) (tstamp a))\n)\n",
     {{"say \"hi\"", 0}, {"\xc3\x9c-net", 3000}, {"/GPIO25\\User_Led", 0}, {"Net-(U1-Pad1)", 0}}},
    {"arcs in zone, graphic and pad outlines, vias and non-copper items are no tracks",
     k7 + "  (net 0 \"\")\n  (net 1 \"GND\")\n"
          "  (footprint \"X\" (layer \"F.Cu\") (at 0 0)\n"
          "    (fp_line (start 0 0) (end 9 0) (layer \"F.Cu\") (width 0.1))\n"
          "    (pad \"1\" smd custom (at 0 0) (size 1 1) (layers \"F.Cu\") (net 1 \"GND\")\n"
          "      (primitives (gr_poly (pts (xy 0 0) (arc (start 0 0) (mid 1 1) (end 2 0))) "
          "(width 0)))))\n"
          "  (gr_arc (start 0 0) (mid 1 1) (end 2 0) (layer \"F.Cu\") (width 0.1))\n"
          "  (gr_line (start 0 0) (end 9 0) (layer \"F.Cu\") (width 0.1))\n"
          "  (via (at 1 1) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (net 1))\n"
          "  (zone (net 1) (net_name \"GND\") (layer \"F.Cu\")\n"
          "    (polygon (pts (xy 0 0) (arc (start 0 0) (mid 1 1) (end 2 0)) (xy 2 -2)))\n"
          "    (filled_polygon (layer \"F.Cu\") (pts (xy 0 0) (xy 5 0) (xy 5 5))))\n"
          "  (segment (start 0 0) (end 4 0) (width 0.1) (layer \"Edge.Cuts\") (net 1))\n"
          "  (arc (start -1 0) (mid 0 1) (end 1 0) (width 0.2) (layer \"F.Cu\") (net 1))\n)\n",
     {{"GND", 3142}}},  // the one track: a half circle of radius 1 mm
    {"KiCad 7 vias naming non-copper layers: blind, through and on no copper at all",
     k7 + "  (net 0 \"\")\n  (net 1 \"A\")\n"
          "  (segment (start 0 0) (end 1 0) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          "  (via blind (at 1 0) (size 0.6) (layers \"F.Cu\" \"F.Mask\") (net 1))\n"
          "  (via (at 1 1) (size 0.6) (layers \"F.Mask\" \"B.Mask\") (net 1))\n"
          "  (via micro (at 1 2) (size 0.6) (layers \"F.SilkS\" \"B.Mask\") (net 1))\n)\n",
     {{"A", 1000}}},
    {"locked tracks as KiCad 7 and KiCad 8 write them",
     k7 + "  (net 0 \"\")\n  (net 1 \"L\")\n"
          "  (segment locked (start 0 0) (end 2 0) (width 0.25) (layer \"F.Cu\") (net 1) (tstamp "
          "x))\n"
          "  (arc locked (start 0 0) (mid 1 0) (end 3 0) (width 0.25) (layer \"F.Cu\") (net 1))\n"
          "  (segment (start 0 0) (end 0 3) (width 0.25) (locked yes) (layer \"F.Cu\") (net "
          "1))\n)\n",
     {{"L", 8000}}},
    {"KiCad 10: nets in order of first appearance, pads and zones included",
     k10 +
         "\t(footprint \"R\" (at 0 0)\n"
         "\t\t(pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"F.Cu\") (net \"B\"))\n"
         "\t\t(pad \"2\" smd rect (at 1 0) (size 1 1) (layers \"F.Cu\") (net \"/A{slash}X\")))\n"
         "\t(zone (net \"Z\") (layer \"F.Cu\") (polygon (pts (xy 0 0) (xy 1 0) (xy 1 1))))\n"
         "\t(segment (start 0 0) (end 0 4) (width 0.2) (layer \"F.Cu\") (net \"/A{slash}X\") "
         "(uuid \"1\"))\n"
         "\t(segment (start 0 0) (end 6 0) (width 0.2) (layer \"F.Cu\") (net \"C\") (uuid \"2\"))\n"
         "\t(segment (start 0 0) (end 1 0) (width 0.2) (layer \"F.Cu\") (net \"B\") (uuid \"3\"))\n"
         ")\n",
     {{"B", 1000}, {"/A/X", 4000}, {"Z", 0}, {"C", 6000}}},
    {"a quoted number is a name, a bare number a code of the table",
     k9 + "\t(net 0 \"\")\n\t(net 5 \"CLK\")\n"
          "\t(segment (start 0 0) (end 1 0) (width 0.2) (layer \"F.Cu\") (net 5))\n"
          "\t(segment (start 0 0) (end 2 0) (width 0.2) (layer \"F.Cu\") (net \"5\"))\n"
          "\t(segment (start 0 0) (end 4 0) (width 0.2) (layer \"F.Cu\") (net 7))\n"
          "\t(segment (start 0 0) (end 8 0) (width 0.2) (layer \"F.Cu\") (net 005))\n)\n",
     {{"CLK", 9000}, {"5", 2000}}},
    {"net 0 is KiCad's unconnected net, whatever name the table gives it",
     k9 + "\t(net 0 \"GND\")\n\t(net 1 \"A\")\n"
          "\t(segment (start 0 0) (end 10 0) (width 0.2) (layer \"F.Cu\") (net 0))\n"
          "\t(segment (start 0 1) (end 3 1) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          "\t(footprint \"R\" (at 0 0)\n"
          "\t\t(pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"F.Cu\") (net 0 \"GND\")))\n)\n",
     {{"A", 3000}}},
    {"a negative code defines no net, and what refers to it is on none",
     k9 + "\t(net 0 \"\")\n\t(net -1 \"A\")\n\t(net 2 \"B\")\n"
          "\t(segment (start 0 0) (end 10 0) (width 0.2) (layer \"F.Cu\") (net -1))\n"
          "\t(segment (start 0 1) (end 3 1) (width 0.2) (layer \"F.Cu\") (net 2))\n)\n",
     {{"B", 3000}}},
    {"KiCad 10: a bare negative number is a code too, of no net",
     k10 + "\t(segment (start 0 0) (end 1 0) (width 0.2) (layer \"F.Cu\") (net -1))\n"
           "\t(segment (start 0 0) (end 2 0) (width 0.2) (layer \"F.Cu\") (net \"-1\"))\n)\n",
     {{"-1", 2000}}},
    {"a code defined twice is its later definition's net; the earlier stays a net",
     k9 + "\t(net 0 \"\")\n\t(net 1 \"Z\")\n\t(net 1 \"B\")\n\t(net 2 \"C\")\n"
          "\t(net 2 \"\")\n\t(net 3 \"B\")\n"
          "\t(segment (start 0 0) (end 10 0) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          "\t(segment (start 0 1) (end 3 1) (width 0.2) (layer \"F.Cu\") (net 2))\n"
          "\t(segment (start 0 2) (end 4 2) (width 0.2) (layer \"F.Cu\") (net 3))\n)\n",
     {{"Z", 0}, {"B", 14000}, {"C", 0}}},
    {"a NUL ends a name before KiCad 10, which keeps the whole name",
     k9 + "\t(net 0 \"\")\n\t(net 1 \"A\0B\")\n\t(net 2 \"A\\000C\")\n\t(net 3 \"\0D\")\n"
          "\t(net 4 \"E\")\n"
          "\t(segment (start 0 0) (end 10 0) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          "\t(segment (start 0 1) (end 3 1) (width 0.2) (layer \"F.Cu\") (net 2))\n"
          "\t(segment (start 0 2) (end 5 2) (width 0.2) (layer \"F.Cu\") (net 3))\n"
          "\t(segment (start 0 3) (end 7 3) (width 0.2) (layer \"F.Cu\") (net 4))\n)\n"s,
     {{"A", 13000}, {"E", 7000}}},
    {"KiCad 10 keeps a name with a NUL whole",
     k10 + "\t(segment (start 0 0) (end 10 0) (width 0.2) (layer \"F.Cu\") (net \"A\0B\"))\n"
           "\t(segment (start 0 1) (end 3 1) (width 0.2) (layer \"F.Cu\") (net \"A\\000C\"))\n"
           "\t(segment (start 0 2) (end 5 2) (width 0.2) (layer \"F.Cu\") (net \"\0D\"))\n"
           "\t(segment (start 0 3) (end 7 3) (width 0.2) (layer \"F.Cu\") (net \"A\"))\n)\n"s,
     {{"A\0B"s, 10000}, {"A\0C"s, 3000}, {"\0D"s, 5000}, {"A", 7000}}},
    {"KiCad 10: a bare number without a table is no net",
     k10 + "\t(segment (start 0 0) (end 1 0) (width 0.2) (layer \"F.Cu\") (net 5))\n"
           "\t(segment (start 0 0) (end 2 0) (width 0.2) (layer \"F.Cu\") (net \"5\"))\n)\n",
     {{"5", 2000}}},
    {"names as KiCad shows them; nets without tracks are 0, net 0 is left out",
     k7 +
         "  (net 0 \"\")\n  (net 1 \"/CLK{slash}EN\")\n  (net 2 \"Net-(U4-~{RXT}{slash}GPIO.3)\")\n"
         "  (net 3 \"~{slash}\")\n  (net 4 \"A{space}B{tab}C\")\n  (net 5 "
         "\"\\x41\\102{brace}x}\")\n"
         "  (net 6 \"{lt}{gt}{dblquote}{quote}{backslash}{bar}{comma}{colon}{dollar}{return}\")\n"
         "  (net 7 \"{unknown}{slash\")\n  (net 8 \"a\\qb\\n\")\n  (net 9 \"_{x{slash}}\")\n)\n",
     {{"/CLK/EN", 0},
      {"Net-(U4-~{RXT}/GPIO.3)", 0},
      {"~{slash}", 0},
      {"A B\tC", 0},
      {"AB{x}", 0},
      {"<>\"'\\|,:$\n", 0},
      {"{unknown}{slash", 0},
      {"a\\qb\n", 0},
      {"_{x/}", 0}}},
    {"half-up at the micrometre of the exact total",
     k7 + "  (net 0 \"\")\n  (net 1 \"TIE1\")\n  (net 2 \"TIE2\")\n  (net 3 \"PYTHAGORAS\")\n"
          "  (net 4 \"NEAR\")\n  (net 5 \"NEGATIVE\")\n"
          // 1.0005 and 2.0025 mm: printf("%.3f") of the double rounds both down
          "  (segment (start 0 0) (end 1.0005 0) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          "  (segment (start 3 3) (end 3 5.0025) (width 0.2) (layer \"F.Cu\") (net 2))\n"
          // 900 by 1200 nm: a diagonal of exactly 1500 nm
          "  (segment (start 0 0) (end 0.0009 0.0012) (width 0.2) (layer \"F.Cu\") (net 3))\n"
          // 1497 nm plus 2 sqrt(2) nm = 1499.83 nm: whole nanometres first would say 2 um
          "  (segment (start 0 0) (end 0.001497 0) (width 0.2) (layer \"F.Cu\") (net 4))\n"
          "  (segment (start 0 0) (end 0.000002 0.000002) (width 0.2) (layer \"F.Cu\") (net 4))\n"
          "  (segment (start -0.0005 -1) (end -0.001 -1) (width 0.2) (layer \"F.Cu\") (net 5))\n"
          ")\n",
     {{"TIE1", 1001}, {"TIE2", 2003}, {"PYTHAGORAS", 2}, {"NEAR", 1}, {"NEGATIVE", 1}}},
    {"numbers as KiCad reads them: exponents, and the nearest double rounded half away",
     k9 + "\t(net 0 \"\")\n\t(net 1 \"EXP\")\n\t(net 2 \"DOUBLE\")\n"
          "\t(segment (start 0 0) (end 1e1 0) (width 2e-1) (layer \"F.Cu\") (net 1))\n"
          "\t(segment (start 0 0) (end 0 1.5E+1) (width .2) (layer \"F.Cu\") (net 1))\n"
          "\t(segment (start 5. 0) (end .5e1 5e-1) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          "\t(segment (start 0 0) (end 0 -5e-04) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          // the double nearest 32.0004995 mm is 32000499.4999... nm: 499 nm, not 500
          "\t(segment (start 0 0) (end 32.0004995 0) (width 0.2) (layer \"F.Cu\") (net 2))\n)\n",
     {{"EXP", 25501}, {"DOUBLE", 32000}}},
    {"KiCad 6 and 7 take a '+' and clamp a length to 0.7071 of the int range, as measured",
     k7 + "  (net 0 \"\")\n  (net 1 \"PLUS\")\n  (net 2 \"FAR\")\n  (net 3 \"HUGE\")\n"
          "  (segment (start 0 0) (end +5 0) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          // KiCad 6's DRC: 1518.4857 mm for a track to x = 3000 mm
          "  (segment (start -3000 0) (end 2147.483648 0) (width 0.2) (layer \"F.Cu\") (net 2))\n"
          "  (segment (start 0 0) (end 0 1e308) (width 0.2) (layer \"F.Cu\") (net 3))\n)\n",
     {{"PLUS", 5000}, {"FAR", 3036971}, {"HUGE", 1518486}}},
    {"KiCad 9 and 10 take subnormals as 0 and clamp a length 10 nm inside the int range",
     k9 + "\t(net 0 \"\")\n\t(net 1 \"SUBNORMAL\")\n\t(net 2 \"FAR\")\n\t(net 3 \"HUGE\")\n"
          "\t(segment (start 0 0) (end 4.9e-324 1) (width 0.2) (layer \"F.Cu\") (net 1))\n"
          // KiCad 9's and 10's DRC: 2147.4836 mm for a track to x = 3000 mm
          "\t(segment (start 0 0) (end 3000 0) (width 0.2) (layer \"F.Cu\") (net 2))\n"
          "\t(segment (start 0 -1e308) (end 0 0) (width 1e-310) (layer \"F.Cu\") (net 3))\n)\n",
     {{"SUBNORMAL", 1000}, {"FAR", 2147484}, {"HUGE", 2147484}}},
    {"arcs from start, mid and end, in KiCad 8's layout",
     "(kicad_pcb\n\t(version 20240108)\n\t(generator \"pcbnew\")\n\t(generator_version \"8.0\")\n"
     "\t(net 0 \"\")\n\t(net 1 \"QUARTER\")\n\t(net 2 \"THREE_QUARTERS\")\n\t(net 3 \"STRAIGHT\")\n"
     "\t(net 4 \"CLOSED\")\n"
     "\t(arc\n\t\t(start 10 0)\n\t\t(mid 7.071068 7.071068)\n\t\t(end 0 10)\n\t\t(width 0.2)\n"
     "\t\t(layer \"F.Cu\")\n\t\t(net 1)\n\t\t(uuid \"a1\")\n\t)\n"
     "\t(arc\n\t\t(start 10 0)\n\t\t(mid -10 0)\n\t\t(end 0 10)\n\t\t(width 0.2)\n"
     "\t\t(layer \"In1.Cu\")\n\t\t(net 2)\n\t\t(uuid \"a2\")\n\t)\n"
     "\t(arc (start 0 0) (mid 1 0) (end 3 0) (width 0.2) (layer \"B.Cu\") (net 3) (uuid \"a3\"))\n"
     "\t(arc (start 0 0) (mid 2 0) (end 0 0) (width 0.2) (layer \"B.Cu\") (net 4) (uuid \"a4\"))\n"
     ")\n",
     {{"QUARTER", 15708}, {"THREE_QUARTERS", 47124}, {"STRAIGHT", 3000}, {"CLOSED", 6283}}},
};

// What the output holds after a refused board. It must describe the same single net as
// sentinelNets, and no case may expect it as a real result, or an untouched output would pass for
// a good one.
const Nets sentinel = {{"previous", 7}};

// Builds a new vector on each call because the reader changes the one it is given. A leftover from
// one read could otherwise hide that the next one wrote nothing.
std::vector<BoardNet> sentinelNets() { return {BoardNet{"previous", 7}}; }

// Carries no state of its own; it gives the hand-written boards a suite name, so that each row of
// boardCases runs and fails as a separate test.
class KicadBoardCase : public ::testing::TestWithParam<BoardCase> {};

// The reader is checked against the hand-made values first and the reference second. A wrong
// expectation thus shows up as both programs disagreeing with the table, a wrong reader as only
// the first check failing.
TEST_P(KicadBoardCase, ReaderAndReferenceAgreeWithHandComputedLengths) {
  const BoardCase& c = GetParam();
  std::vector<BoardNet> nets = sentinelNets();
  std::string why;
  // Fatal, because after a refusal the nets are still the sentinel and comparing them would only
  // add noise. No release is passed, so the version in the text decides which reading rules apply.
  ASSERT_TRUE(readKicadBoard(c.text, nets, why)) << why;
  // Compares the whole list, so a missing net, an extra net and a changed order fail too. The
  // sentinel must be gone: a good read replaces the old nets and does not append to them.
  EXPECT_EQ(pairs(nets), c.nets);

  // Stands after the checks of the reader itself, so those still run on a machine where the
  // reference cannot, and only the comparison below is left out.
  SKIP_WITHOUT_REFERENCE();
  TempDir dir;
  int status = 0;
  Nets want;
  // The reference's names come out of a lengths file, so the expected names need the spelling they
  // have there. One case has a name with a line break in it, which could not stand as it is in a
  // file that is read line by line.
  for (const auto& [name, um] : c.nets) want.emplace_back(lengthsFileName(name), um);
  EXPECT_EQ(reference(dir.write("case.kicad_pcb", c.text), status), want);
  // Comes after the comparison because the call there sets the status. Matching lines alone are
  // not enough: the tool could write them all and still report a failure.
  EXPECT_EQ(status, 0);
}

// No name generator is given, so the tests are numbered by their row in the table. A case put in
// the middle shifts the numbers of those behind it, while the text in what stays a stable way to
// find one.
INSTANTIATE_TEST_SUITE_P(Boards, KicadBoardCase, ::testing::ValuesIn(boardCases));

// A save caught half-written is never a board: every prefix that lacks the closing
// parenthesis fails and leaves the nets as they were.
TEST(KicadBoard, EveryTruncationIsRejected) {
  // The number of reads is the summed length of all texts, and each reads up to the whole text
  // again. The cost grows with the square of a text's length, so a very long board does not belong
  // in boardCases.
  for (const BoardCase& c : boardCases) {
    // Finds the parenthesis that closes the board, since nothing but a line break follows it in
    // these texts. A case with other text behind it, or with a parenthesis there, would move this
    // limit.
    const size_t last = c.text.rfind(')');
    // The cut is the number of bytes kept, so at cut == last the text has everything except the
    // closing parenthesis, and that must still fail. One step further would be a complete board.
    // Cut 0 is the empty text.
    for (size_t cut = 0; cut <= last; ++cut) {
      std::vector<BoardNet> nets = sentinelNets();
      std::string why;
      // Fatal, so the first cut that goes wrong ends the test instead of being repeated for
      // thousands of later ones. The view spares a copy of the text for each cut.
      ASSERT_FALSE(readKicadBoard(std::string_view(c.text).substr(0, cut), nets, why))
          << c.what << " cut at " << cut;
      // Any reason will do here, because it depends on where the cut falls: within the keyword, in
      // a string or between two lists. The damage cases below check the wording.
      ASSERT_FALSE(why.empty());
      ASSERT_EQ(pairs(nets), sentinel) << c.what << " cut at " << cut;
    }
  }
}

// One board that must be refused. The expected nets need no field, since they are the sentinel
// each time.
struct BadCase {
  const char* what;
  std::string text;
  // Looked for anywhere in the message, so the words around it may change. It should be specific
  // enough that a refusal for some other cause does not match it.
  const char* reason;  // a piece of the message the user sees
};

// Keeps a failure readable in the same way as for BoardCase; some of these texts hold line breaks,
// and one holds a million NUL bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

// A sound track of 1 mm that refers to net code 1, so the text around it must define that code. It
// lets a damaged board hold something countable ahead of the damage.
const std::string track = "(segment (start 0 0) (end 1 0) (width 0.2) (layer \"F.Cu\") (net 1))";

// A suite separate from KicadBoardCase because its parameter has another type and its checks are
// the opposite ones.
class KicadBoardDamage : public ::testing::TestWithParam<BadCase> {};

// Both readers must refuse the board as a whole. Nets found before the damage do not count, so
// neither may hand back a partial list.
TEST_P(KicadBoardDamage, IsRejectedWithAReason) {
  const BadCase& c = GetParam();
  std::vector<BoardNet> nets = sentinelNets();
  std::string why;
  EXPECT_FALSE(readKicadBoard(c.text, nets, why));
  EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  // The reader may have met good nets and tracks before the damage, but none of them may reach the
  // caller's vector.
  EXPECT_EQ(pairs(nets), sentinel);

  TempDir dir;
  int status = 0;
  // The call also sets the status checked next. An empty list shows that the tool wrote no lengths
  // before it gave up, which a script reading its output could take for a complete result.
  EXPECT_EQ(reference(dir.write("bad.kicad_pcb", c.text), status), Nets{});
  EXPECT_NE(status, 0) << "kicad-lengths accepted it";
}

// Much of the damage sits where it adds nothing to a track's length, as in a via's size, a pad,
// the stackup or the layer table, and the board is refused all the same. The choice of head is
// part of a case: 1e-310 is out of range under k7 but read as 0 under k9. For the pad out of
// range, the footprint's 2000 mm and the pad's 2000 mm add up to 4000 mm, beyond the 2147.48 mm
// that a 32-bit count of nanometres can hold.
INSTANTIATE_TEST_SUITE_P(
    Boards, KicadBoardDamage,
    ::testing::Values(
        BadCase{"empty", "", "not a KiCad board"},
        BadCase{"schematic", "(kicad_sch (version 20231120) (generator eeschema))\n",
                "not a KiCad board"},
        BadCase{"EAGLE XML", "<?xml version=\"1.0\"?>\n<eagle version=\"9.6\"></eagle>\n",
                "not a KiCad board"},
        BadCase{"keyword quoted", "(\"kicad_pcb\" (version 1))\n", "not a KiCad board"},
        BadCase{"one parenthesis too many", k7 + "(net 1 \"A\") " + track + ")\n)\n",
                "after the end"},
        BadCase{"text after the board", k7 + ")\n(kicad_pcb)\n", "after the end"},
        BadCase{"string across a line break", k7 + "(net 1 \"A\nB\")\n)\n", "not closed"},
        BadCase{"empty list", k7 + "(net 1 \"A\") ()\n)\n", "without a keyword"},
        BadCase{"list as keyword", k7 + "((net 1 \"A\"))\n)\n", "without a keyword"},
        BadCase{"coordinate not a number",
                k7 + "(net 1 \"A\") (segment (start 0 x) (end 1 0) "
                     "(layer \"F.Cu\") (net 1))\n)\n",
                "not a number"},
        BadCase{"exponent without digits",
                k7 + "(net 1 \"A\") (segment (start 0 1e) "
                     "(end 1 0) (layer \"F.Cu\") (net 1))\n)\n",
                "not a number"},
        BadCase{"hexadecimal coordinate",
                k7 + "(net 1 \"A\") (segment (start 0 0x10) "
                     "(end 1 0) (layer \"F.Cu\") (net 1))\n)\n",
                "not a number"},
        BadCase{"infinite coordinate",
                k7 + "(net 1 \"A\") (segment (start 0 inf) "
                     "(end 1 0) (layer \"F.Cu\") (net 1))\n)\n",
                "not a number"},
        BadCase{"exponent beyond a double",
                k7 + "(net 1 \"A\") (segment (start 0 1e400) "
                     "(end 1 0) (layer \"F.Cu\") (net 1))\n)\n",
                "out of range"},
        BadCase{"exponent below a double",
                k7 + "(net 1 \"A\") (segment (start 0 1e-400) "
                     "(end 1 0) (layer \"F.Cu\") (net 1))\n)\n",
                "out of range"},
        BadCase{"'+' before a number, which KiCad 9 refuses",
                k9 + "(net 1 \"A\") (segment (start 0 +1) "
                     "(end 1 0) (layer \"F.Cu\") (net 1))\n)\n",
                "not a number"},
        BadCase{"subnormal number, which KiCad 6 and 7 refuse",
                k7 + "(net 1 \"A\") (segment (start 0 0) "
                     "(end 1 1e-310) (layer \"F.Cu\") (net 1))\n)\n",
                "out of range"},
        BadCase{"via with one layer", k7 + "(via (at 1 2) (size 0.6) (layers \"F.Cu\"))\n)\n",
                "two layers"},
        BadCase{"via with no layer", k10 + "(via (at 1 2) (size 0.6) (layers))\n)\n", "two layers"},
        BadCase{"via with three layers",
                k9 + "(via blind (at 1 2) (size 0.6) (layers \"F.Cu\" \"In1.Cu\" \"B.Cu\"))\n)\n",
                "more than two layers"},
        BadCase{"line of a million bytes, which KiCad 6 to 9 refuse",
                k9 + std::string(1000000, '\0') + "\n)\n", "a million bytes"},
        BadCase{"point with three coordinates",
                k7 + "(net 1 \"A\") (segment (start 0 0 0) "
                     "(end 1 0) (layer \"F.Cu\") (net 1))\n)\n",
                "two coordinates"},
        BadCase{"segment without end",
                k7 + "(net 1 \"A\") (segment (start 0 0) "
                     "(layer \"F.Cu\") (net 1))\n)\n",
                "end points"},
        BadCase{"arc without mid",
                k7 + "(net 1 \"A\") (arc (start 0 0) (end 1 0) "
                     "(layer \"F.Cu\") (net 1))\n)\n",
                "end points"},
        BadCase{"net holding a list", k7 + "(net 1 (name \"A\"))\n)\n", "net entry"},
        BadCase{"file version not a number", "(kicad_pcb (version 2024x)\n)\n", "version"},
        BadCase{"track width not a number",
                k7 + "(net 1 \"A\") (segment (start 0 0) (end 1 0) "
                     "(width wide) (layer \"F.Cu\") (net 1))\n)\n",
                "width"},
        BadCase{"via without its position",
                k7 + "(net 1 \"A\") (via (size 0.6) (drill 0.3) "
                     "(layers \"F.Cu\" \"B.Cu\") (net 1))\n)\n",
                "via without its position"},
        BadCase{"via position with one coordinate", k7 + "(via (at 1) (size 0.6))\n)\n",
                "two coordinates"},
        BadCase{"via size not a number",
                k7 + "(via (at 1 2) (size big) (layers \"F.Cu\" "
                     "\"B.Cu\"))\n)\n",
                "not a number"},
        BadCase{"via padstack size damaged",
                k9 + "\t(via (at 1 2) (size 0.6) (padstack (mode "
                     "front_inner_back) (layer \"Inner\" (size (x)))))\n)\n",
                "holds a list"},
        BadCase{"footprint position cut short",
                k7 + "(footprint \"R\" (at 1) (pad \"1\" smd "
                     "rect (at 0 0) (size 1 1) (layers \"F.Cu\")))\n)\n",
                "two coordinates"},
        BadCase{"pad without its position",
                k7 + "(net 1 \"A\") (footprint \"R\" (at 1 1) "
                     "(pad \"1\" smd rect (size 1 1) (layers \"F.Cu\") (net 1 \"A\")))\n)\n",
                "pad without its position"},
        BadCase{"pad size with one number",
                k7 + "(footprint \"R\" (at 1 1) (pad \"1\" smd "
                     "rect (at 0 0) (size 1) (layers \"F.Cu\")))\n)\n",
                "two numbers"},
        BadCase{"pad die length not a number",
                k7 + "(footprint \"R\" (at 1 1) (pad \"1\" smd "
                     "rect (at 0 0) (size 1 1) (die_length 1.5mm)))\n)\n",
                "die length"},
        BadCase{"pad angle with a fourth number",
                k7 + "(footprint \"R\" (at 1 1) (pad \"1\" "
                     "smd rect (at 0 0 90 1) (size 1 1)))\n)\n",
                "too many"},
        BadCase{
            "pad moved past KiCad's range",
            k7 + "(net 1 \"A\") (footprint \"R\" (at 2000 "
                 "0) (pad \"1\" smd rect (at 2000 0) (size 1 1) (layers \"F.Cu\") (net 1 \"A\")))"
                 "\n)\n",
            "outside"},
        BadCase{"drill offset with one coordinate",
                k7 + "(footprint \"R\" (at 1 1) (pad \"1\" "
                     "thru_hole circle (at 0 0) (size 1 1) (drill 0.5 (offset 0.1))))\n)\n",
                "two coordinates"},
        BadCase{"stackup thickness not a number",
                k7 + "(setup (stackup (layer \"F.Cu\" (type "
                     "\"copper\") (thickness thin))))\n)\n",
                "stackup thickness"},
        BadCase{"stackup thickness holding a list",
                k7 + "(setup (stackup (layer \"dielectric 1\" "
                     "(thickness 0.2 (locked)))))\n)\n",
                "stackup thickness"},
        BadCase{"board thickness missing", k7 + "(general (thickness))\n)\n", "board thickness"},
        BadCase{"layer table entry holding a list", k7 + "(layers (0 \"F.Cu\" (signal)))\n)\n",
                "layer table"}));

// The release a rule names reads the board its own way, whatever release wrote it (KiCad 6,
// 9 and 10 on these boards: the lengths of their DRC, or their refusal).
struct ReaderCase {
  // Names the release that reads as well as the trait of the board, since the same text can be
  // good for one release and refused by another.
  const char* what;
  std::string text;
  // Passed to the reader explicitly and takes precedence over the version in the text. The '+5'
  // board with the KiCad 6 head is read as kicad6 and refused as kicad9.
  KicadRelease reader;
  // Ignored when a reason is given. Empty with no reason means that the board must be read and
  // must leave an empty list, with the sentinel gone.
  Nets nets;           // when read
  // Also selects the kind of check: null means that the board must be read, anything else that it
  // must be refused with this text in the message.
  const char* reason;  // when refused: a piece of the message
};

// With this a failure names the case; the texts themselves run up to 16 million bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.what; }

// The oldest head used here, left open like the others. With oneTrack it shows that a newer
// release applies its own rules to an older board.
const std::string k6 = "(kicad_pcb (version 20211014) (generator pcbnew)\n";

// Makes a complete board with one track on net A from the origin to end, which is two coordinates
// in millimetres as the file writes them. With "+5 0" the length is 5000 um. The head must belong
// to a format with a table of net codes, because the track refers to code 1.
std::string oneTrack(const std::string& head, const std::string& end) {
  return head + "  (net 0 \"\")\n  (net 1 \"A\")\n  (segment (start 0 0) (end " + end +
         ") (width 0.2) (layer \"F.Cu\") (net 1))\n)\n";
}

// A track on net A and a blind via on net A from F.Cu to F.Mask.
std::string blindToMask(const std::string& head) {
  // The heads are compared by their text, so exactly k10 selects the newer form. A different head
  // for that format would get the table and the codes.
  const bool inline10 = head == k10;
  const std::string net = inline10 ? "(net \"A\")" : "(net 1)";
  // The table is written only for the heads that use codes; with k10 both items carry the name "A"
  // themselves. The via adds nothing to the expected length, so a reader that accepts the board
  // reports the track's 1 mm alone, 1000 um.
  return head + (inline10 ? "" : "  (net 0 \"\")\n  (net 1 \"A\")\n") +
         "  (segment (start 0 0) (end 1 0) (width 0.2) (layer \"F.Cu\") " + net +
         ")\n  (via blind (at 1 0) (size 0.6) (layers \"F.Cu\" \"F.Mask\") " + net + ")\n)\n";
}

class KicadBoardReader : public ::testing::TestWithParam<ReaderCase> {};

// The reference is not asked here: the helper that runs it takes only a board and cannot be told
// which release should read it. The expectations in the table are the only measure.
TEST_P(KicadBoardReader, ReadsAsThatReleaseReads) {
  const ReaderCase& c = GetParam();
  std::vector<BoardNet> nets = sentinelNets();
  std::string why;
  // The result is kept in a variable, because whether true or false is right depends on the case.
  const bool read = readKicadBoard(c.text, nets, why, c.reader);
  if (c.reason == nullptr) {
    ASSERT_TRUE(read) << why;
    // Several good boards here define no net. For them this demands an empty list, which is
    // different from the sentinel of a board that was never taken over.
    EXPECT_EQ(pairs(nets), c.nets);
  } else {
    EXPECT_FALSE(read);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(pairs(nets), sentinel);
  }
}

// The line limits are tried on both sides. The line break does not count: 999999 blanks and a
// break are read by KiCad 9, while a million NULs in a line are refused under the same head in the
// damage cases. A last line without a break counts too: ")" and 999999 NULs make a million bytes,
// which KiCad 6 refuses, and ")" and 15999998 NULs stay one below KiCad 10's limit. The heads end
// in a line break, so the padding starts a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Boards, KicadBoardReader,
    ::testing::Values(ReaderCase{"KiCad 6 takes '+5'",
                                 oneTrack(k6, "+5 0"),
                                 KicadRelease::kicad6,
                                 {{"A", 5000}},
                                 nullptr},
                      ReaderCase{"KiCad 9 refuses '+5' in a KiCad 6 board",
                                 oneTrack(k6, "+5 0"),
                                 KicadRelease::kicad9,
                                 {},
                                 "not a number"},
                      ReaderCase{"KiCad 10 refuses '+5' in a KiCad 6 board",
                                 oneTrack(k6, "+5 0"),
                                 KicadRelease::kicad10,
                                 {},
                                 "not a number"},
                      ReaderCase{"an exponent's '+' is a number to every release",
                                 oneTrack(k6, "1.5E+1 0"),
                                 KicadRelease::kicad10,
                                 {{"A", 15000}},
                                 nullptr},
                      ReaderCase{"KiCad 6 refuses a subnormal in a KiCad 9 board",
                                 oneTrack(k9, "1 4.9e-324"),
                                 KicadRelease::kicad6,
                                 {},
                                 "out of range"},
                      ReaderCase{"KiCad 10 clamps a KiCad 6 board's far track to its own range",
                                 oneTrack(k6, "-3000 0"),
                                 KicadRelease::kicad10,
                                 {{"A", 2147484}},
                                 nullptr},
                      ReaderCase{"KiCad 6 clamps a KiCad 9 board's far track to its own range",
                                 oneTrack(k9, "3000 0"),
                                 KicadRelease::kicad6,
                                 {{"A", 1518486}},
                                 nullptr},
                      ReaderCase{"below the doubles is refused by every release",
                                 oneTrack(k9, "1e-400 0"),
                                 KicadRelease::kicad10,
                                 {},
                                 "out of range"},
                      ReaderCase{"beyond the doubles is refused by every release",
                                 oneTrack(k9, "1e400 0"),
                                 KicadRelease::kicad9,
                                 {},
                                 "out of range"},
                      ReaderCase{"KiCad 10 reads a line of a million bytes",
                                 k9 + std::string(1000000, ' ') + "\n)\n",
                                 KicadRelease::kicad10,
                                 {},
                                 nullptr},
                      ReaderCase{"KiCad 10 refuses a line of 16 million bytes",
                                 k9 + std::string(16000000, ' ') + "\n)\n",
                                 KicadRelease::kicad10,
                                 {},
                                 "16 million bytes"},
                      ReaderCase{"KiCad 10 reads a last line of 15999999 bytes",
                                 k10 + ")" + std::string(15999998, '\0'),
                                 KicadRelease::kicad10,
                                 {},
                                 nullptr},
                      ReaderCase{"KiCad 9 reads a line of 999999 bytes",
                                 k9 + std::string(999999, ' ') + "\n)\n",
                                 KicadRelease::kicad9,
                                 {},
                                 nullptr},
                      ReaderCase{"KiCad 7 reads a blind via to a non-copper layer",
                                 blindToMask(k7),
                                 KicadRelease::kicad7,
                                 {{"A", 1000}},
                                 nullptr},
                      ReaderCase{"KiCad 9, whose DRC stops on it, refuses a blind via to a "
                                 "non-copper layer",
                                 blindToMask(k7),
                                 KicadRelease::kicad9,
                                 {},
                                 "not a copper layer"},
                      ReaderCase{"KiCad 10, whose DRC stops on it, refuses a blind via to a "
                                 "non-copper layer",
                                 blindToMask(k10),
                                 KicadRelease::kicad10,
                                 {},
                                 "not a copper layer"},
                      ReaderCase{"KiCad 10 reads a through via on any two layers",
                                 k10 + "  (segment (start 0 0) (end 1 0) (width 0.2) (layer "
                                       "\"F.Cu\") (net \"A\"))\n  (via (at 1 2) (size 0.6) "
                                       "(layers \"F.Mask\" \"B.Mask\") (net \"A\"))\n)\n",
                                 KicadRelease::kicad10,
                                 {{"A", 1000}},
                                 nullptr},
                      ReaderCase{"KiCad 6 refuses a last line of a million bytes",
                                 k9 + ")" + std::string(999999, '\0'),
                                 KicadRelease::kicad6,
                                 {},
                                 "a million bytes"}));

// ---- real boards: the reader against the independent reference ----

// Compares every board under dir; returns the number of nets compared.
size_t agreeWithReference(const std::vector<std::string>& boards) {
  // Counts the reader's nets, whether they agree or not. Callers print the sum, so the log shows
  // how much a passing run really covered.
  size_t compared = 0;
  for (const std::string& board : boards) {
    std::vector<BoardNet> nets;
    std::string why;
    // Not fatal, so one bad board does not hide the others. After a refusal the list stays empty,
    // and the comparison of sizes below reports the board once more.
    EXPECT_TRUE(readKicadBoard(readFile(board), nets, why)) << board << ": " << why;
    int status = 0;
    const Nets want = reference(board, status);
    EXPECT_EQ(status, 0) << "kicad-lengths failed on " << board;
    Nets got;
    // Names are put into their lengths-file spelling before comparing, as the reference's output
    // has them in that form already.
    for (const BoardNet& n : nets) got.emplace_back(lengthsFileName(n.name), n.micrometres);
    EXPECT_EQ(got.size(), want.size()) << board;
    // Stops at the shorter list, because a difference in size is already reported and must not
    // lead to reading past an end.
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
      if (got[i] != want[i]) {
        ADD_FAILURE() << board << ": net " << i << " is " << got[i].first << " " << got[i].second
                      << " um, the reference says " << want[i].first << " " << want[i].second
                      << " um";
        // One report per board: a single missing or extra net shifts the rest, and each net behind
        // it would look wrong as well.
        break;
      }
    }
    compared += got.size();
  }
  return compared;
}

// The skips stand in the test itself, because GTEST_SKIP returns without a value and
// agreeWithReference has a count to return.
TEST(KicadBoard, SharedBoardsAgreeWithReference) {
  SKIP_WITHOUT_REFERENCE();
  const std::string dir = std::string(NETSPAN_BOARDS_DIR) + "/kicad";
  const std::vector<std::string> boards = findBoards(dir);
  // An empty folder is a skip and not a pass, so a run without the boards cannot be taken for one
  // that compared them.
  if (boards.empty()) GTEST_SKIP() << "no KiCad boards in " << dir;
  const size_t nets = agreeWithReference(boards);
  std::printf("compared %zu nets on %zu boards\n", nets, boards.size());

  // The nearest total to a tie on these boards (README "Rounding"): 23061499.82 nm.
  const std::string pico = dir + "/k7-olimex-rp2350-pico2-xxl-B.kicad_pcb";
  // Reads the board again because agreeWithReference keeps its nets to itself. If it cannot be
  // read, the check of the one net is left out.
  std::vector<BoardNet> picoNets;
  std::string why;
  if (readKicadBoard(readFile(pico), picoNets, why)) {
    bool seen = false;
    for (const BoardNet& n : picoNets) {
      if (n.name != "/GPIO15") continue;
      // The total is 23061.49982 um and rounds down to 23061. Rounded to whole nanometres first it
      // would be 23061500 nm, a tie that goes up to 23062, so this net catches rounding done in
      // two steps.
      EXPECT_EQ(n.micrometres, 23061);
      seen = true;
    }
    // Without this the loop would pass in silence if the net were missing or came out under
    // another name.
    EXPECT_TRUE(seen);
  }
}

// The same comparison over the demo boards that KiCad's packages install. These depend on the
// machine, so neither the number of boards nor that of nets is fixed here; both are printed for
// the log.
TEST(KicadBoard, DemoBoardsAgreeWithReference) {
  SKIP_WITHOUT_REFERENCE();
  const std::string dir = "/usr/share/kicad/demos";
  const std::vector<std::string> boards = findBoards(dir);
  if (boards.empty()) GTEST_SKIP() << "kicad-demos is not installed";
  const size_t nets = agreeWithReference(boards);
  std::printf("compared %zu nets on %zu boards\n", nets, boards.size());
}

}  // namespace
