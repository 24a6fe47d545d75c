#include "core/match/Matching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/files/Platform.h"
#include "core/files/SignalList.h"
#include "core/units/NumberText.h"

const char* const markerColorNames[markerColorCount] = {"Grey",  "Red",  "Magenta",
                                                        "Green", "Cyan", "Yellow"};

const PairRule pairRules[pairRuleCount] = {
    {"_P", "_N"},  // LVDS_CLK_P / LVDS_CLK_N
    {"P", "N"},    // HTX0P / HTX0N
    {"+", "-"},    // USB_D+ / USB_D-
    {"", "#"},     // DDR3_SDQS0 / DDR3_SDQS0#
    {"", "_N"},    // SDQS0 / SDQS0_N
};

const char* const matchColumns[matchColumnCount] = {"Signal", "Length", "Gap", "Over"};

namespace {
// Where the tolerances stand in the title and skewLimit rows.
constexpr const char* gapLimitLabel = "Max gap";
constexpr const char* skewLimitLabel = "Max difference";
}  // namespace

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

constexpr int maxDecimals = 6;

double scaleOf(int decimals) {
  static const double powers[maxDecimals + 1] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  return powers[std::clamp(decimals, 0, maxDecimals)];
}

// value as the digits shown give it back; infinities and NaN as they are.
double roundTo(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const double scale = scaleOf(decimals);
  return std::round(value * scale) / scale;
}

// Whether the float f is what a decimal of that many digits reads as: the writer of the
// file then needed no more of them.
bool holdsAt(float f, int decimals) {
  if (!std::isfinite(f)) return true;
  return static_cast<float>(roundTo(static_cast<double>(f), decimals)) == f;
}

std::string countOf(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string toleranceCell(const std::optional<double>& tolerance) {
  return tolerance ? toleranceText(*tolerance) : "none";
}

// Sorting key: a NaN would break the ordering the sort relies on, so it counts as shortest.
double sortKey(double length) { return std::isnan(length) ? -INFINITY : length; }

}  // namespace

std::vector<std::pair<size_t, size_t>> findPairs(const std::vector<std::string>& names) {
  std::vector<std::pair<size_t, size_t>> pairs;
  if (names.size() < 2) return pairs;
  // Every name with its index, sorted by name and then index: a partner is the first
  // occurrence still free. One sorted array, no allocation per name.
  std::vector<std::pair<std::string_view, size_t>> byName;
  byName.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) byName.emplace_back(names[i], i);
  std::sort(byName.begin(), byName.end());
  std::vector<bool> paired(names.size(), false);
  std::string partner;
  for (const PairRule& rule : pairRules) {
    const std::string_view first = rule.first;
    for (size_t i = 0; i < names.size(); ++i) {
      if (paired[i]) continue;
      const std::string& name = names[i];
      // The stem must keep at least one character: "P" and "N" alone are no pair.
      if (name.size() <= first.size() || !endsWith(name, first)) continue;
      partner.assign(name, 0, name.size() - first.size());
      partner += rule.second;
      auto at = std::lower_bound(byName.begin(), byName.end(),
                                 std::make_pair(std::string_view(partner), size_t{0}));
      for (; at != byName.end() && at->first == partner; ++at) {
        const size_t j = at->second;
        if (j != i && !paired[j]) {
          paired[i] = paired[j] = true;
          pairs.emplace_back(i, j);
          break;
        }
      }
    }
  }
  // Where a pair first shows up in the list is where it is listed.
  std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) {
    return std::min(x.first, x.second) < std::min(y.first, y.second);
  });
  return pairs;
}

int lengthDecimals(const std::vector<Signal>& signals, FileKind kind) {
  if (kind != FileKind::lengths) return boardDecimals;
  // One test per signal once the count has settled: a relabel of a big board pays little.
  int decimals = 2;
  for (const Signal& s : signals) {
    while (decimals < maxDecimals && !holdsAt(s.length, decimals)) ++decimals;
    if (decimals == maxDecimals) break;
  }
  return decimals;
}

double excessOver(double difference, double tolerance, int decimals) {
  // In units of the last shown digit the difference is a whole number. A tolerance typed
  // with no more digits than that is one too, up to the binary noise of its parsing.
  const double scale = scaleOf(decimals);
  const double units = std::round(difference * scale);
  double limit = tolerance * scale;
  const double nearest = std::round(limit);
  if (std::fabs(limit - nearest) <= 1e-9 * std::max(1.0, std::fabs(nearest))) limit = nearest;
  if (!(units > limit)) return 0.0;  // NaN never counts as over
  return (units - limit) / scale;
}

namespace {

// A selected signal with the length its group counts.
struct Selected {
  const Signal* signal;
  double length;
};

MatchPair pairOf(const Selected& first, const Selected& second, const MatchGroup& group) {
  MatchPair pair;
  pair.first = first.signal->name;
  pair.second = second.signal->name;
  pair.firstLength = roundTo(first.length, group.decimals);
  pair.secondLength = roundTo(second.length, group.decimals);
  pair.skew = roundTo(std::fabs(pair.firstLength - pair.secondLength), group.decimals);
  if (group.skewTolerance)
    pair.excess = excessOver(pair.skew, *group.skewTolerance, group.decimals);
  return pair;
}

// The group of one colour's selected signals, in list order. names and order are scratch
// space, kept by the caller across the colours.
MatchGroup groupOf(uint32_t color, const std::vector<Selected>& selected,
                   const GroupTolerance& tolerance, int decimals, std::vector<std::string>& names,
                   std::vector<uint32_t>& order) {
  MatchGroup group;
  group.color = color;
  group.gapTolerance = tolerance.gap;
  group.skewTolerance = tolerance.skew;
  group.decimals = decimals;
  if (selected.empty()) return group;

  // Pairs come from the names in list order, before the members are sorted.
  names.clear();
  for (const Selected& s : selected) names.push_back(s.signal->name);
  const auto found = findPairs(names);
  group.pairs.reserve(found.size());
  for (const auto& [i, j] : found) group.pairs.push_back(pairOf(selected[i], selected[j], group));

  // Sorting indices, not members, keeps the names where they are until each moves once.
  order.resize(selected.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&selected](uint32_t a, uint32_t b) {
    return sortKey(selected[a].length) > sortKey(selected[b].length);
  });
  group.members.reserve(selected.size());
  const double longest = roundTo(selected[order[0]].length, decimals);
  for (uint32_t i : order) {
    MatchMember m;
    m.name = std::move(names[i]);
    m.length = roundTo(selected[i].length, decimals);
    m.gap = roundTo(longest - m.length, decimals);
    if (group.gapTolerance) m.excess = excessOver(m.gap, *group.gapTolerance, decimals);
    group.members.push_back(std::move(m));
  }
  return group;
}

}  // namespace

std::vector<MatchGroup> matchGroups(const std::vector<Signal>& signals,
                                    const Tolerances& tolerances, int decimals,
                                    const BoardLengths* exact) {
  decimals = std::clamp(decimals, 0, maxDecimals);
  // A board's whole micrometres where they stand for these signals: a float's step is more
  // than a micrometre from 16,384 mm on.
  const bool micrometres = exact != nullptr && exact->nets.size() == signals.size();
  const bool delays = micrometres && exact->unit == LengthUnit::picoseconds &&
                      exact->delays.size() == signals.size();
  std::array<std::vector<Selected>, markerColorCount> byColor;
  std::array<std::vector<std::string>, markerColorCount> without;
  for (size_t i = 0; i < signals.size(); ++i) {
    const Signal& s = signals[i];
    if (s.selTable == nullptr) continue;
    const size_t color = s.colorIndex % markerColorCount;
    if (delays && !exact->hasDelay(i)) {
      without[color].push_back(s.name);
      continue;
    }
    // Whole femtoseconds of a delay, as whole micrometres of a length: three decimals.
    const double length = delays ? static_cast<double>((exact->delays[i].totalAs + 500) / 1000) /
                                       1000.0
                          : micrometres ? static_cast<double>(exact->nets[i].micrometres) / 1000.0
                                        : static_cast<double>(s.length);
    byColor[color].push_back({&s, length});
  }
  std::vector<MatchGroup> groups;
  groups.reserve(markerColorCount);
  std::vector<std::string> names;
  std::vector<uint32_t> order;
  for (uint32_t color = 0; color < markerColorCount; ++color) {
    if (byColor[color].empty() && without[color].empty()) continue;
    groups.push_back(groupOf(color, byColor[color], tolerances[color], decimals, names, order));
    groups.back().withoutDelay = std::move(without[color]);
  }
  return groups;
}

std::vector<MatchLine> matchLines(const std::vector<MatchGroup>& groups) {
  std::vector<MatchLine> lines;
  size_t count = 0;
  for (const MatchGroup& g : groups)
    count += 6 + g.members.size() + g.pairs.size() + g.withoutDelay.size() + 1;
  lines.reserve(count);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) lines.push_back({MatchLine::blank, g, 0});
    lines.push_back({MatchLine::title, g, 0});
    lines.push_back({MatchLine::skewLimit, g, 0});
    if (!groups[g].members.empty()) {
      lines.push_back({MatchLine::longest, g, 0});
      lines.push_back({MatchLine::shortest, g, 0});
      lines.push_back({MatchLine::spread, g, 0});
    }
    for (size_t m = 0; m < groups[g].members.size(); ++m)
      lines.push_back({MatchLine::member, g, m});
    if (!groups[g].pairs.empty()) lines.push_back({MatchLine::pairsHead, g, 0});
    for (size_t p = 0; p < groups[g].pairs.size(); ++p) lines.push_back({MatchLine::pair, g, p});
    for (size_t n = 0; n < groups[g].withoutDelay.size(); ++n)
      lines.push_back({MatchLine::noDelay, g, n});
  }
  return lines;
}

MatchCells lineCells(const std::vector<MatchGroup>& groups, const MatchLine& line) {
  const MatchGroup& group = groups[line.group];
  const int d = group.decimals;
  // A red row never reads "+0.00": an excess below the last shown digit counts as one.
  auto over = [d](double excess) {
    return excess > 0 ? "+" + decimalText(std::max(excess, lastDigitStep(d)), d) : std::string();
  };
  switch (line.kind) {
    case MatchLine::title:
      return {markerColorNames[group.color], countOf(group.members.size(), "signal", "signals"),
              gapLimitLabel, toleranceCell(group.gapTolerance)};
    case MatchLine::skewLimit:
      return {"", group.pairs.empty() ? "no pairs" : countOf(group.pairs.size(), "pair", "pairs"),
              skewLimitLabel, toleranceCell(group.skewTolerance)};
    case MatchLine::longest:
      return {"Longest: " + group.longest().name, decimalText(group.longest().length, d), "", ""};
    case MatchLine::shortest:
      return {"Shortest: " + group.shortest().name, decimalText(group.shortest().length, d), "",
              ""};
    case MatchLine::spread:
      return {"Spread", "", decimalText(roundTo(group.spread(), d), d), ""};
    case MatchLine::member: {
      const MatchMember& m = group.members[line.item];
      return {m.name, decimalText(m.length, d), decimalText(m.gap, d), over(m.excess)};
    }
    case MatchLine::pairsHead:
      return {"Pairs", "", "Difference", ""};
    case MatchLine::pair: {
      const MatchPair& p = group.pairs[line.item];
      return {p.first + " / " + p.second,
              decimalText(p.firstLength, d) + " / " + decimalText(p.secondLength, d),
              decimalText(p.skew, d), over(p.excess)};
    }
    case MatchLine::noDelay:
      return {group.withoutDelay[line.item], noDelayText, "", ""};
    case MatchLine::blank:
      break;
  }
  return {};
}

bool lineOver(const std::vector<MatchGroup>& groups, const MatchLine& line) {
  const MatchGroup& group = groups[line.group];
  if (line.kind == MatchLine::member) return group.members[line.item].excess > 0;
  if (line.kind == MatchLine::pair) return group.pairs[line.item].excess > 0;
  return false;
}

std::string matchTable(const std::vector<MatchGroup>& groups) {
  std::string text;
  auto append = [&text](const MatchCells& cells) {
    size_t used = cells.size();
    while (used > 0 && cells[used - 1].empty()) --used;
    for (size_t c = 0; c < used; ++c) {
      if (c > 0) text += '\t';
      text += cells[c];
    }
    text += '\n';
  };
  append({matchColumns[0], matchColumns[1], matchColumns[2], matchColumns[3]});
  for (const MatchLine& line : matchLines(groups)) append(lineCells(groups, line));
  return text;
}

const char* defaultLengthRule(FileKind kind) {
  return kind == FileKind::lengths ? "as in the file" : "copper tracks only";
}

const char* fileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kicadBoard:
      return "KiCad board";
    case FileKind::eagleBoard:
      return "EAGLE board";
    case FileKind::lengths:
      break;
  }
  return "lengths file";
}

std::string matchReport(const std::vector<MatchGroup>& groups, const ReportHeading& heading) {
  const size_t slash = heading.file.find_last_of('/');
  const std::string name = slash == std::string::npos ? heading.file
                                                      : heading.file.substr(slash + 1);
  char when[64] = "";
  struct tm local {};
  if (platform::localTime(heading.when, local))
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M %Z", &local);
  // netspan converts nothing: a board's lengths are millimetres, a lengths file's are in
  // whatever unit its writer used.
  const std::string unit = !heading.unit.empty() ? heading.unit
                           : heading.kind == FileKind::lengths
                               ? "as the file gives it (netdump.ulp and the KiCad plugin write mm)"
                           : heading.delays
                               ? "ps (KiCad 10's delays, by the project's tuning profiles)"
                               : "mm";
  std::string text = "Length matching: " + name + "\n";
  text += "File\t" + heading.file + "\n";
  text += std::string("Kind\t") + fileKindName(heading.kind) + "\n";
  if (!heading.board.empty()) text += "Board\t" + heading.board + "\n";
  text += "Length rule\t" + heading.lengthRule + "\n";
  if (!heading.remark.empty()) text += "Note\t" + heading.remark + "\n";
  text += "Unit\t" + unit + "\n";
  text += std::string("Date\t") + when + "\n";
  text += "\n";
  text += matchTable(groups);
  if (heading.chains.empty()) return text;
  text += "\nSignals through series parts\n";
  for (const auto& chain : heading.chains) {
    text += chain.first;
    size_t start = 0;
    while (start < chain.second.size()) {
      size_t end = chain.second.find('\n', start);
      if (end == std::string::npos) end = chain.second.size();
      text += "\t" + chain.second.substr(start, end - start) + "\n";
      start = end + 1;
    }
    if (chain.second.empty()) text += "\n";
  }
  return text;
}
