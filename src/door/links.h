// The kinds of caller line besides standard input/output. Each returns null when the line
// cannot be opened (the reason is in errno).
#ifndef TANDRELLE_DOOR_LINKS_H
#define TANDRELLE_DOOR_LINKS_H

#include <memory>

#include "link.h"

namespace door {

// The caller on standard input and output; a terminal is put in raw mode until close().
std::unique_ptr<Link> open_stdio_link();
// The caller on an inherited socket; its file flags are restored at close(), and it is never
// shut down.
std::unique_ptr<Link> open_socket_link(int fd);
// The caller on /dev/ttyS<port> at the given speed; DCD loss or hang-up is carrier loss.
std::unique_ptr<Link> open_serial_link(int port, long baud);

}  // namespace door

#endif
