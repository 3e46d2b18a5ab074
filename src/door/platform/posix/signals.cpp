// Signals: hang-up, termination and a broken pipe become a request the kernel acts on at its
// next pass; a self-pipe wakes its wait. A crash puts the terminal back before dying.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "os_signals.h"

namespace door::os {

namespace {

volatile sig_atomic_t g_signal = 0;
int g_wake_pipe[2] = {-1, -1};
void (*g_restore)() = nullptr;

void note_signal(int sig) {
  if (g_signal == 0) g_signal = sig;
  if (g_wake_pipe[1] >= 0) {
    int saved = errno;
    char b = 1;
    ssize_t ignored = write(g_wake_pipe[1], &b, 1);
    (void)ignored;
    errno = saved;
  }
}

// A crash must not leave the sysop's terminal raw: put it back, then die as before.
void fatal_signal(int sig) {
  if (g_restore != nullptr) g_restore();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void install_end_handlers(void (*restore)()) {
  g_restore = restore;
  if (g_wake_pipe[0] < 0 && pipe(g_wake_pipe) == 0) {
    for (int fd : g_wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGPIPE, SIGINT}) sigaction(sig, &sa, nullptr);
  sa.sa_handler = fatal_signal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

int end_requested() { return g_signal; }

void clear_end_request() {
  if (g_wake_pipe[0] >= 0) {
    char buf[64];
    while (read(g_wake_pipe[0], buf, sizeof buf) > 0) {
    }
  }
  g_signal = 0;
}

int end_wait_slot() { return g_wake_pipe[0]; }

}  // namespace door::os
