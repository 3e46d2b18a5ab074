// The real clock on Windows: the tick count for intervals, time() for dates, and the wait
// functions for sleeping and waiting on the caller's and the console's handles.
#include <climits>
#include <ctime>

#include "core.h"
#include "env.h"
#include "win32.h"

namespace door {

namespace {

DWORD wait_time(int64_t ms) {
  if (ms < 0) return INFINITE;
  if (ms >= static_cast<int64_t>(INFINITE)) return INFINITE - 1;
  return static_cast<DWORD>(ms);
}

class RealClock : public Clock {
 public:
  int64_t mono_ms() override { return static_cast<int64_t>(GetTickCount64()); }
  time_t wall() override { return std::time(nullptr); }
  void sleep_ms(int64_t ms) override {
    if (ms <= 0) return;
    // An end the door acts on cuts the sleep short.
    WaitForSingleObject(win32::end_event(), wait_time(ms));
  }
  bool wait_readable(const int *fds, int nfds, int64_t timeout_ms) override {
    HANDLE h[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    h[n++] = win32::end_event();
    for (int i = 0; i < nfds && n < MAXIMUM_WAIT_OBJECTS; ++i) {
      if (fds[i] == -1) continue;
      HANDLE one = win32::to_handle(fds[i]);
      bool seen = false;
      for (DWORD j = 0; j < n; ++j) seen = seen || h[j] == one;
      if (!seen) h[n++] = one;
    }
    DWORD r = WaitForMultipleObjects(n, h, FALSE, wait_time(timeout_ms));
    return r != WAIT_TIMEOUT;
  }
};

}  // namespace

Clock &real_clock(bool (*)()) {
  // Process-wide: the clock is the machine's. Being told to end sets the event every wait here
  // also waits on, so the door's question is not needed.
  static RealClock clock;
  return clock;
}

}  // namespace door
