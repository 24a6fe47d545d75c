// The signal list: every signal of the shown file, loaded through the one reading of a file
// (core/files/ReadFile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/files/FileKind.h"
#include "core/files/ReadFile.h"

class Fl_Box;
class SelTable;

// One signal of the board. Plain value; the widget pointers own nothing.
struct Signal {
  std::string name;              // exactly as in the file, compared byte for byte
  float length = 0.0f;           // in whatever unit the dump wrote
  Fl_Box* sigBox = nullptr;      // length box in the signal table, once its row exists
  Fl_Box* selBox = nullptr;      // length box in the selection table while selected
  uint32_t colorIndex = 0;       // 0..5 into selColors; survives deselection
  SelTable* selTable = nullptr;  // non-null exactly while the signal is selected
};

// All signals of the current file, in file order. Only loadSignals changes its membership.
extern std::vector<Signal> signalList;

// Replaces signalList with the file's records once the first complete one is read.
// Returns the record count; 0 (file missing, not a regular file, no complete record, or
// a board that did not parse) leaves signalList untouched. info, when given, learns why,
// and the kind of file read. A board is read by the user's choices (readRecords).
// A board read whole without nets is the one load of no records: it empties the list, and
// returns 0 with info->lengths set (loadedSignals).
int32_t loadSignals(const std::string& path, ReadInfo* info = nullptr,
                    const ReadChoices& choices = ReadChoices());
// Whether a load that returned count with info gave the file's signals, none included.
inline bool loadedSignals(int32_t count, const ReadInfo& info) {
  return count > 0 || info.lengths != nullptr;
}

// The length with two decimals, in a static buffer the caller copies at once.
const char* lengthText(const Signal& signal);

// The first line of the alert that both start-up and File/Open show for a file without
// records; the path goes in place of %s.
extern const char* const loadErrorFormat;
