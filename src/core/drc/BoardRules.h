// The board's own length rules with their verdicts: which nets each length, skew and via_count
// rule of a KiCad rule file takes (by KiCad's priority and layer rules), each net's length
// against the limits, and every net class with its members. Toolkit-free; the lengths come in
// from whichever length rule the window uses, so the verdicts are those of that rule.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/drc/RuleCondition.h"
#include "core/drc/RuleFiles.h"
#include "core/lengths/LengthRules.h"

// One net as the rules see it.
struct RuleNet {
  std::string name;       // as netspan shows it
  std::string kicadName;  // as KiCad stores it ({slash} kept): what conditions and class
                          // patterns compare; "" means the same as name
  double length = 0;      // mm, the whole net by the length rule in use
  // Its shares by kind and layer (core/lengths), when the length source knows them; empty
  // when only the total is known (a rule that asks for the kind or has a layer clause then
  // cannot be decided).
  std::vector<LengthShare> parts;
  // Its delay in ps by KiCad 10's time domain, as KiCad's DRC holds a limit in ps against it
  // (0 for a net without a tuning profile), when the lengths are KiCad 10's (timed).
  double delay = 0;
  bool timed = false;
  // The board's numbers are shown as delays (View/Unit), and whether this net has one: the
  // classes' spreads follow the unit shown.
  bool delaysShown = false;
  bool hasDelay = false;
  bool measured = true;  // KiCad's length check finds an item of it; if not, no rule has it
  bool noNet = false;    // KiCad's unnamed net (items on no net), "<no net>" in its reports

  const std::string& conditionName() const { return kicadName.empty() ? name : kicadName; }
};

// One net's verdict under one constraint.
struct MemberVerdict {
  size_t net = 0;        // index into the nets
  double length = 0;     // mm, of the items the rule takes (all of them unless partial)
  bool partial = false;  // the rule takes only some of the net's items (layer, item type)
  int vias = 0;          // vias the rule takes (via_count)
  // length: length - opt (0 without opt); skew: the skew, length minus the group's longest
  // (KiCad 8 on) or its average (KiCad 6-7); via_count: the count
  double delta = 0;
  double measured = 0;    // what the limit is held against: length, |skew| or vias
  double excess = 0;      // by how much a limit is broken, > 0 only when it is
  bool belowMin = false;  // which limit: min (else max)
  bool fails() const { return excess > 0; }
};

// One constraint of a rule with its members.
struct ConstraintVerdict {
  RuleConstraint constraint;
  bool checked = true;                 // false when the severity says ignore
  std::string notChecked;              // why not ("" when checked)
  std::vector<MemberVerdict> members;  // net order
  // skew: the nets compared together (indices into members): one group, or one per
  // differential pair with within_diff_pairs; each group's reference length (its longest,
  // or its average before KiCad 8)
  std::vector<std::vector<size_t>> groups;
  std::vector<double> references;
  int failures = 0;
};

// What became of one rule of the file.
struct RuleVerdict {
  enum State {
    passed,         // every member keeps every limit
    failed,         // at least one limit broken
    noMembers,      // no net falls under it (a condition that matches nothing?)
    ignored,        // its severity is ignore: KiCad does not check it
    notUnderstood,  // netspan cannot evaluate it; why says what
  };
  size_t rule = 0;  // index into the rule file's rules
  State state = passed;
  std::string why;  // notUnderstood: what netspan cannot evaluate
  std::vector<ConstraintVerdict> constraints;
};

// A net class with its members and their spread.
struct ClassSummary {
  std::string name;
  std::vector<size_t> nets;  // indices into the nets, net order
  // Of the members' lengths in mm, or, where the numbers shown are delays, of the delays in
  // ps of those that have one (0 when none has).
  bool delays = false;
  double longest = 0, shortest = 0;
  double spread() const { return longest - shortest; }
};

// One broken limit, as `netspan-lengths --check` prints it and KiCad's DRC reports it.
struct Violation {
  size_t rule = 0;  // index into the rule file's rules
  ConstraintType type = ConstraintType::length;
  size_t net = 0;
  double measured = 0;      // mm (skew signed as KiCad prints it), or a via count
  double limit = 0;         // the limit broken
  bool belowMin = false;    // min broken (else max)
  bool timeDomain = false;  // measured and limit are delays, in ps
};

// Everything the verdicts come to: what the rules view (core/drc/RulesView) shows and
// netspan-lengths --check prints.
struct RulesReport {
  enum Source { none, kicad, eagle } source = none;  // none: a lengths file, no rules
  KicadRelease release = KicadRelease::kicad9;
  std::string projectError;           // the project file could not be read
  std::string ruleFileError;          // KiCad refuses the rule file: none of its rules applies
  std::vector<RuleVerdict> rules;     // the length rules, in file order
  std::vector<size_t> notUnderstood;  // indices into rules of those with state notUnderstood
  int otherRules = 0;                 // rules about other things (clearance, width...)
  std::vector<ClassSummary> classes;  // every class with a member, project order
  std::vector<Violation> violations;  // rule order, then net order
  int passed = 0, failed = 0;         // rules
  std::vector<std::string> notes;     // remarks for the user (functions KiCad lacks...)
};

// The rules of one board and their verdicts; keeps what it can between updates.
class BoardRules {
 public:
  BoardRules();
  ~BoardRules();
  BoardRules(const BoardRules&) = delete;
  BoardRules& operator=(const BoardRules&) = delete;

  // No rules: a lengths file, or a board whose files could not be found.
  void clear();
  // A KiCad board's project and rule file (either may be absent: present false), read as
  // release reads them.
  void setKicad(KicadRelease release, ProjectSettings project, RuleFile rules);
  // An EAGLE board's classes (no rules: EAGLE keeps no length limits).
  void setEagle(ProjectSettings classes);

  // The verdicts for nets. Which rule takes which net is worked out again only when the nets'
  // names or parts change, so an update in which only lengths moved costs one pass over the
  // members.
  const RulesReport& evaluate(const std::vector<RuleNet>& nets);
  // The same after a save that only moved lengths: the caller vouches that the nets keep
  // their names, measured flags and parts' kinds and layers since the last evaluate, which
  // spares comparing them all (a third of an update on 20,000 nets).
  const RulesReport& evaluateMoved(const std::vector<RuleNet>& nets);

  const RulesReport& report() const { return report_; }
  const RuleFile& rules() const;

 private:
  const RulesReport& judge(const std::vector<RuleNet>& nets, bool moved);
  void judgeRule(size_t rule, const std::vector<RuleNet>& nets, RulesReport& into) const;
  ConstraintVerdict judgeConstraint(const DrcRule& rule, const RuleConstraint& constraint,
                                    size_t index, const std::vector<RuleNet>& nets) const;
  struct State;
  std::unique_ptr<State> state_;
  RulesReport report_;
};

// Reads the files beside a KiCad board that hold its rules (ruleFilesOf,
// core/kicad/KicadProject; either may be missing) and gives rules what they hold for a board
// that release wrote. A file that stands but cannot be read (a link to nothing or a loop of
// links too) counts as damaged, not as missing, and says why. The board's lengths, when
// given, bring its layer table for the layer clauses.
void loadKicadRules(BoardRules& rules, const std::string& boardPath, KicadRelease release,
                    const BoardLengths* board = nullptr);

// The nets of a board read (readBoard with its parts) as the rules see them: the shown
// names with KiCad's stored ones, each length to the nanometre with its parts by kind and
// layer, and whether KiCad's length check measures the net at all.
std::vector<RuleNet> ruleNetsOf(const std::vector<BoardNet>& nets, const BoardLengths& lengths);
// The same into the nets of the previous read, reusing their storage: after a save that kept
// the names, an update allocates nothing.
void ruleNetsOf(const std::vector<BoardNet>& nets, const BoardLengths& lengths,
                std::vector<RuleNet>& into);
// New lengths over nets that ruleNetsOf built from an earlier read of the same nets, whose
// parts kept their kinds and layers (a save that moved lengths only): numbers only, no
// allocation.
void moveRuleLengths(const BoardLengths& lengths, std::vector<RuleNet>& nets);

// Whose DRC checks the rules when the lengths follow rule: the release of that rule (KiCad
// 6-7's stays with the file's 6 or 7, else 7), the file's own release for copper tracks.
KicadRelease releaseForRule(LengthRule rule, int fileVersion);

// Gives rules what a shown file holds: a KiCad board's project and rule files beside it
// (read as the release of its lengths' rule reads them), an EAGLE board's classes; nothing
// for a lengths file (lengths null).
void loadBoardRules(BoardRules& rules, const std::string& path, const BoardLengths* lengths,
                    const std::vector<BoardNet>& nets);

// How a net's name appears in KiCad's reports: the name, or "<no net>".
std::string reportName(const RuleNet& net);

// The verdicts as tab-separated lines, one per violation: rule, constraint (length, skew or
// via_count), net, measured length, skew or count, and the limit broken ("min 10.000" /
// "max 0.100"), millimetres with three decimals (or as many as asked); a delay and its limit
// in picoseconds, marked so ("31.502 ps", "max 29.850 ps").
std::string violationLines(const RulesReport& report, const RuleFile& rules,
                           const std::vector<RuleNet>& nets, int decimals = 3);
