// The KiCad board reader: a .kicad_pcb file (KiCad 6 to 10) to the routed length of each net.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Board.h"

// Reads the text of a whole .kicad_pcb file. True with every named net of the board, in the
// net table's order (KiCad 6-9) or in order of first appearance (KiCad 10, nets by name);
// false with a short reason for the user, and nets left as they were, when the text is not
// one complete (kicad_pcb ...) board: a half-written save must never show in part.
bool readKicadBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why);

// A net name as KiCad shows it, from the string in the file: KiCad escapes characters
// such as '/' as {slash} in names, and keeps markup such as ~{overbar} as it is.
std::string unescapeKicadName(std::string_view name);
