// The caller on standard input and output, as boards start native doors.
#include <unistd.h>

#include <memory>

#include "fdlink.h"
#include "link_internal.h"
#include "links.h"

namespace door {

std::unique_ptr<Link> open_stdio_link() {
  // A terminal goes raw; pipes and sockets are left as they are.
  return std::make_unique<FdLink>(STDIN_FILENO, STDOUT_FILENO, isatty(STDIN_FILENO) != 0,
                                  detail::kWriteStallMs);
}

}  // namespace door
