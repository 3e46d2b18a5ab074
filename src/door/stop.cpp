#include "stop.h"

#include <signal.h>
#include <time.h>

namespace door {

namespace {

volatile sig_atomic_t g_stopped = 0;
int64_t g_deadline = -1;  // set outside the handler, at the first wait that asks

}  // namespace

void note_stop() { g_stopped = 1; }

bool stop_requested() { return g_stopped != 0; }

int64_t stop_deadline_ms() {
  if (g_stopped == 0) return -1;
  if (g_deadline < 0) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    g_deadline = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 1000;
  }
  return g_deadline;
}

}  // namespace door
