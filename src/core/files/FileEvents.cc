/*
 * Splits the path whose folder watch() arms, and judges whether that watch's events alone suffice.
 */
#include "core/files/FileEvents.h"

#include "core/files/Platform.h"

void splitWatchedPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  // Empty after a trailing slash, which watch() refuses.
  name = path.substr(slash + 1);
  // Steps back over repeated slashes: "a//b" gives "a", "//b" gives "/".
  const size_t end = path.find_last_not_of('/', slash);
  folder = end == std::string::npos ? "/" : path.substr(0, end + 1);
}

FileEvents::~FileEvents() { close(); }

bool FileEvents::reliable() const {
  return armed() && !incomplete_ && !platform::isSymbolicLink(path_);
}
