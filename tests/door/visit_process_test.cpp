// The built program run for real as a door: started by a "board" with a DOOR32.SYS in its own
// directory, the caller on a socket pair, on pipes or on a pty. These run in real time, so every
// wait is bounded and each visit ends during the title screen, the first long pause.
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
#include <sstream>
#include <string>
#include <vector>

namespace {

// Start-up is slow under the sanitizers; the promise to a board is only about the end.
constexpr int kStartMs = 20000;
constexpr int kCarrierMs = 2000;
// The log the program writes for node 1, and the text its title shows once it is pausing.
const char kLog[] = "SOL_0001.LOG";
const char kTitle[] = "Proudly";
const char kQuestion[] = "(Y/N)";
const char kCarrierLost[] = "Carrier lost, exiting door";

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reads what fd delivers into seen until `marker` has appeared `times` times, the line closes or
// the time is up. True when the marker came.
bool read_until(int fd, std::string &seen, const std::string &marker, size_t times = 1,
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
  }
  return true;
}

// Everything fd holds now, without waiting.
std::string drain(int fd) {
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
void hand_over(int from, int to) {
  if (from != to) dup2(from, to);
  fcntl(to, F_SETFD, 0);
}

void send_all(int fd, const std::string &bytes) {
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

  // A DOOR32.SYS as a board writes it: comm type, handle, and a caller with 60 minutes and ANSI.
  std::string door32(int comm_type, int handle) {
    std::string text = std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
                       "\r\n38400\r\nMossfern BBS 2.1\r\n7\r\nNight Owl\r\nOwl\r\n20\r\n60\r\n1\r\n"
                       "1\r\n";
    write("DOOR32.SYS", text);
    return text;
  }

  // The program with its standard input and output set up by wire(), standard error kept.
  void start(Child &child, const std::function<void()> &wire, std::vector<std::string> args = {}) {
    std::string dir = dir_, exe = exe_;
    child.start([&] {
      wire();
      int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
      if (chdir(dir.c_str()) != 0) _exit(125);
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
    std::string text = log();
    ASSERT_GE(text.size(), sizeof kCarrierLost) << text;
    EXPECT_EQ(text.substr(text.size() - sizeof kCarrierLost), std::string(kCarrierLost) + "\n")
        << text;
    EXPECT_EQ(slurp(dir_ + "/DOOR32.SYS"), drop_file);
  }

  std::string dir_, exe_;
};

TEST_F(DoorProcess, SocketCallerWithTelnetBytesAndPeerClosing) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int kHandle = 7;
  std::string drop = door32(2, kHandle);
  int flags = fcntl(sv[1], F_GETFL);
  Child child;
  std::string out_path = dir_ + "/stdout.txt";
  start(child, [&] {
    hand_over(sv[1], kHandle);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
  });

  std::string seen;
  ASSERT_TRUE(read_until(sv[0], seen, kQuestion)) << seen;
  // A client's negotiation (WILL ECHO, DO SGA, terminal type) then IAC IAC, the byte 255: a key
  // that answers neither Y nor N, so the question comes again.
  static const char kNegotiation[] =
      "\xFF\xFB\x01\xFF\xFD\x03\xFF\xFA\x18\x00xterm\xFF\xF0\xFF\xFF";
  send_all(sv[0], std::string(kNegotiation, sizeof kNegotiation - 1));
  ASSERT_TRUE(read_until(sv[0], seen, kQuestion, 2)) << seen;
  send_all(sv[0], "y");
  ASSERT_TRUE(read_until(sv[0], seen, kTitle)) << seen;
  EXPECT_EQ(count(seen, kQuestion), 2u);
  EXPECT_EQ(seen.find('\xFF'), std::string::npos) << "byte 255 went to the caller";

  int64_t t0 = now_ms();
  close(sv[0]);
  expect_carrier_loss(child, t0, drop);
  std::string text = log();
  EXPECT_NE(text.find("LowASCIITest ASCII Visable: Yes"), std::string::npos) << text;
  // With a telnet byte let through, the key after the 255 would have drained it into the log.
  EXPECT_EQ(text.find("ClearTestElse"), std::string::npos) << text;
  EXPECT_EQ(fcntl(sv[1], F_GETFL), flags);
  EXPECT_EQ(slurp(out_path), "") << "standard output is not the caller's on a socket";
  close(sv[1]);
}

TEST_F(DoorProcess, SocketCallerOnSigtermKeepsTheBoardsSocketUsable) {
  const int kHandle = 9;
  // The socket named by the drop file, or by -SOCKET against a drop file that says stdio (where
  // the door would read /dev/null and end at once).
  struct Way {
    int comm_type, handle;
    std::vector<std::string> args;
  } ways[] = {{2, kHandle, {}}, {0, -1, {"-SOCKET", std::to_string(kHandle)}}};
  for (const Way &w : ways) {
    SCOPED_TRACE(w.comm_type);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string drop = door32(w.comm_type, w.handle);
    int flags = fcntl(sv[1], F_GETFL);
    Child child;
    start(
        child,
        [&] {
          hand_over(sv[1], kHandle);
          int null_fd = open("/dev/null", O_RDWR);
          dup2(null_fd, 0);
          dup2(null_fd, 1);
        },
        w.args);
    std::string seen;
    play_to_title(sv[0], sv[0], seen);
    if (HasFatalFailure()) return;

    int64_t t0 = now_ms();
    kill(child.pid(), SIGTERM);
    expect_carrier_loss(child, t0, drop);
    EXPECT_EQ(fcntl(sv[1], F_GETFL), flags);
    // Not shut down: the board's copy still carries bytes both ways.
    ASSERT_EQ(send(sv[1], "up", 2, MSG_NOSIGNAL), 2) << std::strerror(errno);
    std::string back;
    EXPECT_TRUE(read_until(sv[0], back, "up", 1, 1000));
    ASSERT_EQ(send(sv[0], "ok", 2, MSG_NOSIGNAL), 2) << std::strerror(errno);
    std::string got;
    EXPECT_TRUE(read_until(sv[1], got, "ok", 1, 1000));
    close(sv[0]);
    close(sv[1]);
  }
}

TEST_F(DoorProcess, TimeUsedIsWrittenBackWhenTheLineDrops) {
  // Thirty times faster through libfaketime of this build's architecture: the title's pause
  // takes under two seconds and a minute of the caller's time two more.
  const char *kFaketime = sizeof(void *) == 8
                              ? "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
                              : "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1";
  if (access(kFaketime, R_OK) != 0)
    GTEST_SKIP() << "needs libfaketime for a program of this build: " << kFaketime;
#ifdef TANDRELL_STATIC_PROGRAM
  GTEST_SKIP() << "the program is linked statically: libfaketime cannot reach its clock";
#endif
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int kHandle = 5;
  std::string drop = door32(2, kHandle);
  drop.replace(drop.find("\r\n60\r\n"), 6, "\r\n4\r\n");
  write("DOOR32.SYS", drop);
  Child child;
  start(child, [&] {
    hand_over(sv[1], kHandle);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    setenv("LD_PRELOAD", kFaketime, 1);
    setenv("FAKETIME", "+0 x30", 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  });
  std::string seen;
  play_to_title(sv[0], sv[0], seen);
  if (HasFatalFailure()) return;
  // The first minute's tick leaves 3 minutes, and the game shows the warning it is handed.
  ASSERT_TRUE(read_until(sv[0], seen, "minute(s)")) << seen;
  int64_t t0 = now_ms();
  close(sv[0]);
  std::string back = drop;
  back.replace(back.find("\r\n4\r\n"), 5, "\r\n3\r\n");
  expect_carrier_loss(child, t0, back);
  close(sv[1]);
}

class PipeCaller : public DoorProcess {
 protected:
  void start_on_pipes(Child &child, std::vector<std::string> args = {}) {
    ASSERT_EQ(pipe2(to_door_, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_door_, O_CLOEXEC), 0);
    drop_ = door32(0, -1);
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
    for (int fd : {to_door_[0], to_door_[1], from_door_[0], from_door_[1]})
      if (fd >= 0) close(fd);
    DoorProcess::TearDown();
  }
  int to_door_[2] = {-1, -1}, from_door_[2] = {-1, -1};
  int in_flags_ = 0;
  std::string drop_;
};

TEST_F(PipeCaller, EndOfInputIsCarrierLossAndThePipesAreLeftAlone) {
  Child child;
  start_on_pipes(child);
  std::string seen;
  play_to_title(from_door_[0], to_door_[1], seen);
  if (HasFatalFailure()) return;
  EXPECT_EQ(seen.substr(0, 2), "\x1B[") << "standard output carries only the caller's screen";

  int64_t t0 = now_ms();
  close(to_door_[1]);
  to_door_[1] = -1;
  expect_carrier_loss(child, t0, drop_);
  EXPECT_EQ(fcntl(to_door_[0], F_GETFL), in_flags_);
}

TEST_F(PipeCaller, ABrokenOutputPipeIsCarrierLoss) {
  Child child;
  start_on_pipes(child);
  std::string seen;
  ASSERT_TRUE(read_until(from_door_[0], seen, kQuestion)) << seen;
  // The reader goes away; the door learns it when it echoes the answer.
  close(from_door_[0]);
  from_door_[0] = -1;
  int64_t t0 = now_ms();
  send_all(to_door_[1], "y");
  expect_carrier_loss(child, t0, drop_);
}

TEST_F(PipeCaller, Utf8CallerGetsTheScreenInUtf8) {
  Child child;
  start_on_pipes(child, {"-UTF8"});
  std::string seen;
  play_to_title(from_door_[0], to_door_[1], seen);
  if (HasFatalFailure()) return;
  // The title's box corner and shading, as UTF-8 and never as CP437 bytes.
  EXPECT_NE(seen.find("\xE2\x94\x8C"), std::string::npos);
  EXPECT_NE(seen.find("\xE2\x96\x93"), std::string::npos);
  EXPECT_EQ(seen.find('\xDA'), std::string::npos);
  EXPECT_EQ(seen.find('\xB2'), std::string::npos);
  int64_t t0 = now_ms();
  close(to_door_[1]);
  to_door_[1] = -1;
  expect_carrier_loss(child, t0, drop_);
}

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
    start(child, [&, name] {
      if (controlling) setsid();
      int fd = open(name.c_str(), O_RDWR | (controlling ? 0 : O_NOCTTY));
      if (fd < 0) _exit(124);
      dup2(fd, 0);
      dup2(fd, 1);
    });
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
    for (int fd : {master_, slave_})
      if (fd >= 0) close(fd);
    DoorProcess::TearDown();
  }
  int master_ = -1, slave_ = -1;
  struct termios found_;
  std::string drop_;
};

TEST_F(PtyCaller, HangupSignalEndsTheVisitAndTheTerminalIsLeftAsFound) {
  Child child;
  start_on_pty(child, true);
  if (HasFatalFailure()) return;
  std::string seen;
  play_to_title(master_, master_, seen);
  if (HasFatalFailure()) return;
  struct termios during;
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the caller's terminal was not made raw";

  int64_t t0 = now_ms();
  kill(child.pid(), SIGHUP);
  expect_carrier_loss(child, t0, drop_);
  expect_terminal_as_found();
}

TEST_F(PtyCaller, ClosedMasterIsCarrierLoss) {
  Child child;
  // Not its controlling terminal: no SIGHUP comes, only the dead line (EIO) tells.
  start_on_pty(child, false);
  if (HasFatalFailure()) return;
  std::string seen;
  play_to_title(master_, master_, seen);
  if (HasFatalFailure()) return;

  int64_t t0 = now_ms();
  close(master_);
  master_ = -1;
  expect_carrier_loss(child, t0, drop_);
}

TEST_F(PtyCaller, SysopShellRunsCookedOnTheConsoleWhileTheCallerIsOnASocket) {
  // The sysop's console is the pty; the caller is on a socket.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::string name;
  open_pty(name);
  if (HasFatalFailure()) return;
  const int kHandle = 8;
  std::string drop = door32(2, kHandle);
  write("shell.sh", "#!/bin/sh\nstty -a > stty.txt\necho shell-done\n");
  ASSERT_EQ(chmod((dir_ + "/shell.sh").c_str(), 0755), 0);
  std::string shell = dir_ + "/shell.sh";
  Child child;
  start(child, [&] {
    hand_over(sv[1], kHandle);
    setsid();
    int fd = open(name.c_str(), O_RDWR);
    if (fd < 0) _exit(124);
    dup2(fd, 0);
    dup2(fd, 1);
    setenv("SHELL", shell.c_str(), 1);
  });
  std::string seen, console;
  play_to_title(sv[0], sv[0], seen);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(read_until(master_, console, kTitle))
      << "the console does not show the caller's screen";

  send_all(master_,
           "\x1b"
           "j");  // Alt+J
  ASSERT_TRUE(read_until(master_, console, "shell-done")) << console;
  std::string modes = slurp(dir_ + "/stty.txt");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  // Back from the shell, the console shows the caller's screen again, raw once more.
  size_t after = console.find("shell-done");
  ASSERT_TRUE(read_until(master_, console, kTitle, count(console.substr(0, after), kTitle) + 1))
      << console.substr(after);
  struct termios now;
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);

  int64_t t0 = now_ms();
  kill(child.pid(), SIGTERM);
  expect_carrier_loss(child, t0, drop);
  expect_terminal_as_found();
  // The caller got nothing for the shell: the next thing after the title was the farewell.
  std::string rest = drain(sv[0]);
  EXPECT_EQ(rest.find("\x1B[2H"), 0u) << rest;
  EXPECT_NE(rest.find("Exiting Quillbrook - Tandrelle"), std::string::npos) << rest;
  std::string text = log();
  size_t in = text.find("Invoking operating system shell");
  size_t out = text.find("Returning from operating system shell");
  EXPECT_NE(in, std::string::npos) << text;
  EXPECT_NE(out, std::string::npos) << text;
  EXPECT_LT(in, out);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(PtyCaller, SilentModeLeavesTheConsoleAlone) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::string name;
  open_pty(name);
  if (HasFatalFailure()) return;
  const int kHandle = 8;
  std::string drop = door32(2, kHandle);
  Child child;
  start(child,
        [&] {
          hand_over(sv[1], kHandle);
          setsid();
          int fd = open(name.c_str(), O_RDWR);
          if (fd < 0) _exit(124);
          dup2(fd, 0);
          dup2(fd, 1);
        },
        {"-SILENT"});
  std::string seen;
  play_to_title(sv[0], sv[0], seen);
  if (HasFatalFailure()) return;
  struct termios during;
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_NE(during.c_lflag & ICANON, 0u) << "the console was made raw";

  int64_t t0 = now_ms();
  kill(child.pid(), SIGTERM);
  expect_carrier_loss(child, t0, drop);
  EXPECT_EQ(drain(master_), "") << "the console was written to";
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
