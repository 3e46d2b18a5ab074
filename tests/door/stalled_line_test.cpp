// A caller who stops reading, a sysop's console nobody reads, and signals of every kind, with
// the built program run for real as a door. The line is filled for real: at the table the test
// moves the column mark to and fro (each move changes the screen, so the door writes) and reads
// nothing, until the line is full.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include "link_internal.h"
#include "process_fixture.h"

namespace {

using namespace door_process;

const char kInactive[] = "User keyboard inactivity time limit exceeded, exiting door";
// The most keys a line needs to fill (a pty holds some 68 KB, each move some 40 bytes).
constexpr int kMostKeys = 6000;
const char kPrompt[] = "Choice?";

// The title's pause of 50 s takes 2 s at this rate.
constexpr int kFast = 25;

// Bytes waiting to be read on fd (a pipe, socket or terminal).
int queued(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

bool has_room(int fd) {
  struct pollfd p = {fd, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

// True while the process waits in poll() for something (a timeout other than none): the door
// then has sent, or queued, everything it had to say.
bool waiting_in_poll(pid_t pid) {
#if defined(__x86_64__)
  const long kPoll = 7;
#elif defined(__i386__)
  const long kPoll = 168;
#else
  const long kPoll = -1;
#endif
  std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/syscall"));
  std::string number, fds, nfds, timeout;
  in >> number >> fds >> nfds >> timeout;
  return !number.empty() && std::strtol(number.c_str(), nullptr, 10) == kPoll &&
         std::strtoull(timeout.c_str(), nullptr, 16) != 0;
}

// How often the process has given up the processor to wait.
long context_switches(pid_t pid) {
  std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("voluntary_ctxt_switches:");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 24, nullptr, 10);
}

// Types keys (the column mark left and right by turns) to a door that answers each with output,
// each key once the door has
// read the one before (input_fd shows what it has not read) and waits again, until `full()`
// holds for the line the door writes to, kMostKeys have gone, or the door stops answering
// (*stuck is set then: a door that waits for its line in a write). The number of keys typed.
int type_until_full(
    pid_t door, int to_door, int input_fd, const std::function<bool()> &full, bool *stuck,
    const std::function<void()> &between = [] {}) {
  int typed = 0;
  *stuck = false;
  while (typed < kMostKeys && !full()) {
    long before = context_switches(door);
    send_all(to_door, typed % 2 == 0 ? "<" : ">");
    ++typed;
    // The key may still be on its way: the door must have woken and gone back to waiting.
    bool answered = false;
    for (int64_t end = now_ms() + 10000; !answered && now_ms() < end;) {
      answered = queued(input_fd) == 0 && context_switches(door) > before && waiting_in_poll(door);
      if (!answered) {
        between();
        poll(nullptr, 0, 1);
      }
    }
    if (!answered) {
      *stuck = true;
      break;
    }
  }
  return typed;
}

// The caller's line kinds, each with a test end that reads nothing.
enum class Kind { kPipe, kSocket, kPty };
const char *name(Kind k) {
  return k == Kind::kPipe ? "pipes" : k == Kind::kSocket ? "socket" : "pty";
}

// Answers the glyph question, cuts the title short and waits for the table's prompt.
void play_to_table(int in, int out, std::string &seen) {
  ASSERT_TRUE(read_until(in, seen, kQuestion)) << seen;
  send_all(out, "y");
  ASSERT_TRUE(read_until(in, seen, kTitle)) << seen;
  // The title's pause ends at a key, but drops what was typed before it began: a key (which
  // the prompt ignores) until the prompt comes.
  for (int i = 0; i < kStartMs / 250 && count(seen, kPrompt) == 0; ++i) {
    send_all(out, "x");
    read_until(in, seen, kPrompt, 1, 250);
  }
  ASSERT_NE(count(seen, kPrompt), 0u) << seen;
}

class StalledCaller : public PtyCaller {
 protected:
  void SetUp() override {
    PtyCaller::SetUp();
    if (access(faketime_library(), R_OK) != 0) GTEST_SKIP() << "needs " << faketime_library();
  }

  // As expect_carrier_loss, for a door on the fast clock: minutes of the caller's time have
  // gone by, and the drop file has them written back.
  void expect_orderly_end(Child &child, int64_t since) {
    int code = child.wait(kStartMs);
    int64_t took = now_ms() - since;
    EXPECT_EQ(code, 1);
    EXPECT_LE(took, kCarrierMs) << "the door took " << took << " ms to end";
    expect_last_entry(kCarrierLost);
    std::string drop = slurp(dir_ + "/DOOR32.SYS");
    std::string before = drop_.substr(0, drop_.find("\r\n60\r\n"));
    ASSERT_EQ(drop.substr(0, before.size()), before) << drop;
    int left = std::atoi(drop.c_str() + before.size() + 2);
    EXPECT_GE(left, 50) << drop;
    EXPECT_LE(left, 60) << drop;
  }

  // Starts the door on its clock `rate` times faster, on a line of the given kind, plays to the
  // table's first prompt, and fills the line.
  void start_stalled(Child &child, Kind kind, int rate) {
    kind_ = kind;
    last_queued_ = -1;
    same_ = 0;
    if (kind == Kind::kPty) {
      std::string name;
      open_pty(name);
      if (HasFatalFailure()) return;
      drop_ = door32(0, -1);
      start(child, [&, name] {
        run_fast(rate);
        on_terminal(name, true);
      });
      read_fd_ = write_fd_ = master_;
      door_in_ = door_out_ = slave_;
    } else if (kind == Kind::kPipe) {
      ASSERT_EQ(pipe2(to_, O_CLOEXEC), 0);
      ASSERT_EQ(pipe2(from_, O_CLOEXEC), 0);
      // One page: a handful of questions fill it.
      ASSERT_GT(fcntl(from_[1], F_SETPIPE_SZ, 4096), 0);
      drop_ = door32(0, -1);
      start(child, [&] {
        run_fast(rate);
        dup2(to_[0], 0);
        dup2(from_[1], 1);
      });
      close(from_[1]);
      from_[1] = -1;
      read_fd_ = from_[0];
      write_fd_ = to_[1];
      door_in_ = to_[0];
    } else {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
      int small = 1;  // the smallest buffer the system allows
      setsockopt(sv_[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      setsockopt(sv_[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      const int kHandle = 7;
      drop_ = door32(2, kHandle);
      start(child, [&] {
        run_fast(rate);
        caller_on_socket(sv_[1], kHandle);
      });
      read_fd_ = write_fd_ = sv_[0];
      door_in_ = door_out_ = sv_[1];
    }
    std::string seen;
    play_to_table(read_fd_, write_fd_, seen);
    if (HasFatalFailure()) return;
    fill_line(child);
  }

  // True when the line the door writes to has no room left: answered keys in a row found a
  // pty's writer without room and its reader's own buffer full (until then the kernel
  // moves bytes into it, and room comes back), or brought nothing more to a pipe or socket (a
  // move may not fit in the room left: a pipe takes a write up to PIPE_BUF whole or not at all).
  bool line_full() {
    int now = kind_ != Kind::kPty                                ? queued(read_fd_)
              : !has_room(door_out_) && queued(read_fd_) >= 4000 ? -1
                                                                 : -2;
    if (now == -2 || now != last_queued_) {
      last_queued_ = now;
      same_ = 0;
      return false;
    }
    return ++same_ >= needed();
  }
  // A pty's last buffer still takes small writes when poll() says there is no room: enough
  // moves to use that up too.
  int needed() const { return kind_ == Kind::kPty ? 60 : 3; }

  // From now on nothing is read: the door's questions fill the line.
  // A door that stops answering keys while its line fills is held by its line: that is a
  // failure, and the test goes on to see whether a signal still ends the visit.
  void fill_line(Child &child) {
    bool stuck = false;
    int typed = type_until_full(
        child.pid(), write_fd_, door_in_, [&] { return line_full(); }, &stuck);
    if (stuck) {
      ADD_FAILURE() << name(kind_) << ": the door stopped answering after " << typed
                    << " keys: its line holds it";
      return;
    }
    ASSERT_GE(same_, needed()) << name(kind_) << ": the line never filled after " << typed
                               << " keys";
  }

  void TearDown() override {
    for (int *fd : {&to_[0], &to_[1], &from_[0], &from_[1]}) close_line(*fd);
    PtyCaller::TearDown();
  }

  Kind kind_ = Kind::kPipe;
  int last_queued_ = -1, same_ = 0;
  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  int read_fd_ = -1, write_fd_ = -1;  // the test's ends
  int door_in_ = -1, door_out_ = -1;  // copies of the door's ends, to look at their queues
};

TEST_F(StalledCaller, SigtermAndSighupEndTheVisitAtOnceOnEveryLineKind) {
  for (Kind kind : {Kind::kPipe, Kind::kSocket, Kind::kPty}) {
    for (int sig : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(name(kind)) + " " + strsignal(sig));
      Child child;
      start_stalled(child, kind, kFast);
      if (HasFatalFailure()) return;
      int64_t t0 = now_ms();
      kill(child.pid(), sig);
      expect_orderly_end(child, t0);
      std::printf("[ figures  ] %s, line full, %s: ended after %lld ms\n", name(kind),
                  strsignal(sig), static_cast<long long>(now_ms() - t0));
      renew();
    }
  }
}

TEST_F(StalledCaller, ALineThatTakesNothingEndsTheVisitAtTheStallLimit) {
  const int kRate = 60;  // the stall limit of 180 s in 3 s
  write("TANDRELL.CFG", "DEBUGLOGGING\nInactivityTimeout 3000\n");
  for (Kind kind : {Kind::kPty, Kind::kPipe, Kind::kSocket}) {
    SCOPED_TRACE(name(kind));
    Child child;
    start_stalled(child, kind, kRate);
    if (HasFatalFailure()) return;
    int64_t t0 = now_ms();
    int code = child.wait(door::detail::kWriteStallMs / kRate + kStartMs);
    int64_t took = now_ms() - t0;
    EXPECT_EQ(code, 1);
    EXPECT_GE(took * kRate, door::detail::kWriteStallMs / 2) << "gave up on a slow line";
    expect_last_entry(kCarrierLost);
    std::printf("[ figures  ] %s, line full: ended by itself after %lld ms (%lld s of its clock)\n",
                name(kind), static_cast<long long>(took),
                static_cast<long long>(took * kRate / 1000));
    renew();
    write("TANDRELL.CFG", "DEBUGLOGGING\nInactivityTimeout 3000\n");
  }
}

TEST_F(StalledCaller, TheInactivityLimitStillFiresWhileOutputIsStalled) {
  const int kRate = 60;
  // Well before the stall limit.
  write("TANDRELL.CFG", "DEBUGLOGGING\nInactivityTimeout 60\n");
  Child child;
  start_stalled(child, Kind::kPipe, kRate);
  if (HasFatalFailure()) return;
  int code = child.wait(kStartMs);
  EXPECT_EQ(code, 4);
  expect_last_entry(kInactive);
}

// The sysop's console on a pty nobody reads, the caller on a socket pair who reads everything.
TEST_F(StalledCaller, AConsoleNobodyReadsNeverHoldsTheCaller) {
  Child child;
  start_with_console(child, [] { run_fast(kFast); });
  if (HasFatalFailure()) return;
  std::string seen;
  play_to_table(sv_[0], sv_[0], seen);
  if (HasFatalFailure()) return;
  // The caller's moves fill the console, which shows them too: full once 60 answered moves in
  // a row found it without room and its reader's buffer full (as a pty caller's line above).
  int in_a_row = 0;
  auto full = [&] {
    in_a_row = !has_room(slave_) && queued(master_) >= 4000 ? in_a_row + 1 : 0;
    return in_a_row >= 60;
  };
  bool stuck = false;
  int typed =
      type_until_full(child.pid(), sv_[0], sv_[1], full, &stuck, [&] { seen += drain(sv_[0]); });
  EXPECT_FALSE(stuck) << "the door stopped answering the caller after " << typed << " keys";
  if (!stuck) {
    ASSERT_GE(in_a_row, 60) << "the console never filled after " << typed << " keys";
  }
  seen += drain(sv_[0]);
  // The caller plays on at once: the help pages come.
  send_all(sv_[0], "H");
  ASSERT_TRUE(read_until(sv_[0], seen, "Rules and Regulations", 1, 3000))
      << "the caller waits for the console";
  int64_t t0 = now_ms();
  kill(child.pid(), SIGTERM);
  expect_orderly_end(child, t0);
  std::printf("[ figures  ] console full: ended after %lld ms of SIGTERM\n",
              static_cast<long long>(now_ms() - t0));
}

// Every signal that would end the process ends the visit the orderly way: exit code, the log's
// closing entry, the drop file as the board left it. One visit per signal, each a test of its
// own, so that ctest runs them side by side.
class DoorSignal : public DoorProcess, public ::testing::WithParamInterface<int> {};

TEST_P(DoorSignal, EveryTerminatingSignalEndsTheVisitTheOrderlyWay) {
  int sig = GetParam();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int kHandle = 7;
  std::string drop = door32(2, kHandle);
  Child child;
  start(child, [&] { caller_on_socket(sv[1], kHandle); });
  std::string seen;
  play_to_title(sv[0], sv[0], seen);
  if (HasFatalFailure()) return;
  int64_t t0 = now_ms();
  kill(child.pid(), sig);
  expect_carrier_loss(child, t0, drop);
  close(sv[0]);
  close(sv[1]);
}

std::string SignalName(const ::testing::TestParamInfo<int> &info) {
  if (info.param == SIGRTMIN) return "RTMIN";
  if (info.param == SIGRTMAX) return "RTMAX";
  if (info.param == SIGIO) return "IO";  // also SIGPOLL
  const char *name = sigabbrev_np(info.param);
  return name != nullptr ? name : "SIG" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, DoorSignal,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
                                           SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                           SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX),
                         SignalName);

// A log grown past the board's file-size limit costs its entries, said on standard error; the
// visit goes on and ends as usual.
TEST_F(DoorProcess, AFileSizeLimitCostsTheLogEntryNotTheVisit) {
  const std::string old_log(8192, '.');
  write(kLog, old_log);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int kHandle = 7;
  std::string drop = door32(2, kHandle);
  Child child;
  start(child, [&] {
    caller_on_socket(sv[1], kHandle);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  std::string seen;
  play_to_title(sv[0], sv[0], seen);
  if (HasFatalFailure()) return;
  close(sv[0]);
  int code = child.wait(kStartMs);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(log(), old_log);
  EXPECT_EQ(slurp(dir_ + "/DOOR32.SYS"), drop);
  std::string err = slurp(dir_ + "/stderr.txt");
  EXPECT_NE(err.find("a log entry was lost"), std::string::npos) << err;
  EXPECT_NE(err.find("File too large"), std::string::npos) << err;
  close(sv[1]);
}

// The caller's terminal gets its cooked modes back at the end; whatever the caller types then
// (interrupt, quit, suspend) must not kill or stop the door before it has ended.
TEST_F(PtyCaller, KeysThatAreSignalsOnACookedTerminalCannotSpoilTheEnd) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Child child;
    start_on_pty(child, true);
    if (HasFatalFailure()) return;
    std::string seen;
    play_to_title(master_, master_, seen);
    if (HasFatalFailure()) return;
    // The keys must never wait for a door that has stopped reading.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    int64_t t0 = now_ms();
    kill(child.pid(), SIGTERM);
    // ^C, ^\ and ^Z, for as long as the door runs.
    int code = -1;
    for (;;) {
      ssize_t ignored = ::write(master_, "\x03\x1c\x1a", 3);
      (void)ignored;
      // Typing on without spinning: a busy loop here starves the door on a loaded machine.
      struct pollfd p = {master_, POLLIN, 0};
      poll(&p, 1, 2);
      drain(master_);
      int status = 0;
      if (waitpid(child.pid(), &status, WNOHANG) == child.pid()) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        child.forget();
        break;
      }
      if (now_ms() - t0 > kStartMs) break;
    }
    EXPECT_EQ(code, 1);
    EXPECT_LE(now_ms() - t0, kCarrierMs);
    renew();
  }
}

}  // namespace
