// What a board's design says about lengths beside the board itself: the net classes of a KiCad
// project (NAME.kicad_pro, read by core/kicad/KicadProject) and whom they take, its custom
// rules (NAME.kicad_dru), an EAGLE board's classes. Read whole, never throwing: a file that
// cannot be read says why.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/drc/RuleCondition.h"
#include "core/eagle/EagleBoard.h"
#include "core/kicad/KicadProject.h"

// A project's settings for an EAGLE board: its classes, each of nets in the class classes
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
// are compiled once, all of a kind together: a net is matched against every pattern in one
// pass over its name, whatever their number. Answers are kept per name, and nets of the
// same classes share one answer.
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
  struct Index;
  std::vector<std::string> resolve(const std::string& net, const std::vector<int>& matched) const;

  const ProjectSettings& project_;
  KicadRelease release_;
  std::string defaultName_;
  std::unique_ptr<Index> index_;
  std::unordered_map<std::string, const EffectiveClass*> cache_;
  std::map<std::vector<std::string>, EffectiveClass> answers_;  // one per set of classes
  // The answer for the patterns a net matches, when nothing else decides its class.
  std::map<std::vector<int>, const EffectiveClass*> byPatterns_;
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
  int line = 0;      // where it starts
  std::string text;  // as written, for the list of rules netspan does not understand
  std::vector<RuleConstraint> constraints;    // length, skew, via_count, in file order
  std::vector<std::string> otherConstraints;  // clearance, track_width...: not about length
  std::string conditionText;                  // "" without a condition
  RuleCondition condition;
  std::string layer;  // the layer clause as written: a name, a pattern, "outer",
                      // "inner"; "" without one
  // The copper layers (by their names in the file) the clause takes by the board's own
  // names for them ("TOP" for F.Cu), beside those it takes by name.
  std::vector<std::string> boardNamedLayers;
  Severity severity = Severity::unset;
  std::string why;  // what netspan cannot evaluate ("" when it can)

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

// A board's layer table as its rules' layer clauses see it: each layer's name in the file
// with the board's own name for it ("" where the table gives none, or KiCad's default name
// from the board's format on), and the board's format version.
struct BoardLayerTable {
  const std::vector<std::pair<std::string, std::string>>* names = nullptr;
  int version = 0;
};

// Reads a rule file as release does; ${NAME} takes the project's text variables. A layer
// clause names a layer as the file names it (F.SilkS, In1.Cu, ...) or, from KiCad 7 on, as
// the board does (F.Silkscreen by default, or the user's own name).
RuleFile readRuleFile(std::string_view text, KicadRelease release,
                      const std::map<std::string, std::string>& textVariables = {},
                      BoardLayerTable board = {});

// A value with its unit as KiCad's rules write it ("0.5mm", "20mil", "0.1in", "1,5mm",
// "+5.mm") in millimetres, as release keeps it: whole nanometres in an int, so beyond
// +-2147.483646 mm KiCad 7 on hold the largest they can, KiCad 6 takes 0. Nothing for other
// units, a blank between number and unit, an exponent, a number without a digit before its
// point, or other text (KiCad refuses the whole rule file over any of these).
std::optional<double> ruleLength(std::string_view text,
                                 KicadRelease release = KicadRelease::kicad9);
// A via count as release reads one: a number without unit, rounded half away from zero
// ("1.5" is 2) and held in an int as a length is.
std::optional<double> ruleCount(std::string_view text, KicadRelease release);

// A length or delay limit as a release takes it: KiCad 10 also takes ps and fs, as delays
// (time true, picoseconds, whole attoseconds clamped to the 32 bits KiCad keeps them in),
// and a blank between number and unit ("10 mm"). Nothing for what release refuses.
struct RuleValue {
  double value = 0;  // millimetres, or picoseconds for a delay
  bool time = false;
};
std::optional<RuleValue> ruleValue(std::string_view text, KicadRelease release);
