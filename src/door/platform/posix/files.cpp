// Files on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "os_files.h"

namespace door::os {

namespace {

// Loops because write() may take only part of the data. On false, errno is the failed write's, but
// a write of zero bytes sets none, so callers clear errno first and fall back to EIO.
bool write_all(int fd, const uint8_t *data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Works on the text alone: "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".", so the
// result can be passed straight to stat() or open().
std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Locks the whole file without waiting. Open-file-description locks are preferred: they belong
// to this one open. A kernel or file system without them gets the classic process-owned lock.
int lock_whole(int fd, bool exclusive) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A length of zero reaches to the end of the file however far it grows later.
  lock.l_len = 0;
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  // Only EINVAL says this kind of lock is unknown. Any other error, a conflict included, is the
  // real answer, and its errno goes on to open_locked.
  if (errno != EINVAL) return -1;
  lock.l_pid = 0;
#endif
  return ::fcntl(fd, F_SETLK, &lock);
}

// A file just created in a directory its group may write is that group's to use as well, and
// nobody else's to change: the nodes of several users in the group share it. The umask decides
// the rest.
void share_with_group(int fd, const std::string &path) {
  struct stat dir, st;
  if (::stat(directory_of(path).c_str(), &dir) != 0 || (dir.st_mode & S_IWGRP) == 0) return;
  if (::fstat(fd, &st) != 0) return;
  // Without the set-group-id bit the file has the process's group; give it the directory's.
  if (st.st_gid != dir.st_gid && ::fchown(fd, static_cast<uid_t>(-1), dir.st_gid) != 0) return;
  (void)::fchmod(fd, ((st.st_mode & 07777) | S_IRGRP | S_IWGRP) & ~static_cast<mode_t>(S_IWOTH));
}

// Opens path; with O_CREAT, a file this call creates is given its directory's group sharing.
int open_maybe_new(const std::string &path, int flags) {
  if ((flags & O_CREAT) != 0) {
    // O_EXCL shows whether this call made the file. Only then are its group and mode touched; a
    // file that already existed is opened below as it stands.
    int fd = ::open(path.c_str(), flags | O_EXCL, 0666);
    if (fd >= 0) {
      share_with_group(fd, path);
      return fd;
    }
    if (errno != EEXIST) return -1;
    flags &= ~O_CREAT;
  }
  return ::open(path.c_str(), flags);
}

// The effective group is tested by itself because getgroups() need not list it.
bool in_my_groups(gid_t gid) {
  if (gid == ::getegid()) return true;
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = ::getgroups(n, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

}  // namespace

// stat() follows links, so a dangling link counts as missing. Errors other than ENOENT give
// kUnknown, which keeps "not there" apart from "cannot tell".
FileInfo file_info(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return FileInfo{errno == ENOENT ? FileKind::kMissing : FileKind::kUnknown, 0};
  FileKind kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
                  : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                        : FileKind::kOther;
  return FileInfo{kind, st.st_mtime};
}

// A directory that cannot be opened gives the same empty list as one with no entries. Names come
// in readdir()'s order, unsorted.
std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

std::optional<std::string> real_path(const std::string &path) {
  char *real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out = real;
  std::free(real);
  return out;
}

// Resolves the path one name at a time, so that the owner of every link met can be checked: links
// of root or the effective user are followed, others end the walk with EPERM. With "l" linking to
// "../b", "/a/l/f" goes through "/a", back to the root, then "/b" and "/b/f".
std::optional<std::string> trusted_real_path(const std::string &path) {
  std::string start = path;
  if (start.empty() || start[0] != '/') {
    std::optional<std::string> here = current_dir();
    if (!here) return std::nullopt;
    start = *here + "/" + start;
  }
  // The names still to walk, and the directory reached so far ("" is the root).
  std::deque<std::string> rest;
  // Puts the names of p ahead of those still waiting, since a link's target must be walked before
  // what followed the link. Empty names are dropped, so doubled and trailing slashes do not
  // matter.
  auto push_front_names = [&rest](const std::string &p) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= p.size()) {
      size_t slash = p.find('/', at);
      if (slash == std::string::npos) slash = p.size();
      if (slash > at) names.push_back(p.substr(at, slash - at));
      at = slash + 1;
    }
    rest.insert(rest.begin(), names.begin(), names.end());
  };
  push_front_names(start);
  std::string done;
  int links = 0;
  while (!rest.empty()) {
    std::string name = rest.front();
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // Cutting the text is enough because done holds no links: "/a/b" becomes "/a", and the root
      // stays the root.
      size_t slash = done.rfind('/');
      done = slash == std::string::npos ? std::string() : done.substr(0, slash);
      continue;
    }
    std::string next = done + "/" + name;
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      // Only the last name may be missing, so a file about to be created still gets a path. A
      // missing directory on the way is a failure.
      if (errno == ENOENT && rest.empty()) return next;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
      errno = EPERM;
      return std::nullopt;
    }
    // Ends loops such as a link to itself: 40 links are followed and the next one fails.
    if (++links > 40) {
      errno = ELOOP;
      return std::nullopt;
    }
    // readlink() adds no terminator, so one byte is kept back for it.
    char target[PATH_MAX];
    ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
    if (n < 0) return std::nullopt;
    target[n] = '\0';
    // An absolute target starts again at the root. A relative one continues from done, which is
    // still the directory holding the link.
    if (target[0] == '/') done.clear();
    push_front_names(target);
  }
  return done.empty() ? std::string("/") : done;
}

namespace {

// Reads what read_regular_file reads from a descriptor just opened (-1: nothing), and closes it.
std::optional<FileBytes> read_regular_fd(int fd, size_t max) {
  // Takes over fd and closes it on every path.
  if (fd < 0) return std::nullopt;
  struct stat st;
  // The check is on the open descriptor, so what is tested is also what is read, even if the name
  // changes meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  FileBytes out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) {
      out.complete = true;
      break;
    }
    // With max 10000, a first read of 8192 leaves room for 1808. A second read of more than that
    // is cut to 1808 and complete stays false. A file of exactly max bytes still reaches the zero
    // read and counts as complete.
    size_t room = max - out.bytes.size();
    out.bytes.append(buf, std::min(room, static_cast<size_t>(n)));
    if (static_cast<size_t>(n) > room) break;
  }
  ::close(fd);
  return out;
}

}  // namespace

// O_NONBLOCK keeps the open from waiting on a FIFO without a writer; read_regular_fd then turns it
// away as not regular.
std::optional<FileBytes> read_regular_file(const std::string &path, size_t max) {
  return read_regular_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), max);
}

// O_NOFOLLOW refuses a link as the last name only; links among the directories above are still
// followed.
std::optional<FileBytes> read_regular_file_here(const std::string &path, size_t max) {
  return read_regular_fd(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW), max);
}

// Returns 0 or an errno value. O_EXCL makes an existing name fail with EEXIST, so the unlink after
// an error removes only a file made here.
int create_new_file(const std::string &path, const void *data, size_t len) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  share_with_group(fd, path);
  int err = 0;
  errno = 0;
  if (!write_all(fd, static_cast<const uint8_t *>(data), len) || ::fsync(fd) != 0)
    err = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(path.c_str());
  return err;
}

// Replaces an existing target. The directory is flushed so that the new name lasts through a
// crash, but a failed flush is not reported, as the move has already happened.
int move_file(const std::string &from, const std::string &to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  int dir_fd = ::open(directory_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return 0;
}

// Unlike move_file, fails with EEXIST when the new name is taken, and leaves the old name in
// place.
int link_new_name(const std::string &from, const std::string &to) {
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Returns 0 once the directory exists, even if group sharing could not be set. In a group-writable
// parent, mode 0755 becomes 0775.
int make_dir(const std::string &path) {
  if (::mkdir(path.c_str(), 0777) != 0) return errno;
  struct stat parent, st;
  if (::stat(directory_of(path).c_str(), &parent) != 0 || (parent.st_mode & S_IWGRP) == 0) return 0;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (st.st_gid != parent.st_gid &&
      ::chown(path.c_str(), static_cast<uid_t>(-1), parent.st_gid) != 0)
    return 0;
  (void)::chmod(path.c_str(), ((st.st_mode & 07777) | S_IRWXG) & ~static_cast<mode_t>(S_IWOTH));
  return 0;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

// Opens only a regular file owned by the effective user and having a single name. On nullptr,
// errno holds the reason; on success the stream owns the descriptor.
std::FILE *open_append_regular(const std::string &path) {
  int fd =
      open_maybe_new(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  else if (st.st_uid != ::geteuid())
    err = EPERM;
  else if (st.st_nlink != 1)
    err = EMLINK;
  std::FILE *f = err == 0 ? ::fdopen(fd, "a") : nullptr;
  if (f == nullptr) {
    if (err == 0) err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

// Writes past the stream's buffer in a single call, so that on a file opened for append the line
// goes to the end in one piece. Returns 0 or an errno value; a short write counts as EFBIG.
int append_whole(std::FILE *file, const std::string &line) {
  int fd = ::fileno(file);
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(line.size())) return 0;
  int err = n < 0 ? errno : EFBIG;
  struct stat st;
  // Takes a partly written line off again: size 105 after 5 bytes written goes back to 100. This
  // relies on nobody else having appended in between.
  if (n > 0 && ::fstat(fd, &st) == 0 && st.st_size >= n) {
    int ignored = ::ftruncate(fd, st.st_size - n);
    (void)ignored;
  }
  return err;
}

void tell_standard_error(const std::string &line, bool caller_on_stdout) {
  struct stat err, out;
  if (::isatty(STDERR_FILENO) || ::fstat(STDERR_FILENO, &err) != 0) return;
  // The same device and inode mean both descriptors lead to one place, so the line would land on
  // the caller's screen.
  if (caller_on_stdout && ::fstat(STDOUT_FILENO, &out) == 0 && err.st_dev == out.st_dev &&
      err.st_ino == out.st_ino)
    return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

LinkTarget link_target(const std::string &path) {
  LinkTarget out;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return out;
  out.is_link = true;
  // From here st describes the target, no longer the link itself.
  if (::stat(path.c_str(), &st) != 0) return out;  // dangling
  out.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
             : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                   : FileKind::kOther;
  out.ours = st.st_uid == ::geteuid();
  out.shared =
      (st.st_mode & S_IWGRP) != 0 && (st.st_mode & S_IWOTH) == 0 && in_my_groups(st.st_gid);
  return out;
}

// Overwrites the same file rather than renaming a new one over it, so its links, owner and mode
// remain. A failure midway can leave new data followed by old, unlike replace_file.
int write_in_place(std::FILE *file, const void *data, size_t len) {
  // Output still buffered would otherwise be written later, over the new contents.
  if (std::fflush(file) != 0) return errno;
  int fd = ::fileno(file);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pwrite(fd, p + done, len - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  // Cuts off what a longer old version leaves behind: 60 new bytes over 100 old ones would keep
  // the last 40.
  if (::ftruncate(fd, static_cast<off_t>(len)) != 0 || ::fsync(fd) != 0) return errno;
  return 0;
}

bool can_write(const std::string &path) { return ::access(path.c_str(), W_OK) == 0; }

// Writes a complete file under another name and renames it over path, so a reader finds either the
// old contents or the new. A given temp must be on the same file system as path, or the rename
// fails.
int replace_file(const std::string &path, const void *data, size_t len, const std::string &temp) {
  std::string temp_path = temp;
  int fd;
  if (temp_path.empty()) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // "/a/b.cfg" gives "/a/.b.cfg.XXXXXX"; staying in the same directory lets the rename work.
    temp_path = dir + "." + base + ".XXXXXX";
    fd = ::mkstemp(temp_path.data());
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  } else {
    // Whatever stands under the fixed name (a file left by a crash, or something planted: a
    // link, a FIFO, a device) goes, and only a new file of our own is written.
    ::unlink(temp_path.c_str());
    fd = ::open(temp_path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  }
  if (fd < 0) return errno;
  struct stat st;
  // An existing file's mode is carried over, since the rename would otherwise replace it with the
  // temporary file's.
  if (::stat(path.c_str(), &st) == 0)
    (void)::fchmod(fd, st.st_mode & 07777);
  else
    share_with_group(fd, temp_path);
  int err = 0;
  errno = 0;
  // The data must be on disk before the rename makes it the file.
  if (!write_all(fd, static_cast<const uint8_t *>(data), len) || ::fsync(fd) != 0)
    err = errno ? errno : EIO;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp_path.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp_path.c_str());
    return err;
  }
  int dir_fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    // Some file systems cannot flush a directory; the rename has happened all the same.
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return 0;
}

// The order is open, check, lock, truncate, wrap. The lock is exclusive for writing and shared for
// reading, and closing the returned stream releases it.
std::FILE *open_locked(const std::string &path, const LockedOpen &how, const char *stdio_mode,
                       LockOutcome *outcome) {
  int flags = how.write ? (how.read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (how.create) flags |= O_CREAT;
  if (how.append) flags |= O_APPEND;
  *outcome = LockOutcome::kFailed;
  int fd = open_maybe_new(path, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  int bad = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    bad = EINVAL;
  else if (how.write && st.st_nlink != 1)
    bad = EMLINK;
  if (bad != 0) {
    int err = bad;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  if (lock_whole(fd, how.write) != 0) {
    int err = errno;
    ::close(fd);
    // fcntl() may report a lock held elsewhere with either code; other errors stay kFailed.
    if (err == EAGAIN || err == EACCES) *outcome = LockOutcome::kHeld;
    errno = err;
    return nullptr;
  }
  // Done only under the lock. O_TRUNC at open would empty a file that another holder is still
  // using.
  if (how.truncate && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  std::FILE *f = ::fdopen(fd, stdio_mode);
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  *outcome = LockOutcome::kLocked;
  return f;
}

std::optional<std::string> current_dir() {
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return std::nullopt;
  return std::string(here);
}

bool change_dir(const std::string &dir) { return ::chdir(dir.c_str()) == 0; }

// A relative argv0 is resolved against the current directory, so call this before change_dir. A
// name without a slash came from a PATH search and says nothing of the place, so /proc/self/exe is
// asked; an empty result means unknown.
std::string program_path(const char *argv0) {
  if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    std::optional<std::string> real = real_path(argv0);
    return real ? *real : std::string(argv0);
  }
  std::optional<std::string> self = real_path("/proc/self/exe");
  return self ? *self : std::string();
}

}  // namespace door::os
