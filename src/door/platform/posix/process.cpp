// The sysop's shell on POSIX systems.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os_process.h"

namespace door::os {

namespace {

// How long a shell told to hang up may take before it is killed.
constexpr int kShellHangupMs = 1000;

// The shell to start: the sysop's own, or the system's.
std::string shell_path() {
  const char *sh = std::getenv("SHELL");
  if (sh != nullptr && sh[0] == '/') return sh;
  return "/bin/sh";
}

void close_inherited_fds() {
  if (::close_range(3, ~0U, 0) == 0) return;
  long most = ::sysconf(_SC_OPEN_MAX);
  if (most < 0 || most > 65536) most = 65536;
  for (int fd = 3; fd < most; ++fd) ::close(fd);
}

void sleep_a_little(int ms) {
  struct timespec ts = {0, static_cast<long>(ms) * 1000000L};
  ::nanosleep(&ts, nullptr);
}

void wait_for_shell(pid_t pid, bool (*stop)()) {
  bool told = false;
  int waited = 0;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, told ? WNOHANG : 0);
    if (r == pid) return;
    if (r < 0 && errno != EINTR) return;
    if (!told && stop()) {
      ::kill(pid, SIGHUP);
      ::kill(pid, SIGCONT);
      told = true;
      continue;
    }
    if (told) {
      if (waited >= kShellHangupMs) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return;
      }
      sleep_a_little(20);
      waited += 20;
    }
  }
}

}  // namespace

void run_shell(bool (*stop)()) {
  // As system() does: the keyboard's interrupt and quit are the shell's, not the door's.
  struct sigaction ignore, old_int, old_quit;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);

  std::string sh = shell_path();
  pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    close_inherited_fds();
    ::execl(sh.c_str(), sh.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) wait_for_shell(pid, stop);

  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
}

void exit_now(int code) { ::_exit(code); }

}  // namespace door::os
