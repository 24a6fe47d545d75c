// Numbers typed with a unit: a tolerance in the match window may carry one ("5mm", "0.2 mm",
// "8mil", "0.1in", "50um", "50 µm"; "20ps" and "500fs" for delays) and is read in the unit
// the window shows, converted where the two are of one kind and refused, with the reason,
// where they are not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the window's numbers are: a board's lengths in millimetres, delays in picoseconds, or
// the numbers of a lengths file that does not say its unit (netspan then converts nothing).
enum class ShownUnit { millimetres, picoseconds, fileUnit };

// The unit's symbol as the window and the report write it: "mm", "ps"; "" for a file's own.
const char* unitSymbol(ShownUnit unit);

// A tolerance as read from a field.
struct TypedTolerance {
  std::optional<double> value;  // in the shown unit; none for a blank field or a refusal
  bool valid = true;            // false: the text is refused (and then counts as none)
  std::string why;              // what is wrong with it, for the field's tooltip
};

// Reads a tolerance typed for numbers shown in unit: blank is none; otherwise a finite
// number >= 0, '.' or ',' as its decimal point, then, optionally and after blanks or not, a
// unit: mm, mil, in, um (or µm) for a length, ps or fs for a delay, letters in any case.
// A length unit is converted to millimetres and a delay's to picoseconds; a unit of the
// other kind, or any unit for a file that does not say its own, is refused.
TypedTolerance parseTolerance(std::string_view text, ShownUnit unit);
