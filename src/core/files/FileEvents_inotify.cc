// The kernel's change events on Linux: inotify on the file's folder.
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files/FileEvents.h"

namespace {
// A write closed, a file renamed over the name, a file created under it; and the folder
// going away. Not IN_MODIFY: a dump written in chunks is read once, after it is closed.
constexpr uint32_t fileMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;
constexpr uint32_t folderMask = IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose files other machines or user-space servers change without the local
// kernel seeing the writes: NFS, SMB/CIFS, FUSE (sshfs and the like), 9p, AFS, Ceph, Coda.
bool remoteFileSystem(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return true;  // unknown: trust the clock
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9p
    case 0x5346414FUL:  // AFS
    case 0x00C36400UL:  // Ceph
    case 0x73757245UL:  // Coda
      return true;
    default:
      return false;
  }
}
}  // namespace

bool FileEvents::watch(const std::string& path) {
  if (wd_ >= 0) inotify_rm_watch(fd_, wd_);
  wd_ = -1;
  path_ = path;
  std::string folder;
  splitWatchedPath(path, folder, name_);
  if (name_.empty()) return false;
  if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  wd_ = inotify_add_watch(fd_, folder.c_str(), fileMask | folderMask | IN_ONLYDIR);
  incomplete_ = wd_ >= 0 && remoteFileSystem(folder);
  return wd_ >= 0;
}

bool FileEvents::drain() {
  if (fd_ < 0) return false;
  bool due = false;
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EAGAIN: nothing more waits
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        due = true;  // events were lost, one of them may have been ours
        continue;
      }
      // Events of a watch dropped earlier may still sit in the queue: not ours any more.
      if (wd_ < 0 || event->wd != wd_) continue;
      if (event->mask & (folderMask | IN_IGNORED)) {
        // A moved folder keeps its watch, but it is no longer the folder of path.
        if (!(event->mask & IN_IGNORED)) inotify_rm_watch(fd_, wd_);
        wd_ = -1;
        due = true;
        continue;
      }
      if ((event->mask & fileMask) && event->len > 0 && name_ == event->name) due = true;
    }
  }
  return due;
}

void FileEvents::close() {
  if (fd_ >= 0) ::close(fd_);  // drops the watch with it
  fd_ = -1;
  wd_ = -1;
}

// The descriptor serves on Linux.
bool FileEvents::wakeBy(Wake wake, void* data) {
  wake_ = wake;
  wakeData_ = data;
  return false;
}
