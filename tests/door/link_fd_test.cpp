// The caller's line on descriptors others share (standard input and output): a caller who reads
// nothing never makes a write block, and the shared file flags stay as the board set them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "fdlink.h"
#include "link_internal.h"

namespace {

struct Ends {
  int read = -1, write = -1;
  ~Ends() {
    for (int fd : {read, write})
      if (fd >= 0) close(fd);
  }
};

void open_pipe(Ends &e) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  e.read = p[0];
  e.write = p[1];
}

void open_pty(Ends &e) {
  e.read = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(e.read, 0);
  ASSERT_EQ(grantpt(e.read), 0);
  ASSERT_EQ(unlockpt(e.read), 0);
  e.write = open(ptsname(e.read), O_RDWR | O_NOCTTY);
  ASSERT_GE(e.write, 0);
}

// Fills the line through the link until it takes nothing; the bytes that went.
size_t fill(door::Link &link) {
  std::string block(1000, 'x');
  size_t sent = 0;
  for (int i = 0; i < 10000; ++i) {
    long n = link.send_some(reinterpret_cast<const uint8_t *>(block.data()), block.size());
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

class FdLinkWays : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { door::FdLink::set_private_reopen(GetParam()); }
  void TearDown() override { door::FdLink::set_private_reopen(true); }
};

TEST_P(FdLinkWays, AFullPipeTakesNothingAndNeverBlocks) {
  Ends e;
  open_pipe(e);
  if (HasFatalFailure()) return;
  int flags = fcntl(e.write, F_GETFL);
  door::FdLink link(e.read, e.write, false, 0);
  EXPECT_EQ(link.way(), GetParam() ? door::FdLink::Way::kPrivate : door::FdLink::Way::kSharedPipe);
  size_t sent = fill(link);
  int queued = 0;
  ASSERT_EQ(ioctl(e.read, FIONREAD, &queued), 0);
  EXPECT_EQ(static_cast<size_t>(queued), sent);
  // Nearly the whole pipe (a shared descriptor is written only after poll() says there is room).
  int size = fcntl(e.write, F_GETPIPE_SZ);
  EXPECT_GT(sent, static_cast<size_t>(size) / 2);
  EXPECT_LE(sent, static_cast<size_t>(size));
  // With a stall limit of none, write() gives up at once: the line is dead.
  std::string more(PIPE_BUF, 'y');
  EXPECT_FALSE(link.write(reinterpret_cast<const uint8_t *>(more.data()), more.size()));
  EXPECT_FALSE(link.carrier());
  EXPECT_EQ(fcntl(e.write, F_GETFL), flags) << "the shared flags were changed";
  EXPECT_EQ(flags & O_NONBLOCK, 0);
}

TEST_P(FdLinkWays, AFullTerminalTakesNothingAndNeverBlocks) {
  Ends e;
  open_pty(e);
  if (HasFatalFailure()) return;
  int flags = fcntl(e.write, F_GETFL);
  // Raw, as the door makes the caller's terminal.
  door::FdLink link(e.write, e.write, true, 0);
  EXPECT_EQ(link.way(),
            GetParam() ? door::FdLink::Way::kPrivate : door::FdLink::Way::kSharedTerminal);
  size_t sent = fill(link);
  EXPECT_GT(sent, 4000u);
  EXPECT_EQ(fcntl(e.write, F_GETFL), flags) << "the shared flags were changed";
  // What went arrives whole once the other end reads.
  size_t got = 0;
  char buf[4096];
  for (;;) {
    struct pollfd p = {e.read, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) break;
    ssize_t n = read(e.read, buf, sizeof buf);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, sent);
  link.close();
}

TEST_P(FdLinkWays, AReaderGoneIsADeadLine) {
  Ends e;
  open_pipe(e);
  if (HasFatalFailure()) return;
  door::FdLink link(e.write, e.write, false, 1000);
  close(e.read);
  e.read = -1;
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(link.carrier()) << "the output's error was not seen";
  EXPECT_EQ(link.send_some(reinterpret_cast<const uint8_t *>("x"), 1), -1);
  signal(SIGPIPE, SIG_DFL);
}

// A board that decodes each read of the door's output as UTF-8 on its own must never get a
// character in two reads: every write to a pipe is whole and ends between characters.
TEST_P(FdLinkWays, APipeNeverGetsACharacterCutInTwo) {
  Ends e;
  open_pipe(e);
  if (HasFatalFailure()) return;
  // One page of pipe: a longer write is taken in parts, wherever the page ends.
  ASSERT_GT(fcntl(e.write, F_SETPIPE_SZ, 4096), 0);
  door::FdLink link(e.read, e.write, false, 5000);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "\xE2\x96\x84";  // U+2584, three bytes
  std::string got;
  bool whole = true;
  std::thread reader([&] {
    char buf[65536];
    while (got.size() < text.size()) {
      ssize_t n = read(e.read, buf, sizeof buf);
      if (n <= 0) break;
      // A read that ends inside a character: its last lead byte's sequence is not complete.
      size_t end = static_cast<size_t>(n), lead = end;
      while (lead > 0 && (static_cast<unsigned char>(buf[lead - 1]) & 0xC0) == 0x80) --lead;
      if (lead > 0 && (static_cast<unsigned char>(buf[lead - 1]) & 0xE0) == 0xE0 && end - lead != 2)
        whole = false;
      got.append(buf, end);
    }
  });
  EXPECT_TRUE(link.write(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
  reader.join();
  EXPECT_EQ(got, text);
  EXPECT_TRUE(whole) << "a read ended inside a character";
}

INSTANTIATE_TEST_SUITE_P(, FdLinkWays, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return i.param ? "PrivateDescriptor" : "SharedDescriptor";
                         });

}  // namespace
