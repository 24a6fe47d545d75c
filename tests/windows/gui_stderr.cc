// A Windows GUI program, as netspan.exe is, whose assertion fails once the platform seam has
// said where its standard error goes: tests/windows/subsystem_test.sh runs it under wine.
#include <cassert>
#include <cstdio>

#include "core/files/Platform.h"

int main(int argc, char**) {
  platform::attachStandardError();
  std::fputs("netspan_gui_stderr: before the assertion\n", stderr);
  std::fflush(stderr);
  assert(argc == 0 && "the probe fails on purpose");
  return 0;
}
