// Which reader a file needs, told by its first bytes rather than its name, and what to say
// about a file that no reader takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
