#include "fdlink.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link_internal.h"
#include "tty.h"

namespace door {

namespace {

// Process-wide: a test of the lines turns the private reopen off for every line it opens.
bool g_reopen_allowed = true;

// A second open file description of what fd names, non-blocking and ours alone; -1 when the
// system will not give one (no /proc, no permission, not a pipe or device).
int reopen_private(int fd, const struct stat &st) {
  if (!g_reopen_allowed) return -1;
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat mine;
  // Only the very same pipe or terminal will do.
  if (::fstat(own, &mine) != 0 || mine.st_dev != st.st_dev || mine.st_ino != st.st_ino ||
      mine.st_rdev != st.st_rdev) {
    ::close(own);
    return -1;
  }
  return own;
}

// What poll() says of fd now: 1 room, 0 none, -1 an error or hang-up.
int room(int fd) {
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return -1;
  return (p.revents & POLLOUT) != 0 ? 1 : 0;
}

// How much of data to write to a pipe at once: at most PIPE_BUF bytes, which a pipe takes whole
// or not at all, and never a UTF-8 character's first bytes without the rest. A board that
// decodes each read of the door's output on its own (ENiGMA) would show a character that two
// reads cut in two as two bad ones.
size_t piece(const uint8_t *data, size_t len) {
  if (len <= PIPE_BUF) return len;
  size_t n = PIPE_BUF;
  for (int back = 0; back < 3 && n > 1 && (data[n] & 0xC0) == 0x80; ++back) --n;
  return n;
}

}  // namespace

void FdLink::set_private_reopen(bool allowed) { g_reopen_allowed = allowed; }

FdLink::FdLink(int in_fd, int out_fd, bool raw, int stall_ms)
    : in_(in_fd), out_(out_fd), raw_(raw), stall_ms_(stall_ms) {
  if (raw_) raw_ = enter_raw_mode(in_);
  struct stat st;
  if (::fstat(out_, &st) != 0) {
    way_ = Way::kFile;  // a write will tell
  } else if (S_ISSOCK(st.st_mode)) {
    way_ = Way::kSocket;
  } else if (S_ISREG(st.st_mode)) {
    way_ = Way::kFile;  // never full
  } else if (pipe_ = S_ISFIFO(st.st_mode), (own_out_ = reopen_private(out_, st)) >= 0) {
    way_ = Way::kPrivate;
  } else {
    way_ = S_ISFIFO(st.st_mode) ? Way::kSharedPipe : Way::kSharedTerminal;
  }
}

FdLink::~FdLink() {
  close();
  if (own_out_ >= 0) ::close(own_out_);
}

long FdLink::read(uint8_t *buf, size_t cap) {
  if (dead_) return -1;
  // Polled first so that the descriptor, which others may share, stays blocking.
  struct pollfd p = {in_, POLLIN, 0};
  int r = poll(&p, 1, 0);
  if (r <= 0) return 0;
  if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return 0;
  for (;;) {
    ssize_t n = ::read(in_, buf, cap);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    dead_ = true;  // end of file, EIO after a hang-up, a reset
    return -1;
  }
}

long FdLink::send_some(const uint8_t *data, size_t len) {
  if (dead_) return -1;
  if (len == 0) return 0;
  ssize_t n;
  if (way_ == Way::kSocket) {
    n = ::send(out_, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  } else if (way_ == Way::kFile) {
    n = ::write(out_, data, len);
  } else if (way_ == Way::kPrivate && !pipe_) {
    n = ::write(own_out_, data, len);
  } else if (way_ == Way::kPrivate) {
    // Whole pieces: see piece().
    size_t done = 0;
    n = 0;
    while (done < len) {
      n = ::write(own_out_, data + done, piece(data + done, len - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done > 0 || n >= 0) return static_cast<long>(done);
  } else {
    // A blocking descriptor: write only what cannot block. After POLLOUT a pipe takes
    // PIPE_BUF bytes whole (see piece()), a terminal in raw mode at least one.
    size_t done = 0;
    n = 0;
    while (done < len) {
      int r = room(out_);
      if (r < 0 && done == 0) {
        dead_ = true;
        return -1;
      }
      if (r <= 0) break;
      size_t part = way_ == Way::kSharedPipe ? piece(data + done, len - done) : 1;
      n = ::write(out_, data + done, part);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done > 0 || n >= 0) return static_cast<long>(done);
  }
  if (n >= 0) return static_cast<long>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  dead_ = true;  // EPIPE, EIO, ECONNRESET
  return -1;
}

bool FdLink::write(const uint8_t *data, size_t len) {
  if (dead_) return false;
  detail::Sent s = detail::send_all(*this, data, len, stall_ms_);
  if (s == detail::Sent::kAll) return true;
  if (s != detail::Sent::kStopped) dead_ = true;
  return false;
}

bool FdLink::carrier() {
  if (dead_) return false;
  // The output side can die while the input lives on (a reader of standard output gone).
  pollfd p{out_fd(), 0, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) dead_ = true;
  return !dead_;
}

void FdLink::close() {
  if (closed_) return;
  closed_ = true;
  // The private descriptor stays: the farewell still goes out after the door has closed.
  if (raw_) leave_raw_mode(in_);
}

}  // namespace door
