// The EAGLE XML board reader: every signal of a .brd with its routed copper length, as
// tools/brd-lengths (and netdump.ulp inside EAGLE) computes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/board/Board.h"
#include "core/board/BoardModel.h"

// Reads a whole EAGLE board (EAGLE 6 to 9, and Fusion's exports) into nets, in the file's
// signal order: per signal the wires on copper layers 1-16, an arc (a wire with a curve)
// by its arc length, no airwires, vias or polygons; a signal without copper is 0. All or
// nothing: on false, nets is untouched and why says what is wrong (not XML, truncated, a
// schematic or a library instead of a board, a wire without a usable number).
bool readEagleBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why);

// One net class of an EAGLE board (<class number="1" name="power" .../>); class 0 is the
// board's default class.
struct EagleClass {
  int number = 0;
  std::string name;
};

// The classes of an EAGLE board and each signal's class number (0 when it names none),
// parallel to the nets.
struct EagleClasses {
  std::vector<EagleClass> classes;
  std::vector<int> classOfNet;
};

// The same reading, with the board's classes too (left untouched on false), and, when
// series is given, its elements as parts with their contacts as pads on nets, placed by the
// element's position, rotation and mirroring.
bool readEagleBoard(std::string_view text, std::vector<BoardNet>& nets, std::string& why,
                    EagleClasses& classes, BoardSeries* series = nullptr);
