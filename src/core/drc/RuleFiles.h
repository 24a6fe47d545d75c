// What a board's design says about lengths beside the board itself: the net classes of a KiCad
// project (NAME.kicad_pro), its custom rules (NAME.kicad_dru), an EAGLE board's classes. Read
// whole, never throwing: a file that cannot be read says why.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/eagle/EagleBoard.h"
#include "core/drc/RuleCondition.h"
#include "core/kicad/TuningProfiles.h"

// The KiCad release that wrote a board, from its "(version YYYYMMDD)": 6 before 20221018,
// then 7, 8 (20240108), 9 (20241229), 10 (20260206). Nothing for text that is not a KiCad board.
std::optional<KicadRelease> kicadReleaseOf(std::string_view boardText);
// The same for a version number already read.
KicadRelease kicadReleaseForVersion(int version);

// How much a kind of violation matters; "unset" leaves it to the board.
enum class Severity { unset, error, warning, ignore, exclusion };

// A net class as the project defines it.
struct NetClassDef {
  std::string name;
  int priority = 0;       // lower first when a net has several (KiCad 8 on)
  bool complete = true;   // sets every value the Default class would otherwise fill in
  std::string tuningProfile;  // the tuning profile it names (KiCad 10), "" for none
};

// The net classes and settings of a KiCad project file.
struct ProjectSettings {
  bool present = false;        // a project file was read
  std::string error;           // why it could not be read ("" when fine); then nothing else
  int schema = 0;              // net_settings' format: 0-2 KiCad 6, 3 KiCad 7, 4+ KiCad 8 on
  std::vector<NetClassDef> classes;  // the Default class first
  // Membership as the file states it: KiCad 6 lists nets per class; KiCad 7 on assign by
  // name pattern and by explicit net (several classes per net from KiCad 8).
  std::vector<std::pair<std::string, std::string>> listedNets;  // (net, class), KiCad 6
  std::vector<std::pair<std::string, std::string>> patterns;    // (pattern, class)
  std::map<std::string, std::vector<std::string>> assignments;  // net -> classes
  std::map<std::string, std::string> textVariables;             // ${NAME} in rule files
  Severity lengthSeverity = Severity::unset;  // the board's setting for length_out_of_range
  Severity skewSeverity = Severity::unset;    // ... and skew_out_of_range
  ProjectTuning tuning;                       // KiCad 10's tuning profiles
};

// Reads a .kicad_pro (JSON). Never throws; a damaged file gives error and no classes.
ProjectSettings readProjectFile(std::string_view text);

// The same settings for an EAGLE board: its classes, each of nets in the class classes
// gives it (a number without a class falls to class 0, the default).
ProjectSettings eagleProjectSettings(const EagleClasses& classes,
                                     const std::vector<BoardNet>& nets);

// A net's effective class: the name A.NetClass reads ("DDR", or "DDR,HS" for a net in two
// classes from KiCad 8) and the classes it is made of, highest priority first.
struct EffectiveClass {
  std::string name;
  std::vector<std::string> classes;
};

// Which classes each net falls in, as release resolves the project's assignments. Patterns
// are compiled once; answers are kept per name.
class NetClassResolver {
 public:
  NetClassResolver(const ProjectSettings& project, KicadRelease release);
  ~NetClassResolver();
  NetClassResolver(const NetClassResolver&) = delete;
  NetClassResolver& operator=(const NetClassResolver&) = delete;

  // The class of a net by its name as KiCad stores it ("" is KiCad's unnamed net: Default).
  const EffectiveClass& classOf(const std::string& net);
  // The name of the default class ("Default", or an EAGLE board's class 0).
  const std::string& defaultName() const { return defaultName_; }

 private:
  struct Pattern;
  EffectiveClass resolve(const std::string& net) const;

  const ProjectSettings& project_;
  KicadRelease release_;
  std::string defaultName_;
  std::vector<Pattern> patterns_;
  std::map<std::string, EffectiveClass> cache_;
};

// Length, skew and via_count: the constraints a length rule has.
enum class ConstraintType { length, skew, viaCount };
const char* constraintName(ConstraintType type);

// A constraint's limits: millimetres for length and skew, a count for vias.
struct Limits {
  std::optional<double> min, opt, max;
};

struct RuleConstraint {
  ConstraintType type = ConstraintType::length;
  Limits limits;
  bool withinDiffPairs = false;  // skew: each differential pair on its own
  // KiCad 10: limits in ps (or fs), held against the nets' delays, in picoseconds
  bool timeDomain = false;
};

// One (rule ...) of a rule file.
struct DrcRule {
  std::string name;
  int line = 0;                // where it starts
  std::string text;            // as written, for the list of rules netspan does not understand
  std::vector<RuleConstraint> constraints;   // length, skew, via_count, in file order
  std::vector<std::string> otherConstraints;  // clearance, track_width...: not about length
  std::string conditionText;   // "" without a condition
  RuleCondition condition;
  std::string layer;           // the layer clause as written: a name, a pattern, "outer",
                               // "inner"; "" without one
  Severity severity = Severity::unset;
  std::string why;             // what netspan cannot evaluate ("" when it can)

  bool aboutLength() const { return !constraints.empty(); }
  // Whether the layer clause takes an item on layer (a KiCad layer name).
  bool onLayer(std::string_view layerName) const;
};

// A whole .kicad_dru. When KiCad would refuse the file, error says where and why and no rule
// of it applies (KiCad's DRC then checks no custom rule at all); the rules read so far stay
// listed.
struct RuleFile {
  bool present = false;
  std::vector<DrcRule> rules;
  std::string error;  // "line N: ..." ("" when KiCad takes the file)
};

// Reads a rule file as release does; ${NAME} takes the project's text variables.
RuleFile readRuleFile(std::string_view text, KicadRelease release,
                      const std::map<std::string, std::string>& textVariables = {});

// A value with its unit as KiCad's rules write it ("0.5mm", "20mil", "0.1in") in millimetres;
// nothing for other units, a blank between number and unit, or other text (KiCad refuses
// the whole rule file over any of these).
std::optional<double> ruleLength(std::string_view text);

// A length or delay limit as a release takes it: KiCad 10 also takes ps and fs, as delays
// (time true, picoseconds, whole attoseconds clamped to the 32 bits KiCad keeps them in),
// and a blank between number and unit ("10 mm"). Nothing for what release refuses.
struct RuleValue {
  double value = 0;  // millimetres, or picoseconds for a delay
  bool time = false;
};
std::optional<RuleValue> ruleValue(std::string_view text, KicadRelease release);
