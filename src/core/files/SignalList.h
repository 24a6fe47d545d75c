// The signal list: every signal of the lengths file, and the one reader of that file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/files/BoardFile.h"
#include "core/files/Platform.h"

class Fl_Box;
class SelTable;

// One signal of the board. Plain value; the widget pointers own nothing.
struct Signal {
  std::string name;            // exactly as in the file, compared byte for byte
  float length = 0.0f;         // in whatever unit the dump wrote
  Fl_Box* sigBox = nullptr;    // length box in the signal table, once its row exists
  Fl_Box* selBox = nullptr;    // length box in the selection table while selected
  uint32_t colorIndex = 0;     // 0..5 into selColors; survives deselection
  SelTable* selTable = nullptr;  // non-null exactly while the signal is selected
};

// All signals of the current file, in file order. Only loadSignals changes its membership.
extern std::vector<Signal> signalList;
// The kind of file signalList was read from; loadSignals sets it with the list.
extern FileKind signalListKind;

// What a read learnt besides the records: which reader the file took, and why it gave none.
struct ReadInfo {
  FileKind kind = FileKind::lengths;
  // Why the read gave no record, in the user's words: the file missing, not to be read or
  // no file at all; a board that did not parse completely; a file of another kind (what it
  // is, and what to pick instead); or, for a lengths file, where reading stopped and what
  // stood there. "" when records were read.
  std::string why;
  // The status of the file as it was opened, before a byte of it was read; set whenever
  // the file could be opened (opened true). A watcher that takes this as seen reads every
  // save that came after, even one within the same poll interval as the read.
  bool opened = false;
  FileStatus status;
  // The file failed as a lengths file: what one looks like is worth saying.
  bool asLengths = false;
  // For a board read whole: the rule its lengths follow and the parts of each, in record
  // order (for tooltips and reports); null for a lengths file.
  std::shared_ptr<const BoardLengths> lengths;
};

// Replaces signalList with the file's records once the first complete one is read.
// Returns the record count; 0 (file missing, not a regular file, no complete record, or
// a board that did not parse) leaves signalList untouched. info, when given, learns why.
int32_t loadSignals(const std::string& path, ReadInfo* info = nullptr);

// The length with two decimals, in a static buffer the caller copies at once.
const char* lengthText(const Signal& signal);

// The one reading of a file, shared by the loader and the watcher. A board (told by its
// content, see fileKind) gives every net, name whole, length in millimetres by the current
// rule choice (core/LengthRules), or nothing at all. Anything else is a lengths file: onRecord for every complete name/length pair up to
// the first token that fails. Returns the number of records, or -1 when the path is not a
// regular file that can be opened (so FIFOs and devices never block or stream forever).
using RecordFn = std::function<void(const std::string& name, float length)>;
int64_t readRecords(const std::string& path, const RecordFn& onRecord, ReadInfo* info = nullptr);

// Why path is not a regular file that netspan can open, as a sentence ("The file does not
// exist."); "" when it is one. The watcher asks after a failed poll, the reader on its own.
std::string fileProblem(const std::string& path);
// The sentence for an errno of open or stat on a file.
std::string openErrorText(int error);

// For a lengths file without a single record: the line where reading stopped and what
// stood there, in words. text is the file's start; complete when it is the whole file.
std::string lengthsFailure(std::string_view text, bool complete);

// The first line of the alert that both start-up and File/Open show for a file without
// records; the path goes in place of %s.
extern const char* const loadErrorFormat;
// What a lengths file looks like: the alert's last line for a file read as one.
extern const char* const lengthsFileShape;
