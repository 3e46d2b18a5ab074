#include "overlapped.h"

#include <winternl.h>

#include <cstring>
#include <initializer_list>

namespace door::win32 {

namespace {

// How long a cancelled call may take to be done with its buffer, and a polling thread to stop.
constexpr DWORD kCancelWaitMs = 2000;

// The most a polled write hands over at once: a socket that says it has room takes this much
// without waiting.
constexpr DWORD kPolledChunk = 1024;

// Cancels the call and waits, for a while only, until the system is done with it. False when it
// is not: its OVERLAPPED and buffer must then stay allocated.
bool cancel_and_settle(HANDLE h, OVERLAPPED *ov, HANDLE event) {
  CancelIoEx(h, ov);
  if (WaitForSingleObject(event, kCancelWaitMs) != WAIT_OBJECT_0) return false;
  DWORD n = 0;
  GetOverlappedResult(h, ov, &n, FALSE);
  return true;
}

// Asks the socket, without waiting, whether a read (or a write) would not wait: 1 when so (data,
// the end, an error or room), 0 when not, -1 when the handle cannot be asked. select() leaves
// nothing outstanding and changes nothing of the socket's, not even for a socket the board
// made non-blocking or event-selected.
int poll_socket(HANDLE h, bool for_write) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  SOCKET s = reinterpret_cast<SOCKET>(h);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval now = {0, 0};
  int r = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &now);
  if (r == SOCKET_ERROR) return -1;
  return r > 0 ? 1 : 0;
}

// A synchronous call on a non-blocking socket that found nothing to do (ERROR_CANT_WAIT, 554,
// is what the system's status for it becomes).
bool would_wait(DWORD err) { return err == WSAEWOULDBLOCK || err == 554; }

DWORD WINAPI watch(void *arg) {
  PolledReader::Watch *w = static_cast<PolledReader::Watch *>(arg);
  while (WaitForSingleObject(w->stop, PolledReader::kPollMs) == WAIT_TIMEOUT) {
    if (WaitForSingleObject(w->ready, 0) == WAIT_OBJECT_0) continue;  // not read yet
    if (poll_socket(w->h, false) != 0) SetEvent(w->ready);
  }
  return 0;
}

}  // namespace

bool opened_for_overlapped_io(HANDLE h) {
  IO_STATUS_BLOCK io{};
  FILE_MODE_INFORMATION mode{};
  if (!NT_SUCCESS(NtQueryInformationFile(h, &io, &mode, sizeof mode, FileModeInformation)))
    return true;  // cannot tell: overlapped calls, which work on every socket Windows makes
  return (mode.Mode & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) == 0;
}

// ---- Overlapped ----------------------------------------------------------------------------

PendingReader::PendingReader(HANDLE h) : h_(h), io_(new Io) {
  io_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (io_->event == nullptr) dead_ = true;
  io_->ov.hEvent = without_port(io_->event);
}

PendingReader::~PendingReader() {
  cancel();
  if (pending_) return;  // the system still holds the buffer
  if (io_->event != nullptr) CloseHandle(io_->event);
  delete io_;
}

void PendingReader::start() {
  if (pending_ || dead_ || used_ < have_) return;
  have_ = used_ = 0;
  // The offset fields mean nothing to a socket or a pipe; zeroed all the same.
  io_->ov.Offset = io_->ov.OffsetHigh = 0;
  io_->ov.Internal = io_->ov.InternalHigh = 0;
  ResetEvent(io_->event);
  if (ReadFile(h_, io_->buf, sizeof io_->buf, nullptr, &io_->ov) ||
      GetLastError() == ERROR_IO_PENDING) {
    pending_ = true;
    return;
  }
  dead_ = true;  // reset, closed handle, not readable at all
  SetEvent(io_->event);
}

void PendingReader::settle() {
  if (!pending_) return;
  DWORD n = 0;
  if (GetOverlappedResult(h_, &io_->ov, &n, FALSE)) {
    pending_ = false;
    if (n == 0) {
      dead_ = true;  // the other end has closed
      SetEvent(io_->event);
    }
    have_ = n;
    used_ = 0;
    return;
  }
  if (GetLastError() == ERROR_IO_INCOMPLETE) return;
  pending_ = false;
  dead_ = true;  // ERROR_NETNAME_DELETED after a reset, and the like
  SetEvent(io_->event);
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
  if (cancel_and_settle(h_, &io_->ov, io_->event)) pending_ = false;
  dead_ = true;
}

bool write_all(HANDLE h, const uint8_t *data, size_t len, int stall_ms) {
  struct Io {
    OVERLAPPED ov{};
    HANDLE event = nullptr;
    uint8_t buf[0x10000];
  };
  Io *io = new Io;
  io->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (io->event == nullptr) {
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
    io->ov.hEvent = without_port(io->event);
    ResetEvent(io->event);
    if (!WriteFile(h, io->buf, chunk, nullptr, &io->ov) && GetLastError() != ERROR_IO_PENDING) {
      ok = false;  // reset, broken pipe
      break;
    }
    HANDLE waits[2] = {io->event, end_event()};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(stall_ms));
    if (r != WAIT_OBJECT_0) {
      // A caller who takes nothing for this long is gone; so is one the door is told to drop.
      if (!cancel_and_settle(h, &io->ov, io->event)) return false;  // io stays with the system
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
  CloseHandle(io->event);
  delete io;
  return ok;
}

// ---- Polled --------------------------------------------------------------------------------

PolledReader::PolledReader(HANDLE h) : h_(h), watch_(new Watch) {
  watch_->h = h;
  watch_->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  watch_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (watch_->ready != nullptr && watch_->stop != nullptr)
    thread_ = CreateThread(nullptr, 0, watch, watch_, 0, nullptr);
  if (thread_ == nullptr) {
    dead_ = true;
    if (watch_->ready != nullptr) SetEvent(watch_->ready);
  }
}

PolledReader::~PolledReader() {
  cancel();
  if (thread_ != nullptr) return;  // a thread that would not stop keeps its watch
  for (HANDLE e : {watch_->ready, watch_->stop})
    if (e != nullptr) CloseHandle(e);
  delete watch_;
}

long PolledReader::read(uint8_t *buf, size_t cap) {
  if (dead_) return -1;
  if (cap == 0) return 0;
  // Reset before asking: data that comes after the answer sets the event again.
  ResetEvent(watch_->ready);
  int r = poll_socket(h_, false);
  if (r == 0) return 0;
  if (r > 0) {
    DWORD n = 0;
    DWORD want = cap > 0x10000 ? 0x10000 : static_cast<DWORD>(cap);
    BOOL ok = ReadFile(h_, buf, want, &n, nullptr);
    if (ok && n > 0) {
      SetEvent(watch_->ready);  // there may be more
      return static_cast<long>(n);
    }
    if (!ok && would_wait(GetLastError())) return 0;
  }
  dead_ = true;  // the end, a reset, or a handle that is no socket after all
  SetEvent(watch_->ready);
  return -1;
}

bool PolledReader::alive() { return !dead_; }

void PolledReader::cancel() {
  dead_ = true;
  if (thread_ == nullptr) return;
  SetEvent(watch_->stop);
  if (WaitForSingleObject(thread_, kCancelWaitMs) != WAIT_OBJECT_0) return;
  CloseHandle(thread_);
  thread_ = nullptr;
}

bool write_polled(HANDLE h, const uint8_t *data, size_t len, int stall_ms) {
  size_t done = 0;
  ULONGLONG last = GetTickCount64();
  while (done < len) {
    int room = poll_socket(h, true);
    if (room < 0) return false;
    DWORD n = 0;
    if (room > 0) {
      DWORD chunk = len - done > kPolledChunk ? kPolledChunk : static_cast<DWORD>(len - done);
      if (!WriteFile(h, data + done, chunk, &n, nullptr)) {
        if (!would_wait(GetLastError())) return false;  // reset, closed
        n = 0;
      }
    }
    if (n > 0) {
      done += n;
      last = GetTickCount64();
      continue;
    }
    // A caller who takes nothing for this long is gone; so is one the door is told to drop.
    if (GetTickCount64() - last >= static_cast<ULONGLONG>(stall_ms)) return false;
    if (WaitForSingleObject(end_event(), PolledReader::kPollMs) == WAIT_OBJECT_0) return false;
  }
  return true;
}

}  // namespace door::win32
