// The kernel's change events on Windows: ReadDirectoryChangesW on the file's folder. A
// thread of the watch's own waits for them and wakes the caller's loop, since Windows gives
// no descriptor for a folder's events, and FLTK's loop there waits on sockets alone (and,
// while it has any, wakes every millisecond to look at them).
// windows.h first: the rest of the system's headers need its types.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "core/files/FileEvents.h"

namespace {
// A file created or renamed in the folder, or written; not its removal, which the timer's
// tick looks for, as on Linux. Unlike inotify, Windows has no event for a write closed: a
// write raises one as it happens, so a dump written in chunks may wake the watcher more
// than once, and each poll reads only what changed since the last.
constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE;
// Below 64 KiB, the most a folder on a network share accepts.
constexpr DWORD kBufferBytes = 32 * 1024;

// Like splitWatchedPath, with either slash and a drive's root: "C:\x\f" -> "C:/x", "f";
// "C:/f" -> "C:/", "f" ("C:" alone names the drive's current folder); "C:f" -> "C:", "f".
void splitWindowsPath(std::string path, std::string& folder, std::string& name) {
  for (char& c : path)
    if (c == '\\') c = '/';
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (drive && path.find('/') == std::string::npos) {
    folder = path.substr(0, 2);
    name = path.substr(2);
    return;
  }
  splitWatchedPath(path, folder, name);
  if (drive && folder.size() == 2) folder += '/';
}

std::wstring wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

// File names on Windows match whatever their case.
bool sameName(const wchar_t* a, int aLength, const std::wstring& b) {
  return CompareStringOrdinal(a, aLength, b.data(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
}  // namespace

struct FileEvents::Waiter {
  HANDLE folder = INVALID_HANDLE_VALUE;
  HANDLE stop = nullptr;  // set by close(): the thread cancels its read and ends
  OVERLAPPED overlapped{};
  std::vector<DWORD> buffer = std::vector<DWORD>(kBufferBytes / sizeof(DWORD));
  std::wstring name;
  Wake wake = nullptr;
  void* wakeData = nullptr;
  std::atomic<bool> due{false};        // an event concerned the file, or some were lost
  std::atomic<bool> gone{false};       // the folder went away; the thread has ended
  std::atomic<bool> signalled{false};  // wake was called, and no drain has come since
  std::thread thread;

  ~Waiter() {
    if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
    if (stop != nullptr) CloseHandle(stop);
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
  }

  // Asks for the folder's next changes; those of the time between two reads wait in the
  // folder's handle, so none is lost.
  bool read() {
    ResetEvent(overlapped.hEvent);
    return ReadDirectoryChangesW(folder, buffer.data(), kBufferBytes, FALSE, kChanges, nullptr,
                                 &overlapped, nullptr) != 0;
  }

  void tell(bool forFile) {
    if (forFile) due = true;
    if (!signalled.exchange(true) && wake != nullptr) wake(wakeData);
  }

  bool concernsFile(DWORD got) const {
    const char* at = reinterpret_cast<const char*>(buffer.data());
    const char* end = at + got;
    bool found = false;
    while (at + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
      const bool arrives = record->Action == FILE_ACTION_ADDED ||
                           record->Action == FILE_ACTION_MODIFIED ||
                           record->Action == FILE_ACTION_RENAMED_NEW_NAME;
      if (arrives && sameName(record->FileName,
                              static_cast<int>(record->FileNameLength / sizeof(wchar_t)), name))
        found = true;
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
    return found;
  }

  // The thread: the first read was asked for by watch() before it returned.
  void run() {
    for (;;) {
      const HANDLE handles[2] = {overlapped.hEvent, stop};
      if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(folder, &overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
        return;
      }
      DWORD got = 0;
      if (!GetOverlappedResult(folder, &overlapped, &got, FALSE)) {
        // Too many changes for the buffer: some were lost, one of them may have been ours.
        if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) break;
        got = 0;
      }
      // No bytes: the same, the changes did not fit.
      tell(got == 0 || concernsFile(got));
      if (!read()) break;
    }
    // The folder was removed (the read fails with ERROR_ACCESS_DENIED): the caller drops
    // the watch, which closes the handle and lets the removal finish.
    gone = true;
    tell(true);
  }
};

bool FileEvents::wakeBy(Wake wake, void* data) {
  wake_ = wake;
  wakeData_ = data;
  return true;
}

bool FileEvents::watch(const std::string& path) {
  close();
  path_ = path;
  std::string folder;
  splitWindowsPath(path, folder, name_);
  if (name_.empty()) return false;
  auto waiter = std::make_unique<Waiter>();
  waiter->folder = CreateFileW(wide(folder).c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                               nullptr);
  if (waiter->folder == INVALID_HANDLE_VALUE) return false;
  waiter->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  waiter->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (waiter->stop == nullptr || waiter->overlapped.hEvent == nullptr) return false;
  waiter->name = wide(name_);
  waiter->wake = wake_;
  waiter->wakeData = wakeData_;
  if (!waiter->read()) return false;
  try {
    waiter->thread = std::thread(&Waiter::run, waiter.get());
  } catch (const std::system_error&) {
    CancelIoEx(waiter->folder, &waiter->overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(waiter->folder, &waiter->overlapped, &ignored, TRUE);
    return false;
  }
  waiter_ = waiter.release();
  wd_ = 0;
  // A move of the watched folder raises no event in it (inotify's IN_MOVE_SELF has no
  // counterpart here), so the timer keeps reading the path too.
  incomplete_ = true;
  return true;
}

bool FileEvents::drain() {
  if (waiter_ == nullptr) return false;
  waiter_->signalled = false;
  const bool due = waiter_->due.exchange(false);
  if (!waiter_->gone) return due;
  close();
  return true;
}

void FileEvents::close() {
  wd_ = -1;
  if (waiter_ == nullptr) return;
  SetEvent(waiter_->stop);
  if (waiter_->thread.joinable()) waiter_->thread.join();
  delete waiter_;
  waiter_ = nullptr;
}
