// Reading and writing a handle the door shares with the board (an inherited socket, a pipe)
// with overlapped calls: they work on sockets whether or not Winsock in this process knows the
// handle, never block the door, and can be given up on.
#ifndef TANDRELLE_DOOR_PLATFORM_WIN32_OVERLAPPED_H
#define TANDRELLE_DOOR_PLATFORM_WIN32_OVERLAPPED_H

#include <cstddef>
#include <cstdint>

#include "win32.h"

namespace door::win32 {

// One read kept outstanding on the handle; its event is what the door waits on.
class PendingReader {
 public:
  explicit PendingReader(HANDLE h);
  ~PendingReader();
  PendingReader(const PendingReader &) = delete;
  PendingReader &operator=(const PendingReader &) = delete;

  // What has arrived, without blocking: the byte count, 0 when nothing has, -1 when the other
  // end has closed or the handle failed.
  long read(uint8_t *buf, size_t cap);
  // False once the read has ended in end of file or an error (data that came is kept).
  bool alive();
  // Signalled while data (or the end) is waiting.
  HANDLE event() const { return io_->ov.hEvent; }
  // Gives up the outstanding read.
  void cancel();

 private:
  void settle();  // notes whether the outstanding read has finished
  void start();

  HANDLE h_;
  // What the system may still write into after a cancellation that does not finish: then left
  // allocated rather than freed under it.
  struct Io {
    OVERLAPPED ov{};
    uint8_t buf[4096];
  };
  Io *io_;
  bool pending_ = false;
  bool dead_ = false;
  size_t have_ = 0, used_ = 0;
};

// Sends all bytes, waiting for room while no byte goes out for at most stall_ms, and giving up
// at once when the door is told to end. False when the line is dead.
bool write_all(HANDLE h, const uint8_t *data, size_t len, int stall_ms);

}  // namespace door::win32

#endif
