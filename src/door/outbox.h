// What a line has not taken yet. The kernel queues output here and hands the line only what it
// takes at once, so that a caller (or a sysop's console) who stops reading never holds the door:
// the kernel goes on serving the other line, the clocks and the signals, and a line that takes
// nothing for the stall limit is dead.
#ifndef TANDRELLE_DOOR_OUTBOX_H
#define TANDRELLE_DOOR_OUTBOX_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "link.h"

namespace door {

// The most an outbox holds. The door queues no picture while a line is behind and sends its
// telnet answers only to an empty outbox, so a line gets this far behind only when it has
// stopped taking output in any useful time: it then counts as dead, as at the stall limit.
constexpr size_t kOutboxLimit = 256 * 1024;

struct Outbox {
  std::string bytes;
  size_t head = 0;        // bytes before this have gone
  int64_t since_ms = -1;  // door-clock time of the last byte taken while bytes wait
  bool empty() const { return head >= bytes.size(); }
  size_t waiting() const { return bytes.size() - head; }
  void clear() {
    bytes.clear();
    head = 0;
    since_ms = -1;
  }
};

// Queues bytes behind what waits and hands the line what it takes now. False when the line is
// dead, or holds more than kOutboxLimit after the line took what it takes (then it is emptied).
bool outbox_send(Link &link, Outbox &box, const std::string &bytes, int64_t now_ms);
// Hands the line what it takes now; false when the line is dead.
bool outbox_pump(Link &link, Outbox &box, int64_t now_ms);
// The time (the system's monotonic milliseconds, as the now_ms given) at which what waits has
// gone stall_ms without a byte taken; -1 when nothing waits.
int64_t outbox_stall_deadline(const Outbox &box, int64_t stall_ms);

// Waits for the line to take everything, at most until `until_real_ms` (monotonic
// milliseconds of the system, -1 for no bound) and under the stall rule; a terminating signal
// cuts the wait short. False when something is left or the line died (then *dead is set).
bool outbox_drain(Link &link, Outbox &box, int64_t until_real_ms, int stall_ms, bool &dead);

}  // namespace door

#endif
