// Length matching: the selected signals grouped by marker colour, each group's longest,
// shortest, spread and gaps, the differential pairs inside a group with their difference, the
// excess over a group's two tolerances, and the report that the match window shows and copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/FileKind.h"
#include "core/lengths/LengthRules.h"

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

// The two bounds a colour group is held to; none means nothing is ever over. A pair's difference
// is bound far tighter than a group's spread, so the two are set apart.
struct GroupTolerance {
  std::optional<double> gap;  // of each signal to the group's longest
  // Of the two halves of each pair: their difference, shown as "Difference" so that it is
  // not taken for the skew of a KiCad rule, which holds each net against a group's longest
  // or average.
  std::optional<double> skew;
};
using Tolerances = std::array<GroupTolerance, markerColorCount>;

// How many decimals the window and the report give a length: three for a board (whole
// micrometres); for a lengths file the most its lengths use, at least two (what the tables
// show) and at most six (what a float holds). A skew of 0.503 must not read "0.50".
int lengthDecimals(const std::vector<Signal>& signals, FileKind kind);

// By how much difference (a gap or a skew, already rounded to decimals) exceeds tolerance;
// 0 when it does not. Decided on the digits shown, so the verdict agrees with them: a 0.503
// skew is over 0.5, a 0.500 one is not.
double excessOver(double difference, double tolerance, int decimals);

// A selected signal in its group, longest first. Lengths and differences are rounded to the
// group's decimals, so that what is shown is what is compared.
struct MatchMember {
  std::string name;
  double length = 0;
  double gap = 0;     // to the group's longest, >= 0
  double excess = 0;  // of gap over the gap tolerance, > 0 only when over
};

// A differential pair inside one group.
struct MatchPair {
  std::string first, second;  // in pairRules' order: positive/true, then negative/complement
  double firstLength = 0, secondLength = 0;
  double skew = 0;    // the pair's difference, |firstLength - secondLength|
  double excess = 0;  // of skew over the skew tolerance, > 0 only when over
};

// One marker colour holding at least one selected signal.
struct MatchGroup {
  uint32_t color = 0;  // 0..markerColorCount-1
  std::optional<double> gapTolerance, skewTolerance;
  int decimals = 2;  // of every length and difference shown
  // Longest first; equal lengths keep the signal list's order, so the longest is the first
  // of them and the shortest the last.
  std::vector<MatchMember> members;
  std::vector<MatchPair> pairs;  // ordered by the earlier half's place in the signal list
  // Where the numbers are delays: the selected signals of the colour that have none, in list
  // order. They take no part in the arithmetic; members may then be empty.
  std::vector<std::string> withoutDelay;
  const MatchMember& longest() const { return members.front(); }
  const MatchMember& shortest() const { return members.back(); }
  double spread() const { return longest().length - shortest().length; }
};

// Every group of the selected signals (selTable set) of signals, in colour order, with
// lengths and differences at decimals. exact, when given, is the board read that signals
// come from (record for record): its whole micrometres are counted instead of the floats,
// which lose the third decimal above 16,384 mm; where its numbers are delays
// (LengthUnit::picoseconds), its whole femtoseconds, and a signal without a delay goes to
// its group's withoutDelay.
std::vector<MatchGroup> matchGroups(const std::vector<Signal>& signals,
                                    const Tolerances& tolerances, int decimals = 2,
                                    const BoardLengths* exact = nullptr);

// One row of the window and of the report; cells via lineCells.
struct MatchLine {
  enum Kind {
    title,
    skewLimit,
    longest,
    shortest,
    spread,
    member,
    pairsHead,
    pair,
    noDelay,
    blank
  };
  Kind kind;
  size_t group;  // index into the groups
  size_t item;   // member or pair index for those kinds
};
// The rows for groups: per group a title (with the gap tolerance), the pair count with the
// skew tolerance, longest, shortest, spread, its members, then its pairs under a heading
// when it has any, then each signal without a delay (no longest, shortest or spread when
// none has one); a blank row between groups.
std::vector<MatchLine> matchLines(const std::vector<MatchGroup>& groups);

// The column headings of the window and the report's first line.
constexpr size_t matchColumnCount = 4;
extern const char* const matchColumns[matchColumnCount];
using MatchCells = std::array<std::string, matchColumnCount>;
// The texts of one row at the group's decimals. The last cell of the title and of the
// skewLimit row is that tolerance, or "none".
MatchCells lineCells(const std::vector<MatchGroup>& groups, const MatchLine& line);
// Whether the row is a member or pair over its group's tolerance (drawn in red).
bool lineOver(const std::vector<MatchGroup>& groups, const MatchLine& line);

// The rows as text: the column headings, then one line per row, cells separated by tabs
// and trailing empty cells dropped; every line ends in '\n'.
std::string matchTable(const std::vector<MatchGroup>& groups);

// What a review needs to know besides the numbers: which file, what kind, what a length
// counts, when, in which unit.
struct ReportHeading {
  std::string file;  // the path as the user gave it
  FileKind kind = FileKind::lengths;
  std::string lengthRule;  // what a length counts; the application's length rules decide
  std::time_t when = 0;    // shown in local time
  // For a lengths file that says where it comes from: the board its lengths are of, its
  // unit, and a word on how that board's own reading differs ("" for none).
  std::string board;
  std::string unit;
  std::string remark;
  bool delays = false;  // the numbers are a KiCad board's delays in ps
  // The selected signals that are chains through series parts (core/chains/Chains), in list
  // order: each name and its pieces, one a line (BoardLengths::chainTexts), so that a review
  // sees which lengths add several nets and parts, and which.
  std::vector<std::pair<std::string, std::string>> chains;
};
// What a length counts when no rule says otherwise: a board's reader sums copper tracks,
// a lengths file's numbers are whatever its writer summed.
const char* defaultLengthRule(FileKind kind);
// "lengths file", "KiCad board", "EAGLE board".
const char* fileKindName(FileKind kind);

// The report the window copies: a heading naming the file, its kind, the length rule, the
// date and time and the unit, a blank line, then matchTable; then, when heading.chains holds
// any, a blank line, "Signals through series parts" and per chain its name and its first
// piece line, each further piece line under it after a tab.
std::string matchReport(const std::vector<MatchGroup>& groups, const ReportHeading& heading);
