// Files on Windows: byte-range locks with LockFileEx, replacement with MoveFileEx, paths from
// the module's own name. Paths are kept with forward slashes, which every Windows call takes,
// so that the door's and the game's path handling is the same as elsewhere.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"
#include "win32.h"

namespace door::platform {

namespace {

int errno_of(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

std::string forward_slashes(std::string path) {
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

bool write_all(HANDLE h, const void *data, size_t len) {
  const char *p = static_cast<const char *>(data);
  while (len > 0) {
    DWORD n = 0;
    DWORD chunk = len > 0x100000 ? 0x100000 : static_cast<DWORD>(len);
    if (!WriteFile(h, p, chunk, &n, nullptr) || n == 0) return false;
    p += n;
    len -= n;
  }
  return true;
}

// Moves temp over target. Another node may have the target open to read it for a moment
// (Windows then refuses the replacement), so a refusal is tried again for a short while.
bool move_over(const char *temp, const char *target) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD err = GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) return false;
    Sleep(20);
  }
  return false;
}

}  // namespace

bool read_regular_file(const std::string &path, size_t max, std::string &bytes, bool &complete) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                         FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A device or a pipe under the name is not a file.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return false;
  }
  bytes.clear();
  complete = false;
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      CloseHandle(h);
      return false;
    }
    if (n == 0) {
      complete = true;
      break;
    }
    size_t room = max - bytes.size();
    bytes.append(buf, n < room ? n : room);
    if (n > room) break;
  }
  CloseHandle(h);
  return true;
}

int replace_file(const std::string &path, const std::string &bytes) {
  std::string target = resolve_path(path.c_str());
  if (target.empty()) target = path;
  std::string temp = target + ".~" + std::to_string(GetCurrentProcessId());
  return replace_file_via(temp.c_str(), target.c_str(), bytes.data(), bytes.size());
}

int replace_file_via(const char *temp, const char *target, const void *bytes, size_t len) {
  // The new file takes the old one's attributes, a read-only one included.
  DWORD attributes = GetFileAttributesA(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = FILE_ATTRIBUTE_NORMAL;
  attributes &= FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NORMAL |
                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  // A link standing under the temporary name is replaced, never written through.
  DWORD temp_attributes = GetFileAttributesA(temp);
  if (temp_attributes != INVALID_FILE_ATTRIBUTES &&
      (temp_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    DeleteFileA(temp);
  HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errno_of(GetLastError());
  DWORD err = 0;
  // The data must be on disk before the rename makes it the file.
  if (!write_all(h, bytes, len) || !FlushFileBuffers(h)) err = GetLastError();
  if (!CloseHandle(h) && err == 0) err = GetLastError();
  if (err == 0 && !move_over(temp, target)) err = GetLastError();
  if (err != 0) {
    DeleteFileA(temp);
    return errno_of(err);
  }
  return 0;
}

std::FILE *open_append(const std::string &path) {
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE |
                         FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE *f = _fdopen(fd, "ab");
  if (f == nullptr) _close(fd);
  return f;
}

int open_file(const char *path, int flags, int mode) {
  return _open(path, flags | _O_BINARY | _O_NOINHERIT, mode & (_S_IREAD | _S_IWRITE));
}

int lock_whole(int fd, bool exclusive) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at)) return 0;
  DWORD err = GetLastError();
  errno = err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING ? EAGAIN : errno_of(err);
  return -1;
}

std::string resolve_path(const char *path) {
  if (path == nullptr || *path == '\0') return {};
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return {};
  if (GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) return {};
  return forward_slashes(full);
}

bool is_absolute_path(const char *path) {
  if (path == nullptr) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

std::string program_path(const char *argv0) {
  char name[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
  if (n == 0 || n >= sizeof name) return argv0 != nullptr ? forward_slashes(argv0) : "";
  return forward_slashes(name);
}

}  // namespace door::platform
