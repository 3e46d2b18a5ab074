// A caller who attacks the door's line: the built program as the telnet server of a bare
// listener (a socket, no drop file), flooded with negotiation by a client that reads nothing
// (the door must stay small, and still play once the client reads again), or sent a
// sub-negotiation longer than any client's.
#include <sys/ioctl.h>

#include <cstdlib>

#include "process_fixture.h"

namespace {

using namespace door_process;

// Kilobytes of one line of /proc/<pid>/status ("VmRSS:", "VmHWM:"), or -1.
long status_kb(pid_t pid, const char *field) {
  std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find(field);
  return at == std::string::npos ? -1
                                 : std::strtol(status.c_str() + at + strlen(field), nullptr, 10);
}

int queued(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// The door's own size is measured only where nothing else shares its process: not under the
// sanitizers, nor in an emulator.
bool native_and_plain() {
#if defined(__SANITIZE_ADDRESS__) || !(defined(__x86_64__) || defined(__i386__))
  return false;
#else
  return true;
#endif
}

class BareListener : public DoorProcess {
 protected:
  // The door on a socket as socat or inetd starts it: no drop file, the caller a guest.
  void start_served(Child &child) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
    const int kHandle = 7;
    start(child, [&] { caller_on_socket(sv_[1], kHandle); },
          {"-SOCKET", std::to_string(kHandle), "-B", "38400", "-P", "0", "-USERNAME", "Guest"});
    // The terminal answers both cursor-position requests of the start-up question.
    ASSERT_TRUE(read_until(sv_[0], seen_, "\x1B[6n", 2)) << seen_;
    send_all(sv_[0], "\x1B[1;1R\x1B[1;2R");
    ASSERT_TRUE(read_until(sv_[0], seen_, kQuestion)) << seen_;
  }
  void TearDown() override {
    for (int *fd : {&sv_[0], &sv_[1]}) close_line(*fd);
    DoorProcess::TearDown();
  }
  int sv_[2] = {-1, -1};  // the test's end, and a copy of the door's to look at its queue
  std::string seen_;
};

// Each IAC WILL NAWS asks for an answer (the door refuses window sizes). A door that queued
// every answer for a client who never reads grew by the flood's size; it now answers once per
// option and, while its answers wait, leaves the client's input unread, so the flood stops in
// the system's socket buffers.
TEST_F(BareListener, ANegotiationFloodFromAClientWhoDoesNotReadKeepsTheDoorSmall) {
  Child child;
  start_served(child);
  if (HasFatalFailure()) return;
  long before = status_kb(child.pid(), "VmRSS:");
  ASSERT_GT(before, 0);

  const std::string kWillNaws = "\xff\xfb\x1f";
  std::string block;
  while (block.size() < 65536) block += kWillNaws;
  // At most 32 MB: a door that keeps every answer then holds that much.
  const size_t kMost = size_t{32} << 20;
  size_t sent = 0;
  bool held = false;
  int64_t end = now_ms() + 120000;
  while (sent < kMost && !held && now_ms() < end) {
    // On from where the last send stopped: the requests stay whole.
    size_t from = sent % block.size();
    ssize_t n =
        ::send(sv_[0], block.data() + from, block.size() - from, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << std::strerror(errno);
    // The line is full both ways. The door holds the client's input when what waits for it
    // stays as it is (a door that reads takes some of it within milliseconds).
    int waiting = queued(sv_[1]);
    held = waiting > 0;
    for (int look = 0; look < 20 && held; ++look) {
      poll(nullptr, 0, 10);
      held = queued(sv_[1]) == waiting;
    }
  }
  long peak = status_kb(child.pid(), "VmHWM:");
  std::printf("[ figures  ] flood of %zu bytes: resident %ld kB before, peak %ld kB\n", sent,
              before, peak);
  EXPECT_TRUE(held) << "the door read all " << sent << " bytes";
  EXPECT_LT(peak - before, 8192) << "grew by " << (peak - before) << " kB";
  if (native_and_plain()) {
    EXPECT_LT(peak, 16384);
  }

  // The client reads again and answers the question: the game goes on.
  // The rest of the last request first, if a send cut it.
  std::string typing = block.substr(sent % block.size(), (3 - sent % 3) % 3) + "y";
  seen_.clear();
  for (int64_t until = now_ms() + kStartMs; !typing.empty() && now_ms() < until;) {
    seen_ += drain(sv_[0]);
    ssize_t n = ::send(sv_[0], typing.data(), typing.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) typing.erase(0, static_cast<size_t>(n));
    if (!typing.empty()) poll(nullptr, 0, 1);
  }
  ASSERT_TRUE(typing.empty()) << "the door never read again";
  EXPECT_TRUE(read_until(sv_[0], seen_, kTitle)) << seen_.size() << " bytes read";
  EXPECT_LT(status_kb(child.pid(), "VmHWM:") - before, 8192);
  close_line(sv_[0]);
  EXPECT_EQ(child.wait(kStartMs), 1);
  expect_last_entry(kCarrierLost);
}

// A sub-negotiation of 1,030 bytes, all of them the letter Y, at the glyph question: none of
// them answers it, the caller's N after it does.
TEST_F(BareListener, ALongSubNegotiationIsNoKeys) {
  Child child;
  start_served(child);
  if (HasFatalFailure()) return;
  send_all(sv_[0], "\xff\xfa\x27" + std::string(1030, 'y') + "\xff\xf0" + "n");
  EXPECT_TRUE(read_until(sv_[0], seen_, kTitle)) << seen_;
  close_line(sv_[0]);
  EXPECT_EQ(child.wait(kStartMs), 1);
  EXPECT_NE(log().find("Visable: No"), std::string::npos) << log();
  EXPECT_EQ(log().find("Visable: Yes"), std::string::npos) << log();
}

}  // namespace
