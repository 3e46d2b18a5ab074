// The write loop shared by the socket and serial lines.
#include <errno.h>
#include <poll.h>
#include <time.h>

#include "link_internal.h"

namespace door::detail {

int64_t mono_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool write_with_stall(int fd, const uint8_t *data, size_t len, int stall_ms,
                      ssize_t (*send_some)(int fd, const uint8_t *data, size_t len)) {
  size_t done = 0;
  int64_t deadline = mono_ms() + stall_ms;
  while (done < len) {
    ssize_t n = send_some(fd, data + done, len - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      deadline = mono_ms() + stall_ms;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int64_t left = deadline - mono_ms();
      if (left < 0) left = 0;
      pollfd p{fd, POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      // A caller who takes nothing for this long is gone.
      if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      continue;
    }
    return false;  // EPIPE, ECONNRESET, EIO and the like
  }
  return true;
}

}  // namespace door::detail
