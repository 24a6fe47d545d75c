// KiCad 10's tuning profiles in a project file (tuning_profiles ->
// tuning_profiles_impedance_geometric), read as KiCad 10.0 reads them.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/board/TuningProfile.h"

struct ProjectTuning {
  std::vector<TuningProfile> profiles;  // the project's order
  // KiCad stops at the first profile it cannot read, dropping it and every one after it
  // (measured with KiCad 10.0.9): which one and why, "" when it read them all.
  std::string stopped;
};

// Reads the profiles of a parsed project file's root into tuning. Like KiCad: an entry
// that is no object or has no profile_name is passed over; one whose profile_name, type,
// target_impedance, enable_time_domain_tuning or via_prop_delay is missing or of the wrong
// kind (or a layer entry's signal_layer, top_reference_layer, bottom_reference_layer, width,
// diff_pair_gap or delay, a via override's layers or delay) ends the reading there. Layer
// names are KiCad's own ("F.Cu", "In1.Cu", "B.Cu"); entries on other layers count nothing.
void readTuningProfiles(const nlohmann::json& root, ProjectTuning& tuning);

struct ProjectSettings;
struct ModelNet;

// Which profile each net follows, as KiCad 10 resolves its net class: the highest-priority
// class of the net that names a profile, else the Default class's; the profile of that name
// is the last the project defines by it. Empty (no net choices) when the project has no
// profile at all.
BoardTuning boardTuning(const ProjectSettings& project, const std::vector<ModelNet>& nets);
