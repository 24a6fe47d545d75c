// What a board reader gives: every net or signal of a board with its routed copper length.
#pragma once

#include <cstdint>
#include <string>

// One net of a board, as the editor shows it. Lengths are whole micrometres, rounded once
// from the exact total, so every reader and reference agrees to the last digit.
struct BoardNet {
  std::string name;
  int64_t micrometres = 0;
};
