// Signals: every signal that would end the process (hang-up, termination, a broken pipe, an
// interrupt, quit, the timers, the user signals, a CPU limit, the real-time signals) becomes a
// request the kernel acts on at its next pass; a self-pipe wakes its wait. A crash puts the
// terminal back before dying.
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
volatile sig_atomic_t g_ever = 0;
int g_wake_pipe[2] = {-1, -1};
void (*g_restore)() = nullptr;

void note_signal(int sig) {
  if (g_signal == 0) g_signal = sig;
  g_ever = 1;
  if (g_wake_pipe[1] >= 0) {
    int saved = errno;
    char b = 1;
    ssize_t ignored = write(g_wake_pipe[1], &b, 1);
    (void)ignored;
    errno = saved;
  }
}

void note_with_info(int sig, siginfo_t *, void *) { note_signal(sig); }

// The file-size limit sends this to the process that wrote past it: that write fails (EFBIG)
// and costs its entry or file, not the visit. Sent by anyone else, it ends the visit.
void file_size_signal(int sig, siginfo_t *info, void *) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
  note_signal(sig);
}

// A caller's ^Z on a terminal given back its cooked modes must not stop the door for good.
void no_stop(int) {}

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
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a signal ends any wait in a system call at once.
  sa.sa_flags = SA_SIGINFO;
  sa.sa_sigaction = note_with_info;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                  SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
    sigaction(sig, &sa, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
  sa.sa_sigaction = file_size_signal;
  sigaction(SIGXFSZ, &sa, nullptr);
  sa.sa_flags = 0;
  sa.sa_handler = no_stop;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = fatal_signal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    sigaction(sig, &sa, nullptr);
}

int end_requested() { return g_signal; }

bool end_ever_requested() { return g_ever != 0; }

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
