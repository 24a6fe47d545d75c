// The lengths file ("NAME LENGTH" per line): its one reader, what to say when it gives no
// record, and its one writer.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Where a lengths file comes from, as its writer (the KiCad plugin) says in a block after the
// records:
//   # netspan lengths file
//   board<TAB>/path/to/video.kicad_pcb       the board the lengths are of
//   kicad<TAB>9.0.8                          the KiCad that counted them
//   rule<TAB>kicad9                          the length rule they follow
//   unit<TAB>mm
//   nets<TAB>486                             the records before the block
//   stored<TAB>RECORD NAME<TAB>STORED NAME   where KiCad stores a name otherwise ({slash}, blanks)
//   complete                                 the block's last line: the file is whole
// The reader above stops at the block's first line, a name ("#") whose length ("netspan")
// is no number, and drops that name: it reads exactly the records it would read without
// the block, and so does every reader that keeps to the lengths file's rules.
struct LengthsSource {
  std::string board;
  std::string kicad;  // as the KiCad said its version
  std::string rule;   // a rule's key (core/lengths/LengthRules: "kicad9")
  std::string unit;
  int64_t nets = 0;
  std::vector<std::pair<std::string, std::string>> storedNames;  // (record name, stored)
};

// The block's first line.
extern const char* const lengthsSourceMarker;
// The most of a file's end that is looked at for the block.
constexpr size_t lengthsSourceBytes = 1 << 20;

// The block that ends text (a file's end, at most lengthsSourceBytes of it), when it is
// whole and says it follows exactly records records; nothing otherwise (a file of another
// writer, one cut short, one whose records stop before the block).
std::optional<LengthsSource> readLengthsSource(std::string_view text, int64_t records);

// The block as the writer puts it after the records; every line ends in a line break.
std::string lengthsSourceText(const LengthsSource& source);
