// The one reading of a file, shared by the loader and the watcher: opened without blocking,
// its kind told by its content, then read as a board (core/board/ReadBoard) or as a lengths
// file (core/files/LengthsFile); and why a file could not be shown, in the user's words.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/FileKind.h"
#include "core/files/LengthsFile.h"
#include "core/files/Platform.h"
#include "core/lengths/LengthRules.h"

// How the user chose to have boards read, held by whoever shows them (the application's
// shown file) and handed to every read: two windows, or two tests, may choose apart.
struct ReadChoices {
  // The length rule choice (core/lengths/LengthRules); nothing: automatic.
  std::optional<LengthRule> rule;
  // A KiCad board's numbers: lengths in millimetres, or KiCad 10's delays in picoseconds
  // where the board gives a net one.
  LengthUnit unit = LengthUnit::millimetres;
  // View/"Signals through series parts": chains listed with the nets outside them
  // (core/chains/Chains); false: every net as it is.
  bool chains = false;
};
bool operator==(const ReadChoices& a, const ReadChoices& b);
inline bool operator!=(const ReadChoices& a, const ReadChoices& b) { return !(a == b); }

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
  // For a board read whole, also one without nets: the rule its lengths follow and the
  // parts of each, in record order (for tooltips and reports); null for a lengths file and
  // for a board that did not read whole.
  std::shared_ptr<const BoardLengths> lengths;
  // For a lengths file whose writer says where it comes from (core/files/LengthsFile), what
  // it says; null for any other.
  std::shared_ptr<const LengthsSource> source;
};

// Reads the file at path. A board (told by its content, see fileKind) gives every net (or,
// by choices.chains, its chains and the nets outside them), name whole, length in
// millimetres (or delay in picoseconds, by choices.unit) by the rule choices.rule and the
// via heights of its project, or nothing at all (info->lengths tells a board read whole
// without nets from one that did not read). Anything else is a lengths file: onRecord for
// every complete name/length pair up to the first token that fails.
// Returns the number of records, or -1 when the path is not a regular file that can be
// opened (so FIFOs and devices never block or stream forever).
int64_t readRecords(const std::string& path, const RecordFn& onRecord, ReadInfo* info = nullptr,
                    const ReadChoices& choices = ReadChoices());

// The longest line to read of a file of kind whose first bytes are start, for rule: a
// KiCad board's release refuses longer ones, so reading stops past the first
// (FileText::readUntilLineOver); SIZE_MAX for any other file.
size_t boardLineLimit(std::optional<FileKind> kind, std::string_view start,
                      std::optional<LengthRule> rule);

// Why path is not a regular file that netspan can open, as a sentence ("The file does not
// exist."); "" when it is one. The watcher asks after a failed poll, the reader on its own.
std::string fileProblem(const std::string& path);
// The sentence for an errno of open or stat on a file.
std::string openErrorText(int error);
// What a reader says of a file beside the board that stands but did not read: "what cannot
// be read: " and fileProblem's reason as a clause ("the project file cannot be read:
// netspan has no permission to read the file"); without the reason when the file opens
// by now.
std::string cannotBeRead(const std::string& what, const std::string& path);
// Whether path names something, even a symbolic link to nothing or a loop of links, which
// are no missing file but one that cannot be read.
bool pathStands(const std::string& path);
