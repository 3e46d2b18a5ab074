// The caller on a socket inherited from the board.
//
// The board keeps its own copy of the socket, and file status flags are shared between the
// copies, so nothing is changed there: every call passes MSG_DONTWAIT instead of setting
// O_NONBLOCK, and the flags found at open are put back at close in case anything else changed
// them. The socket is never shut down: that would cut the board's copy as well.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "link_internal.h"
#include "links.h"

namespace door {
namespace {

class SocketLink : public Link {
 public:
  SocketLink(int fd, int status_flags, int fd_flags, int stall_ms)
      : fd_(fd), status_flags_(status_flags), fd_flags_(fd_flags), stall_ms_(stall_ms) {}
  ~SocketLink() override { close(); }
  bool socket() const override { return true; }

  long read(uint8_t *buf, size_t cap) override {
    if (dead_) return -1;
    if (cap == 0) return 0;
    for (;;) {
      ssize_t n = ::recv(fd_, buf, cap, MSG_DONTWAIT);
      if (n > 0) return static_cast<long>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      dead_ = true;  // end of file, reset, or worse
      return -1;
    }
  }

  bool write(const uint8_t *data, size_t len) override {
    if (dead_) return false;
    detail::Sent s = detail::send_all(*this, data, len, stall_ms_);
    if (s == detail::Sent::kAll) return true;
    if (s != detail::Sent::kStopped) dead_ = true;
    return false;
  }

  // The board shares the socket's file flags, so every call asks for no blocking itself.
  long send_some(const uint8_t *data, size_t len) override {
    if (dead_) return -1;
    ssize_t n = ::send(fd_, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    dead_ = true;  // EPIPE, ECONNRESET and the like
    return -1;
  }

  int out_fd() const override { return fd_; }

  int fd() const override { return fd_; }

  bool carrier() override {
    if (dead_) return false;
    pollfd p{fd_, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
      dead_ = true;
    return !dead_;
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    int now = ::fcntl(fd_, F_GETFL);
    if (now != -1 && now != status_flags_) ::fcntl(fd_, F_SETFL, status_flags_);
    ::fcntl(fd_, F_SETFD, fd_flags_);
  }

 private:
  int fd_;
  int status_flags_;
  int fd_flags_;
  int stall_ms_;
  bool dead_ = false;
  bool closed_ = false;
};

}  // namespace

namespace detail {

std::unique_ptr<Link> open_socket_link(int fd, int stall_ms) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    errno = EBADF;
    return nullptr;
  }
  if (!S_ISSOCK(st.st_mode)) {
    errno = ENOTSOCK;
    return nullptr;
  }
  int status_flags = ::fcntl(fd, F_GETFL);
  int fd_flags = ::fcntl(fd, F_GETFD);
  if (status_flags == -1 || fd_flags == -1) return nullptr;
  // A shell the sysop opens must not hold the caller's line open after the door ends.
  ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
  return std::make_unique<SocketLink>(fd, status_flags, fd_flags, stall_ms);
}

}  // namespace detail

std::unique_ptr<Link> open_socket_link(int fd) {
  return detail::open_socket_link(fd, detail::kWriteStallMs);
}

}  // namespace door
