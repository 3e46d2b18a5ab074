// Winsock, started once, and the check that a handle from a drop file is a socket.
#include "win32.h"

namespace door::win32 {

bool start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace door::win32
