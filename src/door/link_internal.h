// What the line kinds share: the one write loop with its stall rule, and the kinds with their
// stall limit exposed, so that tests can check that a caller who never reads gives up the line
// instead of holding the node.
#ifndef TANDRELLE_DOOR_LINK_INTERNAL_H
#define TANDRELLE_DOOR_LINK_INTERNAL_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link.h"

namespace door::detail {

// A line that takes no byte for this long is dead. A serial driver (or a board's relay) that
// holds 4 KB and asks for more only when nearly empty needs 137 s to send it at 300 bps, so
// a live 300-bps caller can take nothing for that long; the limit leaves a third more.
constexpr int kWriteStallMs = 180000;

std::unique_ptr<Link> open_socket_link(int fd, int stall_ms);

// Monotonic milliseconds read straight from the system (link_write.cpp): lines write the
// farewell and drain during exit, when the door's clock object may already be destroyed.
int64_t mono_ms();

// How a write through the loop ended.
enum class Sent {
  kAll,      // every byte went
  kDead,     // the line failed: error, hang-up, or the peer went away
  kStalled,  // no byte went out for the stall limit
  kStopped,  // a terminating signal arrived, or the caller's deadline passed
};

// The one write loop of every line (platform/send_all.cpp): hands data to link.send_some (which
// never blocks), and while the line is full polls link.out_fd() for room, never past `until`
// (monotonic ms, or -1 for none) nor past stall_ms without a byte taken, nor past
// stop_deadline_ms(). *done (when given) tells how many bytes went.
Sent send_all(Link &link, const uint8_t *data, size_t len, int stall_ms, int64_t until = -1,
              size_t *done = nullptr);

// A terminal device at the given speed (0 keeps its speed): raw, CLOCAL off, restored at close.
std::unique_ptr<Link> open_tty_link(const char *path, long baud, int stall_ms);

}  // namespace door::detail

#endif
