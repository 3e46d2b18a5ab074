#include "fdlink.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tty.h"

namespace door {

FdLink::FdLink(int in_fd, int out_fd, bool raw) : in_(in_fd), out_(out_fd), raw_(raw) {
  if (raw_) raw_ = enter_raw_mode(in_);
}

FdLink::~FdLink() { close(); }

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

bool FdLink::write(const uint8_t *data, size_t len) {
  if (dead_) return false;
  size_t done = 0;
  int waited = 0;
  while (done < len) {
    ssize_t n = ::write(out_, data + done, len - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited < kWriteWaitMs) {
      struct pollfd p = {out_, POLLOUT, 0};
      poll(&p, 1, 100);
      waited += 100;
      continue;
    }
    dead_ = true;  // EPIPE, EIO, ECONNRESET, or no room for too long
    return false;
  }
  return true;
}

void FdLink::close() {
  if (closed_) return;
  closed_ = true;
  if (raw_) leave_raw_mode(in_);
}

}  // namespace door
