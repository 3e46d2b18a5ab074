// The serial line's terminal handling, on a pseudo-terminal in place of /dev/ttyS<n>: raw mode
// at the speed, CLOCAL off, the settings put back at close, a hang-up as carrier loss.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link_internal.h"
#include "links.h"

namespace {

class TtyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_path_ = ptsname(master_);
    // Hold the device open so that its settings outlive the link (as a real port's do).
    holder_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder_, 0);
  }
  void TearDown() override {
    if (holder_ >= 0) close(holder_);
    if (master_ >= 0) close(master_);
  }
  std::string master_read() {
    std::string got;
    char buf[256];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int master_ = -1, holder_ = -1;
  std::string slave_path_;
};

TEST_F(TtyLinkTest, RawAtTheSpeedAndRestoredAtClose) {
  termios before;
  ASSERT_EQ(tcgetattr(holder_, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  auto link = door::detail::open_tty_link(slave_path_.c_str(), 19200, 1000);
  ASSERT_NE(link, nullptr) << strerror(errno);
  termios during;
  ASSERT_EQ(tcgetattr(holder_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);  // a line end goes out as sent
  EXPECT_EQ(during.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B19200));

  ASSERT_EQ(write(master_, "3S\r", 3), 3);
  uint8_t buf[16];
  long n = 0;
  for (int i = 0; i < 100 && n == 0; ++i) {  // the pty hands bytes over asynchronously
    n = link->read(buf, sizeof buf);
    if (n == 0) poll(nullptr, 0, 1);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n > 0 ? static_cast<size_t>(n) : 0), "3S\r");
  EXPECT_TRUE(link->write(reinterpret_cast<const uint8_t *>("ok\n"), 3));
  EXPECT_EQ(master_read(), "ok\n");
  EXPECT_TRUE(link->carrier());  // a pty has no modem lines to say otherwise

  link->close();
  link->close();
  EXPECT_EQ(link->fd(), -1);
  termios after;
  ASSERT_EQ(tcgetattr(holder_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST_F(TtyLinkTest, AHangUpIsCarrierLoss) {
  auto link = door::detail::open_tty_link(slave_path_.c_str(), 0, 1000);
  ASSERT_NE(link, nullptr);
  close(master_);
  master_ = -1;
  EXPECT_FALSE(link->carrier());
  uint8_t buf[4];
  EXPECT_EQ(link->read(buf, sizeof buf), -1);
  EXPECT_FALSE(link->write(buf, 1));
}

TEST(SerialLink, RefusesWhatCannotBeAPort) {
  errno = 0;
  EXPECT_EQ(door::open_serial_link(-1, 2400), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(door::open_serial_link(256, 2400), nullptr);
  // A regular file is no terminal.
  char name[] = "/tmp/not-a-tty-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  errno = 0;
  EXPECT_EQ(door::detail::open_tty_link(name, 2400, 0), nullptr);
  EXPECT_EQ(errno, ENOTTY);
  unlink(name);
}

}  // namespace
