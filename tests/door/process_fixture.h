// The built program run for real as a door, as a board starts it: the child process, its
// program directory with a DOOR32.SYS, and the caller on a socket pair, on pipes or on a pty.
// Every wait is bounded; nothing here sleeps for a fixed time.
#ifndef TANDRELLE_TESTS_DOOR_PROCESS_FIXTURE_H
#define TANDRELLE_TESTS_DOOR_PROCESS_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace door_process {

// Start-up is slow under the sanitizers; the promise to a board is only about the end.
inline constexpr int kStartMs = 20000;
inline constexpr int kCarrierMs = 2000;
// The log the program writes for node 1, and the text its title shows once it is pausing.
inline constexpr char kLog[] = "SOL_0001.LOG";
inline constexpr char kTitle[] = "Proudly";
inline constexpr char kQuestion[] = "(Y/N)";
inline constexpr char kCarrierLost[] = "Carrier lost, exiting door";

inline int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The caller's terminal answers the door's start-up probe, as a real one does, so that no visit
// waits out the probe's time. Where the answer goes for a line read on fd: back on fd itself for
// a socket or a pty; for a pipe, the pipe to the door that a fixture named with answer_on().
inline std::map<int, int> &answer_lines() {
  static std::map<int, int> lines;
  return lines;
}
inline void answer_on(int read_fd, int write_fd) { answer_lines()[read_fd] = write_fd; }

// Answers every cursor-position request (ESC [ 6 n) among the bytes fd delivered: the cursor at
// the top left, which tells the door an ANSI terminal that shows bytes (as no answer would).
inline void answer_queries(int fd, const char *data, size_t n) {
  static std::map<int, std::string> carried;  // a request's start at the end of the last read
  static const std::string kAsk = "\x1B[6n";
  static const char kAnswer[] = "\x1B[1;1R";
  std::string text = carried[fd] + std::string(data, n);
  carried[fd] = text.substr(text.size() > kAsk.size() - 1 ? text.size() - (kAsk.size() - 1) : 0);
  int to = -1;
  struct stat st;
  if (answer_lines().count(fd) != 0)
    to = answer_lines()[fd];
  else if (fstat(fd, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)))
    to = fd;
  if (to < 0) return;
  for (size_t at = text.find(kAsk); at != std::string::npos; at = text.find(kAsk, at + 1)) {
    // A line closed by now takes no answer; the test finds that out by itself.
    ssize_t ignored = write(to, kAnswer, sizeof kAnswer - 1);
    (void)ignored;
  }
}

// Reads what fd delivers into seen until `marker` has appeared `times` times, the line closes or
// the time is up, answering the start-up probe on the way. True when the marker came.
inline bool read_until(int fd, std::string &seen, const std::string &marker, size_t times = 1,
                       int timeout_ms = kStartMs) {
  int64_t end = now_ms() + timeout_ms;
  while (count(seen, marker) < times) {
    int64_t left = end - now_ms();
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
    answer_queries(fd, buf, static_cast<size_t>(n));
  }
  return true;
}

// Everything fd holds now, without waiting.
inline std::string drain(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return got;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

// In a child: the descriptor `from` as `to`, kept open across exec (a socket pair may already
// sit on `to`, and then dup2 leaves its close-on-exec flag as it was).
inline void hand_over(int from, int to) {
  if (from != to) dup2(from, to);
  fcntl(to, F_SETFD, 0);
}

// In a child: standard input at its end at once (an empty pipe), never a terminal or a device.
inline void stdin_at_end() {
  int p[2];
  if (pipe(p) != 0) _exit(124);
  close(p[1]);
  dup2(p[0], 0);
  if (p[0] != 0) close(p[0]);
}

// In a child: the caller on the socket `fd`, handed over as `handle`, with standard input at its
// end and standard output into stdout.txt in the current directory (the program's).
inline void caller_on_socket(int fd, int handle) {
  hand_over(fd, handle);
  stdin_at_end();
  int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0) _exit(124);
  dup2(out, 1);
  if (out != 1) close(out);
}

// In a child: standard input and output on the terminal `name`, as the controlling terminal of
// a session of its own or not.
inline void on_terminal(const std::string &name, bool controlling) {
  if (controlling) setsid();
  int fd = open(name.c_str(), O_RDWR | (controlling ? 0 : O_NOCTTY));
  if (fd < 0) _exit(124);
  dup2(fd, 0);
  dup2(fd, 1);
}

// libfaketime for a program of this build's architecture.
inline const char *faketime_library() {
  return sizeof(void *) == 8 ? "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
                             : "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1";
}

// In a child: the door's clocks (and its waits) run `rate` times faster.
inline void run_fast(int rate) {
  setenv("LD_PRELOAD", faketime_library(), 1);
  setenv("FAKETIME", ("+0 x" + std::to_string(rate)).c_str(), 1);
  setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
}

inline void send_all(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    done += static_cast<size_t>(n);
  }
}

// The door as a child process.
class Child {
 public:
  Child() = default;
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) close(pidfd_);
  }

  void start(const std::function<void()> &in_child) {
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      in_child();
      _exit(126);
    }
    ASSERT_GT(pid_, 0);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  pid_t pid() const { return pid_; }
  // The test has reaped the child itself.
  void forget() { ended_ = true; }

  // Waits up to timeout_ms for the end; the exit code (128 + signal when killed), or -1 when the
  // child is still running, which is then killed.
  int wait(int timeout_ms) {
    int64_t end = now_ms() + timeout_ms;
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      int64_t left = end - now_ms();
      if (left <= 0) break;
      if (pidfd_ >= 0) {
        struct pollfd p = {pidfd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
      } else {
        // No process descriptor on this kernel: look again shortly.
        poll(nullptr, 0, left < 10 ? static_cast<int>(left) : 10);
      }
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ended_ = true;
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
};

// Closes a test's end of a line, if open, and marks it closed.
inline void close_line(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

class DoorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tandrelle-door-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    exe_ = dir_ + "/tandrell";
    std::filesystem::copy_file(TANDRELL_BINARY, exe_);
    // Debug logging makes the game write an entry at the glyph test, which opens the log.
    write("TANDRELL.CFG", "DEBUGLOGGING\n");
  }
  void TearDown() override {
    if (HasFailure()) {
      std::string err = slurp(dir_ + "/stderr.txt");
      if (!err.empty()) ADD_FAILURE() << "the program's standard error:\n" << err;
      ADD_FAILURE() << "log:\n" << log();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void write(const std::string &name, const std::string &content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  std::string log() const { return slurp(dir_ + "/" + kLog); }

  // The log's last entry is `entry`.
  void expect_last_entry(const std::string &entry) {
    std::string text = log();
    ASSERT_GE(text.size(), entry.size() + 1) << text;
    EXPECT_EQ(text.substr(text.size() - entry.size() - 1), entry + "\n") << text;
  }

  // A fresh door directory and caller's line, for the next round of a test's loop.
  void renew() {
    TearDown();
    SetUp();
  }

  // A DOOR32.SYS as a board writes it: comm type, handle, and a caller with 60 minutes and ANSI.
  std::string door32(int comm_type, int handle) {
    std::string text = std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
                       "\r\n38400\r\nMossfern BBS 2.1\r\n7\r\nNight Owl\r\nOwl\r\n20\r\n60\r\n1\r\n"
                       "1\r\n";
    write("DOOR32.SYS", text);
    return text;
  }

  // The program in its directory (also the current directory while wire() runs), with its
  // standard input and output set up by wire(), standard error kept.
  void start(Child &child, const std::function<void()> &wire, std::vector<std::string> args = {}) {
    std::string dir = dir_, exe = exe_;
    child.start([&] {
      if (chdir(dir.c_str()) != 0) _exit(125);
      wire();
      int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
      unsetenv("TASK");
      std::vector<char *> argv{exe.data()};
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
    });
  }

  // Answers the glyph question with Y and waits until the title is up: the program is then in
  // its 50-second pause.
  void play_to_title(int in, int out, std::string &seen) {
    ASSERT_TRUE(read_until(in, seen, kQuestion)) << seen;
    send_all(out, "y");
    ASSERT_TRUE(read_until(in, seen, kTitle)) << seen;
  }

  // The checks every carrier loss shares: exit code 1 within the time, the log's last entry,
  // and the drop file still the board's (no minute was used, so nothing in it changes).
  void expect_carrier_loss(Child &child, int64_t since, const std::string &drop_file) {
    int code = child.wait(kStartMs);
    int64_t took = now_ms() - since;
    EXPECT_EQ(code, 1);
    EXPECT_LE(took, kCarrierMs) << "the door took " << took << " ms to notice";
    expect_last_entry(kCarrierLost);
    EXPECT_EQ(slurp(dir_ + "/DOOR32.SYS"), drop_file);
  }

  std::string dir_, exe_;
};

class PipeCaller : public DoorProcess {
 protected:
  void start_on_pipes(Child &child, std::vector<std::string> args = {}) {
    ASSERT_EQ(pipe2(to_door_, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_door_, O_CLOEXEC), 0);
    drop_ = door32(0, -1);
    answer_on(from_door_[0], to_door_[1]);
    in_flags_ = fcntl(to_door_[0], F_GETFL);
    start(
        child,
        [&] {
          dup2(to_door_[0], 0);
          dup2(from_door_[1], 1);
        },
        std::move(args));
    close(from_door_[1]);
    from_door_[1] = -1;
  }
  void TearDown() override {
    answer_lines().erase(from_door_[0]);
    for (int *fd : {&to_door_[0], &to_door_[1], &from_door_[0], &from_door_[1]}) close_line(*fd);
    DoorProcess::TearDown();
  }
  int to_door_[2] = {-1, -1}, from_door_[2] = {-1, -1};
  int in_flags_ = 0;
  std::string drop_;
};

class PtyCaller : public DoorProcess {
 protected:
  // The board's pty: the door on its slave side, as its controlling terminal or not.
  // A pty as a board sets one up; the test keeps the slave open to read its modes.
  void open_pty(std::string &name) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    name = ptsname(master_);
    slave_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
  }
  void start_on_pty(Child &child, bool controlling) {
    std::string name;
    open_pty(name);
    if (HasFatalFailure()) return;
    drop_ = door32(0, -1);
    start(child, [&, name] { on_terminal(name, controlling); });
  }
  // The caller on a socket pair (sv_[0] is the test's end), the sysop's console on the pty as
  // the door's controlling terminal. in_child runs in the child before the program starts.
  void start_with_console(
      Child &child, const std::function<void()> &in_child = [] {},
      std::vector<std::string> args = {}) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
    std::string name;
    open_pty(name);
    if (HasFatalFailure()) return;
    constexpr int kHandle = 8;
    drop_ = door32(2, kHandle);
    start(
        child,
        [&, name] {
          in_child();
          hand_over(sv_[1], kHandle);
          on_terminal(name, true);
        },
        std::move(args));
  }
  void expect_terminal_as_found() {
    struct termios now;
    ASSERT_EQ(tcgetattr(slave_, &now), 0) << std::strerror(errno);
    EXPECT_EQ(now.c_iflag, found_.c_iflag);
    EXPECT_EQ(now.c_oflag, found_.c_oflag);
    EXPECT_EQ(now.c_cflag, found_.c_cflag);
    EXPECT_EQ(now.c_lflag, found_.c_lflag);
    EXPECT_EQ(std::memcmp(now.c_cc, found_.c_cc, sizeof now.c_cc), 0);
  }
  void TearDown() override {
    for (int *fd : {&master_, &slave_, &sv_[0], &sv_[1]}) close_line(*fd);
    DoorProcess::TearDown();
  }
  int master_ = -1, slave_ = -1;
  int sv_[2] = {-1, -1};
  struct termios found_;
  std::string drop_;
};

}  // namespace door_process

#endif
