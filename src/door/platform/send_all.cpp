// The one write loop of every line, beneath the lines and the outbox: it calls only the line's
// send_some and the platform's waiting, never back into the door.
#include "link_internal.h"
#include "os_line.h"
#include "stop.h"

namespace door {

namespace detail {

// The one write loop of every line: nothing is ever written with a call that can block.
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
    // An interruption goes round: the hurry is looked at again.
    if (os::wait_for_room(link.out_fd(), static_cast<int>(end - now)) < 0) return Sent::kDead;
  }
  return Sent::kAll;
}

}  // namespace detail

}  // namespace door
