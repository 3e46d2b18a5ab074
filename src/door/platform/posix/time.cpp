// Time on POSIX systems.
#include <time.h>

#include "os_time.h"

namespace door::os {

bool local_time(time_t t, std::tm *out) { return ::localtime_r(&t, out) != nullptr; }

}  // namespace door::os
