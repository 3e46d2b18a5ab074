// The caller on a serial line: /dev/ttyS<port>, raw, with the modem's carrier watched.
//
// CLOCAL is cleared so that DCD matters; the carrier is read with TIOCMGET, and a hung-up device
// (EIO, POLLHUP) counts as carrier loss too. Everything changed is put back at close.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link_internal.h"
#include "links.h"
#include "stop.h"

namespace door {
namespace {

// The fastest standard speed not above baud; 0 when baud is 0 or below (keep the device's).
speed_t speed_for(long baud) {
  static const struct {
    long rate;
    speed_t code;
  } kSpeeds[] = {{300, B300},      {600, B600},       {1200, B1200},     {2400, B2400},
                 {4800, B4800},    {9600, B9600},     {19200, B19200},   {38400, B38400},
                 {57600, B57600},  {115200, B115200}, {230400, B230400}, {460800, B460800},
                 {921600, B921600}};
  if (baud <= 0) return 0;
  speed_t best = B300;
  for (const auto &s : kSpeeds)
    if (s.rate <= baud) best = s.code;
  return best;
}

class TtyLink : public Link {
 public:
  TtyLink(int fd, const termios &saved, int stall_ms)
      : fd_(fd), saved_(saved), stall_ms_(stall_ms) {}
  ~TtyLink() override { close(); }

  long read(uint8_t *buf, size_t cap) override {
    if (dead_ || fd_ < 0) return -1;
    if (cap == 0) return 0;
    for (;;) {
      ssize_t n = ::read(fd_, buf, cap);
      if (n > 0) return static_cast<long>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return 0;
      // Raw mode with VMIN 0 reads 0 when nothing waits; only a hang-up makes that final.
      if (n == 0 && !hung_up()) return 0;
      dead_ = true;
      return -1;
    }
  }

  bool write(const uint8_t *data, size_t len) override {
    if (dead_ || fd_ < 0) return false;
    detail::Sent s = detail::send_all(*this, data, len, stall_ms_);
    if (s == detail::Sent::kAll) return true;
    if (s != detail::Sent::kStopped) dead_ = true;
    return false;
  }

  // The device is ours, opened non-blocking.
  long send_some(const uint8_t *data, size_t len) override {
    if (dead_ || fd_ < 0) return -1;
    ssize_t n = ::write(fd_, data, len);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    dead_ = true;  // EIO after a hang-up
    return -1;
  }

  int out_fd() const override { return fd_; }

  int fd() const override { return fd_; }

  bool carrier() override {
    if (dead_ || fd_ < 0) return false;
    if (hung_up()) {
      dead_ = true;
      return false;
    }
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
      if ((bits & TIOCM_CAR) == 0) dead_ = true;
    } else if (errno == EIO) {
      dead_ = true;
    }  // a device without modem lines cannot tell: only a hang-up ends it
    return !dead_;
  }

  void close() override {
    if (fd_ < 0) return;
    // Let the last screen leave before the speed may change back, but not for ever, and not
    // at all when a signal says the door must end now.
    int64_t until = detail::mono_ms() + 2000;
    int queued = 0;
    while (!dead_ && !stop_requested() && ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 &&
           detail::mono_ms() < until)
      ::poll(nullptr, 0, 20);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  bool hung_up() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  int fd_;
  termios saved_;
  int stall_ms_;
  bool dead_ = false;
};

}  // namespace

namespace detail {

std::unique_ptr<Link> open_tty_link(const char *path, long baud, int stall_ms) {
  // Without O_NONBLOCK the open would wait for DCD, possibly for ever.
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  termios raw = saved;
  ::cfmakeraw(&raw);
  raw.c_cflag |= CREAD;
  raw.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (speed_t speed = speed_for(baud)) {
    ::cfsetispeed(&raw, speed);
    ::cfsetospeed(&raw, speed);
  }
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  return std::make_unique<TtyLink>(fd, saved, stall_ms);
}

}  // namespace detail

std::unique_ptr<Link> open_serial_link(int port, long baud) {
  if (port < 0 || port > 255) {
    errno = EINVAL;
    return nullptr;
  }
  std::string path = "/dev/ttyS" + std::to_string(port);
  return detail::open_tty_link(path.c_str(), baud, detail::kWriteStallMs);
}

}  // namespace door
