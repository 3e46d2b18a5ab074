// Reading and writing a handle the door shares with the board (an inherited socket, a pipe)
// without ever blocking the door: overlapped calls where the handle was opened for them, and
// polled calls where it was opened for synchronous I/O (a socket made without
// WSA_FLAG_OVERLAPPED). Both work on sockets whether or not Winsock in this process knows the
// handle, and both can be given up on.
#ifndef TANDRELLE_DOOR_PLATFORM_WIN32_OVERLAPPED_H
#define TANDRELLE_DOOR_PLATFORM_WIN32_OVERLAPPED_H

#include <cstddef>
#include <cstdint>

#include "win32.h"

namespace door::win32 {

// True unless the system says the handle was opened for synchronous I/O. On such a handle an
// overlapped ReadFile does not return before data comes, and a call left outstanding holds
// the handle's lock, so that every other call on it (the door's writes) waits behind it.
bool opened_for_overlapped_io(HANDLE h);

// What the door reads the caller's handle with: never blocks.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // What has arrived, without blocking: the byte count, 0 when nothing has, -1 when the other
  // end has closed or the handle failed.
  virtual long read(uint8_t *buf, size_t cap) = 0;
  // False once the line has ended in end of file or an error (data that came is kept).
  virtual bool alive() = 0;
  // Signalled while data (or the end) may be waiting: what the door's wait waits on.
  virtual HANDLE event() const = 0;
  // Stops reading: afterwards nothing of the door's is outstanding on the handle.
  virtual void cancel() = 0;
};

// One overlapped read kept outstanding on the handle; its event is what the door waits on.
class PendingReader : public LineReader {
 public:
  explicit PendingReader(HANDLE h);
  ~PendingReader() override;
  PendingReader(const PendingReader &) = delete;
  PendingReader &operator=(const PendingReader &) = delete;

  long read(uint8_t *buf, size_t cap) override;
  bool alive() override;
  HANDLE event() const override { return io_->event; }
  void cancel() override;

 private:
  void settle();  // notes whether the outstanding read has finished
  void start();

  HANDLE h_;
  // What the system may still write into after a cancellation that does not finish: then left
  // allocated rather than freed under it.
  struct Io {
    OVERLAPPED ov{};
    HANDLE event = nullptr;  // ov.hEvent is this, marked to keep the completion from any port
    uint8_t buf[4096];
  };
  Io *io_;
  bool pending_ = false;
  bool dead_ = false;
  size_t have_ = 0, used_ = 0;
};

// For a handle opened for synchronous I/O: no call is left outstanding on it. A thread of its
// own asks the socket every kPollMs, without waiting, whether data (or the end) is there, and
// signals the event; a read is made only when the socket says one would not wait.
class PolledReader : public LineReader {
 public:
  static constexpr DWORD kPollMs = 20;

  explicit PolledReader(HANDLE h);
  ~PolledReader() override;
  PolledReader(const PolledReader &) = delete;
  PolledReader &operator=(const PolledReader &) = delete;

  long read(uint8_t *buf, size_t cap) override;
  bool alive() override;
  HANDLE event() const override { return watch_->ready; }
  void cancel() override;

  // Shared with the polling thread, which may outlive the reader if it cannot be stopped.
  struct Watch {
    HANDLE h = nullptr;
    HANDLE ready = nullptr;  // set by the thread when a read would not wait
    HANDLE stop = nullptr;
  };

 private:
  HANDLE h_;
  Watch *watch_;
  HANDLE thread_ = nullptr;
  bool dead_ = false;
};

// Marks an event so that an overlapped call carrying it queues no completion packet, even on a
// handle the board has bound to an I/O completion port (the low bit of OVERLAPPED.hEvent).
inline HANDLE without_port(HANDLE event) {
  return reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) | 1);
}

// Sends all bytes, waiting for room while no byte goes out for at most stall_ms, and giving up
// at once when the door is told to end. False when the line is dead. write_all makes
// overlapped calls; write_polled is for a handle opened for synchronous I/O and writes only
// what the socket says it has room for.
bool write_all(HANDLE h, const uint8_t *data, size_t len, int stall_ms);
bool write_polled(HANDLE h, const uint8_t *data, size_t len, int stall_ms);

}  // namespace door::win32

#endif
