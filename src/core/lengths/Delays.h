// KiCad 10's time domain: which tuning profile each net follows, by its net class, and each
// net's delay from what KiCad 10's length calculation leaves of it (its runs by layer, each
// via's span), as its DRC and its tuner add them.
#pragma once

#include <vector>

#include "core/board/BoardModel.h"
#include "core/kicad/KicadProject.h"
#include "core/lengths/LengthRules.h"

// Which profile each net follows, as KiCad 10 resolves its net class: the highest-priority
// class of the net that names a profile, else the Default class's (which then joins the
// net's classes); the profile of that name is the last the project defines by it. Empty
// (no choices) when the project has no profile at all.
BoardTuning boardTuning(const ProjectSettings& project, const std::vector<ModelNet>& nets);

// Every net's delay (board.tuning must hold a choice per net), from parts of the same board
// (lengthsByKicad10).
std::vector<NetDelay> kicad10Delays(const BoardModel& board, const std::vector<Kicad10Net>& parts);
