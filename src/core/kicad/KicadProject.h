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
};

// Reads a .kicad_pro (JSON). Never throws; a damaged file gives error and no classes.
ProjectSettings readProjectFile(std::string_view text);

// The same from the file at path: present false when there is none; one that stands but
// cannot be read (a link to nothing or a loop of links too), or holds more than
// settingsFileLimit (core/files/FileText), counts as damaged, not as missing, and says why.
ProjectSettings readProjectFileAt(const std::string& path);
