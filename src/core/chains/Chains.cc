/*
 * Finds the nets that series parts tie into one signal path and turns per-net lengths and delays
 * into one record per such chain. ChainFinder sets supply nets aside, lets accepted parts join the
 * nets of their pads, groups the joined nets and walks each group from its driver end. Nets are
 * indices into the caller's name list and pads are indices into the series data; each stage fills
 * tables the next one reads, so their order is fixed. showAsChains() then rebuilds the net list
 * and the per-net arrays of the lengths together, because they share one index.
 */
#include "core/chains/Chains.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <queue>

#include "core/units/NumberText.h"

namespace {

// ASCII only and free of the locale: bytes above 127, as in UTF-8 names, pass through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string upperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// substr() clamps to the text's end, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The last part of a hierarchical name ("/power/+3V3" is "+3V3").
std::string_view lastPathPart(std::string_view name) {
  // A name that ends in a slash comes back whole, so the result is empty only when the name itself
  // is.
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos || slash + 1 == name.size() ? name
                                                                     : name.substr(slash + 1);
}

// "3V3", "1V8", "5V", "12V_USB": a voltage written as the rail's name.
bool isVoltageName(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i == 0 || i == s.size() || s[i] != 'V') return false;
  for (++i; i < s.size() && isDigit(s[i]);) ++i;
  // One letter may still follow the digits: "3V3A" passes, while "3VCC" fails because two letters
  // follow its V.
  return i == s.size() || !isLetter(s[i]) || i + 1 == s.size();
}

// One word of an upper-cased net name that names a supply: a ground, a rail, a voltage.
bool isSupplyWord(std::string_view w) {
  // GND counts anywhere in the word, so "AGND" and "GNDA" both match; the rails below must start
  // the word, which lets "VDDQ" match VDD.
  if (w.find("GND") != std::string_view::npos || startsWith(w, "EARTH")) return true;
  for (const char* rail : {"VCC", "VDD", "VEE", "VSS", "VBUS", "VBAT", "VIN", "VSYS", "VREF"})
    if (startsWith(w, rail)) return true;
  // PP is tried before P: "PP1V8" with one P removed would be "P1V8", which does not start with a
  // digit and would fail as a voltage.
  if (startsWith(w, "PP"))
    w.remove_prefix(2);
  else if (startsWith(w, "P"))
    w.remove_prefix(1);
  return isVoltageName(w);
}

// The letters of a reference before its number ("FB3" is "FB").
std::string_view referencePrefix(std::string_view reference) {
  size_t i = 0;
  while (i < reference.size() && isLetter(reference[i])) ++i;
  return reference.substr(0, i);
}

// Accepts one to four digits, so n stays below 10000 and cannot overflow. "A1" is refused; "0" is
// accepted here, and joinPart() rejects it by its range check.
bool toPadNumber(std::string_view s, int& n) {
  if (s.empty() || s.size() > 4) return false;
  n = 0;
  for (char c : s) {
    if (!isDigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// Two pads of one part that the part joins: the board's pad indices.
struct Joint {
  int32_t part;
  int32_t padA;
  int32_t padB;
};

// Union-find lookup that halves the path as it climbs: each visited entry is pointed at its
// grandparent, which keeps later lookups short. A root is an entry that points to itself.
int32_t findRoot(std::vector<int32_t>& up, int32_t n) {
  while (up[n] != n) n = up[n] = up[up[n]];
  return n;
}

}  // namespace

// Tests run from pad count to class to name, and the first hit decides. A net wrongly taken for a
// signal would let a part such as a pull-up pull the whole rail into a chain, so any one sign is
// enough.
bool isSupplyNet(std::string_view name, std::string_view className, int pads,
                 const ChainOptions& options) {
  if (pads > options.maxSignalPads) return true;
  const std::string klass = upperCase(className);
  // A match anywhere in the class name counts, in either case, so "HighPower" is a supply class.
  // An empty class name matches nothing.
  for (const char* word : {"POWER", "PWR", "SUPPLY", "GND", "GROUND"})
    if (klass.find(word) != std::string::npos) return true;
  const std::string n = upperCase(lastPathPart(name));
  if (n.empty()) return false;
  if (n[0] == '+' && n.size() > 1) return true;
  // A leading minus needs a digit after it ("-12V"), whereas a leading plus needs just one more
  // character of any kind.
  if (n[0] == '-' && n.size() > 1 && isDigit(n[1])) return true;
  // Word by word: "USBC3_VBUS", "DDR_VDDQ", "P3V3_AUX" are rails as much as "VBUS" is.
  size_t i = 0;
  while (i < n.size()) {
    while (i < n.size() && !isLetter(n[i]) && !isDigit(n[i])) ++i;
    size_t end = i;
    while (end < n.size() && (isLetter(n[end]) || isDigit(n[end]))) ++end;
    // The word is a run of letters and digits: "DDR_VDDQ" is tried as "DDR" and then "VDDQ", and
    // the second one matches.
    if (end > i && isSupplyWord(std::string_view(n).substr(i, end - i))) return true;
    i = end;
  }
  return false;
}

// Tells names generated by the layout tool from names a person gave; nameOf() passes over the
// generated ones when it names a chain.
bool isMadeUpName(std::string_view name) {
  const std::string_view n = lastPathPart(name);
  return startsWith(n, "Net-(") || startsWith(n, "unconnected-(") || startsWith(n, "N$") ||
         n.empty();
}

namespace {

// The steps of finding a board's chains, over what they share: the supply nets, the joints
// the series parts make, the nets grouped by them, and which part each pad belongs to.
class ChainFinder {
 public:
  // The three arguments are held by reference, so they must outlive the finder; findChains() uses
  // it within a single expression.
  ChainFinder(const std::vector<std::string>& names, const BoardSeries& series,
              const ChainOptions& options)
      : names_(names), series_(series), options_(options), netCount_(names.size()) {}

  std::vector<SeriesChain> find() {
    // Supplies come first because join() reads supply_. Grouping needs all joints, and indexPads()
    // needs the joined_ marks that groupNets() sets.
    markSupplies();
    for (size_t p = 0; p < series_.parts.size(); ++p) joinPart(static_cast<int32_t>(p));
    groupNets();
    indexPads();
    std::vector<SeriesChain> chains;
    chains.reserve(groups_.size());
    // Shared by all the walks, with -1 for a net not reached; chainOf() puts its own members back
    // to -1 so that this is filled just once.
    distance_.assign(netCount_, -1);
    for (size_t g = 0; g < groups_.size(); ++g) chains.push_back(chainOf(g));
    return chains;
  }

 private:
  void markSupplies() {
    padsOf_.assign(netCount_, 0);
    // Pads without a net, or with one beyond the name list, are not counted.
    for (const BoardPad& pad : series_.pads)
      if (pad.net >= 0 && static_cast<size_t>(pad.net) < netCount_) ++padsOf_[pad.net];
    supply_.assign(netCount_, 0);
    for (size_t i = 0; i < netCount_; ++i) {
      // netClasses may be empty or shorter than the net list; a net without an entry is judged by
      // its pads and name alone.
      const std::string_view klass = i < series_.netClasses.size()
                                         ? std::string_view(series_.netClasses[i])
                                         : "";
      supply_[i] = isSupplyNet(names_[i], klass, padsOf_[i], options_);
    }
  }

  void join(int32_t part, uint32_t a, uint32_t b) {
    const int32_t na = series_.pads[a].net, nb = series_.pads[b].net;
    // A part with both pads on one net adds no length between nets, and a part that touches a
    // supply is a pull-up, a filter or the like, not a step along a signal.
    if (na == nb || na < 0 || nb < 0 || supply_[na] || supply_[nb]) return;
    joints_.push_back({part, static_cast<int32_t>(a), static_cast<int32_t>(b)});
  }

  static bool listed(const std::vector<std::string>& prefixes, std::string_view prefix) {
    return std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end();
  }

  // The joints: a two-pad candidate joins its pads; a network of 2n pads numbered 1 to 2n
  // joins pad k with pad 2n + 1 - k, as resistor arrays are wired.
  void joinPart(int32_t id) {
    const BoardPart& part = series_.parts[id];
    // A prefix and a number: "L" alone is an LED on some boards, not an inductor.
    const std::string_view prefix = referencePrefix(part.reference);
    // The character after the letters must be a digit, so "R12" goes on while "L" and "R_1" stop
    // here. The prefix is compared in the case it is written in.
    if (prefix.size() == part.reference.size() || !isDigit(part.reference[prefix.size()]) ||
        !listed(options_.prefixes, prefix))
      return;
    // padNumbers[k] belongs to the board pad firstPad + k. The list can be shorter than
    // copperPads, so both counts are checked before two pads are joined.
    const auto onNets = static_cast<uint32_t>(part.padNumbers.size());
    if (part.copperPads == 2) {
      if (onNets == 2) join(id, part.firstPad, part.firstPad + 1);
      return;
    }
    if (part.copperPads < 4 || part.copperPads % 2 != 0 ||
        !listed(options_.networkPrefixes, prefix))
      return;
    // Indexed by pad number from 1, hence the extra slot; -1 means that no listed pad carries the
    // number.
    std::vector<int> padAt(static_cast<size_t>(part.copperPads) + 1, -1);
    bool numbered = true;
    for (uint32_t k = 0; k < onNets && numbered; ++k) {
      int n = 0;
      // A pad number that is no plain number, is out of range or appears twice makes the pairing
      // unknown, so the whole network is dropped rather than joined in part.
      numbered = toPadNumber(part.padNumbers[k], n) && n >= 1 && n <= part.copperPads &&
                 padAt[static_cast<size_t>(n)] < 0;
      if (numbered) padAt[static_cast<size_t>(n)] = static_cast<int>(k);
    }
    if (!numbered) return;
    // With 8 pads the pairs are 1-8, 2-7, 3-6 and 4-5. A pair with a missing pad is skipped and
    // the others still join. Since each pair is its own joint, one network can serve several
    // chains.
    for (int k = 1; k <= part.copperPads / 2; ++k) {
      const int a = padAt[static_cast<size_t>(k)];
      const int b = padAt[static_cast<size_t>(part.copperPads + 1 - k)];
      if (a >= 0 && b >= 0) join(id, part.firstPad + a, part.firstPad + b);
    }
  }

  // Nets joined into groups, numbered in the order of their first member.
  void groupNets() {
    std::vector<int32_t> up(netCount_);
    std::iota(up.begin(), up.end(), 0);
    for (const Joint& j : joints_) {
      const int32_t a = findRoot(up, series_.pads[j.padA].net);
      const int32_t b = findRoot(up, series_.pads[j.padB].net);
      // The smaller index becomes the root. Joints 5-2 and 2-7 give up[5] = 2 and up[7] = 2, so
      // the group is 2, 5, 7.
      if (a != b) up[std::max(a, b)] = std::min(a, b);
    }
    std::vector<int32_t> groupOfNet(netCount_, -1);
    joined_.assign(netCount_, 0);
    for (const Joint& j : joints_)
      joined_[series_.pads[j.padA].net] = joined_[series_.pads[j.padB].net] = 1;
    std::vector<int32_t> groupOfRoot(netCount_, -1);
    // Nets are visited in rising order, so members are ascending within each group; driverEnd()
    // relies on that for a repeatable choice between equals.
    for (size_t i = 0; i < netCount_; ++i) {
      if (!joined_[i]) continue;
      const int32_t root = findRoot(up, static_cast<int32_t>(i));
      if (groupOfRoot[root] < 0) {
        groupOfRoot[root] = static_cast<int32_t>(groups_.size());
        groups_.emplace_back();
      }
      groupOfNet[i] = groupOfRoot[root];
      groups_[groupOfRoot[root]].push_back(static_cast<int32_t>(i));
    }
    // Both pads of a joint lie in the same group by now, so looking up pad A's net is enough.
    jointsOf_.assign(groups_.size(), {});
    for (size_t j = 0; j < joints_.size(); ++j)
      jointsOf_[groupOfNet[series_.pads[joints_[j].padA].net]].push_back(static_cast<int32_t>(j));
  }

  // Which part each pad belongs to, and the pads of every joined net: the driver end is the
  // one whose net reaches the part with most pads (the chip, against a connector or a
  // single load), beside the chain's own series parts.
  void indexPads() {
    partOfPad_.assign(series_.pads.size(), -1);
    for (size_t p = 0; p < series_.parts.size(); ++p) {
      const BoardPart& part = series_.parts[p];
      for (size_t k = 0; k < part.padNumbers.size(); ++k)
        if (part.firstPad + k < partOfPad_.size())
          partOfPad_[part.firstPad + k] = static_cast<int32_t>(p);
    }
    // Filled for joined nets only, since driverWeight() asks about no others; the remaining lists
    // stay empty.
    padsOfNet_.assign(netCount_, {});
    for (size_t k = 0; k < series_.pads.size(); ++k) {
      const int32_t net = series_.pads[k].net;
      if (net >= 0 && static_cast<size_t>(net) < netCount_ && joined_[net])
        padsOfNet_[net].push_back(static_cast<int32_t>(k));
    }
  }

  // How many of group g's joints end on net.
  int32_t jointsAt(size_t g, int32_t net) const {
    int32_t d = 0;
    for (int32_t j : jointsOf_[g])
      d += (series_.pads[joints_[j].padA].net == net) + (series_.pads[joints_[j].padB].net == net);
    return d;
  }

  // The most pads of a part on net that is none of the chain's series parts.
  int32_t driverWeight(int32_t net, const std::vector<int32_t>& seriesParts) const {
    int32_t best = 0;
    for (int32_t pad : padsOfNet_[net]) {
      const int32_t part = partOfPad_[pad];
      if (part < 0 || std::find(seriesParts.begin(), seriesParts.end(), part) != seriesParts.end())
        continue;
      best = std::max(best, series_.parts[part].copperPads);
    }
    return best;
  }

  // The ends: members that one part joins; a loop without ends starts anywhere.
  int32_t driverEnd(size_t g) const {
    std::vector<int32_t> seriesParts;
    for (int32_t j : jointsOf_[g]) seriesParts.push_back(joints_[j].part);
    int32_t driver = -1, driverBest = -1;
    for (bool endsOnly : {true, false}) {
      for (int32_t net : groups_[g]) {
        if (endsOnly && jointsAt(g, net) != 1) continue;
        const int32_t w = driverWeight(net, seriesParts);
        if (w > driverBest) driver = net, driverBest = w;
      }
      if (driver >= 0) break;
    }
    return driver;
  }

  // Along the parts from the driver end: the members in order, each part with its span.
  void walk(size_t g, int32_t driver, SeriesChain& chain) {
    std::queue<int32_t> next;
    distance_[driver] = 0;
    next.push(driver);
    std::vector<uint8_t> used(jointsOf_[g].size(), 0);
    while (!next.empty()) {
      const int32_t net = next.front();
      next.pop();
      chain.members.push_back(net);
      for (size_t k = 0; k < jointsOf_[g].size(); ++k) {
        if (used[k]) continue;
        const Joint& j = joints_[jointsOf_[g][k]];
        int32_t in = j.padA, out = j.padB;
        // Turns the joint so that its first pad is on the net being left; if neither pad is on
        // that net, the next line skips it.
        if (series_.pads[out].net == net) std::swap(in, out);
        if (series_.pads[in].net != net) continue;
        used[k] = 1;
        ExactLength span;
        // The span is the straight distance between the two pads' positions, which stands for the
        // signal's way through the part.
        span.straight(series_.pads[in].at, series_.pads[out].at);
        chain.parts.push_back({j.part, in, out, span.nanometres()});
        const int32_t far = series_.pads[out].net;
        // Reaching a net a second time means a loop. Two parts side by side between A and B do it:
        // the first reaches B, the second finds it already reached. Only the sign of distance_ is
        // tested.
        if (distance_[far] < 0) {
          distance_[far] = distance_[net] + 1;
          next.push(far);
        } else {
          chain.loop = true;
        }
      }
    }
  }

  // The name: the real name nearest the driver; else the pads at the two ends.
  std::string nameOf(const SeriesChain& chain) const {
    for (int32_t net : chain.members)
      if (!isMadeUpName(names_[net])) return names_[net];
    // Each group comes from at least one joint, so parts is not empty. The result reads like
    // "R1.1–R2.2": the first part's entry pad and the last part's exit pad.
    const ChainPart& first = chain.parts.front();
    const ChainPart& last = chain.parts.back();
    auto padName = [&](const ChainPart& cp, int32_t pad) {
      const BoardPart& part = series_.parts[cp.part];
      return part.reference + "." + part.padNumbers[pad - static_cast<int32_t>(part.firstPad)];
    };
    return padName(first, first.padIn) + "\xE2\x80\x93" + padName(last, last.padOut);
  }

  // The walk must come before the naming, since nameOf() depends on the order of members and parts
  // that it leaves.
  SeriesChain chainOf(size_t g) {
    SeriesChain chain;
    walk(g, driverEnd(g), chain);
    assert(chain.members.size() == groups_[g].size() && "findChains(): a member not reached");
    // A plain link has two pads on each net, one at either side; a third pad means the copper
    // splits, so the summed length is no single path.
    for (int32_t net : chain.members)
      if (padsOf_[net] > 2) chain.branches.emplace_back(net, padsOf_[net]);
    chain.name = nameOf(chain);
    for (int32_t net : chain.members) distance_[net] = -1;
    return chain;
  }

  const std::vector<std::string>& names_;
  const BoardSeries& series_;
  const ChainOptions& options_;
  const size_t netCount_;
  // Pads per net over the whole board, for the supply test and for finding branches.
  std::vector<int32_t> padsOf_;
  std::vector<uint8_t> supply_;
  std::vector<Joint> joints_;
  std::vector<uint8_t> joined_;
  // Net indices per group; jointsOf_ runs parallel to it with indices into joints_.
  std::vector<std::vector<int32_t>> groups_;
  std::vector<std::vector<int32_t>> jointsOf_;
  std::vector<int32_t> partOfPad_;
  std::vector<std::vector<int32_t>> padsOfNet_;
  // Steps from the driver during a walk, and -1 everywhere between walks.
  std::vector<int32_t> distance_;
};

}  // namespace

std::vector<SeriesChain> findChains(const std::vector<std::string>& names,
                                    const BoardSeries& series, const ChainOptions& options) {
  return ChainFinder(names, series, options).find();
}

// memberNm is indexed by net, not by place in the chain, and must cover every member.
int64_t chainNanometres(const SeriesChain& chain, const std::vector<int64_t>& memberNm) {
  int64_t total = 0;
  for (int32_t net : chain.members) total += memberNm[static_cast<size_t>(net)];
  for (const ChainPart& part : chain.parts) total += part.spanNm;
  return total;
}

// Each chain appears once, at the place of its lowest-indexed net, and its other members vanish;
// the result can be shorter than nets, so its indices are no longer net indices.
std::vector<BoardNet> chainedNets(const std::vector<BoardNet>& nets,
                                  const std::vector<SeriesChain>& chains,
                                  const std::vector<int64_t>& memberNm) {
  std::vector<int32_t> chainOf(nets.size(), -1);
  for (size_t c = 0; c < chains.size(); ++c)
    for (int32_t net : chains[c].members)
      chainOf[static_cast<size_t>(net)] = static_cast<int32_t>(c);
  std::vector<uint8_t> shown(chains.size(), 0);
  std::vector<BoardNet> out;
  out.reserve(nets.size());
  for (size_t i = 0; i < nets.size(); ++i) {
    const int32_t c = chainOf[i];
    if (c < 0) {
      out.push_back(nets[i]);
    } else if (!shown[c]) {
      shown[c] = 1;
      const int64_t nm = chainNanometres(chains[c], memberNm);
      // Rounds to the nearest micrometre: 1499 nm gives 1 and 1500 nm gives 2.
      out.push_back({chains[c].name, (nm + 500) / 1000});
    }
  }
  return out;
}

namespace {
std::string millimetres(int64_t nm) { return millimetresText(nm) + " mm"; }

// What a chain's length box tells: its pieces from the driver end, as they add up.
std::string chainText(const SeriesChain& chain, const std::vector<std::string>& names,
                      const BoardLengths& lengths, const BoardSeries& series,
                      const std::vector<int64_t>& memberNm) {
  std::string text = "through " + std::to_string(chain.parts.size()) +
                     (chain.parts.size() == 1 ? " series part\n" : " series parts\n");
  auto member = [&](int32_t net) { text += names[net] + " " + millimetres(memberNm[net]) + "\n"; };
  auto part = [&](const ChainPart& p) {
    text += series.parts[p.part].reference + " span " + millimetres(p.spanNm) + "\n";
  };
  // The alternating form needs exactly one more member than parts, which holds for a line alone; a
  // branched chain lists its members first and its parts after them.
  if (!chain.branched()) {
    // A line, walked from the driver end: each part between the two members it joins.
    for (size_t k = 0; k < chain.parts.size(); ++k) {
      member(chain.members[k]);
      part(chain.parts[k]);
    }
    member(chain.members.back());
  } else {
    for (int32_t net : chain.members) member(net);
    for (const ChainPart& p : chain.parts) part(p);
  }
  for (const auto& branch : chain.branches)
    text += "branched: " + names[branch.first] + " has " + std::to_string(branch.second) +
            " pads\n";
  if (chain.loop) text += "branched: its parts close a loop\n";
  text += "total " + millimetres(chainNanometres(chain, memberNm)) + "\n";
  // The text ends without a line break, and showAsChains() starts its delay line with one.
  text += std::string("rule: ") + (lengths.kicad ? ruleTitle(lengths.rule) : "copper tracks only");
  return text;
}
}  // namespace

// Adds up the members' delays and then one for each part. On failure why is set and the delay
// keeps the sums reached so far, so callers must test why before using it.
ChainDelay chainDelay(const SeriesChain& chain, const std::vector<std::string>& names,
                      const BoardLengths& lengths, const BoardSeries& series) {
  ChainDelay out;
  for (int32_t m : chain.members) {
    if (!lengths.hasDelay(static_cast<size_t>(m))) {
      out.why = "member " + names[m] +
                " has no delay: " + lengths.noDelayReason(static_cast<size_t>(m));
      return out;
    }
    const NetDelay& d = lengths.delays[m];
    out.delay.tracksAs += d.tracksAs;
    out.delay.vias += d.vias;
    out.delay.viasAs += d.viasAs;
    out.delay.padToDieAs += d.padToDieAs;
    out.delay.totalAs += d.totalAs;
  }
  // The first member is the driver end, and its profile is used for every part, even where later
  // members follow another one.
  out.delay.choice = lengths.delays[chain.members.front()].choice;
  const NetTuning& choice = lengths.tuning.choices[out.delay.choice];
  const TuningProfile& profile = lengths.tuning.profiles[static_cast<size_t>(choice.index)];
  for (const ChainPart& p : chain.parts) {
    // The side is read from the pad the signal enters by. A delay of 0 is how a profile shows a
    // layer without an entry, so it ends the sum instead of counting as no time.
    const bool back = series.pads[p.padIn].onBack;
    const int32_t perMm = profile.trackDelay[back ? kBackCopper : kFrontCopper];
    if (perMm == 0) {
      out.why = "tuning profile '" + profile.name + "' gives " + (back ? "B.Cu" : "F.Cu") +
                ", where " + series.parts[p.part].reference + " lies, no delay";
      return out;
    }
    // Attoseconds per millimetre times the span in millimetres: 6000000 as/mm over 1500000 nm is
    // 9000000 as, or 9 ps. The cast drops any fraction of an attosecond.
    const int64_t as = static_cast<int64_t>(static_cast<double>(perMm) *
                                            (static_cast<double>(p.spanNm) / 1e6));
    out.partAs.push_back(as);
    // A part's delay counts as track delay as well as in the total, and partAs gets one entry per
    // part in chain order.
    out.delay.tracksAs += as;
    out.delay.totalAs += as;
  }
  return out;
}

// Works on nets indexed as the board's pads refer to them. Afterwards the indices are those of the
// shown records, so the series data no longer matches nets or lengths.
void showAsChains(std::vector<BoardNet>& nets, BoardLengths& lengths, const BoardSeries& series,
                  const ChainOptions& options) {
  std::vector<std::string> names;
  std::vector<int64_t> memberNm;
  names.reserve(nets.size());
  memberNm.reserve(nets.size());
  for (size_t i = 0; i < nets.size(); ++i) {
    names.push_back(nets[i].name);
    // The exact total is preferred; without a record for the net, its rounded micrometres serve,
    // scaled to nanometres.
    memberNm.push_back(i < lengths.nets.size() ? lengths.nets[i].totalNm
                                               : nets[i].micrometres * 1000);
  }
  const std::vector<SeriesChain> chains = findChains(names, series, options);
  std::vector<int32_t> chainOf(nets.size(), -1);
  for (size_t c = 0; c < chains.size(); ++c)
    for (int32_t net : chains[c].members)
      chainOf[static_cast<size_t>(net)] = static_cast<int32_t>(c);
  // An array that does not match the net count, such as empty delays, is not carried over and ends
  // up empty. The others get exactly one entry per record in both branches below, which keeps them
  // aligned.
  const bool perNet = lengths.nets.size() == nets.size();
  const bool stored = lengths.storedNames.size() == nets.size();
  const bool shares = lengths.shares.size() == nets.size();
  const bool measured = lengths.measured.size() == nets.size();
  const bool delays = lengths.delays.size() == nets.size();
  BoardLengths out;
  std::vector<BoardNet> records;
  std::vector<uint8_t> shown(chains.size(), 0);
  for (size_t i = 0; i < nets.size(); ++i) {
    const int32_t c = chainOf[i];
    // The chain was already written at its first net, so its later members add no record.
    if (c >= 0 && shown[c]) continue;
    if (c < 0) {
      records.push_back(std::move(nets[i]));
      if (perNet) out.nets.push_back(lengths.nets[i]);
      if (stored) out.storedNames.push_back(std::move(lengths.storedNames[i]));
      if (shares) out.shares.push_back(std::move(lengths.shares[i]));
      if (measured) out.measured.push_back(lengths.measured[i]);
      if (delays) out.delays.push_back(lengths.delays[i]);
      out.chainTexts.emplace_back();
      out.chainNoDelays.emplace_back();
      continue;
    }
    shown[c] = 1;
    const SeriesChain& chain = chains[c];
    const int64_t nm = chainNanometres(chain, memberNm);
    NetLength sum;
    // These are the members' shares alone. The parts' spans enter only totalNm, which is therefore
    // larger than the copper listed here accounts for.
    if (perNet) {
      for (int32_t m : chain.members) {
        const NetLength& n = lengths.nets[m];
        sum.tracksNm += n.tracksNm;
        sum.vias += n.vias;
        sum.viaNm += n.viaNm;
        sum.physicalViaNm += n.physicalViaNm;
        sum.padToDieNm += n.padToDieNm;
      }
    }
    sum.totalNm = nm;
    sum.micrometres = (nm + 500) / 1000;
    std::string text = chainText(chain, names, lengths, series, memberNm);
    ChainDelay delay;
    if (delays) {
      delay = chainDelay(chain, names, lengths, series);
      if (delay.why.empty())
        text += "\ndelay " + picosecondsText(delay.delay.totalAs) +
                " ps: the members' delays and the parts' spans at their copper side's delay "
                "in tuning profile '" +
                lengths.tuning.choices[delay.delay.choice].profile + "'";
    }
    out.chainTexts.push_back(std::move(text));
    // Also empty when the board has no delays at all, since why is then never set.
    out.chainNoDelays.push_back(delays && delay.why.empty() ? "" : delay.why);
    records.push_back({chain.name, sum.micrometres});
    if (perNet) out.nets.push_back(sum);
    // A chain is no net of the board: it has no stored name and no shares, and it is marked as not
    // measured by KiCad's length check.
    if (stored) out.storedNames.emplace_back();
    if (shares) out.shares.emplace_back();
    if (measured) out.measured.push_back(0);
    if (delays) {
      out.delays.push_back(delay.delay);
      // The entry stays in place to keep the index, and this mark replaces the profile choice so
      // that the partial sums are not read as a delay.
      if (!delay.why.empty()) out.delays.back().choice = chainDelayChoice;
    }
  }
  // Only the arrays rebuilt above are replaced; the rule, layer names, tuning profiles and other
  // board-wide fields of lengths stay as they were.
  lengths.nets = std::move(out.nets);
  lengths.storedNames = std::move(out.storedNames);
  lengths.shares = std::move(out.shares);
  lengths.measured = std::move(out.measured);
  lengths.delays = std::move(out.delays);
  lengths.chainTexts = std::move(out.chainTexts);
  lengths.chainNoDelays = std::move(out.chainNoDelays);
  nets = std::move(records);
}
