// How netspan writes its numbers: one function per kind of number, so that a number reads
// the same in the tables, the match window, its report and netspan-lengths.
//
// - A Signal's length in the tables: its 32-bit float with two decimals ("%.2f").
// - A board's length in millimetres: from whole nanometres, to the board's precision (whole
//   micrometres), rounded half away from zero on the integer and never through a binary
//   fraction. 23.915 mm reads 23.915; the tables' float of it (23.9150009) reads 23.92,
//   which is 23.915 to two decimals. printf's two decimals of the double 23.914999... would
//   read 23.91.
// - A rule's limit and the amount by which one is broken: board lengths too; a limit keeps
//   the finer digits it has, an amount never reads less than one step of the last digit.
// - A number of the colour groups: a value already rounded to the group's decimals.
// - A tolerance as the user typed it: the shortest text that reads back as that number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Room for the tables' text of any float: a sign, 39 digits, the point, two decimals, NUL.
constexpr size_t tableTextSize = 48;
// What stands for a net that has no delay when a board's numbers are delays: no number.
constexpr const char* noDelayText = "no delay";
// A signal's length where the board's numbers are delays and the net has none: a NaN of its
// own payload, which no reader produces and only copying keeps (arithmetic makes another).
float noDelayValue();
bool isNoDelay(float value);
// "%.2f" of value widened to double, written into buffer (tableTextSize bytes); returns it.
// noDelayValue reads noDelayText.
const char* tableLengthText(float value, char* buffer);

// The decimals of a board's lengths: whole micrometres, as KiCad's DRC reports them and
// EAGLE's own tools print them.
constexpr int boardDecimals = 3;
// The finest a board knows: whole nanometres.
constexpr int nanometreDecimals = 6;

// Millimetres from whole nanometres with decimals (0 to 6): "23.915", "-0.326", "0.000".
std::string millimetresText(int64_t nanometres, int decimals = boardDecimals);
// A delay in picoseconds from whole attoseconds (KiCad 10's time unit), with decimals (0 to
// 6): the same digits as millimetres from nanometres ("31.502"). Three decimals for a net's
// delay (femtoseconds, finer than KiCad's two), six for its parts.
std::string picosecondsText(int64_t attoseconds, int decimals = boardDecimals);
// A board's length held as millimetres (whole nanometres over 1e6): its nanometres are taken
// back first, so the binary fraction decides nothing. Beyond any board's size (or not
// finite) as printf writes it.
std::string millimetresText(double millimetres, int decimals = boardDecimals);
// A rule's limit: decimals, and as many more as it has down to the nanometre, so that no
// limit reads as another ("max 9.9995", never "max 10.000").
std::string limitText(double millimetres, int decimals = boardDecimals);
// By how much a limit is broken (> 0): never less than one step of the last digit, so a
// broken limit never reads as kept ("over max by 0.001", never "by 0.000").
std::string excessText(double millimetres, int decimals = boardDecimals);

// The least step of decimals (0 to 6): 0.001 for three.
double lastDigitStep(int decimals);
// A number already rounded to decimals (0 to 6), as the colour groups show lengths and
// differences: any double, in the unit it comes in.
std::string decimalText(double value, int decimals);

// A tolerance as typed: the shortest text that reads back as the same number ("0.05",
// "1234567").
std::string toleranceText(double value);
