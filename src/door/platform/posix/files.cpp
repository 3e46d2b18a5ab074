// Files on POSIX systems: record locks, replacement by rename, paths.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace door::platform {

namespace {

bool write_all(int fd, const void *data, size_t len) {
  const char *p = static_cast<const char *>(data);
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// The directory part of a path, for flushing a rename to disk.
std::string directory_of(const char *path) {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

bool read_regular_file(const std::string &path, size_t max, std::string &bytes, bool &complete) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  bytes.clear();
  complete = false;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) {
      complete = true;
      break;
    }
    size_t room = max - bytes.size();
    bytes.append(buf, std::min(room, static_cast<size_t>(n)));
    if (static_cast<size_t>(n) > room) break;
  }
  ::close(fd);
  return true;
}

int replace_file(const std::string &path, const std::string &bytes) {
  std::string target = path;
  if (char *real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  int err = 0;
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) err = errno ? errno : EIO;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

int replace_file_via(const char *temp, const char *target, const void *bytes, size_t len) {
  struct stat old;
  bool old_exists = ::stat(target, &old) == 0;
  int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  int err = 0;
  if (old_exists) (void)::fchmod(fd, old.st_mode & 07777);
  if (!write_all(fd, bytes, len)) err = errno ? errno : EIO;
  // The data must be on disk before the rename makes it the file.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp, target) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp);
    return err;
  }
  int dir = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // Some file systems cannot flush a directory; the rename has happened all the same.
    (void)::fsync(dir);
    ::close(dir);
  }
  return 0;
}

std::FILE *open_append(const std::string &path) {
  // Not blocking on a pipe or a device that stands under the name.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  std::FILE *f = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (f = ::fdopen(fd, "a")) == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return f;
}

int open_file(const char *path, int flags, int mode) {
  return ::open(path, flags | O_CLOEXEC, mode);
}

// Open-file-description locks are preferred: they belong to this one open, so no other open of
// the same file in this process can drop them. A kernel or file system without them gets the
// classic process-owned lock.
int lock_whole(int fd, bool exclusive) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return -1;
  lock.l_pid = 0;
#endif
  return ::fcntl(fd, F_SETLK, &lock);
}

std::string resolve_path(const char *path) {
  char real[PATH_MAX];
  if (path == nullptr || ::realpath(path, real) == nullptr) return {};
  return real;
}

bool is_absolute_path(const char *path) { return path != nullptr && path[0] == '/'; }

std::string program_path(const char *argv0) {
  std::string found;
  if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    found = resolve_path(argv0);
    if (found.empty()) found = argv0;
  } else {
    found = resolve_path("/proc/self/exe");
  }
  return found;
}

}  // namespace door::platform
