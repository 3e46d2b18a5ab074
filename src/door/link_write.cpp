// The write loop shared by every line: nothing is ever written with a call that can block.
#include <errno.h>
#include <poll.h>
#include <time.h>

#include "link_internal.h"
#include "stop.h"

namespace door::detail {

int64_t mono_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Sent send_all(Link &link, const uint8_t *data, size_t len, int stall_ms, int64_t until,
              size_t *done_out) {
  size_t done = 0;
  struct Tell {
    size_t &done;
    size_t *out;
    ~Tell() {
      if (out != nullptr) *out = done;
    }
  } tell{done, done_out};
  int64_t stall_end = mono_ms() + stall_ms;
  while (done < len) {
    long n = link.send_some(data + done, len - done);
    if (n < 0) return Sent::kDead;
    if (n > 0) {
      done += static_cast<size_t>(n);
      stall_end = mono_ms() + stall_ms;
      continue;
    }
    int64_t now = mono_ms();
    int64_t end = until >= 0 && until < stall_end ? until : stall_end;
    // Told to end: what the line takes at once still goes, but the wait is short.
    int64_t hurry = stop_deadline_ms();
    if (hurry >= 0 && hurry < end) end = hurry;
    if (now >= end) return now >= stall_end ? Sent::kStalled : Sent::kStopped;
    int fd = link.out_fd();
    if (fd < 0) return Sent::kDead;  // full, yet nothing to wait on: cannot go on
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(end - now));
    if (r < 0 && errno != EINTR) return Sent::kDead;
    // An interruption goes round: a terminating signal is seen at the top of the loop.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Sent::kDead;
  }
  return Sent::kAll;
}

}  // namespace door::detail
