// The Python references (tools/kicad-lengths, tools/brd-lengths) run on the build machine.
// The core's tests built for Windows run under wine, which has no Python: the comparisons
// with a reference report SKIPPED there, and netspan-lengths.exe is compared byte for byte
// with the Linux build's netspan-lengths instead (tests/windows).
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define SKIP_WITHOUT_REFERENCE() \
  GTEST_SKIP() << "the Python reference runs on the build machine, not under wine"
#else
#define SKIP_WITHOUT_REFERENCE() static_cast<void>(0)
#endif
