// What every board's chains through series parts must be, whatever the board: its parts'
// pads in range, every chain two or more nets joined by at least one part less than it has
// members, and the nets as chains show them the nets outside chains plus one record per
// chain. Shared by the KiCad and EAGLE targets.
#pragma once

#include <string>
#include <vector>

#include "core/chains/Chains.h"

// A fault's message, or nullptr when the chains are sound.
inline const char* chainsFault(const std::vector<BoardNet>& nets, const BoardSeries& series) {
  for (const BoardPart& part : series.parts)
    if (part.firstPad + part.padNumbers.size() > series.pads.size())
      return "a part's pads out of range";
  for (const BoardPad& pad : series.pads)
    if (pad.net < 0 || static_cast<size_t>(pad.net) >= nets.size()) return "a pad on no net";
  std::vector<std::string> names;
  std::vector<int64_t> memberNm;
  for (const BoardNet& n : nets) {
    names.push_back(n.name);
    memberNm.push_back(n.micrometres * 1000);
  }
  const std::vector<SeriesChain> chains = findChains(names, series);
  size_t members = 0;
  for (const SeriesChain& c : chains) {
    if (c.members.size() < 2 || c.parts.size() + 1 < c.members.size()) return "a chain of one net";
    if (c.name.empty()) return "a chain without a name";
    for (const ChainPart& p : c.parts)
      if (p.spanNm < 0) return "a negative span";
    members += c.members.size();
  }
  if (chainedNets(nets, chains, memberNm).size() != nets.size() - members + chains.size())
    return "the chained nets are not the nets outside chains and the chains";
  return nullptr;
}
