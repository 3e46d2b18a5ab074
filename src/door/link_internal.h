// The line kinds with their stall limit exposed, so that tests can check that a write to a
// caller who never reads gives up instead of hanging the node.
#ifndef TANDRELLE_DOOR_LINK_INTERNAL_H
#define TANDRELLE_DOOR_LINK_INTERNAL_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link.h"

namespace door::detail {

// How long a write may wait for room without any byte going out before the line counts as dead.
constexpr int kWriteStallMs = 60000;

std::unique_ptr<Link> open_socket_link(int fd, int stall_ms);

// Monotonic milliseconds read straight from the system: lines write the farewell and drain
// during exit, when the door's clock object may already be destroyed.
int64_t mono_ms();

// Sends all of data through send_some (a write(2)-like call on fd that never blocks), polling fd
// for room while it is full. False when a call fails for good, fd reports an error or hang-up,
// or no byte went out for stall_ms: the caller's line is then dead.
bool write_with_stall(int fd, const uint8_t *data, size_t len, int stall_ms,
                      ssize_t (*send_some)(int fd, const uint8_t *data, size_t len));
// A terminal device at the given speed (0 keeps its speed): raw, CLOCAL off, restored at close.
std::unique_ptr<Link> open_tty_link(const char *path, long baud, int stall_ms);

}  // namespace door::detail

#endif
