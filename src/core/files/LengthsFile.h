// The lengths file ("NAME LENGTH" per line): its one reader, what to say when it gives no
// record, and its one writer.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/Board.h"

// Takes one record: a name exactly as read and its length.
using RecordFn = std::function<void(const std::string& name, float length)>;

// Reads a lengths file: whitespace-separated pairs of a name (any run of non-whitespace
// bytes) and a length (a decimal number, read as a float by the stream). onRecord gets every
// complete pair up to the first extraction after which the stream is not good, whether a
// token failed or the end came: what follows a bad token is not read, and a length that
// runs up to the very end of the text is not taken. Returns the number of records.
int64_t readLengths(std::istream& in, const RecordFn& onRecord);
// The same over text already in memory, without a copy.
int64_t readLengths(std::string_view text, const RecordFn& onRecord);

// For a lengths file without a single record: the line where reading stopped and what
// stood there, in words. text is the file's start; complete when it is the whole file.
std::string lengthsFailure(std::string_view text, bool complete);

// What a lengths file looks like: the alert's last line for a file read as one.
extern const char* const lengthsFileShape;

// A name as a lengths file holds it: one token, each blank, tab or line break in it
// written as U+00A0, so it reads as the board shows it; a NUL (which a KiCad 10 name may
// hold, and text never does) too.
std::string lengthsFileName(std::string_view name);

// A board's nets as a lengths file: one line per net, in order, its name as above, a blank
// and its length in millimetres with three decimals (core/units/NumberText), each line
// ending in a line break.
std::string lengthsFileText(const std::vector<BoardNet>& nets);
