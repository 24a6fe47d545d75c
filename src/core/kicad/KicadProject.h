// What a KiCad project file (.kicad_pro, JSON) beside a board changes in its lengths.
#pragma once

#include <cstdint>
#include <string>

// The project file KiCad opens with a board: the same path with .kicad_pro for .kicad_pcb
// (or appended, for a board named otherwise).
std::string projectPathFor(const std::string& boardPath);

// Whether the project counts vias by their height in lengths
// (board.design_settings.rules.use_height_for_length_calcs). True, as in KiCad, when the
// project file is missing, unreadable, not JSON or silent about it.
bool projectCountsViaHeight(const std::string& projectPath);

// The project's maximum error of arcs turned into chords, in nanometres
// (board.design_settings.rules.max_error, millimetres in the file); KiCad's 0.005 mm when
// the file is missing or silent about it.
int32_t projectMaxError(const std::string& projectPath);
