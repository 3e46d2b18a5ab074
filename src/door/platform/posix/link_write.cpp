// The system's monotonic clock for the lines, which write the farewell and drain during exit,
// when the door's clock object may already be destroyed.
#include <time.h>

#include "link_internal.h"

namespace door::detail {

int64_t mono_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace door::detail
