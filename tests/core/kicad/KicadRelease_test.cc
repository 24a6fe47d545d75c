/*
 * Checks that the head of a board's text is enough to tell its KiCad release, by the version
 * number in its kicad_pcb form.
 */
#include "core/kicad/KicadRelease.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A version between two releases' formats belongs to the later one: 20211014 is still KiCad 6,
// 20211015 already KiCad 7. Older ones, such as 20171130, count as KiCad 6.
TEST(KicadRelease, FromTheBoardsFormatVersion) {
  const struct {
    const char* head;
    // Empty where no board version is found: a schematic, though it has a version, a board without
    // one, or empty text.
    std::optional<KicadRelease> release;
  } cases[] = {
      {"(kicad_pcb (version 20211014) (generator pcbnew)", KicadRelease::kicad6},
      {"(kicad_pcb (version 20171130) (host pcbnew 5.1.9)", KicadRelease::kicad6},
      {"(kicad_pcb (version 20221018) (generator pcbnew)", KicadRelease::kicad7},
      {"(kicad_pcb\n\t(version 20240108)\n", KicadRelease::kicad8},
      {"(kicad_pcb\n\t(version 20241229)\n", KicadRelease::kicad9},
      // Development builds' files, which only the release they lead to opens: KiCad 10's
      // own demos hold two of 9.99 (CM5_MINIMA_3, StickHub).
      {"(kicad_pcb\n\t(version 20250907)\n", KicadRelease::kicad10},
      {"(kicad_pcb\n\t(version 20241030)\n", KicadRelease::kicad9},
      {"(kicad_pcb\n\t(version 20240107)\n", KicadRelease::kicad8},
      {"(kicad_pcb\n\t(version 20211015)\n", KicadRelease::kicad7},
      {"(kicad_pcb\n\t(version 20260206)\n", KicadRelease::kicad10},
      {"(kicad_sch (version 20230121)", std::nullopt},
      {"(kicad_pcb (generator pcbnew)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(kicadReleaseOf(c.head), c.release);
  }
}

}  // namespace
