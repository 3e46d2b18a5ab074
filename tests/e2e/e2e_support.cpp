/*
 * Runs the real processes of an end-to-end test and lets the test watch them from outside. A test
 * installs the program in a TempDir, starts it through Children or in a Tmux pane, and polls until
 * a port, a screen or a file shows what it expects. Children keeps long-running processes for
 * later killing, while run() waits for short commands and carries every tmux request. Destructors
 * do the cleaning up, so the TempDir must be declared before the objects that use it: it is then
 * removed last, after the tmux server has been reached through its socket there.
 */
#include "e2e_support.h"

#include <arpa/inet.h>
#include <elf.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace e2e {

// The monotonic clock does not jump when the system time is set, so only differences between two
// readings mean anything.
int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A file that cannot be opened gives an empty string, so polling callers can treat "not there yet"
// and "still empty" alike.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

bool on_path(const std::string &tool) {
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && access((d + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/tandrelle-e2e-XXXXXX";
  // When no directory could be made, path_ stays empty, and the destructor then removes nothing.
  if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void install_program(const std::string &dir, const std::string &config) {
  // This overload throws when the copy fails, so a test does not go on without its program.
  std::filesystem::copy_file(TANDRELL_BINARY, dir + "/tandrell",
                             std::filesystem::copy_options::overwrite_existing);
  write_file(dir + "/TANDRELL.CFG", config);
}

Children::~Children() { kill_all(); }

// Returns what fork() returned, so -1 means nothing was started. A command that cannot be executed
// shows up later as exit status 127.
pid_t Children::spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      const std::string &log) {
  // Output still buffered here would otherwise be copied into the child and could be written
  // twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Parent and child both set the group, since either may run first: the group must exist before
    // the child executes its command and before kill_all() signals it.
    setpgid(0, 0);
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    int null_fd = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);
    groups_.push_back(pid);
  }
  return pid;
}

// All groups are signalled before the first wait, so no wait depends on a process not yet killed.
// The wait reaps only each group's leader, the direct child.
void Children::kill_all() {
  for (pid_t g : groups_) kill(-g, SIGKILL);
  for (pid_t g : groups_) waitpid(g, nullptr, 0);
  groups_.clear();
}

// *status receives the raw wait status, to be read with WIFEXITED and its kin. It is left alone
// when the pipe cannot be made. Standard error is discarded.
std::string run(const std::vector<std::string> &argv, int *status, bool capture) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    // What the command leaves running (a tmux server) must not hold the pipe open.
    dup2(capture ? out[1] : null_fd, 1);
    dup2(null_fd, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held its own writing end, the read below would never see the end of the
  // output.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (status != nullptr) *status = st;
  return text;
}

std::string faketime_library() {
  // The program's word size decides which library the dynamic loader would accept.
  std::ifstream in(TANDRELL_BINARY, std::ios::binary);
  unsigned char ident[EI_NIDENT] = {};
  in.read(reinterpret_cast<char *>(ident), sizeof ident);
  const char *lib = ident[EI_CLASS] == ELFCLASS32
                        ? "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1"
                        : "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  return access(lib, R_OK) == 0 ? lib : "";
}

// The text is in UTC, so the program must run with TZ set to UTC as well. Start 1772359200 at rate
// 20 gives "@2026-03-01 10:00:00 x20".
std::string faketime_setting(time_t start, int rate) {
  struct tm tm;
  gmtime_r(&start, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "@%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf) + " x" + std::to_string(rate);
}

// Binding to port 0 makes the kernel pick a free port, which getsockname() then reads back. The
// socket is closed so that the real listener can bind the port. The result is 0 on failure.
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
  // The kernel's table writes ports as four upper-case hex digits, so 2323 is looked for as
  // ":0913". State 0A below means listening.
  std::snprintf(want, sizeof want, ":%04X", port);
  int64_t end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    // A probe connection would use up the listener's one accept: read the kernel's table.
    for (const std::string &line : lines_of(slurp("/proc/net/tcp"))) {
      std::istringstream f(line);
      std::string sl, local, remote, st;
      f >> sl >> local >> remote >> st;
      if (local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0 && st == "0A")
        return true;
    }
    poll(nullptr, 0, 20);
  }
  return false;
}

Tmux::Tmux(const std::string &dir)
    : dir_(dir), socket_(dir + "/tmux.sock"), conf_(dir + "/tmux.conf") {
  write_file(conf_,
             "set -g status off\n"
             "set -g default-shell /bin/sh\n"
             "set -g history-limit 0\n");
}

Tmux::~Tmux() { run(cmd({"kill-server"}), nullptr, false); }

std::vector<std::string> Tmux::cmd(std::vector<std::string> args) const {
  // -u: the panes are UTF-8 terminals whatever the test's locale.
  std::vector<std::string> all = {"tmux", "-u", "-S", socket_, "-f", conf_};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

void Tmux::start(const std::string &session, const std::string &cwd, const std::string &command,
                 const std::string &raw_log) {
  // The program waits for a line until the pane's output is being recorded.
  // A pane that outlives a killed test ends by itself, and the server with its last pane.
  status_[session] = dir_ + "/" + session + ".status";
  // The timeout sends a first signal after 100 seconds and kills 5 seconds later; --foreground
  // lets the program go on reading the terminal. The status is written once the command ends, and
  // the sleep keeps the last screen readable. The paths stand in single quotes, so they must not
  // contain one.
  run(cmd({"new-session", "-d", "-x", "80", "-y", "25", "-s", session,
           "read go; cd '" + cwd + "' && timeout --foreground -k 5 100 " + command +
               "; echo $? > '" + status_[session] + "'; sleep 30"}),
      nullptr, false);
  run(cmd({"pipe-pane", "-t", session, "-o", "cat >> '" + raw_log + "'"}));
  run(cmd({"send-keys", "-t", session, "Enter"}));
}

void Tmux::type(const std::string &session, const std::string &text) {
  // With -l the text goes out as literal characters, so a word such as "Enter" is typed letter by
  // letter, not pressed as a key.
  run(cmd({"send-keys", "-t", session, "-l", text}));
}

Screen Tmux::screen(const std::string &session) {
  return screen_of(run(cmd({"capture-pane", "-p", "-t", session})));
}

// The screen is checked at least once, even with no time left. *last is updated after pred has
// run, so it also holds the final screen on a time-out.
bool Tmux::wait(const std::string &session, const std::function<bool(const Screen &)> &pred,
                int timeout_ms, Screen *last) {
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    Screen s = screen(session);
    bool ok = pred(s);
    if (last != nullptr) *last = s;
    if (ok) return true;
    if (now_ms() >= end) return false;
    poll(nullptr, 0, 40);
  }
}

bool Tmux::wait_text(const std::string &session, const std::string &text, int timeout_ms,
                     Screen *last) {
  return wait(
      session, [&](const Screen &s) { return s.contains(text); }, timeout_ms, last);
}

int Tmux::exit_status(const std::string &session) {
  std::string text = slurp(status_[session]);
  // The shell ends the number with a newline, so a missing, empty or half-written status file
  // counts as still running.
  if (text.empty() || text.back() != '\n') return -1;
  return std::atoi(text.c_str());
}

}  // namespace e2e
