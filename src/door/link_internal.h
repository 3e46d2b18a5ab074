// The line kinds with their stall limit exposed, so that tests can check that a write to a
// caller who never reads gives up instead of hanging the node.
#ifndef TANDRELLE_DOOR_LINK_INTERNAL_H
#define TANDRELLE_DOOR_LINK_INTERNAL_H

#include <memory>

#include "link.h"

namespace door::detail {

// How long a write may wait for room without any byte going out before the line counts as dead.
constexpr int kWriteStallMs = 60000;

std::unique_ptr<Link> open_socket_link(int fd, int stall_ms);
// A terminal device at the given speed (0 keeps its speed): raw, CLOCAL off, restored at close.
std::unique_ptr<Link> open_tty_link(const char *path, long baud, int stall_ms);

}  // namespace door::detail

#endif
