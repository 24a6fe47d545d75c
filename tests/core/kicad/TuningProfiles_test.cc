// KiCad 10's tuning profiles as KiCad 10.0.9 reads a project file (each case measured with
// its DRC): what it takes, what it passes over, and where it stops.
#include "core/kicad/KicadProject.h"
#include "core/lengths/Delays.h"

#include <gtest/gtest.h>

#include <string>

#include "core/board/BoardModel.h"
#include "core/drc/RuleFiles.h"
#include "core/lengths/LengthRules.h"

namespace {

// A project with net_settings' format 5 and the profiles given (JSON text of the list).
std::string project(const std::string& profiles, int netSettings = 5,
                    const std::string& defaultProfile = "P") {
  return R"({"net_settings": {"meta": {"version": )" + std::to_string(netSettings) +
         R"(}, "classes": [{"name": "Default", "priority": 2147483647, "tuning_profile": ")" +
         defaultProfile + R"("}]}, "tuning_profiles": {"meta": {"version": 0},
         "tuning_profiles_impedance_geometric": )" +
         profiles + "}}";
}

// A profile as KiCad 10 writes one, with the fields given in place of its own.
std::string profile(const std::string& name, const std::string& fields = "",
                    const std::string& layers =
                        R"([{"signal_layer": "F.Cu", "top_reference_layer": "",
                            "bottom_reference_layer": "", "width": 0, "diff_pair_gap": 0,
                            "delay": 6000000}])") {
  std::string p = R"({"profile_name": ")" + name + R"(", "type": 0, "target_impedance": 50.0,
      "enable_time_domain_tuning": true, "via_prop_delay": 8000000, "layer_entries": )" +
                  layers + R"(, "via_overrides": [])";
  return p + fields + "}";
}

std::string layer(const std::string& name, const std::string& delay) {
  return R"({"signal_layer": ")" + name + R"(", "top_reference_layer": "",
      "bottom_reference_layer": "", "width": 0, "diff_pair_gap": 0, "delay": )" +
         delay + "}";
}

ProjectTuning read(const std::string& text) { return readProjectFile(text).tuning; }

TEST(TuningProfiles, AProfileAsKicadWritesIt) {
  const ProjectTuning t = read(
      project("[" +
              profile("P", R"(, "via_overrides": [
      {"signal_layer_from": "F.Cu", "signal_layer_to": "B.Cu", "via_layer_from": "F.Cu",
       "via_layer_to": "B.Cu", "delay": 5000000},
      {"signal_layer_from": "B.Cu", "signal_layer_to": "F.Cu", "via_layer_from": "B.Cu",
       "via_layer_to": "F.Cu", "delay": 1},
      {"signal_layer_from": "F.SilkS", "signal_layer_to": "B.Cu", "via_layer_from": "F.Cu",
       "via_layer_to": "B.Cu", "delay": 2},
      {"delay": 3}, 7])",
                      "[" + layer("F.Cu", "6000000") + ", " + layer("In2.Cu", "6500000") + ", " +
                          layer("B.Cu", "7000000") + ", " + layer("F.SilkS", "1") + "]") +
              "]"));
  ASSERT_EQ(t.stopped, "");
  ASSERT_EQ(t.profiles.size(), 1u);
  const TuningProfile& p = t.profiles[0];
  EXPECT_EQ(p.name, "P");
  EXPECT_TRUE(p.timeDomain);
  EXPECT_EQ(p.viaDelay, 8000000);
  EXPECT_EQ(p.trackDelay[kFrontCopper], 6000000);
  EXPECT_EQ(p.trackDelay[2], 6500000);
  EXPECT_EQ(p.trackDelay[kBackCopper], 7000000);
  EXPECT_EQ(p.trackDelay[1], 0);
  // Only the entry written top first on copper layers can ever match a via; entries without
  // signal_layer_from and ones that are no object are passed over.
  ASSERT_EQ(p.overrides.size(), 1u);
  EXPECT_EQ(p.overrides[0].signalTop, kFrontCopper);
  EXPECT_EQ(p.overrides[0].signalBottom, kBackCopper);
  EXPECT_EQ(p.overrides[0].delay, 5000000);
}

// Each value is read with nlohmann's conversions: a number may be a float (cut to an int)
// or a bool; a layer named twice takes its last entry.
TEST(TuningProfiles, ValuesAsKicadConvertsThem) {
  const struct {
    const char* layers;
    int32_t front;
  } cases[] = {
      {R"([{"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
           "width": 0, "diff_pair_gap": 0, "delay": 6000000.9}])",
       6000000},
      {R"([{"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
           "width": 0, "diff_pair_gap": 0, "delay": true}])",
       1},
      {R"([{"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
           "width": 0, "diff_pair_gap": 0, "delay": 6000000},
          {"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
           "width": 0, "diff_pair_gap": 0, "delay": 3000000}])",
       3000000},
      {R"({"a": {"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
           "width": 0, "diff_pair_gap": 0, "delay": 2}})",
       2},
      {"null", 0},
      {"5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layers);
    const ProjectTuning t = read(project("[" + profile("P", "", c.layers) + "]"));
    ASSERT_EQ(t.profiles.size(), 1u) << t.stopped;
    EXPECT_EQ(t.profiles[0].trackDelay[kFrontCopper], c.front);
  }
}

// A profile KiCad cannot read ends its reading: that one and every one after it are lost,
// those before stay.
TEST(TuningProfiles, KicadStopsAtTheFirstProfileItCannotRead) {
  const struct {
    const char* fields;  // in place of the profile's own
    const char* why;     // in the stop's reason
  } cases[] = {
      {R"(, "type": null)", "type"},
      {R"(, "target_impedance": "50")", "target_impedance"},
      {R"(, "enable_time_domain_tuning": 1)", "enable_time_domain_tuning"},
      {R"(, "via_prop_delay": "8")", "via_prop_delay"},
      {R"(, "layer_entries": [{"signal_layer": "F.Cu", "delay": 1}])", "top_reference_layer"},
      {R"(, "layer_entries": [{"signal_layer": "F.Cu", "top_reference_layer": "",
           "bottom_reference_layer": "", "width": 0, "diff_pair_gap": 0, "delay": "1"}])",
       "delay"},
      {R"(, "via_overrides": [{"signal_layer_from": "F.Cu", "delay": 1}])", "signal_layer_to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const ProjectTuning t = read(
        project("[" + profile("A") + ", " + profile("B", c.fields) + ", " + profile("C") + "]"));
    ASSERT_EQ(t.profiles.size(), 1u);
    EXPECT_EQ(t.profiles[0].name, "A");
    EXPECT_NE(t.stopped.find("profile 2 ('B')"), std::string::npos) << t.stopped;
    EXPECT_NE(t.stopped.find(c.why), std::string::npos) << t.stopped;
  }
  // Entries that are no object or have no name are no profiles: reading goes on.
  const ProjectTuning t = read(project(R"([3, {"type": 0}, )" + profile("A") + "]"));
  EXPECT_EQ(t.stopped, "");
  ASSERT_EQ(t.profiles.size(), 1u);
}

TEST(TuningProfiles, NoProfilesWithoutTheList) {
  for (const char* text :
       {"{}", R"({"tuning_profiles": []})", R"({"tuning_profiles": {"meta": {"version": 0}}})",
        R"({"tuning_profiles": {"tuning_profiles_impedance_geometric": {}}})"}) {
    SCOPED_TRACE(text);
    const ProjectSettings p = readProjectFile(text);
    EXPECT_EQ(p.error, "");
    EXPECT_TRUE(p.tuning.profiles.empty());
    EXPECT_EQ(p.tuning.stopped, "");
  }
}

// Which profile a net follows: its highest-priority class that names one, else Default's
// (KiCad then counts Default among its classes); the last profile of that name. A project
// before net_settings' format 5 names none: KiCad 10 drops the classes' tuning profiles.
TEST(TuningProfiles, EachNetByItsClasses) {
  const std::string classes = R"({"net_settings": {"meta": {"version": 5}, "classes": [
      {"name": "Default", "priority": 2147483647, "tuning_profile": "D"},
      {"name": "FAST", "priority": 0, "tuning_profile": "F"},
      {"name": "BUS", "priority": 1, "tuning_profile": "B"},
      {"name": "PLAIN", "priority": 2, "clearance": 0.2, "track_width": 0.2,
       "via_diameter": 0.6, "via_drill": 0.3, "microvia_diameter": 0.3, "microvia_drill": 0.1,
       "diff_pair_width": 0.2, "diff_pair_gap": 0.2, "wire_width": 6, "bus_width": 12},
      {"name": "GHOST", "priority": 3, "tuning_profile": "missing"}],
    "netclass_patterns": [{"netclass": "FAST", "pattern": "CLK*"},
      {"netclass": "BUS", "pattern": "*K*"}, {"netclass": "BUS", "pattern": "D*"},
      {"netclass": "PLAIN", "pattern": "P*"}, {"netclass": "GHOST", "pattern": "G*"}]},
    "tuning_profiles": {"tuning_profiles_impedance_geometric": [)" +
                              profile("D") + ", " + profile("F") + ", " + profile("B") + ", " +
                              profile("F", R"(, "enable_time_domain_tuning": false)") + "]}}";
  std::vector<ModelNet> nets(5);
  nets[0].name = "CLK";    // FAST and BUS: FAST's F (the last profile of that name)
  nets[1].name = "D0";     // BUS
  nets[2].name = "P1";     // PLAIN names none: Default's
  nets[3].name = "G1";     // GHOST names one the project lacks
  nets[4].name = "OTHER";  // Default
  const ProjectSettings p = readProjectFile(classes);
  ASSERT_EQ(p.error, "");
  const BoardTuning t = boardTuning(p, nets);
  ASSERT_EQ(t.netChoice.size(), 5u);
  auto choice = [&](size_t n) { return t.choices[t.netChoice[n]]; };
  // The classes set no values of their own: KiCad fills them in from Default, which joins.
  EXPECT_EQ(choice(0).netClass, "FAST,BUS,Default");
  EXPECT_EQ(choice(0).profile, "F");
  EXPECT_EQ(choice(0).index, 3);
  EXPECT_EQ(choice(1).profile, "B");
  EXPECT_EQ(choice(2).netClass, "PLAIN,Default");
  EXPECT_EQ(choice(2).profile, "D");
  EXPECT_EQ(choice(3).profile, "missing");
  EXPECT_EQ(choice(3).index, -1);
  EXPECT_EQ(choice(4).netClass, "Default");
  EXPECT_EQ(choice(4).index, 0);
  EXPECT_EQ(noDelayReason(t, t.netChoice[0]),
            "tuning profile 'F' (net class 'FAST,BUS,Default') has time-domain tuning off");
  EXPECT_EQ(noDelayReason(t, t.netChoice[3]),
            "net class 'GHOST,Default' names tuning profile 'missing', which the project does not "
            "define");
  EXPECT_EQ(noDelayReason(t, t.netChoice[4]), "");

  // The same classes in a project KiCad 10 has not saved yet: no class names a profile.
  std::string older = classes;
  older.replace(older.find(R"("version": 5)"), 12, R"("version": 4)");
  const BoardTuning none = boardTuning(readProjectFile(older), nets);
  for (size_t n = 0; n < nets.size(); ++n)
    EXPECT_EQ(
        noDelayReason(none, none.netChoice[n]),
        "net class '" + none.choices[none.netChoice[n]].netClass + "' names no tuning profile");
}

}  // namespace
