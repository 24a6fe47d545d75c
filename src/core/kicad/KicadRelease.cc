#include "core/kicad/KicadRelease.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

// The format version each release writes, and the newest it opens: KiCad refuses a file
// of a later version, so a development build's file (9.99's 20250907) opens first in the
// release that build leads to, and that release's DRC gives its author's numbers.
constexpr struct {
  int version;
  KicadRelease release;
} kReleases[] = {
    {20211014, KicadRelease::kicad6},
    {20221018, KicadRelease::kicad7},
    {20240108, KicadRelease::kicad8},
    {20241229, KicadRelease::kicad9},
};

}  // namespace

KicadRelease kicadReleaseForVersion(int version) {
  for (const auto& r : kReleases)
    if (version <= r.version) return r.release;
  return KicadRelease::kicad10;
}

std::optional<KicadRelease> kicadReleaseOf(std::string_view text) {
  size_t i = 0;
  auto blank = [&text](size_t at) {
    return text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n';
  };
  while (i < text.size() && blank(i)) ++i;
  if (text.substr(i, 10) != "(kicad_pcb") return std::nullopt;
  const size_t v = text.find("(version", i);
  if (v == std::string_view::npos || v > i + 4096) return std::nullopt;
  size_t j = v + 8;
  while (j < text.size() && blank(j)) ++j;
  long version = 0;
  const auto [end, ec] = std::from_chars(text.data() + j, text.data() + text.size(), version);
  if (ec != std::errc() || end == text.data() + j) return std::nullopt;
  return kicadReleaseForVersion(static_cast<int>(std::min<long>(version, INT_MAX)));
}
