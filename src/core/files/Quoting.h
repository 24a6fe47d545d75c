// Text from a file in netspan's own output: inside a message, and as a field of a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A piece of a file as a message shows it: its first quotedChars characters (then "..."),
// control characters and bytes that are no UTF-8 as '?'. A word of megabytes, or one with
// a line break in it, still makes one short line on standard error or in an alert.
std::string cutText(std::string_view text);
constexpr size_t quotedChars = 32;

// cutText between two marks: "GND" in a lengths file's message, 'lenght' in a rule file's.
std::string quote(std::string_view text, char mark = '"');

// A name as one field of a tab-separated line: a tab written {tab} and a line break
// {return}, as KiCad writes them in its files, so that one name stays one field of one line.
std::string fieldText(std::string_view name);
