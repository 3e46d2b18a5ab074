/*
 * Queues output per line and pumps out what the line accepts at once, moving head and since_ms
 * along; the drain alone waits, through send_all().
 */
#include "outbox.h"

#include "link_internal.h"

namespace door {

namespace {

void took(Outbox &box, size_t n, int64_t now_ms) {
  box.head += n;
  if (box.empty()) {
    box.clear();
  } else {
    // A pump that moves nothing leaves a running since_ms alone, so retries cannot postpone the
    // stall deadline.
    if (n > 0 || box.since_ms < 0) box.since_ms = now_ms;
    // Keep the string from growing with what has gone.
    if (box.head > 65536 && box.head > box.bytes.size() / 2) {
      // With 70000 of 100000 bytes gone, the other 30000 move to the front; with 70000 of 200000
      // gone, nothing moves yet.
      box.bytes.erase(0, box.head);
      box.head = 0;
    }
  }
}

}  // namespace

bool outbox_pump(Link &link, Outbox &box, int64_t now_ms) {
  while (!box.empty()) {
    long n = link.send_some(reinterpret_cast<const uint8_t *>(box.bytes.data()) + box.head,
                            box.waiting());
    if (n < 0) {
      box.clear();
      return false;
    }
    took(box, static_cast<size_t>(n), now_ms);
    if (n == 0) break;
  }
  return true;
}

bool outbox_send(Link &link, Outbox &box, const std::string &bytes, int64_t now_ms) {
  if (bytes.empty()) return outbox_pump(link, box, now_ms);
  // Asked before the append, since bytes joining a queue that already waits must not restart its
  // stall clock.
  bool was_empty = box.empty();
  box.bytes += bytes;
  if (was_empty) box.since_ms = now_ms;
  if (!outbox_pump(link, box, now_ms)) return false;
  if (box.waiting() > kOutboxLimit) {
    box.clear();
    return false;
  }
  return true;
}

int64_t outbox_stall_deadline(const Outbox &box, int64_t stall_ms) {
  return box.empty() ? -1 : box.since_ms + stall_ms;
}

bool outbox_drain(Link &link, Outbox &box, int64_t until_real_ms, int stall_ms, bool &dead) {
  if (box.empty()) return true;
  size_t done = 0;
  detail::Sent s =
      detail::send_all(link, reinterpret_cast<const uint8_t *>(box.bytes.data()) + box.head,
                       box.waiting(), stall_ms, until_real_ms, &done);
  // Counted even when the wait was cut short: after kStopped the rest stays queued, and a later
  // call repeats no byte.
  box.head += done;
  if (s == detail::Sent::kAll) {
    box.clear();
    return true;
  }
  if (s == detail::Sent::kDead || s == detail::Sent::kStalled) {
    dead = true;
    box.clear();
  }
  return false;
}

}  // namespace door
