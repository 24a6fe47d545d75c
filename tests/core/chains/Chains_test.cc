#include "core/chains/Chains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/match/Matching.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// What a reading of tests/fixtures/chains finds (make-boards there draws it).
struct Found {
  std::vector<BoardNet> nets;
  BoardLengths lengths;
  BoardSeries series;
  std::vector<std::string> names;
  std::vector<int64_t> memberNm;
  std::vector<SeriesChain> chains;
};

Found readFixture(const std::string& file, const ChainOptions& options = ChainOptions()) {
  Found f;
  const std::string text = readFile(std::string(NETSPAN_FIXTURES_DIR) + "/chains/" + file);
  const FileKind kind = file.size() > 4 && file.substr(file.size() - 4) == ".brd"
                            ? FileKind::eagleBoard
                            : FileKind::kicadBoard;
  std::string why;
  EXPECT_TRUE(readBoard(kind, text, LengthSettings{}, f.nets, why, &f.lengths, &f.series))
      << file << ": " << why;
  for (size_t i = 0; i < f.nets.size(); ++i) {
    f.names.push_back(f.nets[i].name);
    f.memberNm.push_back(f.lengths.nets[i].totalNm);
  }
  f.chains = findChains(f.names, f.series, options);
  return f;
}

// One expected chain: its name, members from the driver end, its parts' pads in that
// direction, and each part's span from the fixture's own pad offsets (a part's span does
// not change when it turns, so R1's 30 degrees leave it 1.6 mm).
struct ChainCase {
  const char* name;
  std::vector<const char*> members;  // KiCad's names; EAGLE's unnamed signals are N$k
  std::vector<const char*> parts;    // "R1.1-R1.2"
  std::vector<double> spansMm;
  bool branched;
};

const ChainCase kCases[] = {
    {"TX_P", {"TX_P", "TX_C_P"}, {"C1.1-C1.2"}, {2.0}, false},  // AC-coupled pair
    {"TX_N", {"TX_N", "TX_C_N"}, {"C2.1-C2.2"}, {2.0}, false},
    // The driver's side is unnamed: the far side's name.
    {"CLK_R", {"Net-(R1-Pad1)", "CLK_R"}, {"R1.1-R1.2"}, {1.6}, false},
    // A resistor network joins 1-8 and 2-7; its unused 3-6 and 4-5 join nothing.
    {"D0", {"D0", "D0_R"}, {"RN1.1-RN1.8"}, {2.0}, false},
    {"D1", {"D1", "D1_R"}, {"RN1.2-RN1.7"}, {std::hypot(2.0, 0.0)}, false},
    // BR_FAR runs on to TP1 as well: three pads.
    {"BR", {"BR", "BR_FAR"}, {"R2.1-R2.2"}, {2.0}, true},
    {"CH_A",
     {"CH_A", "Net-(R3-Pad2)", "Net-(C4-Pad2)"},
     {"R3.1-R3.2", "C4.1-C4.2"},
     {2.0, 2.0},
     false},
    // No name anywhere: the pads at its two ends.
    {"R4.1\xE2\x80\x93R4.2", {"Net-(R4-Pad1)", "Net-(R4-Pad2)"}, {"R4.1-R4.2"}, {2.0}, false},
};

// EAGLE names the unnamed signals itself, in the fixture's net order.
const std::map<std::string, std::string> kEagleNames = {{"Net-(R1-Pad1)", "N$3"},
                                                        {"Net-(C4-Pad2)", "N$17"},
                                                        {"Net-(R3-Pad2)", "N$18"},
                                                        {"Net-(R4-Pad1)", "N$19"},
                                                        {"Net-(R4-Pad2)", "N$20"}};

std::string partText(const BoardSeries& series, const ChainPart& p) {
  const BoardPart& part = series.parts[p.part];
  auto pad = [&](int32_t k) { return part.padNumbers[k - static_cast<int32_t>(part.firstPad)]; };
  return part.reference + "." + pad(p.padIn) + "-" + part.reference + "." + pad(p.padOut);
}

class ChainBoards : public ::testing::TestWithParam<const char*> {};

TEST_P(ChainBoards, FindsEveryCaseAndNothingElse) {
  const std::string file = GetParam();
  const bool eagle = file.substr(file.size() - 4) == ".brd";
  const Found f = readFixture(file);
  ASSERT_EQ(f.chains.size(), std::size(kCases));
  for (size_t c = 0; c < std::size(kCases); ++c) {
    const ChainCase& want = kCases[c];
    const SeriesChain& got = f.chains[c];
    SCOPED_TRACE(file + ": " + want.name);
    EXPECT_EQ(got.name, want.name);
    ASSERT_EQ(got.members.size(), want.members.size());
    for (size_t m = 0; m < want.members.size(); ++m) {
      const auto renamed = kEagleNames.find(want.members[m]);
      EXPECT_EQ(f.names[got.members[m]],
                eagle && renamed != kEagleNames.end() ? renamed->second : want.members[m]);
    }
    ASSERT_EQ(got.parts.size(), want.parts.size());
    int64_t total = 0;
    for (int32_t m : got.members) total += f.memberNm[m];
    for (size_t p = 0; p < want.parts.size(); ++p) {
      EXPECT_EQ(partText(f.series, got.parts[p]), want.parts[p]);
      // Pads are placed to the nanometre: a turned part's span may be off by one or two.
      EXPECT_NEAR(static_cast<double>(got.parts[p].spanNm), want.spansMm[p] * 1e6, 2.0);
      total += got.parts[p].spanNm;
    }
    EXPECT_EQ(chainNanometres(got, f.memberNm), total);
    EXPECT_EQ(got.branched(), want.branched);
    if (want.branched) {
      ASSERT_EQ(got.branches.size(), 1u);
      EXPECT_EQ(f.names[got.branches[0].first], "BR_FAR");
      EXPECT_EQ(got.branches[0].second, 3);
    }
  }
  // The part to ground, the pull-up to +3V3, the three-pad trimmer and the four-terminal
  // shunt join nothing, and those nets are listed as they are, each chain once at its
  // first member's place.
  const std::vector<BoardNet> shown = chainedNets(f.nets, f.chains, f.memberNm);
  std::vector<std::string> names;
  for (const BoardNet& n : shown) names.push_back(n.name);
  const std::vector<std::string> expected = {"TX_P",
                                             "TX_N",
                                             "CLK_R",
                                             "D0",
                                             "D1",
                                             "SIG_X",
                                             "BR",
                                             "CH_A",
                                             "GND",
                                             "+3V3",
                                             "R4.1\xE2\x80\x93R4.2",
                                             "POT_A",
                                             "POT_B",
                                             "SH_A",
                                             "SH_B"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(shown[2].micrometres, (chainNanometres(f.chains[2], f.memberNm) + 500) / 1000);
}

INSTANTIATE_TEST_SUITE_P(Formats, ChainBoards,
                         ::testing::Values("chains6.kicad_pcb", "chains9.kicad_pcb",
                                           "chains10.kicad_pcb", "chains.brd"));

// The match window pairs chains as it pairs nets: the pair's suffixes come with the name
// of the member nearest the driver.
TEST(Chains, PairsOfChainsArePairs) {
  const Found f = readFixture("chains9.kicad_pcb");
  std::vector<std::string> names;
  for (const BoardNet& n : chainedNets(f.nets, f.chains, f.memberNm)) names.push_back(n.name);
  const auto pairs = findPairs(names);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(names[pairs[0].first], "TX_P");
  EXPECT_EQ(names[pairs[0].second], "TX_N");
}

TEST(Chains, ReferencePrefixesChooseTheCandidates) {
  ChainOptions noCapacitors;
  noCapacitors.prefixes = {"R", "RN"};
  const Found f = readFixture("chains9.kicad_pcb", noCapacitors);
  std::vector<std::string> names;
  for (const SeriesChain& c : f.chains) names.push_back(c.name);
  // Without C the pair's capacitors join nothing, and CH_A ends at R3.
  EXPECT_EQ(names,
            (std::vector<std::string>{"CLK_R", "D0", "D1", "BR", "CH_A", "R4.1\xE2\x80\x93R4.2"}));
  EXPECT_EQ(f.chains[4].members.size(), 2u);
}

TEST(Chains, SupplyNets) {
  const ChainOptions options;
  struct Case {
    const char* name;
    const char* klass;
    int pads;
    bool supply;
  } cases[] = {
      {"GND", "", 2, true},         {"AGND", "", 2, true},
      {"/power/GNDA", "", 2, true}, {"VCC", "", 2, true},
      {"VDDIO_1V8", "", 2, true},   {"+3V3", "", 2, true},
      {"+BATT", "", 2, true},       {"-12V", "", 2, true},
      {"3V3", "", 2, true},         {"5V", "", 2, true},
      {"USBC3_VBUS", "", 2, true},  {"PP1V8_S0", "", 2, true},
      {"EARTH", "", 2, true},       {"CLK", "Power", 2, true},
      {"CLK", "", 17, true},        {"CLK", "", 16, false},
      {"USB_D+", "", 2, false},     {"USB_D-", "", 2, false},
      {"-RESET", "", 2, false},     {"PCIE_TX0_P", "HighSpeed", 2, false},
      {"V_SENSE", "", 2, false},    {"LED3V", "", 2, false},
      {"DDR_A5", "", 2, false},     {"/SoM/DP0.TX0_C+", "", 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isSupplyNet(c.name, c.klass, c.pads, options), c.supply) << c.name;
}

TEST(Chains, MadeUpNames) {
  for (const char* name : {"Net-(R1-Pad2)", "/sub/Net-(C7-Pad1)", "unconnected-(U1-Pad3)", "N$12"})
    EXPECT_TRUE(isMadeUpName(name)) << name;
  for (const char* name : {"TX_P", "/M.2/PCIe_{C1x1}.TX0+", "NET1"})
    EXPECT_FALSE(isMadeUpName(name)) << name;
}

}  // namespace

namespace {

// A KiCad 7+ project's net classes decide supplies too: a net its project puts in a class
// named for power is joined through no part, whatever its own name; another class leaves it
// a signal. The class is the one KiCad assigns (a pattern here), read from the project
// file beside the board.
TEST(Chains, SupplyByTheProjectsNetClass) {
  const std::string fixture = std::string(NETSPAN_FIXTURES_DIR) + "/chains/chains9.kicad_pcb";
  const std::string text = readFile(fixture);
  const struct {
    const char* klass;
    bool chain;  // TX_P, in that class, still forms its chain with TX_C_P
  } cases[] = {
      {"Power", false},  {"PWR_3V3", false},  {"Supply", false}, {"GND", false},
      {"Ground", false}, {"HighSpeed", true}, {"Default", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.klass);
    TempDir dir;
    const std::string board = dir.path() + "/chains9.kicad_pcb";
    std::ofstream(board, std::ios::binary) << text;
    std::ofstream(dir.path() + "/chains9.kicad_pro", std::ios::binary)
        << R"({"net_settings": {"meta": {"version": 3}, "classes": [)"
           R"({"name": "Default", "priority": 2147483647}, {"name": ")"
        << c.klass << R"(", "priority": 0}], "netclass_patterns": [{"netclass": ")" << c.klass
        << R"(", "pattern": "TX_P"}]}})";
    std::vector<BoardNet> nets;
    BoardLengths lengths;
    BoardSeries series;
    std::string why;
    ASSERT_TRUE(readBoard(FileKind::kicadBoard, text, lengthSettingsFor(board, std::nullopt), nets,
                          why, &lengths, &series))
        << why;
    std::vector<std::string> names;
    for (const BoardNet& n : nets) names.push_back(n.name);
    ASSERT_EQ(series.netClasses.size(), names.size());
    bool txP = false, txN = false;
    for (const SeriesChain& chain : findChains(names, series)) {
      txP |= chain.name == "TX_P";
      txN |= chain.name == "TX_N";
    }
    EXPECT_EQ(txP, c.chain);
    EXPECT_TRUE(txN);  // Default: its name alone decides
  }
}

}  // namespace

namespace {

// A chain's delay: its members' delays, and its part's span at the delay of the copper side
// the part lies on (here B.Cu, 7 ps/mm, against F.Cu's 6) in the profile of the driver-end
// member; none where that side has no delay in the profile or a member has none.
TEST(Chains, DelayTakesThePartsSpanAtItsSidesDelay) {
  BoardSeries series;
  series.pads.resize(2);
  series.pads[0].net = 0;
  series.pads[1].net = 1;
  series.pads[1].at = {3000000, 4000000};  // 5 mm from the first
  for (BoardPad& pad : series.pads) pad.onBack = true;
  series.parts.push_back({"C1", {}, 2, 0, {"1", "2"}});
  SeriesChain chain;
  chain.members = {0, 1};
  chain.parts = {{0, 0, 1, 5000000}};
  const std::vector<std::string> names = {"TX", "TX_C"};

  const struct {
    const char* what;
    uint32_t driverChoice, farChoice;
    int64_t totalAs;  // -1: no delay
    const char* why;
  } cases[] = {
      {"both sides", 0, 0, 100000000 + 200000000 + 35000000, ""},
      {"F.Cu only", 1, 0, -1, "tuning profile 'TOP' gives B.Cu, where C1 lies, no delay"},
      {"a member without", 0, 2, -1, "member TX_C has no delay: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BoardLengths lengths;
    TuningProfile both{"HS", true, {}, 0, {}};
    both.trackDelay[kFrontCopper] = 6000000;
    both.trackDelay[kBackCopper] = 7000000;
    TuningProfile top{"TOP", true, {}, 0, {}};
    top.trackDelay[kFrontCopper] = 6000000;
    lengths.tuning.profiles = {both, top};
    lengths.tuning.choices = {{"HS", "HS", 0}, {"T", "TOP", 1}, {"Default", "", -1}};
    lengths.delays.resize(2);
    lengths.delays[0].totalAs = lengths.delays[0].tracksAs = 100000000;
    lengths.delays[1].totalAs = lengths.delays[1].tracksAs = 200000000;
    lengths.delays[0].choice = c.driverChoice;
    lengths.delays[1].choice = c.farChoice;
    const ChainDelay d = chainDelay(chain, names, lengths, series);
    if (c.totalAs >= 0) {
      EXPECT_EQ(d.why, "");
      EXPECT_EQ(d.delay.totalAs, c.totalAs);
      EXPECT_EQ(d.delay.tracksAs, c.totalAs);
      EXPECT_EQ(d.partAs, std::vector<int64_t>{35000000});
    } else {
      EXPECT_EQ(d.why.substr(0, std::string(c.why).size()), c.why) << d.why;
      EXPECT_TRUE(d.partAs.empty());
    }
  }
}

}  // namespace
