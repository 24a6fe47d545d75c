// Which reader a file needs, told by its first bytes rather than its name, and what to say
// about a file that no reader takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/Board.h"
#include "core/lengths/LengthRules.h"

// The readers there are. Anything that is not a board is read as a lengths file, as before
// boards could be read at all.
enum class FileKind { lengths, kicadBoard, eagleBoard };

// How much of the start of a file the choice looks at first: a KiCad board's first token
// and nearly every XML prolog are far shorter.
constexpr size_t sniffBytes = 4096;

// The reader for a file that starts with head (whole: head is all of the file): a KiCad
// board begins "(kicad_pcb", an EAGLE file has <eagle> as its root element. The XML prolog
// (declaration, comments, processing instructions, a DOCTYPE with its internal subset) is
// stepped over however long it is, so a head that ends inside it, before the root's name,
// decides nothing: nullopt, and the caller asks again with more of the file.
std::optional<FileKind> fileKind(std::string_view head, bool whole);

// For a file that gave no record as a lengths file: what it is and what to pick instead
// (a schematic, a library, an old binary EAGLE file, another program's board or output,
// a picture, a document, a program, binary data), or "" when its start is nothing
// recognisable.
std::string otherKindMessage(std::string_view head);

// Reads a whole board of kind (not lengths) into nets: a KiCad board's lengths by the
// process-wide rule choice (core/LengthRules), an EAGLE board's copper tracks. parts, when
// given, learns the parts of every length and the rule. path, when given, is where the
// board lies: KiCad's project file beside it may say that vias have no height
// (core/KicadProject). All or nothing: false leaves nets and parts untouched and says why.
bool readBoard(FileKind kind, std::string_view text, std::vector<BoardNet>& nets,
               std::string& why, BoardLengths* parts = nullptr, const std::string& path = {});

// The same with a rule of the caller's (nothing: the file's own KiCad release) instead of
// the process-wide choice. An EAGLE board counts its tracks whatever the rule.
bool readBoardByRule(FileKind kind, std::string_view text, std::optional<LengthRule> rule,
                     std::vector<BoardNet>& nets, std::string& why, BoardLengths* parts = nullptr,
                     const std::string& path = {});
