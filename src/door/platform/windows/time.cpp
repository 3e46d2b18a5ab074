// Time on Windows.
#include <ctime>

#include "os_time.h"

namespace door::os {

bool local_time(time_t t, std::tm *out) { return localtime_s(out, &t) == 0; }

}  // namespace door::os
