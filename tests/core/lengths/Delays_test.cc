// KiCad 10's delays on the hand-made four-layer board (vias4.kicad_pcb, its heights worked out
// in LengthRules_test.cc), under a project written beside a copy of it. Every value is worked
// out by hand and was KiCad 10.0.9's DRC "actual" to its 0.01 ps.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/chains/Chains.h"
#include "core/lengths/LengthRules.h"
#include "support/TempDir.h"

namespace {

const std::string fixtures = std::string(NETSPAN_FIXTURES_DIR) + "/kicad/";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// F.Cu 6 ps/mm, In1.Cu 6.5, In2.Cu 7, B.Cu 5.5; vias 7.654321 ps per mm of height; a signal
// from F.Cu to In1.Cu through a through via takes 4.444444 ps, one that stays on F.Cu 0.777 ps
// (KiCad's lookup, its vias' own layers top first: the entry written bottom first never
// counts).
const char* const profileJson = R"("tuning_profiles": {"meta": {"version": 0},
  "tuning_profiles_impedance_geometric": [{"profile_name": "DDR", "type": 0,
  "target_impedance": 50.0, "enable_time_domain_tuning": %ON%, "via_prop_delay": 7654321,
  "layer_entries": [
    {"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
     "width": 0, "diff_pair_gap": 0, "delay": 6000000},
    {"signal_layer": "In1.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
     "width": 0, "diff_pair_gap": 0, "delay": 6500000},
    {"signal_layer": "In2.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
     "width": 0, "diff_pair_gap": 0, "delay": 7000000},
    {"signal_layer": "B.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
     "width": 0, "diff_pair_gap": 0, "delay": 5500000}],
  "via_overrides": [
    {"signal_layer_from": "F.Cu", "signal_layer_to": "F.Cu", "via_layer_from": "F.Cu",
     "via_layer_to": "B.Cu", "delay": 777000},
    {"signal_layer_from": "F.Cu", "signal_layer_to": "In1.Cu", "via_layer_from": "F.Cu",
     "via_layer_to": "B.Cu", "delay": 4444444},
    {"signal_layer_from": "B.Cu", "signal_layer_to": "F.Cu", "via_layer_from": "B.Cu",
     "via_layer_to": "F.Cu", "delay": 99000000}]}]})";

struct Read {
  std::vector<BoardNet> nets;
  BoardLengths lengths;
  std::map<std::string, size_t> index;
  const NetDelay& delay(const std::string& net) const { return lengths.delays.at(index.at(net)); }
  std::string why(const std::string& net) const { return lengths.noDelayReason(index.at(net)); }
};

// vias4 with die delays on the DIE pads (9.5 and 1.25 ps), beside a project (none for "").
Read readWith(const std::string& projectJson,
              std::optional<LengthRule> rule = LengthRule::kicad10) {
  TempDir dir;
  const std::string board = dir.path() + "/vias4.kicad_pcb";
  std::string text = readFile(fixtures + "vias4.kicad_pcb");
  text = replaced(text, "(die_length 1.5)", "(die_length 1.5) (die_delay 9.5)");
  text = replaced(text, "(die_length 0.25)", "(die_length 0.25) (die_delay 1.25)");
  writeFile(board, text);
  if (!projectJson.empty()) writeFile(dir.path() + "/vias4.kicad_pro", projectJson);
  Read r;
  std::string why;
  EXPECT_TRUE(readBoard(FileKind::kicadBoard, text, lengthSettingsFor(board, rule), r.nets, why,
                        &r.lengths))
      << why;
  for (size_t i = 0; i < r.nets.size(); ++i) r.index[r.nets[i].name] = i;
  return r;
}

std::string projectWith(bool timeDomain, bool viaHeights = true,
                        const std::string& defaultProfile = "DDR") {
  return std::string(
             R"({"board": {"design_settings": {"rules": {"use_height_for_length_calcs": )") +
         (viaHeights ? "true" : "false") +
         R"(}}}, "net_settings": {"meta": {"version": 5}, "classes": [{"name": "Default",
         "priority": 2147483647, "tuning_profile": ")" +
         defaultProfile + R"("}]}, )" +
         replaced(profileJson, "%ON%", timeDomain ? "true" : "false") + "}";
}

TEST(Delays, EachNetAsKicadTenAddsIt) {
  const Read r = readWith(projectWith(true));
  ASSERT_TRUE(r.lengths.timeDomain());
  const struct {
    const char* net;
    int64_t tracks, vias, die;  // attoseconds
  } cases[] = {
      // 10 mm on F.Cu and 10 on B.Cu; the via's 1.604 mm at 7.654321 ps/mm, truncated.
      {"THRU_F_B", 60000000 + 55000000, 12277530, 0},
      // F.Cu to In1.Cu through a through via: the profile's fixed delay.
      {"THRU_F_IN1", 60000000 + 65000000, 4444444, 0},
      {"THRU_IN1_IN2", 65000000 + 70000000, 7792098, 0},  // 1.018 mm
      {"BLIND_F_IN2", 60000000 + 70000000, 9655925, 0},   // 1.2615 mm
      {"MICRO_F_IN1", 60000000 + 65000000, 1863827, 0},   // a microvia: no fixed delay
      // A stub, and a via nothing meets (KiCad takes its top layer for both ends), both
      // signals staying on F.Cu: the fixed delay for F.Cu to F.Cu.
      {"STUB", 60000000, 777000, 0},
      {"ALONE", 0, 777000, 0},
      {"DIE", 60000000, 0, 9500000 + 1250000},
      {"CLIP", 33708204, 0, 0},  // 5.618034 mm clipped in the pads, truncated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.net);
    const NetDelay& d = r.delay(c.net);
    EXPECT_EQ(d.tracksAs, c.tracks);
    EXPECT_EQ(d.viasAs, c.vias);
    EXPECT_EQ(d.padToDieAs, c.die);
    EXPECT_EQ(d.totalAs, c.tracks + c.vias + c.die);
    EXPECT_EQ(r.why(c.net), "");
  }
  EXPECT_EQ(r.delay("THRU_F_B").vias, 1);
}

// What KiCad's DRC holds a limit in ps against where netspan shows no delay: without
// time-domain tuning only the die delays; without a profile nothing.
TEST(Delays, NetsWithoutADelaySayWhy) {
  const Read off = readWith(projectWith(false));
  EXPECT_FALSE(off.lengths.timeDomain());
  EXPECT_EQ(off.delay("DIE").totalAs, 10750000);
  EXPECT_EQ(off.delay("THRU_F_B").totalAs, 0);
  EXPECT_EQ(off.why("DIE"),
            "tuning profile 'DDR' (net class 'Default') has time-domain tuning off");

  const Read unnamed = readWith(projectWith(true, true, ""));
  EXPECT_EQ(unnamed.delay("DIE").totalAs, 0);
  EXPECT_EQ(unnamed.why("DIE"), "net class 'Default' names no tuning profile");

  const Read unknown = readWith(projectWith(true, true, "SDR"));
  EXPECT_EQ(unknown.why("DIE"),
            "net class 'Default' names tuning profile 'SDR', which the project does not define");

  EXPECT_EQ(readWith("").why("DIE"), "there is no project file beside the board");
  EXPECT_EQ(readWith(R"({"net_settings": {}})").why("DIE"),
            "the project defines no tuning profile");
  const Read nine = readWith(projectWith(true), LengthRule::kicad9);
  EXPECT_TRUE(nine.lengths.delays.empty());
  EXPECT_EQ(nine.why("DIE"), "delays are KiCad 10's; the lengths follow the KiCad 9 DRC");
}

// Without via heights in the project KiCad 10 counts no via, in time as in length: not even a
// fixed delay.
TEST(Delays, NoViaHeightsNoViaDelays) {
  const Read r = readWith(projectWith(true, false));
  EXPECT_EQ(r.delay("THRU_F_B").totalAs, 115000000);
  EXPECT_EQ(r.delay("STUB").totalAs, 60000000);
  EXPECT_EQ(r.delay("ALONE").totalAs, 0);
  EXPECT_EQ(r.delay("THRU_F_B").vias, 0);
}

}  // namespace

namespace {

// Signals through series parts have no delay in KiCad 10 (its nets are several, its parts
// have none): netspan gives a chain its members' delays and each part's span at the delay
// per millimetre of its pads' side (F.Cu here, 6 ps/mm) in the profile of the driver-end
// member's class. A member without a delay leaves its chain without one, which says why;
// the nets outside every chain keep theirs.
TEST(Delays, ChainsAddTheirMembersAndTheirPartsSpans) {
  TempDir dir;
  const std::string board = dir.path() + "/chains10.kicad_pcb";
  const std::string text = readFile(std::string(NETSPAN_FIXTURES_DIR) +
                                    "/chains/chains10.kicad_pcb");
  writeFile(board, text);
  // TX_C_N in a class that names a profile the project does not define.
  writeFile(
      dir.path() + "/chains10.kicad_pro",
      replaced(replaced(projectWith(true), R"("classes": [{"name": "Default",)",
                        R"("classes": [{"name": "Slow", "priority": 0, "tuning_profile": "Slow"}, )"
                        R"({"name": "Default",)"),
               R"("}]}, "tuning_profiles")",
               R"("}], "netclass_patterns": [{"netclass": "Slow", "pattern": "TX_C_N"}]}, )"
               R"("tuning_profiles")"));
  LengthSettings settings = lengthSettingsFor(board, LengthRule::kicad10);
  settings.unit = LengthUnit::picoseconds;
  std::vector<BoardNet> nets;
  BoardLengths lengths;
  BoardSeries series;
  std::string why;
  ASSERT_TRUE(readBoard(FileKind::kicadBoard, text, settings, nets, why, &lengths, &series)) << why;
  ASSERT_TRUE(lengths.timeDomain());
  std::map<std::string, int64_t> netAs;
  for (size_t i = 0; i < nets.size(); ++i)
    if (lengths.hasDelay(i)) netAs[nets[i].name] = lengths.delays[i].totalAs;
  ASSERT_EQ(netAs.count("TX_C_N"), 0u);
  const size_t before = nets.size();
  showAsChains(nets, lengths, series);
  ASSERT_LT(nets.size(), before);
  ASSERT_EQ(lengths.delays.size(), nets.size());
  std::map<std::string, size_t> record;
  for (size_t i = 0; i < nets.size(); ++i) record[nets[i].name] = i;
  // C1's span is 2 mm on F.Cu: 12 ps; CH_A's R3 and C4 2 mm each.
  const struct {
    const char* chain;
    std::vector<const char*> members;
    int64_t partsAs;
  } withDelay[] = {
      {"TX_P", {"TX_P", "TX_C_P"}, 12000000},
      {"CH_A", {"CH_A", "Net-(R3-Pad2)", "Net-(C4-Pad2)"}, 24000000},
  };
  for (const auto& c : withDelay) {
    SCOPED_TRACE(c.chain);
    ASSERT_EQ(record.count(c.chain), 1u);
    const size_t i = record[c.chain];
    ASSERT_TRUE(lengths.hasDelay(i)) << lengths.noDelayReason(i);
    int64_t sum = c.partsAs;
    for (const char* m : c.members) sum += netAs.at(m);
    EXPECT_EQ(lengths.delays[i].totalAs, sum);
    EXPECT_NE(lengths.chainTexts[i].find("tuning profile 'DDR'"), std::string::npos);
  }
  ASSERT_EQ(record.count("TX_N"), 1u);
  EXPECT_FALSE(lengths.hasDelay(record["TX_N"]));
  EXPECT_EQ(lengths.noDelayReason(record["TX_N"]),
            "member TX_C_N has no delay: net class 'Slow,Default' names tuning profile 'Slow', "
            "which the project does not define");
  for (size_t i = 0; i < nets.size(); ++i) {
    if (lengths.chainTexts[i].empty() && nets[i].name != "TX_C_N") {
      EXPECT_TRUE(lengths.hasDelay(i)) << nets[i].name << ": " << lengths.noDelayReason(i);
    }
  }
}

}  // namespace
