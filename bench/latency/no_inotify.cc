// Preloaded into netspan for the poll-path trials: the kernel's file events become
// unavailable, exactly as on a kernel built without inotify (ENOSYS), so netspan falls back
// to its timer on its own. Nothing else of netspan or the system changes.
#include <cerrno>

extern "C" {
int inotify_init() {
  errno = ENOSYS;
  return -1;
}
int inotify_init1(int) {
  errno = ENOSYS;
  return -1;
}
}
