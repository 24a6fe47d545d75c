// The KiCad board reader (being written on its own branch; this declaration is its interface).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Board.h"

// Reads a whole .kicad_pcb into nets; all or nothing, false says why.
bool readKicadBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why);
