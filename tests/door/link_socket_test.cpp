// The caller on an inherited socket, with a socket pair standing in for the board's connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link_internal.h"
#include "links.h"

namespace {

class SocketLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0); }
  void TearDown() override {
    if (sv_[0] >= 0) close(sv_[0]);
    if (sv_[1] >= 0) close(sv_[1]);
  }
  std::string peer_read() {
    char buf[256];
    ssize_t n = recv(sv_[1], buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  long link_read(door::Link &link, std::string &got) {
    uint8_t buf[256];
    long n = link.read(buf, sizeof buf);
    if (n > 0) got.assign(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    return n;
  }
  int sv_[2] = {-1, -1};
};

TEST_F(SocketLinkTest, CarriesBytesBothWays) {
  auto link = door::open_socket_link(sv_[0]);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->fd(), sv_[0]);
  std::string got;
  EXPECT_EQ(link_read(*link, got), 0);  // nothing waits: no blocking
  ASSERT_EQ(send(sv_[1],
                 "\xff\xfb\x01"
                 "3S",
                 5, 0),
            5);
  EXPECT_EQ(link_read(*link, got), 5);
  EXPECT_EQ(got,
            "\xff\xfb\x01"
            "3S");  // the raw bytes: telnet filtering is the kernel's
  const std::string screen = "\x1b[2J\x1b[1;1HHello";
  EXPECT_TRUE(link->write(reinterpret_cast<const uint8_t *>(screen.data()), screen.size()));
  EXPECT_EQ(peer_read(), screen);
  EXPECT_TRUE(link->carrier());
}

TEST_F(SocketLinkTest, APeerThatHangsUpIsCarrierLoss) {
  auto link = door::open_socket_link(sv_[0]);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(send(sv_[1], "q", 1, 0), 1);
  close(sv_[1]);
  sv_[1] = -1;
  // Writing to the dead line must neither raise SIGPIPE (the test would die) nor succeed.
  EXPECT_FALSE(link->write(reinterpret_cast<const uint8_t *>("bye"), 3));
  EXPECT_FALSE(link->carrier());
  std::string got;
  EXPECT_EQ(link_read(*link, got), -1);
}

TEST_F(SocketLinkTest, CarrierNoticesTheHangUpBeforeAnyWrite) {
  auto link = door::open_socket_link(sv_[0]);
  ASSERT_NE(link, nullptr);
  close(sv_[1]);
  sv_[1] = -1;
  EXPECT_FALSE(link->carrier());
}

TEST_F(SocketLinkTest, EndOfFileFromTheReadSide) {
  auto link = door::open_socket_link(sv_[0]);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(shutdown(sv_[1], SHUT_WR), 0);  // a half-closed caller sends nothing more
  std::string got;
  EXPECT_EQ(link_read(*link, got), -1);
  EXPECT_FALSE(link->carrier());
}

TEST_F(SocketLinkTest, ACallerWhoNeverReadsDoesNotHangTheDoor) {
  auto link = door::detail::open_socket_link(sv_[0], 0);
  ASSERT_NE(link, nullptr);
  std::string block(64 * 1024, 'x');
  bool ok = true;
  for (int i = 0; i < 1000 && ok; ++i)  // far more than any socket buffer holds
    ok = link->write(reinterpret_cast<const uint8_t *>(block.data()), block.size());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(link->carrier());
}

TEST_F(SocketLinkTest, LeavesTheSocketAsItFoundIt) {
  int status = fcntl(sv_[0], F_GETFL);
  int fdflags = fcntl(sv_[0], F_GETFD);
  ASSERT_EQ(fdflags & FD_CLOEXEC, 0);
  {
    auto link = door::open_socket_link(sv_[0]);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(fcntl(sv_[0], F_GETFL), status);          // the board's copy shares these flags
    EXPECT_NE(fcntl(sv_[0], F_GETFD) & FD_CLOEXEC, 0);  // a sysop shell must not inherit it
    fcntl(sv_[0], F_SETFL, status | O_NONBLOCK);        // something changes them meanwhile
    link->close();
    link->close();  // twice is harmless
    EXPECT_EQ(fcntl(sv_[0], F_GETFL), status);
    EXPECT_EQ(fcntl(sv_[0], F_GETFD), fdflags);
  }
  // Never shut down, never closed: the board can go on using its connection.
  ASSERT_EQ(send(sv_[0], "back", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(peer_read(), "back");
  ASSERT_EQ(send(sv_[1], "more", 4, 0), 4);
  char buf[8];
  EXPECT_EQ(recv(sv_[0], buf, sizeof buf, MSG_DONTWAIT), 4);
}

TEST_F(SocketLinkTest, RefusesWhatIsNoSocket) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  errno = 0;
  EXPECT_EQ(door::open_socket_link(p[0]), nullptr);
  EXPECT_EQ(errno, ENOTSOCK);
  close(p[0]);
  close(p[1]);
  for (int fd : {-1, 1000}) {
    errno = 0;
    EXPECT_EQ(door::open_socket_link(fd), nullptr) << fd;
    EXPECT_EQ(errno, EBADF);
  }
}

}  // namespace
