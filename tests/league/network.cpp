/*
 * Gives league tests real child processes, files and terminal screens to check. Both ways of
 * starting a child fork into exec_child, which redirects the standard streams and replaces the
 * process; each child leads its own process group, so a signal to the negative pid reaches its
 * descendants in that group too. run collects output and exit status in one call, while a Daemon
 * lives until stop or its destructor. Waits measure their deadlines with now_ms, and the file
 * helpers serve both the tests and the functions here.
 */
#include "network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace league {

namespace {

// Monotonic time, so a change of the system's date can't stretch or cut short a wait.
int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for the child's end without polling: its pidfd turns readable when it ends.
bool wait_end(pid_t pid, int timeout_ms, int *status) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    struct pollfd p = {fd, POLLIN, 0};
    // The deadline is fixed before the loop, so a retry after a signal waits only for the
    // remainder: with 1000 ms allowed and an interruption at 300, the next poll gets 700.
    int64_t end = now_ms() + timeout_ms;
    int n;
    do {
      int left = static_cast<int>(std::max<int64_t>(0, end - now_ms()));
      n = poll(&p, 1, left);
    } while (n < 0 && errno == EINTR);
    close(fd);
    // On a timeout the child is neither killed nor reaped and status is untouched; the caller must
    // do both.
    if (n == 0) return false;
  }
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Runs in the forked child and leaves only by execv or _exit, so the parent's exit handlers don't
// run here. Code 126 means the files or directory could not be set up, 127 that the program could
// not be started.
[[noreturn]] void exec_child(const std::vector<std::string> &argv, const std::string &cwd,
                             const std::string &out, const std::vector<std::string> &env) {
  // Parent and child both set the group, so it exists whichever of them runs first.
  setpgid(0, 0);
  for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
  // Both files are opened before chdir, so relative paths still resolve against the parent's
  // directory. O_CREAT makes a missing input file, which reads as end of file at once.
  int in = open((cwd + "/.stdin").c_str(), O_RDONLY | O_CREAT, 0600);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || o < 0 || chdir(cwd.c_str()) != 0) _exit(126);
  dup2(in, 0);
  dup2(o, 1);
  dup2(o, 2);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

// A file that can't be opened gives "", the same as an empty one.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool spill(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Accepts both line endings: "a\r\nb\n" gives "a" and "b", with no empty entry for the final
// newline.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string find_tool(const std::string &name) {
  const char *path = getenv("PATH");
  std::string dirs =
      std::string(path ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream in(dirs);
  std::string d;
  while (std::getline(in, d, ':'))
    if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
  return "";
}

Ended run(const std::vector<std::string> &argv, const std::string &cwd, int timeout_ms,
          const std::vector<std::string> &env) {
  static int serial = 0;
  // Process id and serial keep the output files of separate runs in one cwd apart.
  std::string out = cwd + "/.run-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  Ended e;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) exec_child(argv, cwd, out, env);
  // A failed fork returns the defaults: in_time false, code -1, signal 0.
  if (pid < 0) return e;
  setpgid(pid, pid);
  int status = 0;
  e.in_time = wait_end(pid, timeout_ms, &status);
  if (!e.in_time) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Whatever it left running in its group (a mailer's session child) goes with it.
  kill(-pid, SIGKILL);
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  e.output = slurp(out);
  unlink(out.c_str());
  return e;
}

// True means only that the fork succeeded; a failed exec shows up later as the child's exit. Call
// stop before starting again, because pid_ holds just one child.
bool Daemon::start(const std::vector<std::string> &argv, const std::string &cwd,
                   const std::string &log) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) exec_child(argv, cwd, log, {});
  if (pid < 0) return false;
  setpgid(pid, pid);
  pid_ = pid;
  return true;
}

void Daemon::stop() {
  // Makes repeated calls harmless, such as an explicit stop followed by the destructor.
  if (pid_ < 0) return;
  kill(-pid_, SIGTERM);
  int status;
  if (!wait_end(pid_, 1000, &status)) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // Ends group members that outlived the leader.
  kill(-pid_, SIGKILL);
  pid_ = -1;
}

bool wait_for(const std::function<bool()> &done, int timeout_ms) {
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    // The condition is tested before the clock, so it is checked at least once even with a timeout
    // of 0.
    if (done()) return true;
    if (now_ms() >= end) return false;
    poll(nullptr, 0, 10);
  }
}

// Binding to port 0 lets the kernel choose. The socket is closed again so that a daemon can bind
// the port, which is therefore not reserved; 0 means failure.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool wait_listening(int port, int timeout_ms) {
  char want[16];
  // The kernel's table lists ports as four uppercase hex digits: 24554 becomes ":5FEA", matching
  // the end of "0100007F:5FEA". State 0A is listening, so connections using the same local port
  // don't count.
  std::snprintf(want, sizeof want, ":%04X", port);
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    // A probe connection would be a session for binkd: read the kernel's table instead.
    for (const std::string &line : lines_of(slurp("/proc/net/tcp"))) {
      std::istringstream f(line);
      std::string sl, local, remote, st;
      f >> sl >> local >> remote >> st;
      if (local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0 && st == "0A")
        return true;
    }
    if (now_ms() >= end) return false;
    poll(nullptr, 0, 10);
  }
}

// For "2:5020/1042" the result is "139c0412": net 5020 is 139c and node 1042 is 0412. The zone is
// parsed but left out.
std::string Board::flow_name() const {
  unsigned zone = 0, net = 0, node = 0;
  std::sscanf(address.c_str(), "%u:%u/%u", &zone, &net, &node);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04x%04x", net, node);
  return buf;
}

bool set_up(const Board &b, const std::string &program, const std::string &door_cfg,
            const std::string &binkd_cfg) {
  std::error_code ec;
  // create_directories also returns false for a directory that already exists, so only a set ec
  // counts as failure.
  for (const std::string &d :
       {b.program(), b.league(), b.outbound(), b.inbound(), b.nonsecure(), b.partial()})
    if (!std::filesystem::create_directories(d, ec) && ec) return false;
  std::filesystem::copy_file(program, b.program() + "/tandrell",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  return spill(b.program() + "/TANDRELL.CFG", door_cfg) && spill(b.binkd_config(), binkd_cfg);
}

std::vector<std::string> terminal_rows(const std::string &sent) {
  VTerm *vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen *screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  // The door's bytes above 127 are CP437 glyphs, one cell each: '?' keeps their cells.
  std::string shown = sent;
  for (char &c : shown)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  vterm_input_write(vt, shown.data(), shown.size());
  // One row extra, so that index 1 is the top line; rows[0] stays empty.
  std::vector<std::string> rows(25);
  for (int r = 0; r < 24; ++r) {
    std::string text;
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      // A cell never written holds 0 and becomes a blank, which keeps later text in its column.
      uint32_t ch = cell.chars[0];
      text += ch == 0 ? ' ' : ch < 128 ? static_cast<char>(ch) : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    rows[r + 1] = text;
  }
  vterm_free(vt);
  return rows;
}

}  // namespace league
