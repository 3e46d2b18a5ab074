// Files on Windows: byte-range locks with LockFileEx, replacement with MoveFileEx, the program's
// path from its module. Paths the door builds keep '/' (which every Windows call takes); paths
// the system hands back are given '/' as well, so that the door's path handling is the same here.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "env.h"
#include "os_files.h"
#include "os_signals.h"
#include "policy.h"
#include "testing.h"
#include "win32.h"

namespace door::os {

namespace {

// Turns a Windows error into the errno value handed to the caller. Codes not listed become EIO,
// even 0, so a failure path that returns this value cannot report success by accident.
int errno_of(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

// Works on its own copy and gives it back, so C:\door\data becomes C:/door/data and the caller's
// string stays as it was.
std::string forward_slashes(std::string path) {
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

// Others may replace or remove a file while it is open here, as on POSIX systems.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// WriteFile takes a 32-bit length and may write less than asked, so the data goes out in pieces of
// at most 1 MiB, each moving on by what was really written: 2.5 MiB takes at least three calls. A
// call that writes nothing counts as a failure, or the loop would never end. A length of zero
// succeeds without a call.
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

Clock *g_replace_clock = nullptr;

// Moves temp over target. Windows refuses while another program has the target open (a
// scanner, a backup, an indexer, a node reading the table): tried again, at growing intervals,
// for kReplaceRetryMs. Not while the door is told to end: what it must still do comes first.
// False with the system's error set when the move did not happen.
bool move_over(const std::string &temp, const std::string &target) {
  Clock &clock = g_replace_clock != nullptr ? *g_replace_clock : real_clock(nullptr);
  const int64_t start = clock.mono_ms();
  int64_t pause = 10;
  for (;;) {
    if (MoveFileExA(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    DWORD err = GetLastError();
    int64_t left = win32::kReplaceRetryMs - (clock.mono_ms() - start);
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || left <= 0 ||
        end_requested() != 0) {
      SetLastError(err);
      return false;
    }
    pause = pause * 2 > 250 ? 250 : pause * 2;
    clock.sleep_ms(pause < left ? pause : left);
  }
}

// Fractions of a second are dropped. A count of 116444736000000000 is 11644473600 seconds, which
// leaves 0, the start of 1970.
time_t time_of(const FILETIME &ft) {
  uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // 100-nanosecond steps since 1601.
  return static_cast<time_t>(t / 10000000ULL - 11644473600ULL);
}

}  // namespace

FileInfo file_info(const std::string &path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) {
    DWORD err = GetLastError();
    // Only these errors show that nothing is there. Others, such as a refused access, give
    // kUnknown, so a caller can tell an absent file from one it could not ask about.
    bool missing =
        err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME;
    return FileInfo{missing ? FileKind::kMissing : FileKind::kUnknown, 0};
  }
  FileKind kind = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory
                  : (a.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)  ? FileKind::kOther
                                                                  : FileKind::kRegular;
  return FileInfo{kind, time_of(a.ftLastWriteTime)};
}

std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  std::string pattern =
      dir.empty() ? "*" : dir + (dir.back() == '/' || dir.back() == '\\' ? "*" : "/*");
  WIN32_FIND_DATAA f;
  HANDLE h = FindFirstFileA(pattern.c_str(), &f);
  // A directory that cannot be listed gives the same empty result as one with no entries.
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    // In a do-while loop, continue jumps to the condition, so FindNextFileA still moves on to the
    // next entry.
    if (std::strcmp(f.cFileName, ".") == 0 || std::strcmp(f.cFileName, "..") == 0) continue;
    names.emplace_back(f.cFileName);
  } while (FindNextFileA(h, &f));
  FindClose(h);
  return names;
}

std::optional<std::string> real_path(const std::string &path) {
  if (path.empty()) return std::nullopt;
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // When the buffer is too small the call returns the size it needs and no usable path, hence the
  // upper check.
  if (n == 0 || n >= sizeof full) return std::nullopt;
  // GetFullPathNameA only works on the text of the path, so whether anything exists there has to
  // be asked separately.
  if (GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return forward_slashes(full);
}

// Links are not used for the door's files here: the full path, the last name allowed to be missing.
std::optional<std::string> trusted_real_path(const std::string &path) {
  if (path.empty()) return std::nullopt;
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return std::nullopt;
  return forward_slashes(full);
}

std::optional<FileBytes> read_regular_file(const std::string &path, size_t max) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  // A device or a pipe under the name is not a file.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return std::nullopt;
  }
  FileBytes out;
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      CloseHandle(h);
      return std::nullopt;
    }
    if (n == 0) {
      out.complete = true;
      break;
    }
    // This cannot go below zero: the loop ends as soon as a read exceeds the room, so the bytes
    // kept never pass max.
    size_t room = max - out.bytes.size();
    out.bytes.append(buf, n < room ? n : room);
    // Leaves without setting complete, as the file is longer than max. With max 10000, a
    // 12000-byte file gives 8192 bytes, then 3808 against a room of 1808, and is cut. A file of
    // exactly 10000 fills the room, and the next read finds the end and sets complete.
    if (n > room) break;
  }
  CloseHandle(h);
  return out;
}

std::optional<FileBytes> read_regular_file_here(const std::string &path, size_t max) {
  // A reparse point (a link or a junction) under the name is not read through.
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES ||
      (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return std::nullopt;
  return read_regular_file(path, max);
}

int create_new_file(const std::string &path, const void *data, size_t len) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errno_of(GetLastError());
  DWORD err = 0;
  if (!write_all(h, data, len) || !FlushFileBuffers(h)) err = GetLastError();
  if (!CloseHandle(h) && err == 0) err = GetLastError();
  if (err != 0) {
    DeleteFileA(path.c_str());
    return errno_of(err);
  }
  return 0;
}

int move_file(const std::string &from, const std::string &to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return errno_of(GetLastError());
}

int link_new_name(const std::string &from, const std::string &to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists, on any file system.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return errno_of(GetLastError());
}

int make_dir(const std::string &path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return 0;
  return errno_of(GetLastError());
}

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

std::FILE *open_append_regular(const std::string &path) {
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  int bad = 0;
  if (GetFileType(h) != FILE_TYPE_DISK)
    bad = EINVAL;
  else if (GetFileInformationByHandle(h, &info) && info.nNumberOfLinks != 1)
    bad = EMLINK;  // a hard link could be anyone's file
  if (bad != 0) {
    CloseHandle(h);
    errno = bad;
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

int append_whole(std::FILE *file, const std::string &line) {
  // Cleared so that an old error is not reported for this line. The flush makes a failed write
  // show up in this call and not in a later one.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fflush(file) == 0)
    return 0;
  int err = errno != 0 ? errno : EIO;
  // Without this the stream's error flag would stay set after the failure.
  std::clearerr(file);
  return err;
}

void tell_standard_error(const std::string &line, bool) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  // Not on a console, where it would spoil the screen.
  if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_CHAR) return;
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Symbolic links are not used for the door's files on Windows: nothing is a link here.
LinkTarget link_target(const std::string &) { return LinkTarget{}; }

// Judges by attributes alone, so access rights or another program's lock can still make an open
// fail. A missing path gives false.
bool can_write(const std::string &path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) == 0 &&
         (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int write_in_place(std::FILE *file, const void *data, size_t len) {
  if (std::fflush(file) != 0) return errno;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED at{};
  DWORD written = 0;
  if (!WriteFile(h, data, static_cast<DWORD>(len), &written, &at) || written != len)
    return errno_of(GetLastError());
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(len);
  if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h) || !FlushFileBuffers(h))
    return errno_of(GetLastError());
  return 0;
}

// Writes the data to a temporary file beside the old one and then moves it over path, so path is
// not opened for writing. The move may not copy between volumes, so a temp given by the caller
// must be on the same volume as path. Returns 0 or an errno value.
int replace_file(const std::string &path, const void *data, size_t len, const std::string &temp) {
  // The new file takes the old one's attributes.
  DWORD attributes = GetFileAttributesA(path.c_str());
  // The failure value has all bits set and would otherwise pass the mask below as every attribute
  // at once.
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = 0;
  attributes &= FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY |
                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;
  DWORD create_attributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
  std::string temp_path = temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (temp_path.empty()) {
    for (unsigned n = 0; n < 100 && h == INVALID_HANDLE_VALUE; ++n) {
      // For data.txt in process 1234 the first name is data.txt.~1234-0. CREATE_NEW refuses a name
      // already taken, and only that refusal leads on to the next number.
      temp_path = path + ".~" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
      h = CreateFileA(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, create_attributes,
                      nullptr);
      if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
  } else {
    // A link standing under the temporary name is removed, never written through.
    DWORD a = GetFileAttributesA(temp_path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      DeleteFileA(temp_path.c_str());
    // Unlike the generated names, a file left under the caller's name is overwritten. The reparse
    // flag opens a link itself if one appears after the check above.
    h = CreateFileA(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    create_attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return errno_of(GetLastError());
  DWORD err = 0;
  // The data must be on disk before the rename makes it the file.
  if (!write_all(h, data, len) || !FlushFileBuffers(h)) err = GetLastError();
  // The handle was opened without sharing, so it must be closed before the move can succeed. An
  // earlier error is kept over one from closing.
  if (!CloseHandle(h) && err == 0) err = GetLastError();
  if (err == 0 && !move_over(temp_path, path)) err = GetLastError();
  if (err != 0) {
    DeleteFileA(temp_path.c_str());
    return errno_of(err);
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), attributes);
  return 0;
}

std::FILE *open_locked(const std::string &path, const LockedOpen &how, const char *stdio_mode,
                       LockOutcome *outcome) {
  *outcome = LockOutcome::kFailed;
  DWORD access = (how.read || !how.write ? GENERIC_READ : 0) | (how.write ? GENERIC_WRITE : 0);
  HANDLE h = CreateFileA(path.c_str(), access, kShareAll, nullptr,
                         how.create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // A scanner, backup or indexer that opened the file without sharing lets go again soon:
    // waited for as a held lock is, not taken for a failure.
    if (err == ERROR_SHARING_VIOLATION) *outcome = LockOutcome::kHeld;
    errno = errno_of(err);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (how.write && GetFileInformationByHandle(h, &info) && info.nNumberOfLinks != 1) {
    CloseHandle(h);
    errno = EMLINK;
    return nullptr;
  }
  OVERLAPPED whole{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (how.write ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
    DWORD err = GetLastError();
    CloseHandle(h);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
      *outcome = LockOutcome::kHeld;
      errno = EAGAIN;
    } else {
      errno = errno_of(err);
    }
    return nullptr;
  }
  if (how.truncate &&
      (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h))) {
    errno = errno_of(GetLastError());
    CloseHandle(h);
    return nullptr;
  }
  int crt = (how.write ? (how.read ? _O_RDWR : _O_WRONLY) : _O_RDONLY) | _O_BINARY |
            (how.append ? _O_APPEND : 0);
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE *f = _fdopen(fd, stdio_mode);
  if (f == nullptr) {
    int err = errno;
    _close(fd);
    errno = err;
    return nullptr;
  }
  *outcome = LockOutcome::kLocked;
  return f;
}

std::optional<std::string> current_dir() {
  char here[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryA(sizeof here, here);
  if (n == 0 || n >= sizeof here) return std::nullopt;
  return std::string(here);
}

// The current directory belongs to the whole process, so relative paths in every thread follow it.
bool change_dir(const std::string &dir) {
  if (SetCurrentDirectoryA(dir.c_str())) return true;
  errno = errno_of(GetLastError());
  return false;
}

namespace {
// Once set it stays set, as nothing here clears it.
bool g_path_from_argv0 = false;
}  // namespace

std::string program_path(const char *argv0) {
  if (g_path_from_argv0 && argv0 != nullptr) return forward_slashes(argv0);
  char name[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
  // A name too long for the buffer is cut and reported as the full buffer size, so it is rejected
  // in favour of argv0, or an empty string when there is none.
  if (n == 0 || n >= sizeof name) return argv0 != nullptr ? forward_slashes(argv0) : "";
  return forward_slashes(name);
}

}  // namespace door::os

namespace door::testing {
void program_path_from_argv0() { os::g_path_from_argv0 = true; }
}  // namespace door::testing

namespace door::win32 {
void set_replace_clock(Clock *clock) { os::g_replace_clock = clock; }
}  // namespace door::win32
