#include "stop.h"

#include "link_internal.h"
#include "os_signals.h"

namespace door {

namespace {

// Process-wide, as the request it follows is: set at the first wait that asks after it.
int64_t g_deadline = -1;

}  // namespace

bool stop_requested() { return os::end_ever_requested(); }

int64_t stop_deadline_ms() {
  if (!stop_requested()) return -1;
  if (g_deadline < 0) g_deadline = detail::mono_ms() + 1000;
  return g_deadline;
}

}  // namespace door
