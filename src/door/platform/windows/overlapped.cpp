#include "overlapped.h"

#include <cstring>

namespace door::win32 {

namespace {

// How long a cancelled call may take to be done with its buffer.
constexpr DWORD kCancelWaitMs = 2000;

// Cancels the call and waits, for a while only, until the system is done with it. False when it
// is not: its OVERLAPPED and buffer must then stay allocated.
bool cancel_and_settle(HANDLE h, OVERLAPPED *ov) {
  CancelIoEx(h, ov);
  if (WaitForSingleObject(ov->hEvent, kCancelWaitMs) != WAIT_OBJECT_0) return false;
  DWORD n = 0;
  GetOverlappedResult(h, ov, &n, FALSE);
  return true;
}

}  // namespace

PendingReader::PendingReader(HANDLE h) : h_(h), io_(new Io) {
  io_->ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (io_->ov.hEvent == nullptr) dead_ = true;
}

PendingReader::~PendingReader() {
  cancel();
  if (pending_) return;  // the system still holds the buffer
  if (io_->ov.hEvent != nullptr) CloseHandle(io_->ov.hEvent);
  delete io_;
}

void PendingReader::start() {
  if (pending_ || dead_ || used_ < have_) return;
  have_ = used_ = 0;
  // The offset fields mean nothing to a socket or a pipe; zeroed all the same.
  io_->ov.Offset = io_->ov.OffsetHigh = 0;
  io_->ov.Internal = io_->ov.InternalHigh = 0;
  ResetEvent(io_->ov.hEvent);
  if (ReadFile(h_, io_->buf, sizeof io_->buf, nullptr, &io_->ov) ||
      GetLastError() == ERROR_IO_PENDING) {
    pending_ = true;
    return;
  }
  dead_ = true;  // reset, closed handle, not readable at all
  SetEvent(io_->ov.hEvent);
}

void PendingReader::settle() {
  if (!pending_) return;
  DWORD n = 0;
  if (GetOverlappedResult(h_, &io_->ov, &n, FALSE)) {
    pending_ = false;
    if (n == 0) {
      dead_ = true;  // the other end has closed
      SetEvent(io_->ov.hEvent);
    }
    have_ = n;
    used_ = 0;
    return;
  }
  if (GetLastError() == ERROR_IO_INCOMPLETE) return;
  pending_ = false;
  dead_ = true;  // ERROR_NETNAME_DELETED after a reset, and the like
  SetEvent(io_->ov.hEvent);
}

long PendingReader::read(uint8_t *buf, size_t cap) {
  start();
  settle();
  if (used_ < have_) {
    size_t n = have_ - used_;
    if (n > cap) n = cap;
    std::memcpy(buf, io_->buf + used_, n);
    used_ += n;
    start();
    return static_cast<long>(n);
  }
  if (dead_) return -1;
  return 0;
}

bool PendingReader::alive() {
  start();
  settle();
  return !dead_ || used_ < have_;
}

void PendingReader::cancel() {
  if (!pending_) return;
  if (cancel_and_settle(h_, &io_->ov)) pending_ = false;
  dead_ = true;
}

bool write_all(HANDLE h, const uint8_t *data, size_t len, int stall_ms) {
  struct Io {
    OVERLAPPED ov{};
    uint8_t buf[0x10000];
  };
  Io *io = new Io;
  io->ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (io->ov.hEvent == nullptr) {
    delete io;
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < len) {
    DWORD chunk = len - done > sizeof io->buf ? sizeof io->buf : static_cast<DWORD>(len - done);
    // The system reads from a copy of its own, which outlives a call that cannot be cancelled.
    std::memcpy(io->buf, data + done, chunk);
    io->ov.Offset = io->ov.OffsetHigh = 0;
    io->ov.Internal = io->ov.InternalHigh = 0;
    ResetEvent(io->ov.hEvent);
    if (!WriteFile(h, io->buf, chunk, nullptr, &io->ov) && GetLastError() != ERROR_IO_PENDING) {
      ok = false;  // reset, broken pipe
      break;
    }
    HANDLE waits[2] = {io->ov.hEvent, end_event()};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(stall_ms));
    if (r != WAIT_OBJECT_0) {
      // A caller who takes nothing for this long is gone; so is one the door is told to drop.
      if (!cancel_and_settle(h, &io->ov)) return false;  // io stays with the system
      ok = false;
      break;
    }
    DWORD n = 0;
    if (!GetOverlappedResult(h, &io->ov, &n, FALSE) || n == 0) {
      ok = false;
      break;
    }
    done += n;
  }
  CloseHandle(io->ov.hEvent);
  delete io;
  return ok;
}

}  // namespace door::win32
