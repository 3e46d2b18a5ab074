#include "overlapped.h"

#include <cstring>

namespace door::win32 {

PendingReader::PendingReader(HANDLE h) : h_(h) {
  ov_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ov_.hEvent == nullptr) dead_ = true;
}

PendingReader::~PendingReader() {
  cancel();
  if (ov_.hEvent != nullptr) CloseHandle(ov_.hEvent);
}

void PendingReader::start() {
  if (pending_ || dead_ || used_ < have_) return;
  have_ = used_ = 0;
  // The offset fields mean nothing to a socket or a pipe; zeroed all the same.
  ov_.Offset = ov_.OffsetHigh = 0;
  ov_.Internal = ov_.InternalHigh = 0;
  ResetEvent(ov_.hEvent);
  if (ReadFile(h_, buf_, sizeof buf_, nullptr, &ov_) || GetLastError() == ERROR_IO_PENDING) {
    pending_ = true;
    return;
  }
  dead_ = true;  // reset, closed handle, not readable at all
  SetEvent(ov_.hEvent);
}

void PendingReader::settle() {
  if (!pending_) return;
  DWORD n = 0;
  if (GetOverlappedResult(h_, &ov_, &n, FALSE)) {
    pending_ = false;
    if (n == 0) {
      dead_ = true;  // the other end has closed
      SetEvent(ov_.hEvent);
    }
    have_ = n;
    used_ = 0;
    return;
  }
  if (GetLastError() == ERROR_IO_INCOMPLETE) return;
  pending_ = false;
  dead_ = true;  // ERROR_NETNAME_DELETED after a reset, and the like
  SetEvent(ov_.hEvent);
}

long PendingReader::read(uint8_t *buf, size_t cap) {
  start();
  settle();
  if (used_ < have_) {
    size_t n = have_ - used_;
    if (n > cap) n = cap;
    std::memcpy(buf, buf_ + used_, n);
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
  CancelIoEx(h_, &ov_);
  DWORD n = 0;
  // Waits for the cancellation itself, which is quick, so that the buffer is no longer written.
  GetOverlappedResult(h_, &ov_, &n, TRUE);
  pending_ = false;
}

bool write_all(HANDLE h, const uint8_t *data, size_t len, int stall_ms) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ov.hEvent == nullptr) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < len) {
    DWORD chunk = len - done > 0x10000 ? 0x10000 : static_cast<DWORD>(len - done);
    ov.Offset = ov.OffsetHigh = 0;
    ov.Internal = ov.InternalHigh = 0;
    ResetEvent(ov.hEvent);
    if (!WriteFile(h, data + done, chunk, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
      ok = false;  // reset, broken pipe
      break;
    }
    HANDLE waits[2] = {ov.hEvent, end_event()};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(stall_ms));
    DWORD n = 0;
    if (r != WAIT_OBJECT_0) {
      // A caller who takes nothing for this long is gone; so is one the door is told to drop.
      CancelIoEx(h, &ov);
      GetOverlappedResult(h, &ov, &n, TRUE);
      ok = false;
      break;
    }
    if (!GetOverlappedResult(h, &ov, &n, FALSE) || n == 0) {
      ok = false;
      break;
    }
    done += n;
  }
  CloseHandle(ov.hEvent);
  return ok;
}

}  // namespace door::win32
