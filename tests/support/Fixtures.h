// The fixture files shipped with the tests (tests/fixtures, named by the build).
#pragma once

#include <string>

// The real boards' lengths files.
inline std::string boardFile(const std::string& name) {
  return std::string(NETSPAN_FIXTURES_DIR) + "/boards/" + name + ".lengths";
}
