// The colour groups as KiCad rules: a fragment of a custom rule file (NAME.kicad_dru) that
// holds each group's tolerances in KiCad's own DRC, so that a designer's set-up outlives
// netspan, which stores nothing, in the file KiCad itself checks.
//
// A group's Max gap is a skew constraint: from KiCad 8 on KiCad takes each net's skew to the
// longest net under the rule, which is the gap. A pair's Max difference is a skew rule of the
// pair's two nets: against the longer of them, the shorter's skew is the difference. KiCad 6
// and 7 take skew to the average instead: a pair's average lies halfway, so half the
// difference is written, which holds exactly; a group's gap has no such form there, and the
// rule then bounds each net's distance from the group's average.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/kicad/KicadRelease.h"
#include "core/match/Matching.h"

// Where the groups come from, as the fragment's head says, and whose DRC it is written for.
struct GroupRulesSource {
  std::string file;        // as the user gave it
  std::string kind;        // "KiCad board", "lengths file"...
  std::string lengthRule;  // what the lengths count ("KiCad 9 DRC")
  // The KiCad whose DRC judges the board's rules; none for a file that is no KiCad board,
  // which is written for KiCad 8 on (the releases that load it today: 9 and 10).
  std::optional<KicadRelease> release;
  // The tolerances' unit; a lengths file that does not say its own is taken as millimetres,
  // as the dump script and the KiCad plugin write them, and the head says so.
  bool unitAssumed = false;
  std::time_t when = 0;  // shown in local time
};

// The name KiCad's conditions compare for a member's shown name (KiCad's stored form).
using ConditionName = std::function<std::string(const std::string& shown)>;

// The fragment for groups: a head of comments (what it is, from where, how KiCad reads it),
// then per group with a tolerance its rules, each named for its colour and bound and
// preceded by a comment saying what it holds. boardNames are every net's condition name: a
// member whose name KiCad would also take for another net (its comparison ignores case, and
// '*' and '?' are wildcards) is named in a note. Every line ends in '\n'.
std::string groupRulesText(const std::vector<MatchGroup>& groups, const GroupRulesSource& source,
                           const ConditionName& conditionName,
                           const std::vector<std::string>& boardNames);

// A condition naming exactly these nets as KiCad's rule file quotes it, ready to stand
// inside (condition "..."): A.NetName == 'NAME' || ..., quotes escaped for both levels.
std::string netsCondition(const std::vector<std::string>& conditionNames);
