// The length rules: hand-made boards with every value worked out by hand, the independent
// reference (tools/kicad-lengths) to the nanometre on those and on every real board, and
// the rule choice as the window and the watcher use it.
#include "core/lengths/LengthRules.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/files/FilePoll.h"
#include "core/files/FileText.h"
#include "core/files/LengthsFile.h"
#include "core/files/SignalList.h"
#include "core/kicad/KicadBoard.h"
#include "support/Files.h"
#include "support/Reference.h"
#include "support/TempDir.h"

namespace {

const std::string fixtures = std::string(NETSPAN_FIXTURES_DIR) + "/kicad/";

// Every net of a board file by a rule, by name, as netspan reads it.
std::map<std::string, NetLength> byRule(const std::string& path, LengthRule rule) {
  std::vector<BoardNet> nets;
  BoardLengths parts;
  std::string why;
  EXPECT_TRUE(readBoard(FileKind::kicadBoard, readFile(path), lengthSettingsFor(path, rule), nets,
                        why, &parts))
      << path << ": " << why;
  std::map<std::string, NetLength> out;
  for (size_t i = 0; i < nets.size(); ++i) {
    EXPECT_EQ(nets[i].micrometres, parts.nets[i].micrometres);
    out[nets[i].name] = parts.nets[i];
  }
  return out;
}

// ---- hand-made boards ----
//
// vias4.kicad_pcb: four copper layers, stackup top to bottom F.Cu 35 um, dielectric 200,
// In1.Cu 17, dielectric 600 + 400 (two sublayers), In2.Cu 19, dielectric 300, B.Cu 33.
// A via counts, by KiCad 6 to 9 (half of each end layer, all between):
//   F-B   17.5 + 200 + 17 + 1000 + 19 + 300 + 16.5 = 1570 um
//   F-In1 17.5 + 200 + 8.5 = 226          F-In2 17.5 + 200 + 17 + 1000 + 9.5 = 1244
//   In1-In2 8.5 + 1000 + 9.5 = 1018       In2-B 9.5 + 300 + 16.5 = 326
// and by KiCad 10 (F.Cu and B.Cu whole, inner end layers half):
//   F-B 35 + 1536 + 33 = 1604  F-In1 35 + 200 + 8.5 = 243.5  F-In2 35 + 1226.5 = 1261.5
//   In1-In2 1018  In2-B 9.5 + 300 + 33 = 342.5 (halves of a micrometre round up)
// Each net has a 10 mm track into the via at x 20 and one out of it (20 mm), unless said.
// nostackup.kicad_pcb: two layers, no stackup, 1.6 mm board with both masks. KiCad 8 and
// later build one: dielectric 1600 - 2 x 35 - 2 x 10 = 1510 um, so F-B is 17.5 + 1510 +
// 17.5 = 1545 (KiCad 10: 35 + 1510 + 35 = 1580); KiCad 6-7 count 0.
// noheight.kicad_pcb: vias4's stackup, its project (noheight.kicad_pro) turns via
// heights off: no via length anywhere, and KiCad 10 counts no via at all.
struct RuleCase {
  const char* board;
  const char* net;
  int64_t tracks, kicad6, kicad8, kicad9, kicad10;  // totals, micrometres
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.board << " " << c.net; }

const RuleCase ruleCases[] = {
    // Tracks on F.Cu and B.Cu: the whole span everywhere.
    {"vias4", "THRU_F_B", 20000, 21570, 21570, 21570, 21604},
    // A through via used from F.Cu to In1.Cu: KiCad 6 counts its full span, KiCad 8 the
    // span used; KiCad 9 walks only F.Cu and B.Cu of a through via: nothing.
    {"vias4", "THRU_F_IN1", 20000, 21570, 20226, 20000, 20244},
    {"vias4", "THRU_IN1_IN2", 20000, 21570, 21018, 20000, 21018},
    // Blind from the top and buried vias are walked whole by KiCad 9.
    {"vias4", "BLIND_F_IN2", 20000, 21244, 21244, 21244, 21262},
    {"vias4", "BURIED_IN1_IN2", 20000, 21018, 21018, 21018, 21018},
    // A via from an inner layer down to B.Cu: KiCad 9's walk never starts.
    {"vias4", "BLIND_IN2_B", 20000, 20326, 20326, 20000, 20343},
    {"vias4", "MICRO_F_IN1", 20000, 20226, 20226, 20226, 20244},
    // One 10 mm track into a via: a stub from KiCad 8 on.
    {"vias4", "STUB", 10000, 11570, 10000, 10000, 10000},
    // A via with nothing on it: KiCad 6 counts it, 8 and 9 not, nor 10 (measured: 10.0.9
    // reports no length for it).
    {"vias4", "ALONE", 0, 1570, 0, 0, 0},
    // Pads with die lengths 1.5 and 0.25 mm, a 10 mm track between their centres (the
    // track leaves each pad straight, so KiCad 10's clipping changes nothing).
    {"vias4", "DIE", 10000, 10000, 11750, 11750, 11750},
    // A through via in an F.Cu pad, 10 mm on B.Cu: the pad connects it on F.Cu; KiCad 10
    // sees one track and one pad not on its layer, a via in the pad.
    {"vias4", "VIA_IN_PAD", 10000, 11570, 11570, 11570, 11604},
    {"vias4", "VIA_IN_PAD_BLIND", 10000, 11244, 11244, 11244, 11262},
    // An F.Cu track into a via that a zone flashes on B.Cu (zone_layer_connections): KiCad 8
    // and 9 count F-B, KiCad 10 sees a stub.
    {"vias4", "ZONE", 10000, 11570, 11570, 11570, 10000},
    // KiCad 10's in-pad clipping: a 2 mm square pad at (20, 140); a track from its centre to
    // (20.5, 140.5), inside, then 5 mm to (25.5, 140.5). Tracks: sqrt(0.5) + 5 = 5.707107;
    // KiCad 10 merges the two, and the part inside the pad becomes a straight line from the
    // centre to where the run leaves it, (21, 140.5): sqrt(1.25) + 4.5 = 5.618034.
    {"vias4", "CLIP", 5707, 5707, 5707, 5707, 5618},
    {"nostackup", "THRU", 20000, 20000, 21545, 21545, 21580},
    {"nostackup", "STUB", 10000, 10000, 10000, 10000, 10000},
    {"noheight", "THRU", 20000, 20000, 20000, 20000, 20000},
    // ... pad-to-die still counts (0.5 mm).
    {"noheight", "DIE", 20000, 20000, 20500, 20500, 20500},
};

class RuleCaseTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleCaseTest, EveryRuleGivesTheHandWorkedTotal) {
  const RuleCase& c = GetParam();
  const std::string path = fixtures + c.board + ".kicad_pcb";
  const std::pair<LengthRule, int64_t> expected[] = {{LengthRule::tracks, c.tracks},
                                                     {LengthRule::kicad6, c.kicad6},
                                                     {LengthRule::kicad8, c.kicad8},
                                                     {LengthRule::kicad9, c.kicad9},
                                                     {LengthRule::kicad10, c.kicad10}};
  for (const auto& [rule, micrometres] : expected) {
    const std::map<std::string, NetLength> nets = byRule(path, rule);
    const auto net = nets.find(c.net);
    ASSERT_NE(net, nets.end()) << c.net;
    EXPECT_EQ(net->second.micrometres, micrometres) << ruleKey(rule);
  }
}

INSTANTIATE_TEST_SUITE_P(HandMade, RuleCaseTest, ::testing::ValuesIn(ruleCases));

// ---- boards KiCad loads as they are, however odd ----
//
// Each a two-layer board in KiCad 6's format with one net "V": 10 mm on F.Cu into a
// through via at (10, 0), 10 mm out of it on B.Cu, unless said. The figures are the
// "actual" lengths of KiCad 6.0.11's, 9.0.8's and 10.0.9's DRC on these very boards.
struct LoadedCase {
  const char* what;
  std::string text;
  const char* net;
  // Totals, micrometres; kRefused where KiCad loads the board but its DRC stops on it
  // (and gives no length): netspan refuses the board under that release's reading.
  int64_t kicad6, kicad9, kicad10;
};

constexpr int64_t kRefused = -1;

void PrintTo(const LoadedCase& c, std::ostream* os) { *os << c.what; }

struct ViaBoard {
  std::string thickness = "1.6";
  std::string setup = "  (setup)\n";  // with a stackup inside, where one is given
  std::string width = "0.2";          // the F.Cu track's
  std::string via = "(size 0.6) (layers \"F.Cu\" \"B.Cu\")";
  std::string extra;  // more items
  bool setupFirst = false;
  std::string text() const {
    const std::string general = "  (general (thickness " + thickness + "))\n";
    return "(kicad_pcb (version 20211014) (generator pcbnew)\n"
           "  (layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n" +
           (setupFirst ? setup + general : general + setup) +
           "  (net 0 \"\")\n  (net 1 \"V\")\n  (net 2 \"Q\")\n"
           "  (segment (start 0 0) (end 10 0) (width " +
           width +
           ") (layer \"F.Cu\") (net 1))\n"
           "  (via (at 10 0) " +
           via +
           " (drill 0.3) (net 1))\n"
           "  (segment (start 10 0) (end 20 0) (width 0.2) (layer \"B.Cu\") (net 1))\n" +
           extra + ")\n";
  }
};

ViaBoard withThickness(const char* mm) {
  ViaBoard b;
  b.thickness = mm;
  return b;
}

ViaBoard withoutSetup(const char* mm, const char* viaLayers = "\"F.Cu\" \"B.Cu\"") {
  ViaBoard b;
  b.thickness = mm;
  b.setup = "";
  b.via = std::string("(size 0.6) (layers ") + viaLayers + ")";
  return b;
}

ViaBoard setupBeforeGeneral(const char* mm) {
  ViaBoard b;
  b.thickness = mm;
  b.setupFirst = true;
  return b;
}

ViaBoard withStackup(const char* frontCopper, const char* dielectric) {
  ViaBoard b;
  b.setup = std::string("  (setup (stackup\n") +
            "    (layer \"F.Mask\" (type \"Top Solder Mask\") (thickness 0.01))\n"
            "    (layer \"F.Cu\" (type \"copper\") (thickness " +
            frontCopper +
            "))\n"
            "    (layer \"dielectric 1\" (type \"core\") (thickness " +
            dielectric +
            "))\n"
            "    (layer \"B.Cu\" (type \"copper\") (thickness 0.035))\n"
            "    (layer \"B.Mask\" (type \"Bottom Solder Mask\") (thickness 0.01))))\n";
  return b;
}

// A stackup of F.Cu 35 um, 1.5 mm dielectric, B.Cu 35 um; the via as given.
ViaBoard withStackupAndVia(const char* via) {
  ViaBoard b = withStackup("0.035", "1.5");
  b.via = via;
  return b;
}

ViaBoard withWidth(const char* width, const char* via) {
  ViaBoard b;
  b.width = width;
  b.via = via;
  return b;
}

ViaBoard withPads() {
  ViaBoard b;
  b.extra =
      "  (footprint \"x\" (layer \"F.Cu\") (at 0 0)\n"
      "    (pad \"1\" smd rect (at 0 0) (size -1 1) (layers \"F.Cu\") (net 1 \"V\") "
      "(die_length -0.5))\n"
      "    (pad \"2\" smd roundrect (at 5 5) (size 1 1) (roundrect_rratio -0.25) (layers \"F.Cu\") "
      "(net 2 \"Q\") (die_length 0.25)))\n"
      "  (segment (start 5 5) (end 5 8) (width 0.2) (layer \"F.Cu\") (net 2))\n";
  return b;
}

// One arc on net Q from (0, 0) through (5, sagitta) to (10, 0).
ViaBoard withArc(const char* sagitta) {
  ViaBoard b;
  b.extra = std::string("  (arc (start 0 0) (mid 5 ") + sagitta +
            ") (end 10 0) (width 0.2) (layer \"F.Cu\") (net 2))\n";
  return b;
}

const LoadedCase loadedCases[] = {
    // No stackup in the file: KiCad 6 gives vias nothing; 9 builds its default one (copper
    // 35 um, no masks in the layer table, the dielectric the rest: -1.67 mm here); 10 too,
    // its outer copper whole.
    {"a negative board thickness", withThickness("-1.6").text(), "V", 20000, 18365, 18400},
    // KiCad 9 builds that default stackup when the file's (setup) closes, from what it knows
    // then; a board without (setup) has no stackup at all, and its vias no length. KiCad
    // 10 measures by the board's thickness either way.
    {"a board thickness of 0", withThickness("0").text(), "V", 20000, 19965, 20000},
    {"no (setup)", withoutSetup("1.6").text(), "V", 20000, 20000, 21600},
    {"no (setup), a board thickness of 0", withoutSetup("0").text(), "V", 20000, 20000, 20000},
    {"no (setup), a through via on F.Cu-F.Cu", withoutSetup("1.6", "\"F.Cu\" \"F.Cu\"").text(), "V",
     20000, 20000, 21600},
    {"(setup) before the thickness", setupBeforeGeneral("1.0").text(), "V", 20000, 21565, 21000},
    {"a negative dielectric in the stackup", withStackup("0.035", "-1.0").text(), "V", 19035, 19035,
     19070},
    {"a negative copper layer in the stackup", withStackup("-0.035", "1.5").text(), "V", 21500,
     21500, 21500},
    {"a negative track width", withWidth("-0.2", "(size 0.6) (layers \"F.Cu\" \"B.Cu\")").text(),
     "V", 20000, 21565, 21600},
    {"a negative via size", withWidth("0.2", "(size -0.6) (layers \"F.Cu\" \"B.Cu\")").text(), "V",
     20000, 21565, 21600},
    // Pad-to-die counts as given, negative too (KiCad 6 counts none).
    {"a negative pad size and die length", withPads().text(), "V", 20000, 21065, 21100},
    {"a negative corner ratio", withPads().text(), "Q", 3000, 3250, 3250},
    // KiCad 9 caps an arc's radius at INT_MAX / 2 nm (1073.74 mm) but not the angle it
    // turns about the true centre (itself held within the 32-bit range): a nearly straight
    // arc comes out shorter than its chord, 5.000 mm for any sagitta up to 1 um.
    {"a nearly straight arc, sagitta 1 nm", withArc("0.000001").text(), "Q", 10000, 5000, 10000},
    {"a nearly straight arc, sagitta 1 um", withArc("0.001").text(), "Q", 10000, 5000, 10000},
    {"a nearly straight arc, sagitta 10 um", withArc("0.01").text(), "Q", 10000, 8590, 10000},
    {"an arc of radius 125 mm", withArc("0.1").text(), "Q", 10003, 10003, 10003},
    // A through via spans F.Cu to B.Cu whatever layers it names.
    {"a through via on F.Cu-F.Mask",
     withWidth("0.2", "(size 0.6) (layers \"F.Cu\" \"F.Mask\")").text(), "V", 20000, 21565, 21600},
    {"a through via on F.Mask-B.Mask",
     withWidth("0.2", "(size 0.6) (layers \"F.Mask\" \"B.Mask\")").text(), "V", 20000, 21565,
     21600},
    // A blind or micro via to a layer that is no copper: KiCad 6 spans it from its copper
    // layer to the mask's number, past B.Cu, so it counts half of its copper layer and all
    // of B.Cu's (17.5 + 1500 + 35 um); on no copper at all it drops the via. KiCad 9 and 10
    // load these boards, but their DRC stops on such a via.
    {"a blind via on F.Cu-F.Mask",
     withStackupAndVia("blind (size 0.6) (layers \"F.Cu\" \"F.Mask\")").text(), "V", 21553,
     kRefused, kRefused},
    {"a micro via on F.Mask-F.Cu",
     withStackupAndVia("micro (size 0.6) (layers \"F.Mask\" \"F.Cu\")").text(), "V", 21553,
     kRefused, kRefused},
    {"a blind via on B.Cu-B.Mask",
     withStackupAndVia("blind (size 0.6) (layers \"B.Cu\" \"B.Mask\")").text(), "V", 20018,
     kRefused, kRefused},
    {"a blind via on F.Mask-B.Mask",
     withStackupAndVia("blind (size 0.6) (layers \"F.Mask\" \"B.Mask\")").text(), "V", 20000,
     kRefused, kRefused},
};

class LoadedCaseTest : public ::testing::TestWithParam<LoadedCase> {};

TEST_P(LoadedCaseTest, EveryRuleGivesKicadsActual) {
  const LoadedCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.write("odd.kicad_pcb", c.text);
  const std::pair<LengthRule, int64_t> expected[] = {{LengthRule::kicad6, c.kicad6},
                                                     {LengthRule::kicad9, c.kicad9},
                                                     {LengthRule::kicad10, c.kicad10}};
  for (const auto& [rule, micrometres] : expected) {
    if (micrometres == kRefused) {
      std::vector<BoardNet> nets;
      std::string why;
      EXPECT_FALSE(
          readBoard(FileKind::kicadBoard, c.text, lengthSettingsFor(path, rule), nets, why))
          << ruleKey(rule);
      EXPECT_NE(why.find("not a copper layer"), std::string::npos) << ruleKey(rule) << ": " << why;
      continue;
    }
    const std::map<std::string, NetLength> nets = byRule(path, rule);
    const auto net = nets.find(c.net);
    ASSERT_NE(net, nets.end()) << c.net;
    EXPECT_EQ(net->second.micrometres, micrometres) << ruleKey(rule);
  }
}

INSTANTIATE_TEST_SUITE_P(Odd, LoadedCaseTest, ::testing::ValuesIn(loadedCases));

// A save caught half-written is never a board, however far the vias, pads and stackup
// got: every cut before the last parenthesis fails and leaves the model as it was.
TEST(HandMadeBoards, EveryTruncationIsRejected) {
  for (const char* name : {"vias4", "nostackup"}) {
    const std::string text = readFile(fixtures + name + ".kicad_pcb");
    const size_t last = text.rfind(')');
    for (size_t cut = 0; cut <= last; ++cut) {
      BoardModel board;
      board.version = -1;
      std::string why;
      ASSERT_FALSE(readKicadBoard(std::string_view(text).substr(0, cut), board, why))
          << name << " " << cut;
      ASSERT_EQ(board.version, -1);
      ASSERT_TRUE(board.nets.empty() && board.vias.empty() && board.pads.empty());
    }
  }
}

// The parts a tooltip shows: where a rule counts a via otherwise than its physical span,
// both figures; the number of vias; pad-to-die apart.
TEST(RuleParts, ViasCountedAndPhysicalSideBySide) {
  const std::string vias4 = fixtures + "vias4.kicad_pcb";
  const auto k6 = byRule(vias4, LengthRule::kicad6);
  EXPECT_EQ(k6.at("THRU_F_IN1").viaNm, 1570000);         // the full span...
  EXPECT_EQ(k6.at("THRU_F_IN1").physicalViaNm, 226000);  // ...where the signal uses F-In1
  EXPECT_EQ(k6.at("ALONE").physicalViaNm, 0);
  EXPECT_EQ(k6.at("DIE").padToDieNm, 0);
  const auto k9 = byRule(vias4, LengthRule::kicad9);
  EXPECT_EQ(k9.at("THRU_IN1_IN2").viaNm, 0);
  EXPECT_EQ(k9.at("THRU_IN1_IN2").physicalViaNm, 1018000);
  EXPECT_EQ(k9.at("BLIND_IN2_B").physicalViaNm, 326000);
  EXPECT_EQ(k9.at("THRU_F_B").physicalViaNm, k9.at("THRU_F_B").viaNm);
  EXPECT_EQ(k9.at("DIE").padToDieNm, 1750000);
  EXPECT_EQ(k9.at("DIE").vias, 0);
  EXPECT_EQ(k9.at("STUB").vias, 1);
  EXPECT_EQ(k9.at("CLIP").tracksNm, 5707107);
  EXPECT_EQ(k9.at("CLIP").totalNm, 5707107);
  const auto k10 = byRule(vias4, LengthRule::kicad10);
  EXPECT_EQ(k10.at("CLIP").tracksNm, 5618034);
  EXPECT_EQ(k10.at("THRU_F_IN1").viaNm, 243500);
  EXPECT_EQ(k10.at("THRU_F_IN1").totalNm, 20243500);
  for (const auto& [name, net] : k10) EXPECT_EQ(net.viaNm, net.physicalViaNm) << name;
  const auto noHeight = byRule(fixtures + "noheight.kicad_pcb", LengthRule::kicad10);
  EXPECT_EQ(noHeight.at("THRU").vias, 0);
  EXPECT_EQ(byRule(fixtures + "noheight.kicad_pcb", LengthRule::kicad9).at("THRU").vias, 1);
}

// What KiCad 10's rule leaves for the time domain: its runs add up to the tracks, each on
// its layer, and each via spans the layers it was measured between (a via that nothing
// connects, none).
TEST(HandMadeBoards, Kicad10PartsAreTheRunsAndSpansItMeasured) {
  BoardModel board;
  std::string why;
  ASSERT_TRUE(readKicadBoard(readFile(fixtures + "vias4.kicad_pcb"), board, why)) << why;
  std::vector<Kicad10Net> parts;
  const std::vector<NetLength> nets = lengthsByKicad10(board, &parts);
  ASSERT_EQ(parts.size(), nets.size());
  std::map<std::string, size_t> index;
  for (size_t n = 0; n < board.nets.size(); ++n) index[board.nets[n].name] = n;
  for (size_t n = 0; n < nets.size(); ++n) {
    int64_t runs = 0;
    for (const Kicad10Net::Run& run : parts[n].runs) runs += run.nm;
    EXPECT_EQ(runs, nets[n].tracksNm) << board.nets[n].name;
    EXPECT_EQ(static_cast<int32_t>(parts[n].vias.size()), nets[n].vias) << board.nets[n].name;
  }
  const Kicad10Net& through = parts[index.at("THRU_F_IN1")];
  ASSERT_EQ(through.vias.size(), 1u);
  EXPECT_EQ(through.vias[0].top, kFrontCopper);
  EXPECT_EQ(through.vias[0].bottom, 1);  // In1.Cu
  ASSERT_EQ(through.runs.size(), 2u);
  EXPECT_EQ(through.runs[0].layer + through.runs[1].layer, kFrontCopper + 1);
  const Kicad10Net& alone = parts[index.at("ALONE")];
  ASSERT_EQ(alone.vias.size(), 1u);
  EXPECT_EQ(alone.vias[0].top, -1);
  EXPECT_TRUE(alone.runs.empty());
}

// Arcs whose three points lie on a line have no finite radius: KiCad 10's clipping turns them
// into a polyline through an int radius, which must hold at the largest int (the sanitizer
// build stopped here on the fuzzer's board), as must the circle an arc of 3 m that leaves a
// pad is met with.
TEST(HandMadeBoards, Kicad10StraightArcsStayFinite) {
  const std::string text =
      "(kicad_pcb (version 20221018) (generator pcbnew)\n"
      "  (net 0 \"\") (net 1 \"A\") (net 2 \"B\") (net 3 \"C\") (net 4 \"D\")\n"
      "  (segment (start -0.0005 -1) (end -0.001 -1) (width 0.2) (layer \"F.Cu\") (net 1))\n"
      "  (arc (start 0 0) (mid 1 0) (end 3 0) (width 0.2) (layer \"F.Cu\") (net 2))\n"
      "  (arc (start 1 0) (mid 2 0) (end 0 0) (width 0.2) (layer \"F.Cu\") (net 3))\n"
      "  (footprint \"p\" (layer \"F.Cu\") (at 20 0) (pad \"1\" smd rect (at 0 0) (size 1 1) "
      "(layers \"F.Cu\") (net 4 \"D\")))\n"
      "  (arc (start 0 0) (mid 10 0.016667) (end 20 0) (width 0.2) (layer \"F.Cu\") (net 4))\n"
      ")\n";
  BoardModel board;
  std::string why;
  ASSERT_TRUE(readKicadBoard(text, board, why)) << why;
  const std::vector<NetLength> nets = lengthsByKicad10(board, nullptr);
  ASSERT_EQ(nets.size(), 4u);
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_GE(nets[n].tracksNm, 0) << board.nets[n].name;
    EXPECT_LT(nets[n].tracksNm, 10'000'000) << board.nets[n].name;
  }
  // No longer than the arc and its straight cut together.
  EXPECT_GE(nets[3].tracksNm, 0);
  EXPECT_LT(nets[3].tracksNm, 21'000'000);
}

// KiCad 10 clips a run to each pad in turn, and a clip copies every arc it keeps whole by
// drawing it anew for no width, so the pad clipped second cuts its arc at other points
// than the track's own: the order of the pads moves the length by tens of nanometres.
// KiCad takes them in the order of their addresses, which for a small board is the
// file's; netspan takes the file's. One run from a round through-hole pad to a rounded
// one, its far arc ending inside the second pad (a real board's net), with the totals of
// KiCad 10.0.9's DRC to the nanometre (its limit bisected).
TEST(HandMadeBoards, Kicad10ClipsToPadsInTheirOrder) {
  const std::string round =
      "  (footprint \"j\" (layer \"F.Cu\") (at 134.62 76.2 -90) (pad \"1\" thru_hole circle "
      "(at 0 0 270) (size 1.7 1.7) (drill 1) (layers \"*.Cu\" \"*.Mask\") (net 1 \"S\")))\n";
  const std::string rounded =
      "  (footprint \"r\" (layer \"F.Cu\") (at 155.1065 76.851 -90) (pad \"1\" smd roundrect "
      "(at -0.51 0 270) (size 0.54 0.64) (layers \"F.Cu\") (roundrect_rratio 0.25) "
      "(net 1 \"S\")))\n";
  auto segment = [](const char* from, const char* to) {
    return std::string("  (segment (start ") + from + ") (end " + to +
           ") (width 0.2) (layer \"F.Cu\") (net 1))\n";
  };
  const std::string rest =
      "  (arc (start 135.527107 75.292893) (mid 135.85153 75.07612) (end 136.234214 75) "
      "(width 0.2) (layer \"F.Cu\") (net 1))\n"
      "  (arc (start 152.884893 75.292893) (mid 152.56047 75.07612) (end 152.177786 75) "
      "(width 0.2) (layer \"F.Cu\") (net 1))\n" +
      segment("153.416 75.824", "152.884893 75.292893") +
      segment("153.416 75.824", "154.175286 75.824") +
      "  (arc (start 154.882393 76.116893) (mid 154.55797 75.90012) (end 154.175286 75.824) "
      "(width 0.2) (layer \"F.Cu\") (net 1))\n" +
      segment("154.882393 76.116893", "155.1065 76.341");
  // The first track decides the way the merged run goes, and so which end is clipped by
  // cutting an arc's start and which its end.
  const std::string eastward = segment("134.62 76.2", "135.527107 75.292893") +
                               segment("136.234214 75", "152.177786 75") + rest;
  const std::string westward = segment("152.177786 75", "136.234214 75") +
                               segment("134.62 76.2", "135.527107 75.292893") + rest;
  struct Case {
    const char* what;
    std::string pads, tracks;
    int64_t kicadNm;
  };
  const Case cases[] = {
      {"round pad first, run eastward", round + rounded, eastward, 21409985},
      {"rounded pad first, run eastward", rounded + round, eastward, 21410016},
      {"round pad first, run westward", round + rounded, westward, 21410227},
      {"rounded pad first, run westward", rounded + round, westward, 21410272},
  };
  for (const Case& c : cases) {
    const std::string text =
        "(kicad_pcb (version 20240108) (generator \"pcbnew\")\n"
        "  (general (thickness 1.6))\n"
        "  (layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
        "  (setup)\n  (net 0 \"\") (net 1 \"S\")\n" +
        c.pads + c.tracks + ")\n";
    BoardModel board;
    std::string why;
    ASSERT_TRUE(readKicadBoard(text, board, why)) << c.what << ": " << why;
    ASSERT_EQ(board.nets.size(), 1u) << c.what;
    EXPECT_EQ(lengthsByKicad10(board)[0].totalNm, c.kicadNm) << c.what;
  }
}

// A custom pad's filled polygon with a stroke is KiCad 10's polygon grown by half the
// stroke with Clipper2's round joins (three points about each right-angled corner here,
// where ovals along the edges would give other chords), and a track leaves it where it
// leaves the whole: beyond the stroke, not at the polygon's own edge beneath it. Each net
// a 1 mm square pad with a 0.2 mm stroke and a track bent inside it, leaving through a
// corner's round join (the first five) or the stroke along an edge (the last); the
// totals of KiCad 10.0.9's DRC to the nanometre.
TEST(HandMadeBoards, Kicad10StrokedPolygonPadsGrowAsClipperDoes) {
  struct Case {
    const char *pad, *bend, *end;
    int64_t kicadNm;
  };
  const Case cases[] = {
      {"100", "100.35 100.3", "101 101.1", 1488561},
      {"110", "110.35 100.3", "111.05 101", 1450354},
      {"120", "120.35 100.3", "121.15 100.95", 1491688},
      {"130", "130.35 100.3", "130.85 101.2", 1478232},
      {"140", "140.35 100.3", "141.25 100.8", 1486960},
      {"150", "150.3 100.3", "149.5 101.1", 1307107},
  };
  std::string text =
      "(kicad_pcb (version 20240108) (generator \"pcbnew\")\n"
      "  (general (thickness 1.6))\n"
      "  (layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
      "  (setup)\n  (net 0 \"\")\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    text += "  (net " + std::to_string(i + 1) + " \"N" + std::to_string(i + 1) + "\")\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string net = std::to_string(i + 1);
    text += std::string("  (footprint \"p\" (layer \"F.Cu\") (at ") + c.pad +
            " 100) (pad \"1\" smd custom (at 0 0) (size 0.01 0.01) (layers \"F.Cu\") (net " + net +
            " \"N" + net +
            "\") (options (clearance outline) (anchor circle)) (primitives (gr_poly (pts "
            "(xy -0.5 -0.5) (xy 0.5 -0.5) (xy 0.5 0.5) (xy -0.5 0.5)) (width 0.2) "
            "(fill yes)))))\n" +
            "  (segment (start " + c.pad + " 100) (end " + c.bend +
            ") (width 0.1) (layer \"F.Cu\") (net " + net + "))\n" + "  (segment (start " + c.bend +
            ") (end " + c.end + ") (width 0.1) (layer \"F.Cu\") (net " + net + "))\n";
  }
  text += ")\n";
  BoardModel board;
  std::string why;
  ASSERT_TRUE(readKicadBoard(text, board, why)) << why;
  const std::vector<NetLength> nets = lengthsByKicad10(board);
  ASSERT_EQ(nets.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(nets[i].totalNm, cases[i].kicadNm) << board.nets[i].name;
}

// Only the file's version picks the rule when the choice is automatic.
TEST(RuleChoice, FileVersionsMapToTheirRelease) {
  const std::pair<int, LengthRule> versions[] = {
      {0, LengthRule::kicad6},        {20171130, LengthRule::kicad6},
      {20211014, LengthRule::kicad6}, {20221018, LengthRule::kicad6},
      {20221019, LengthRule::kicad8}, {20240108, LengthRule::kicad8},
      {20240109, LengthRule::kicad9}, {20241229, LengthRule::kicad9},
      {20241230, LengthRule::kicad10}, {20260206, LengthRule::kicad10},
      {20270101, LengthRule::kicad10}};
  for (const auto& [version, rule] : versions) EXPECT_EQ(ruleForVersion(version), rule) << version;
  for (LengthRule rule : kAllRules) {
    EXPECT_EQ(ruleFromKey(ruleKey(rule)), rule);
    EXPECT_STRNE(ruleTitle(rule), "");
  }
  EXPECT_FALSE(ruleFromKey("kicad7"));
  EXPECT_FALSE(ruleFromKey(""));
}

// The choice: automatic follows each file, a fixed rule overrides it.
TEST(RuleChoice, LoadedBoardsFollowTheChoice) {
  const std::string path = fixtures + "vias4.kicad_pcb";  // a KiCad 9 file
  ReadInfo info;
  ASSERT_EQ(loadSignals(path, &info), 14);
  ASSERT_TRUE(info.lengths);
  EXPECT_TRUE(info.lengths->kicad);
  EXPECT_EQ(info.lengths->fileVersion, 20241229);
  EXPECT_EQ(info.lengths->fileRule, LengthRule::kicad9);
  EXPECT_EQ(info.lengths->rule, LengthRule::kicad9);
  ASSERT_EQ(info.lengths->nets.size(), signalList.size());
  EXPECT_EQ(signalList[1].name, "THRU_F_IN1");
  EXPECT_FLOAT_EQ(signalList[1].length, 20.0f);

  EXPECT_EQ(effectiveRule(20260206, LengthRule::kicad6), LengthRule::kicad6);
  ASSERT_EQ(loadSignals(path, &info, ReadChoices{LengthRule::kicad6}), 14);
  EXPECT_EQ(info.lengths->rule, LengthRule::kicad6);
  EXPECT_EQ(info.lengths->fileRule, LengthRule::kicad9);
  EXPECT_FLOAT_EQ(signalList[1].length, 21.57f);
  EXPECT_EQ(effectiveRule(20260206, std::nullopt), LengthRule::kicad10);

  // A lengths file has no parts.
  TempDir dir;
  ASSERT_EQ(loadSignals(dir.write("a.lengths", "A 1.5\n"), &info), 1);
  EXPECT_FALSE(info.lengths);
}

TEST(RuleChoice, EagleBoardsCountTracksWhateverTheChoice) {
  const std::string brd = std::string(NETSPAN_BOARDS_DIR) + "/feather-rp2040.brd";
  struct stat st;
  if (stat(brd.c_str(), &st) != 0) GTEST_SKIP() << "no " << brd;
  ReadInfo info;
  ASSERT_EQ(loadSignals(brd, &info, ReadChoices{LengthRule::kicad9}), 56) << info.why;
  ASSERT_TRUE(info.lengths);
  EXPECT_FALSE(info.lengths->kicad);
  EXPECT_EQ(info.lengths->rule, LengthRule::tracks);
  for (const NetLength& n : info.lengths->nets) {
    EXPECT_EQ(n.vias, 0);
    EXPECT_EQ(n.tracksNm, n.micrometres * 1000);
  }
}

// A new choice makes the watcher read the file again although it did not change, and
// relabel what the new rule changes.
TEST(RuleChoice, TheWatcherRereadsOnANewChoice) {
  TempDir dir;
  const std::string path = dir.write("b.kicad_pcb", readFile(fixtures + "vias4.kicad_pcb"));
  ReadInfo read;
  ASSERT_EQ(loadSignals(path, &read), 14);
  WatchState state;  // as the window's watcher takes a load: the file as read, seen
  state.lastStat = read.status;
  state.choices = ReadChoices();
  ASSERT_EQ(pollFile(path, signalList, state).outcome, PollResult::unchanged);
  ASSERT_EQ(pollFile(path, signalList, state).outcome, PollResult::unchanged);
  const PollResult result = pollFile(path, signalList, state, ReadChoices{LengthRule::kicad6});
  // The same choice again is no change.
  EXPECT_EQ(pollFile(path, signalList, state, ReadChoices{LengthRule::kicad6}).outcome,
            PollResult::unchanged);
  EXPECT_EQ(result.outcome, PollResult::updated);
  ASSERT_TRUE(result.lengths);
  EXPECT_EQ(result.lengths->rule, LengthRule::kicad6);
  // kicad6 differs from kicad9 on these nets (see the case table).
  std::vector<std::string> changed;
  for (size_t i : result.changed) changed.push_back(signalList[i].name);
  EXPECT_EQ(changed, (std::vector<std::string>{"THRU_F_IN1", "THRU_IN1_IN2", "BLIND_IN2_B", "STUB",
                                               "ALONE", "DIE"}));
  EXPECT_EQ(pollFile(path, signalList, state).outcome, PollResult::updated);  // automatic again
  EXPECT_EQ(pollFile(path, signalList, state).outcome, PollResult::unchanged);
}

// ---- the independent reference ----

// tools/kicad-lengths --parts by a rule: name -> (tracks, vias, via length, pad-to-die,
// total), lengths in nanometres.
using Parts = std::vector<std::pair<std::string, std::vector<int64_t>>>;

int64_t nanometres(const std::string& mm) {
  const bool negative = !mm.empty() && mm[0] == '-';  // "-0.035000" too
  const size_t point = mm.find('.');
  const int64_t magnitude = std::stoll(mm.substr(negative, point - negative)) * 1000000 +
                            std::stoll(mm.substr(point + 1));
  return negative ? -magnitude : magnitude;
}

Parts reference(const std::string& board, LengthRule rule) {
  const std::string command = std::string("python3 '") + NETSPAN_SOURCE_DIR +
                              "/tools/kicad-lengths' --parts --rule " + ruleKey(rule) + " '" +
                              board + "' 2>&1";
  int status = 0;
  const std::string text = commandOutput(command, status);
  EXPECT_EQ(status, 0) << board << ": " << text;
  Parts out;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 6) {
      ADD_FAILURE() << "kicad-lengths wrote a bad line for " << board << ": " << line;
      continue;
    }
    out.push_back({fields[0],
                   {nanometres(fields[1]), std::stoll(fields[2]), nanometres(fields[3]),
                    nanometres(fields[4]), nanometres(fields[5])}});
  }
  return out;
}

// Every part of every net of board by rule, netspan against the reference; the number of
// nets compared.
size_t agree(const std::string& board, LengthRule rule) {
  std::vector<BoardNet> nets;
  BoardLengths parts;
  std::string why;
  EXPECT_TRUE(readBoard(FileKind::kicadBoard, readFile(board), lengthSettingsFor(board, rule), nets,
                        why, &parts))
      << board << ": " << why;
  const Parts want = reference(board, rule);
  EXPECT_EQ(nets.size(), want.size()) << board;
  for (size_t i = 0; i < nets.size() && i < want.size(); ++i) {
    const NetLength& n = parts.nets[i];
    const std::vector<int64_t> got = {n.tracksNm, n.vias, n.viaNm, n.padToDieNm, n.totalNm};
    if (lengthsFileName(nets[i].name) != want[i].first || got != want[i].second) {
      ADD_FAILURE() << board << " by " << ruleKey(rule) << ": net " << i << " " << nets[i].name
                    << " differs from the reference's " << want[i].first;
      break;
    }
    EXPECT_LE(std::llabs(n.micrometres * 1000 - n.totalNm), 500) << nets[i].name;
  }
  return nets.size();
}

class ReferenceByRule : public ::testing::TestWithParam<LengthRule> {};

TEST_P(ReferenceByRule, HandMadeBoards) {
  SKIP_WITHOUT_REFERENCE();
  for (const char* board : {"vias4", "nostackup", "noheight"})
    agree(fixtures + board + ".kicad_pcb", GetParam());
}

TEST_P(ReferenceByRule, OddBoardsKicadLoads) {
  SKIP_WITHOUT_REFERENCE();
  for (const LoadedCase& c : loadedCases) {
    TempDir dir;
    const std::string path = dir.write("odd.kicad_pcb", c.text);
    // KiCad 8, not known here, is read as KiCad 9 where KiCad 9's DRC stops.
    if ((GetParam() == LengthRule::kicad6 ? c.kicad6 : c.kicad9) == kRefused) {
      int status = 0;
      const std::string out = commandOutput(std::string("python3 '") + NETSPAN_SOURCE_DIR +
                                                "/tools/kicad-lengths' --rule " +
                                                ruleKey(GetParam()) + " '" + path + "' 2>&1",
                                            status);
      EXPECT_NE(status, 0) << c.what << ": kicad-lengths accepted it: " << out;
      continue;
    }
    agree(path, GetParam());
  }
}

TEST_P(ReferenceByRule, RealBoards) {
  SKIP_WITHOUT_REFERENCE();
  std::vector<std::string> boards = findBoards(std::string(NETSPAN_BOARDS_DIR) + "/kicad");
  for (const std::string& demo : findBoards("/usr/share/kicad/demos")) boards.push_back(demo);
  if (boards.empty()) GTEST_SKIP() << "no real KiCad boards here";
  size_t nets = 0;
  for (const std::string& board : boards) nets += agree(board, GetParam());
  std::printf("compared %zu nets on %zu boards by %s\n", nets, boards.size(), ruleKey(GetParam()));
}

// KiCad 10's rule has no independent transcription: KiCad 10's own DRC judges it
// (kicad.oracle.kicad10).
INSTANTIATE_TEST_SUITE_P(Rules, ReferenceByRule,
                         ::testing::Values(LengthRule::kicad6, LengthRule::kicad8,
                                           LengthRule::kicad9),
                         [](const ::testing::TestParamInfo<LengthRule>& info) {
                           return std::string(ruleKey(info.param));
                         });

}  // namespace
