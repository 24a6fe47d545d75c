// The platform seam on Windows: the wide API for UTF-8 paths, share modes that let EAGLE
// and KiCad write, rename or delete a file netspan reads, and the C runtime's descriptors
// on top of Windows' handles so the readers stay as they are.
// windows.h first: shellapi.h needs its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/files/Platform.h"

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Windows' reasons in errno's words, which the readers turn into sentences.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file's times count 100 ns steps from 1601; the status counts from 1970 as POSIX does.
constexpr int64_t kTicksFrom1601To1970 = 116444736000000000LL;

FileStatus fromInformation(const BY_HANDLE_FILE_INFORMATION& info, DWORD type) {
  FileStatus status;
  if (type != FILE_TYPE_DISK)
    status.kind = FileStatus::Kind::other;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    status.kind = FileStatus::Kind::directory;
  else
    status.kind = FileStatus::Kind::regular;
  status.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  const int64_t ticks = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                             info.ftLastWriteTime.dwLowDateTime);
  const int64_t since1970 = ticks - kTicksFrom1601To1970;
  int64_t seconds = since1970 / 10000000, rest = since1970 % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  status.modifiedSeconds = seconds;
  status.modifiedNanoseconds = static_cast<uint32_t>(rest * 100);
  status.device = info.dwVolumeSerialNumber;
  status.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return status;
}

bool statusOfHandle(HANDLE handle, FileStatus& status) {
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type == FILE_TYPE_DISK) {
    if (!GetFileInformationByHandle(handle, &info)) return false;
  }
  status = fromInformation(info, type);
  return true;
}

}  // namespace

namespace platform {

bool statusOf(const std::string& path, FileStatus& status, int* error) {
  // No access asked, only the attributes: this opens folders too, and files that another
  // program holds open without sharing them for reading.
  const HANDLE handle = CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (error) *error = errnoOf(GetLastError());
    return false;
  }
  const bool ok = statusOfHandle(handle, status);
  if (!ok && error) *error = errnoOf(GetLastError());
  CloseHandle(handle);
  return ok;
}

bool statusOf(int fd, FileStatus& status) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && statusOfHandle(handle, status);
}

bool isSymbolicLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int openForReading(const std::string& path) {
  const std::wstring name = wide(path);
  // Backup semantics open a folder too, so that it is told as one, not as a refusal.
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errnoOf(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

int64_t readAt(int fd, char* buffer, size_t size, int64_t offset) {
  // ReadFile at an offset moves the handle's position too: it is put back.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  const bool ok = ReadFile(handle, buffer, want, &got, &at) || GetLastError() == ERROR_HANDLE_EOF;
  SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  return ok ? static_cast<int64_t>(got) : -1;
}

void closeFile(int fd) { _close(fd); }

TextMemory allocateText(size_t size) {
  TextMemory memory;
  void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) return memory;
  memory.block = block;
  memory.blockSize = size;
  memory.data = static_cast<char*>(block);
  return memory;
}

void freeText(TextMemory& memory) {
  if (memory.block) VirtualFree(memory.block, 0, MEM_RELEASE);
  memory = TextMemory{};
}

bool localTime(std::time_t when, std::tm& local) { return localtime_s(&local, &when) == 0; }

std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wideArgs == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(utf8(wideArgs[i]));
  LocalFree(wideArgs);
  return args;
}

void binaryStandardOutput() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

namespace {
bool given(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}
}  // namespace

void attachStandardError() {
  // A file or pipe the starter gave (netspan.exe 2>log.txt) is kept; a GUI program started
  // from a console without one gets none, and borrows that console.
  const bool output = given(STD_OUTPUT_HANDLE);
  bool error = given(STD_ERROR_HANDLE);
  if (!error && AttachConsole(ATTACH_PARENT_PROCESS)) {
    error = std::freopen("CONOUT$", "w", stderr) != nullptr;
    if (!output) static_cast<void>(std::freopen("CONOUT$", "w", stdout));
  }
  if (error) _set_error_mode(_OUT_TO_STDERR);
}

}  // namespace platform
