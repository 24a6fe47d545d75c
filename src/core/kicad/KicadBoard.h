// The KiCad board reader: a .kicad_pcb file (KiCad 6 to 10) to what the length rules need
// of it (core/board/BoardModel), in one streaming pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/Board.h"
#include "core/board/BoardModel.h"
#include "core/kicad/KicadRelease.h"

// Reads the text of a whole .kicad_pcb file into board: every named net, in the net
// table's order (KiCad 6-9) or in order of first appearance (KiCad 10, nets by name), with
// its copper track sum; the tracks, vias and pads of named nets; the layer table, the
// stackup and the file's version. False with a short reason for the user, and board left
// as it was, when the text is not one complete (kicad_pcb ...) board or a track, via, pad,
// footprint position or stackup entry in it is damaged: a half-written save must never
// show in part.
// The board is read as the KiCad release reader reads it (nothing: the release that wrote
// it, by its version): its numbers ("+5", subnormals, lengths beyond its range, which it
// clamps) and its longest line.
bool readKicadBoard(std::string_view text, BoardModel& board, std::string& why,
                    std::optional<KicadRelease> reader = std::nullopt);

// The same reading, as copper track sums only (netspan's number before the length rules;
// what tools/kicad-lengths --rule tracks prints).
bool readKicadBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why,
                    std::optional<KicadRelease> reader = std::nullopt);

// The longest line, without its newline, that a release reads ("Maximum line length
// exceeded" for a longer one): 999999 bytes for KiCad 6 to 9, 15999999 for KiCad 10
// (measured with 10.0.9), the last line too.
size_t kicadLineLimit(KicadRelease reader);
