// A board's items by net, and what of its net touches a via: the connectivity the DRC rules
// of KiCad 8 to 10 read via spans from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/board/BoardModel.h"

// Every item of a kind, grouped by net: items of net n are order[first[n] .. first[n+1]).
struct ByNet {
  std::vector<uint32_t> first;
  std::vector<uint32_t> order;

  template <typename Item>
  ByNet(const std::vector<Item>& items, size_t nets) : first(nets + 1, 0), order(items.size()) {
    for (const Item& item : items) ++first[static_cast<size_t>(item.net) + 1];
    for (size_t n = 0; n < nets; ++n) first[n + 1] += first[n];
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t i = 0; i < items.size(); ++i)
      order[next[static_cast<size_t>(items[i].net)]++] = static_cast<uint32_t>(i);
  }
  size_t begin(size_t net) const { return first[net]; }
  size_t end(size_t net) const { return first[net + 1]; }
};

// The copper places from top to bottom.
CopperSet spanSet(int top, int bottom);

// The layers on which something of the via's net touches it, as KiCad 7 and later connect
// copper (shapes that overlap on a common layer): a track or arc on its own layer, a
// one-sided pad on its layer, a through-hole pad on every layer, another via on all of its
// own (withVias only).
struct Touches {
  CopperSet withVias = 0;
  CopperSet withoutVias = 0;
};

class ViaTouches {
 public:
  ViaTouches(const BoardModel& board, const ByNet& tracks, const ByNet& vias, const ByNet& pads)
      : board_(board), tracks_(tracks), vias_(vias), pads_(pads) {}

  Touches of(size_t viaIndex) const;
  // The first pad of the via's net, in board order, whose copper overlaps the via's on a
  // layer both have (KiCad's connected pads); -1 for none.
  int firstPad(size_t viaIndex) const;

 private:
  bool padTouches(const BoardPad& pad, const BoardVia& via) const;

  const BoardModel& board_;
  const ByNet& tracks_;
  const ByNet& vias_;
  const ByNet& pads_;
};
