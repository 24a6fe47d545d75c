#include "core/kicad/KicadRelease.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(KicadRelease, FromTheBoardsFormatVersion) {
  const struct {
    const char* head;
    std::optional<KicadRelease> release;
  } cases[] = {
      {"(kicad_pcb (version 20211014) (generator pcbnew)", KicadRelease::kicad6},
      {"(kicad_pcb (version 20171130) (host pcbnew 5.1.9)", KicadRelease::kicad6},
      {"(kicad_pcb (version 20221018) (generator pcbnew)", KicadRelease::kicad7},
      {"(kicad_pcb\n\t(version 20240108)\n", KicadRelease::kicad8},
      {"(kicad_pcb\n\t(version 20241229)\n", KicadRelease::kicad9},
      {"(kicad_pcb\n\t(version 20250914)\n", KicadRelease::kicad9},  // KiCad 10 in development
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
