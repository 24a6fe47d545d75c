// What a typed prefix or a find pattern matches among signal names, and where the next
// match is: the keyboard's way to a net in a list of hundreds.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// Whether name begins with prefix. ASCII letters compare without case, as in file lists:
// "gn" finds GND.
bool hasPrefix(std::string_view name, std::string_view prefix);

// Whether name matches a find pattern. A pattern holding '*' (any run of characters) or
// '?' (one character) is a wildcard pattern for the whole name ("DDR*_N", "?CLK"); any
// other pattern is looked for anywhere in the name. ASCII letters compare without case;
// an empty pattern matches nothing.
bool matchesPattern(std::string_view name, std::string_view pattern);

// The first index i of [0, count), starting at start and stepping by step (+1 or -1) with
// wrap-around, for which match(i) holds; -1 when none does. start is taken modulo count.
long findFrom(size_t count, long start, int step, const std::function<bool(size_t)>& match);
