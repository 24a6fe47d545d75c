// A whole board of either kind read into its nets, with the parts of every length: the one
// door through which the window, the watcher and netspan-lengths read a board.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/Board.h"
#include "core/chains/Chains.h"
#include "core/files/FileKind.h"
#include "core/kicad/KicadProject.h"
#include "core/kicad/KicadRelease.h"
#include "core/lengths/LengthRules.h"

// What a KiCad board's lengths depend on beside the board's own text.
struct LengthSettings {
  LengthSettings(std::optional<LengthRule> rule = std::nullopt) : rule(rule) {}
  // The rule to count by; nothing: the rule of the KiCad release that wrote the board.
  std::optional<LengthRule> rule;
  // The project's use_height_for_length_calcs: false, vias have no length in any rule.
  bool viaHeights = true;
  // The project's max_error (nanometres): KiCad 10 clips tracks against pads drawn to it.
  int32_t maxError = 5000;
  // KiCad 10's time domain: the project with its tuning profiles and net classes, which the
  // delays follow; without one, why ("there is no project file beside the board").
  std::shared_ptr<const ProjectSettings> project;
  std::string noProject = "no project file is known for the board";
  // The unit the read's records should be in (BoardLengths::unit).
  LengthUnit unit = LengthUnit::millimetres;
};

// The KiCad release whose reading of a board the rule follows (its numbers, its longest
// line); nothing for the tracks rule and for no rule: the release that wrote the board.
std::optional<KicadRelease> kicadReaderOf(std::optional<LengthRule> rule);

// The settings for the board at boardPath: the rule given, and the via heights, the
// precision and the tuning profiles of the project KiCad opens with the board
// (core/kicad/KicadProject).
LengthSettings lengthSettingsFor(const std::string& boardPath, std::optional<LengthRule> rule);

// Reads a whole board of kind (not lengths) into nets: a KiCad board's lengths by the
// settings, an EAGLE board's copper tracks whatever they say. parts, when given, learns the
// parts of every length and the rule, and under the KiCad 10 rule every net's delay by the
// project's tuning profiles (or why there are none). All or nothing: false leaves nets and
// parts untouched and says why. series, when given, learns the board's parts and their pads
// (what chains through series parts are found from, core/chains/Chains).
bool readBoard(FileKind kind, std::string_view text, const LengthSettings& settings,
               std::vector<BoardNet>& nets, std::string& why, BoardLengths* parts = nullptr,
               BoardSeries* series = nullptr);
