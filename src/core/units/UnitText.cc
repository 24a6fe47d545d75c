/*
 * Turns the text of a tolerance field into a number in the unit the window shows, or into a
 * refusal with its reason. parseTolerance trims the text, reads the number, then looks up what
 * follows it in a fixed table of units. The checks run in order and the first that fails decides
 * the reason. Only a unit of the shown kind reaches the conversion, and a bare number is taken as
 * it stands.
 */
#include "core/units/UnitText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

enum class Kind { length, delay };

// A unit a tolerance may carry: its value in the base unit of its kind (mm, ps) as a
// fraction, so that 5mil is 5 * 254 / 10000, not 5 times the binary 0.0254.
struct TypedUnit {
  const char* spelling;  // lower case
  Kind kind;
  // Equal values mark the base unit of a kind, which parseTolerance then leaves unconverted.
  double times, over;
};
constexpr TypedUnit typedUnits[] = {
    {"mm", Kind::length, 1, 1},
    {"mil", Kind::length, 254, 10000},
    {"in", Kind::length, 254, 10},
    {"um", Kind::length, 1, 1000},
    {"\xc2\xb5m", Kind::length, 1, 1000},  // micro sign
    {"\xce\xbcm", Kind::length, 1, 1000},  // Greek mu, as some keyboards give it
    {"ps", Kind::delay, 1, 1},
    {"fs", Kind::delay, 1, 1000},
};

const char* kindWord(Kind kind) { return kind == Kind::length ? "a length" : "a delay"; }

// Changes ASCII letters only, so the two-byte spellings of µ pass through intact and still match
// the table.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A converted value to twelve significant digits: 8.3mil reads back as 0.21082, not as the
// 0.21082000000000003 of its binary product.
double tidy(double value) {
  char buffer[40];
  // snprintf and strtod follow the same locale, so the decimal point written here is the one read
  // back.
  std::snprintf(buffer, sizeof buffer, "%.12g", value);
  return std::strtod(buffer, nullptr);
}

TypedTolerance refused(std::string why) {
  TypedTolerance t;
  t.valid = false;
  t.why = std::move(why);
  return t;
}

std::string example(ShownUnit unit) {
  switch (unit) {
    case ShownUnit::millimetres:
      return "0.5, 0.5mm or 20mil";
    case ShownUnit::picoseconds:
      return "5, 5ps or 500fs";
    case ShownUnit::fileUnit:
      break;
  }
  return "0.5";
}

}  // namespace

const char* unitSymbol(ShownUnit unit) {
  switch (unit) {
    case ShownUnit::millimetres:
      return "mm";
    case ShownUnit::picoseconds:
      return "ps";
    case ShownUnit::fileUnit:
      break;
  }
  return "";
}

TypedTolerance parseTolerance(std::string_view text, ShownUnit unit) {
  constexpr std::string_view blanks = " \t";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(blanks) + 1;
  std::string typed(text.substr(begin, end - begin));
  // from_chars knows only the point. A grouped "1,234.5" becomes "1.234.5": the number stops at
  // 1.234 and ".5" is refused as a unit.
  std::replace(typed.begin(), typed.end(), ',', '.');
  double value = 0;
  const char* last = typed.data() + typed.size();
  const auto [stop, error] = std::from_chars(typed.data(), last, value);
  // from_chars also accepts "inf" and "nan", which only the isfinite test turns away.
  if (error != std::errc() || !std::isfinite(value))
    return refused("not a number: type a tolerance such as " + example(unit));
  if (value < 0) return refused("a tolerance is never negative");
  std::string_view rest(stop, static_cast<size_t>(last - stop));
  // With nothing after the number the search gives npos, which min cuts to the size, here 0.
  rest.remove_prefix(std::min(rest.find_first_not_of(blanks), rest.size()));
  TypedTolerance t;
  if (rest.empty()) {
    t.value = value;
    return t;
  }
  const std::string spelled = lower(rest);
  const TypedUnit* typedUnit = nullptr;
  for (const TypedUnit& u : typedUnits)
    if (spelled == u.spelling) typedUnit = &u;
  const std::string said(rest);
  if (typedUnit == nullptr)
    return refused("'" + said + "' is no unit netspan knows: mm, mil, in, um (µm), ps, fs");
  if (unit == ShownUnit::fileUnit)
    return refused(said +
                   ": this lengths file does not say its unit, so netspan converts "
                   "nothing; type the number alone, in the file's unit");
  // fileUnit has already returned, so whatever is not millimetres is picoseconds.
  const Kind shownKind = unit == ShownUnit::millimetres ? Kind::length : Kind::delay;
  if (typedUnit->kind != shownKind)
    return refused(said + " is " + kindWord(typedUnit->kind) + ", and the window shows " +
                   (shownKind == Kind::length ? "lengths in mm" : "delays in ps"));
  // 20mil gives 20 * 254 / 10000 = 0.508. A base unit skips tidy, so its digits are not cut to
  // twelve.
  t.value = typedUnit->times == typedUnit->over ? value
                                                : tidy(value * typedUnit->times / typedUnit->over);
  return t;
}
