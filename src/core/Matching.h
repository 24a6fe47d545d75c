// Length matching: the selected signals grouped by marker colour, each group's longest,
// shortest, spread and gaps, the differential pairs inside a group with their skew, the
// excess over a tolerance, and the report that the match window shows and copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Signal;

// One entry per marker colour; a signal's colorIndex (mod this) picks its group.
constexpr size_t markerColorCount = 6;
// What the window and the report call each marker colour, in the selection table's order.
extern const char* const markerColorNames[markerColorCount];

// How the two names of a differential pair differ: the same stem, then one suffix each.
// An empty suffix means the stem alone (the "true" half of a true/complement pair).
struct PairRule {
  const char* first;   // the positive or true half, listed first
  const char* second;  // the negative or complement half
};
// The one pairing table, tried in this order. A name joins at most one pair: a rule that
// finds a partner already paired by an earlier rule pairs nothing (so of X_P, X_N and X,
// X_P and X_N pair and X stays alone). Suffixes and stems compare byte for byte.
constexpr size_t pairRuleCount = 5;
extern const PairRule pairRules[pairRuleCount];

// The differential pairs among names, as (first half, second half) indices into names,
// ordered by the earlier of the two names. Duplicate names pair in their order.
std::vector<std::pair<size_t, size_t>> findPairs(const std::vector<std::string>& names);

// A tolerance per marker colour; none means nothing is ever over.
using Tolerances = std::array<std::optional<double>, markerColorCount>;

// The tolerance a text field holds: empty or blank is none; otherwise a finite number >= 0
// with '.' or ',' as decimal point. valid tells a typo (then none) from a blank field.
std::optional<double> parseTolerance(const std::string& text, bool* valid = nullptr);

// By how much difference (a gap or a skew between the lengths a and b) exceeds tolerance;
// 0 when it does not. Lengths are floats of the file's decimals: a difference within their
// rounding of the tolerance is not counted over (a 0.10 skew with tolerance 0.1 is no excess).
double excessOver(double difference, double tolerance, double a, double b);

// A selected signal in its group, longest first.
struct MatchMember {
  std::string name;
  double length = 0;
  double gap = 0;     // to the group's longest, >= 0
  double excess = 0;  // of gap over the tolerance, > 0 only when over
};

// A differential pair inside one group.
struct MatchPair {
  std::string first, second;  // in pairRules' order: positive/true, then negative/complement
  double firstLength = 0, secondLength = 0;
  double skew = 0;    // |firstLength - secondLength|
  double excess = 0;  // of skew over the tolerance, > 0 only when over
};

// One marker colour holding at least one selected signal.
struct MatchGroup {
  uint32_t color = 0;  // 0..markerColorCount-1
  std::optional<double> tolerance;
  // Longest first; equal lengths keep the signal list's order, so the longest is the first
  // of them and the shortest the last.
  std::vector<MatchMember> members;
  std::vector<MatchPair> pairs;  // ordered by the earlier half's place in the signal list
  const MatchMember& longest() const { return members.front(); }
  const MatchMember& shortest() const { return members.back(); }
  double spread() const { return longest().length - shortest().length; }
};

// Every group of the selected signals (selTable set) of signals, in colour order.
std::vector<MatchGroup> matchGroups(const std::vector<Signal>& signals,
                                    const Tolerances& tolerances);

// One row of the window and of the report; cells via lineCells.
struct MatchLine {
  enum Kind { title, longest, shortest, spread, member, pairsHead, pair, blank };
  Kind kind;
  size_t group;  // index into the groups
  size_t item;   // member or pair index for those kinds
};
// The rows for groups: per group a title, longest, shortest, spread, its members, then its
// pairs under a heading when it has any; a blank row between groups.
std::vector<MatchLine> matchLines(const std::vector<MatchGroup>& groups);

// The column headings of the window and the report's first line.
constexpr size_t matchColumnCount = 4;
extern const char* const matchColumns[matchColumnCount];
using MatchCells = std::array<std::string, matchColumnCount>;
// The texts of one row, two decimals; the title's last cell is the tolerance or "none".
MatchCells lineCells(const std::vector<MatchGroup>& groups, const MatchLine& line);
// Whether the row is a member or pair over its group's tolerance (drawn in red).
bool lineOver(const std::vector<MatchGroup>& groups, const MatchLine& line);

// The whole window as text: the headings, then one line per row, cells separated by tabs
// and trailing empty cells dropped; every line ends in '\n'.
std::string matchReport(const std::vector<MatchGroup>& groups);
