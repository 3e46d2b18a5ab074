// Time as the platform tells it: the local calendar time of a moment.
//
// One implementation per platform (platform/<name>/time.cpp), chosen by the build.
#ifndef TANDRELLE_OS_TIME_H
#define TANDRELLE_OS_TIME_H

#include <ctime>

namespace door::os {

// The local calendar time of t (thread-safe); false when the platform cannot tell it.
bool local_time(time_t t, std::tm *out);

}  // namespace door::os

#endif
