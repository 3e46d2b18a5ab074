// The caller's line as POSIX systems hand it over.
#include <sys/stat.h>

#include <climits>

#include "os_line.h"

namespace door::os {

bool is_inherited_socket(long handle) {
  struct stat st;
  return handle >= 0 && handle <= INT_MAX && ::fstat(static_cast<int>(handle), &st) == 0 &&
         S_ISSOCK(st.st_mode);
}

}  // namespace door::os
