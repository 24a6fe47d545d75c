// The KiCad releases netspan knows, and which of them wrote a board: one table from the
// board file's format version to the release.
#pragma once

#include <optional>
#include <string_view>

// The KiCad release whose rules apply: the meaning of some conditions, of the net classes
// and of the skew limit changed between releases.
enum class KicadRelease { kicad6 = 6, kicad7 = 7, kicad8 = 8, kicad9 = 9, kicad10 = 10 };

// The oldest release that opens a board file of this "(version YYYYMMDD)": 6 up to its
// 20211014 (and every older file), 7 to 20221018, 8 to 20240108, 9 to 20241229, 10 after.
// A development build's file, between two of them, counts as the release it leads to.
KicadRelease kicadReleaseForVersion(int version);

// The same from a board's text, by its "(version YYYYMMDD)" near the start. Nothing for
// text that is not a KiCad board or gives no version.
std::optional<KicadRelease> kicadReleaseOf(std::string_view boardText);
