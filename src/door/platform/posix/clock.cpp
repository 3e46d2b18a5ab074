// The real clock on POSIX systems: CLOCK_MONOTONIC, CLOCK_REALTIME, nanosleep and poll().
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <climits>

#include "env.h"

namespace door {

namespace {

class RealClock : public Clock {
 public:
  explicit RealClock(bool (*interrupted)()) : interrupted_(interrupted) {}
  int64_t mono_ms() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  time_t wall() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  }
  void sleep_ms(int64_t ms) override {
    if (ms <= 0) return;
    struct timespec want = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    struct timespec left;
    // Another signal resumes the sleep; one the door acts on cuts it short.
    while (nanosleep(&want, &left) != 0 && errno == EINTR && !interrupted_()) want = left;
  }
  bool wait_readable(const int *fds, int nfds, int64_t timeout_ms) override {
    return wait_lines(fds, nfds, nullptr, nullptr, 0, timeout_ms);
  }
  bool wait_lines(const int *fds, int nfds, const int *out_fds, const bool *want_room, int nout,
                  int64_t timeout_ms) override {
    struct pollfd p[12];
    int n = 0;
    for (int i = 0; i < nfds && n < 12; ++i) {
      if (fds[i] < 0) continue;
      p[n].fd = fds[i];
      p[n].events = POLLIN;
      p[n].revents = 0;
      ++n;
    }
    // Errors and hang-up are always reported; room only when asked for.
    for (int i = 0; i < nout && n < 12; ++i) {
      if (out_fds[i] < 0) continue;
      p[n].fd = out_fds[i];
      p[n].events = want_room[i] ? POLLOUT : 0;
      p[n].revents = 0;
      ++n;
    }
    int t = timeout_ms < 0 ? -1 : timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms);
    int r = poll(p, static_cast<nfds_t>(n), t);
    return r != 0;  // an interruption counts: a signal may need acting on
  }

 private:
  bool (*interrupted_)();
};

}  // namespace

Clock &real_clock(bool (*interrupted)()) {
  // Process-wide: the clock is the machine's, whatever visit reads it.
  static RealClock clock(interrupted);
  return clock;
}

}  // namespace door
