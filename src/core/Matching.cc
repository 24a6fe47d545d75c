/*
 * Groups signals that have a selTable by marker color, works out how far each falls short of its
 * group's longest and how far the two sides of a pair differ, and lays the result out as rows of
 * text. matchGroups does the measuring, with pairs from findPairs and overruns from excessOver.
 * matchLines flattens the groups into row descriptors that hold only indices, so lineCells and
 * lineOver must get the same groups the descriptors were built from. matchReport takes that path
 * for the whole list and returns tab-separated text.
 */
#include "core/Matching.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/SignalList.h"

const char* const markerColorNames[markerColorCount] = {"Grey",  "Red",  "Magenta",
                                                        "Green", "Cyan", "Yellow"};

// Order is priority: findPairs runs a rule over all names before trying the next. With X, X_P and
// X_N in the list, the first rule joins X_P with X_N, so the last rule finds X_N taken and X stays
// single.
const PairRule pairRules[pairRuleCount] = {
    {"_P", "_N"},  // LVDS_CLK_P / LVDS_CLK_N
    {"P", "N"},    // HTX0P / HTX0N
    {"+", "-"},    // USB_D+ / USB_D-
    {"", "#"},     // DDR3_SDQS0 / DDR3_SDQS0#
    {"", "_N"},    // SDQS0 / SDQS0_N
};

const char* const matchColumns[matchColumnCount] = {"Signal", "Length", "Gap", "Over"};

namespace {

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix. An empty suffix matches every text, which the rules with an empty first side rely
// on.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string twoDecimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// Sorting key: a NaN would break the ordering the sort relies on, so it counts as shortest.
double sortKey(double length) { return std::isnan(length) ? -INFINITY : length; }

}  // namespace

// Returns index pairs into names, the side matching the rule's first suffix in front even when it
// stands later in the list. An index is used at most once, so with A_P, A_N, A_P, A_N the result
// is (0,1) and (2,3).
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
      // Index 0 is the smallest possible second member, so the search lands on the first entry
      // with the partner's name; the loop then walks its duplicates until one is free.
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
    // No two pairs share an index, so the smaller indices never tie and the unstable sort still
    // gives one fixed order.
    return std::min(x.first, x.second) < std::min(y.first, y.second);
  });
  return pairs;
}

// An empty result has two meanings that only valid tells apart: blank text means no tolerance and
// is valid, while text that is no usable number is not.
std::optional<double> parseTolerance(const std::string& text, bool* valid) {
  if (valid != nullptr) *valid = true;
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  const size_t end = text.find_last_not_of(" \t") + 1;
  std::string number = text.substr(begin, end - begin);
  // from_chars takes only a point, whatever the locale, so "0,5" is read as 0.5. A comma is never
  // a thousands separator: "1,000" gives 1, and "1,000.5" becomes "1.000.5" and is refused.
  std::replace(number.begin(), number.end(), ',', '.');
  double value = 0;
  const char* last = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), last, value);
  // from_chars stops quietly at the first character it can't use, so comparing stop with last is
  // what refuses "5mm". It also accepts "inf" and "nan", hence the finite test.
  if (error != std::errc() || stop != last || !std::isfinite(value) || value < 0) {
    if (valid != nullptr) *valid = false;
    return std::nullopt;
  }
  return value;
}

// Floats 100.3 and 100.1 differ by about 0.2000046; against a tolerance of 0.2 the excess of
// 0.0000046 is below the slack of about 0.000012, so the result is 0. Beyond the slack the full
// excess is returned, without deducting it. A NaN fails the comparison and also gives 0.
double excessOver(double difference, double tolerance, double a, double b) {
  // A float holds its decimal within a relative 2^-24; the difference of two of them is
  // off the decimals' difference by at most the sum of those.
  const double slack = (std::fabs(a) + std::fabs(b)) * 0x1p-24;
  const double excess = difference - tolerance;
  return excess > slack ? excess : 0.0;
}

std::vector<MatchGroup> matchGroups(const std::vector<Signal>& signals,
                                    const Tolerances& tolerances) {
  std::array<std::vector<const Signal*>, markerColorCount> byColor;
  // The modulo keeps the index inside the array for any colorIndex. The stored pointers refer into
  // signals, which must stay unchanged until the groups are built.
  for (const Signal& s : signals)
    if (s.selTable != nullptr) byColor[s.colorIndex % markerColorCount].push_back(&s);

  std::vector<MatchGroup> groups;
  groups.reserve(markerColorCount);
  std::vector<std::string> names;
  std::vector<uint32_t> order;
  for (uint32_t color = 0; color < markerColorCount; ++color) {
    const std::vector<const Signal*>& selected = byColor[color];
    if (selected.empty()) continue;
    MatchGroup group;
    group.color = color;
    group.tolerance = tolerances[color];

    // Pairs come from the names in list order, before the members are sorted.
    names.clear();
    for (const Signal* s : selected) names.push_back(s->name);
    const auto found = findPairs(names);
    group.pairs.reserve(found.size());
    for (const auto& [i, j] : found) {
      MatchPair pair;
      pair.first = selected[i]->name;
      pair.second = selected[j]->name;
      pair.firstLength = static_cast<double>(selected[i]->length);
      pair.secondLength = static_cast<double>(selected[j]->length);
      pair.skew = std::fabs(pair.firstLength - pair.secondLength);
      if (group.tolerance)
        pair.excess = excessOver(pair.skew, *group.tolerance, pair.firstLength, pair.secondLength);
      group.pairs.push_back(std::move(pair));
    }

    // Sorting indices, not members, keeps the names where they are until each moves once.
    order.resize(selected.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort leaves signals of equal length in list order.
    std::stable_sort(order.begin(), order.end(), [&selected](uint32_t a, uint32_t b) {
      return sortKey(static_cast<double>(selected[a]->length)) >
             sortKey(static_cast<double>(selected[b]->length));
    });
    group.members.reserve(selected.size());
    // Groups without signals were skipped above, so order[0] exists. It is the longest, which
    // makes the gaps of ordinary lengths zero or more.
    const double longest = static_cast<double>(selected[order[0]]->length);
    for (uint32_t i : order) {
      MatchMember m;
      // This empties names[i], so findPairs must have run before; the pairs hold their own copies
      // taken from the signals.
      m.name = std::move(names[i]);
      m.length = static_cast<double>(selected[i]->length);
      m.gap = longest - m.length;
      if (group.tolerance) m.excess = excessOver(m.gap, *group.tolerance, longest, m.length);
      group.members.push_back(std::move(m));
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<MatchLine> matchLines(const std::vector<MatchGroup>& groups) {
  std::vector<MatchLine> lines;
  size_t count = 0;
  // An upper bound: four heading rows, the pairs heading and a blank, though the first group has
  // no blank and a group without pairs has no pairs heading.
  for (const MatchGroup& g : groups) count += 5 + g.members.size() + g.pairs.size() + 1;
  lines.reserve(count);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) lines.push_back({MatchLine::blank, g, 0});
    lines.push_back({MatchLine::title, g, 0});
    lines.push_back({MatchLine::longest, g, 0});
    lines.push_back({MatchLine::shortest, g, 0});
    lines.push_back({MatchLine::spread, g, 0});
    for (size_t m = 0; m < groups[g].members.size(); ++m) lines.push_back({MatchLine::member, g, m});
    if (!groups[g].pairs.empty()) lines.push_back({MatchLine::pairsHead, g, 0});
    for (size_t p = 0; p < groups[g].pairs.size(); ++p) lines.push_back({MatchLine::pair, g, p});
  }
  return lines;
}

MatchCells lineCells(const std::vector<MatchGroup>& groups, const MatchLine& line) {
  const MatchGroup& group = groups[line.group];
  // A red row never reads "+0.00": an excess below the last shown digit counts as one.
  auto over = [](double excess) {
    // An excess of 0.004 shows as "+0.01"; zero leaves the cell empty.
    return excess > 0 ? "+" + twoDecimals(std::max(excess, 0.01)) : std::string();
  };
  switch (line.kind) {
    case MatchLine::title: {
      const size_t n = group.members.size();
      std::string tolerance = "none";
      if (group.tolerance) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", *group.tolerance);
        tolerance = buffer;
      }
      return {markerColorNames[group.color],
              std::to_string(n) + (n == 1 ? " signal" : " signals"), "Tolerance", tolerance};
    }
    case MatchLine::longest:
      return {"Longest: " + group.longest().name, twoDecimals(group.longest().length), "", ""};
    case MatchLine::shortest:
      return {"Shortest: " + group.shortest().name, twoDecimals(group.shortest().length), "", ""};
    case MatchLine::spread:
      return {"Spread", "", twoDecimals(group.spread()), ""};
    case MatchLine::member: {
      const MatchMember& m = group.members[line.item];
      return {m.name, twoDecimals(m.length), twoDecimals(m.gap), over(m.excess)};
    }
    case MatchLine::pairsHead:
      return {"Pairs", "", "Skew", ""};
    case MatchLine::pair: {
      const MatchPair& p = group.pairs[line.item];
      return {p.first + " / " + p.second,
              twoDecimals(p.firstLength) + " / " + twoDecimals(p.secondLength),
              twoDecimals(p.skew), over(p.excess)};
    }
    case MatchLine::blank:
      break;
  }
  return {};
}

// Uses the same test, excess above zero, as the last cell in lineCells, so a flagged row is one
// that shows an overrun there.
bool lineOver(const std::vector<MatchGroup>& groups, const MatchLine& line) {
  const MatchGroup& group = groups[line.group];
  if (line.kind == MatchLine::member) return group.members[line.item].excess > 0;
  if (line.kind == MatchLine::pair) return group.pairs[line.item].excess > 0;
  return false;
}

std::string matchReport(const std::vector<MatchGroup>& groups) {
  std::string text;
  auto append = [&text](const MatchCells& cells) {
    // Only trailing empty cells are dropped. Inner ones keep their tab so values stay in their
    // column: a spread of 1.25 gives "Spread", two tabs, "1.25". A blank row becomes a bare
    // newline.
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
