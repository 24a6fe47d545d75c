// KiCad's net names: the form it shows a stored name in, its pairing of differential nets
// by name, and the wildcard comparisons of its rules and layer clauses.
#pragma once

#include <string>
#include <string_view>

#include "core/kicad/KicadRelease.h"

// A net name as KiCad shows it, from the string in the file: KiCad escapes characters
// such as '/' as {slash} in names, and keeps markup such as ~{overbar} as it is.
std::string unescapeKicadName(std::string_view name);

// KiCad's pairing of differential nets by name (its MatchDpSuffix): +1 for the positive half,
// -1 for the negative, 0 for none; partner and base get the other half's name and the stem.
// KiCad 7 and later look past trailing digits and '_' for one of + - P N ("USB_DP", "CLK_P_1",
// "TX+"); KiCad 6 takes + - P N at the very end or P/N before one or two digits.
int diffPairSuffix(std::string_view name, KicadRelease release, std::string* partner,
                   std::string* base);

// KiCad's wildcard comparison of rule conditions: '*' any run, '?' one character, letters
// of either case alike (ASCII).
bool wildcardMatch(std::string_view pattern, std::string_view text);

// wxString::Matches as KiCad's layer clauses use it: '*' and '?', case counts.
bool wildcardMatchCase(std::string_view pattern, std::string_view text);
