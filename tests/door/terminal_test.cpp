// The built program at a real terminal (a pty): raw while it runs, and the terminal handed back
// exactly as it was found however it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Reads what the program shows until `want` appears or the program closes the terminal; gives
// up after `limit` (the program runs in real time here).
bool read_until(int fd, std::string &out, const std::string &want, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (out.find(want) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Takes what is left in the terminal once the program has ended.
void drain(int fd, std::string &out) {
  struct pollfd p = {fd, POLLIN, 0};
  char buf[4096];
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool same_mode(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

class RealTerminal : public ::testing::TestWithParam<int> {};

TEST_P(RealTerminal, EndsBySignalAndHandsTheTerminalBack) {
  const int sig = GetParam();
  char tmpl[] = "/tmp/tandrell-pty-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  fs::copy_file(TANDRELL_BINARY, dir / "tandrell");
  std::ofstream(dir / "TANDRELL.CFG") << "SysopName Sysop\n";

  int master = -1, slave = -1;
  struct winsize ws = {25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::string bin = (dir / "tandrell").string();
    execl(bin.c_str(), bin.c_str(), "-L", "-USERNAME", "Tester", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  std::string shown;
  bool asked = read_until(master, shown, "club character", std::chrono::seconds(20));
  struct termios during;
  tcgetattr(slave, &during);
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  drain(master, shown);
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  close(master);
  close(slave);
  fs::remove_all(dir);

  ASSERT_TRUE(asked) << shown;
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(same_mode(before, after));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the door's code for a lost caller
  // Plain colours at the end, and the cursor never hidden.
  EXPECT_EQ(shown.rfind("\x1B[0m"), shown.rfind("\x1B[0m\x1B[2J\x1B[H"));
  EXPECT_NE(shown.rfind("\x1B[0m"), std::string::npos);
  EXPECT_EQ(shown.find("\x1B[?25l"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, RealTerminal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(i.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

}  // namespace
