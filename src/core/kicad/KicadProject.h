// The KiCad project beside a board: which files KiCad opens with it, and what its project
// file (.kicad_pro, JSON) says about lengths, net classes and rules. Read whole, never
// throwing: a file that cannot be read says why.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/board/TuningProfile.h"

// The files KiCad opens with a board, beside it: the board's path with its extension
// replaced, as KiCad's wxFileName::SetExt makes them. NAME.kicad_pro and NAME.kicad_dru for
// NAME.kicad_pcb and for NAME.pcb alike; a name without an extension, or one whose only dot
// starts it (".board"), has them appended.
struct RuleFilePaths {
  std::string project, rules;
};
RuleFilePaths ruleFilesOf(const std::string& boardPath);

// How much a kind of violation matters; "unset" leaves it to the board.
enum class Severity { unset, error, warning, ignore, exclusion };

// A net class as the project defines it.
struct NetClassDef {
  std::string name;
  int priority = 0;      // lower first when a net has several (KiCad 8 on)
  bool complete = true;  // sets every value the Default class would otherwise fill in
  // The tuning profile it names (KiCad 10's time domain), "" for none. KiCad 10 takes it
  // from net_settings' format 5 on: an older project's class names none.
  std::string tuningProfile;
};

// KiCad 10's tuning profiles (tuning_profiles -> tuning_profiles_impedance_geometric) as
// KiCad 10.0 reads them (each case measured with its DRC). An entry that is no object or
// has no profile_name is passed over; one whose profile_name, type, target_impedance,
// enable_time_domain_tuning or via_prop_delay is missing or of the wrong kind (or a layer
// entry's signal_layer, top_reference_layer, bottom_reference_layer, width, diff_pair_gap or
// delay, a via override's layers or delay) ends the reading there. Numbers read as nlohmann
// converts them for an int (a float cut, a bool 0 or 1). Layer names are KiCad's own
// ("F.Cu", "In1.Cu", "B.Cu"); entries on other layers count nothing.
struct ProjectTuning {
  std::vector<TuningProfile> profiles;  // the project's order
  // KiCad stops at the first profile it cannot read, dropping it and every one after it:
  // which one and why, "" when it read them all.
  std::string stopped;
};

// The net classes and settings of a KiCad project file.
struct ProjectSettings {
  bool present = false;              // a project file was read
  std::string error;                 // why it could not be read ("" when fine); then nothing else
  int schema = 0;                    // net_settings' format: 0-2 KiCad 6, 3 KiCad 7, 4+ KiCad 8 on
  std::vector<NetClassDef> classes;  // the Default class first
  // Membership as the file states it: KiCad 6 lists nets per class; KiCad 7 on assign by
  // name pattern and by explicit net (several classes per net from KiCad 8).
  std::vector<std::pair<std::string, std::string>> listedNets;  // (net, class), KiCad 6
  std::vector<std::pair<std::string, std::string>> patterns;    // (pattern, class)
  std::map<std::string, std::vector<std::string>> assignments;  // net -> classes
  std::map<std::string, std::string> textVariables;             // ${NAME} in rule files
  Severity lengthSeverity = Severity::unset;  // the board's setting for length_out_of_range
  Severity skewSeverity = Severity::unset;    // ... and skew_out_of_range
  // Whether vias count by their height in lengths
  // (board.design_settings.rules.use_height_for_length_calcs). True, as in KiCad, unless
  // the file says false: also when it is missing, damaged or silent about it.
  bool viaHeights = true;
  // How far KiCad's polygons of round copper may lie inside the true shape, nanometres
  // (board.design_settings.rules.max_error, millimetres in the file): KiCad 10 clips tracks
  // against them. KiCad's 0.005 mm unless the file gives another.
  int32_t maxError = 5000;
  ProjectTuning tuning;  // KiCad 10's tuning profiles
};

// Reads a .kicad_pro (JSON). Never throws; a damaged file gives error and no classes.
ProjectSettings readProjectFile(std::string_view text);

// The same from the file at path: present false when there is none; one that stands but
// cannot be read (a link to nothing or a loop of links too), or holds more than
// settingsFileLimit (core/files/FileText), counts as damaged, not as missing, and says why.
ProjectSettings readProjectFileAt(const std::string& path);
