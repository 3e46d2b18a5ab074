// The caller's line. The kernel talks to the caller only through a Link, so that the line can
// be standard input/output, an inherited socket, a serial device, or a test's script.
#ifndef TANDRELLE_DOOR_LINK_H
#define TANDRELLE_DOOR_LINK_H

#include <cstddef>
#include <cstdint>

namespace door {

class Link {
 public:
  virtual ~Link() = default;
  // Reads what is waiting without blocking: the byte count, 0 when nothing waits, -1 when the
  // line is dead (end of file, hang-up, reset): the kernel treats that as carrier loss.
  virtual long read(uint8_t *buf, size_t cap) = 0;
  // Sends all bytes, waiting for room as needed but never forever (the stall limit, or a
  // terminating signal, ends the wait); false when the line is dead or the wait was cut short.
  virtual bool write(const uint8_t *data, size_t len) = 0;
  // Sends what the line takes at once and never waits: the count taken, 0 when the line is
  // full, -1 when it is dead. A line that always takes everything needs only write().
  virtual long send_some(const uint8_t *data, size_t len) {
    return write(data, len) ? static_cast<long>(len) : -1;
  }
  // Descriptor to poll for room and for errors or hang-up on the sending side, or -1 for a
  // line that never fills.
  virtual int out_fd() const { return -1; }
  // Descriptor to poll for input, or -1.
  virtual int fd() const = 0;
  // True when the line is a network connection: the only kind that can carry telnet. A pipe, a
  // terminal (ssh, a board's pty) or a serial line carries bytes as they are.
  virtual bool socket() const { return false; }
  // False once the carrier is known to be gone (DCD down, peer closed).
  virtual bool carrier() = 0;
  // Restores whatever the link changed (terminal modes, file flags); safe to call twice.
  // Never shuts down an inherited socket.
  virtual void close() = 0;
};

}  // namespace door

#endif
