// The caller on a socket handle inherited from the board.
//
// The door reads and writes the handle with ReadFile and WriteFile rather than with Winsock
// calls: those work on every socket a board hands over, including one the door's own Winsock
// does not recognise as a socket (as under Wine). A socket made for overlapped I/O (socket(),
// WSA_FLAG_OVERLAPPED) is served with overlapped calls whose completions reach no port of the
// board's; one made for synchronous I/O with polled calls that never wait. Nothing of the
// socket's state is changed (blocking mode, event selection, completion port); it is never shut
// down or closed, because the board still owns it. While the door runs the handle is kept from
// any program the door starts, and put back at close.
#include <cerrno>
#include <memory>

#include "link_internal.h"
#include "links.h"
#include "overlapped.h"
#include "win32.h"

namespace door {
namespace {

class SocketLink : public Link {
 public:
  SocketLink(HANDLE h, DWORD inherit, int stall_ms)
      : h_(h),
        inherit_(inherit),
        stall_ms_(stall_ms),
        overlapped_(win32::opened_for_overlapped_io(h)) {
    if (overlapped_) {
      reader_ = std::make_unique<win32::PendingReader>(h);
    } else {
      reader_ = std::make_unique<win32::PolledReader>(h);
    }
  }
  ~SocketLink() override { close(); }
  bool socket() const override { return true; }

  long read(uint8_t *buf, size_t cap) override {
    if (dead_) return -1;
    if (cap == 0) return 0;
    long n = reader_->read(buf, cap);
    if (n < 0) dead_ = true;
    return n;
  }

  bool write(const uint8_t *data, size_t len) override {
    if (dead_) return false;
    if (overlapped_ ? win32::write_all(h_, data, len, stall_ms_)
                    : win32::write_polled(h_, data, len, stall_ms_))
      return true;
    dead_ = true;
    return false;
  }

  int fd() const override { return win32::to_slot(reader_->event()); }

  bool carrier() override {
    if (!dead_ && !reader_->alive()) dead_ = true;
    return !dead_;
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    reader_->cancel();
    SetHandleInformation(h_, HANDLE_FLAG_INHERIT, inherit_);
  }

 private:
  HANDLE h_;
  DWORD inherit_;
  int stall_ms_;
  bool overlapped_;
  std::unique_ptr<win32::LineReader> reader_;
  bool dead_ = false;
  bool closed_ = false;
};

}  // namespace

namespace detail {

std::unique_ptr<Link> open_socket_link(int fd, int stall_ms) {
  HANDLE h = win32::to_handle(fd);
  DWORD flags = 0;
  if (fd <= 0 || !GetHandleInformation(h, &flags)) {
    errno = EBADF;
    return nullptr;
  }
  win32::start_winsock();
  // A shell the sysop opens must not hold the caller's line open after the door ends.
  SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  return std::make_unique<SocketLink>(h, flags & HANDLE_FLAG_INHERIT, stall_ms);
}

int64_t mono_ms() { return static_cast<int64_t>(GetTickCount64()); }

}  // namespace detail

std::unique_ptr<Link> open_socket_link(int fd) {
  return detail::open_socket_link(fd, detail::kWriteStallMs);
}

// Serial handles are not supported on Windows; a drop file asking for one is refused before.
std::unique_ptr<Link> open_serial_link(int, long) {
  errno = ENOSYS;
  return nullptr;
}

}  // namespace door
