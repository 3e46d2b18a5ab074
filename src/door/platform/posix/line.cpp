// The caller's line as POSIX systems hand it over.
#include <errno.h>
#include <poll.h>
#include <sys/stat.h>

#include <climits>

#include "os_line.h"

namespace door::os {

bool is_inherited_socket(long handle) {
  struct stat st;
  return handle >= 0 && handle <= INT_MAX && ::fstat(static_cast<int>(handle), &st) == 0 &&
         S_ISSOCK(st.st_mode);
}

// Boards here hand over descriptors, never a serial handle: the line is chosen as for a file
// that names none.
const char *serial_handle_refusal() { return nullptr; }

bool output_failed(int out_fd) {
  if (out_fd < 0) return false;
  pollfd p{out_fd, 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

int wait_for_room(int out_fd, int timeout_ms) {
  if (out_fd < 0) return -1;
  pollfd p{out_fd, POLLOUT, 0};
  int r = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return -1;
  return (p.revents & POLLOUT) != 0 ? 1 : 0;
}

}  // namespace door::os
