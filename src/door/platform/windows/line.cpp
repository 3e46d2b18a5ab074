// The caller's line as a drop file names it, on Windows.
#include "os_line.h"
#include "win32.h"

namespace door::os {

bool is_inherited_socket(long handle) {
  if (handle <= 0) return false;
  HANDLE h = win32::to_handle(static_cast<int>(handle));
  if (static_cast<long>(win32::to_slot(h)) != handle) return false;
  win32::start_winsock();
  int type = 0;
  int len = sizeof type;
  SOCKET s = reinterpret_cast<SOCKET>(h);
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &len) == 0)
    return type == SOCK_STREAM;
  // Winsock in a child does not always know an inherited socket (Wine's does not); the handle
  // is then told from a pipe by what the system says of it.
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) && GetFileType(h) == FILE_TYPE_PIPE &&
         !GetNamedPipeInfo(h, nullptr, nullptr, nullptr, nullptr);
}

// The Windows lines write whole or fail (Link::send_some's default): nothing waits to be polled.
bool output_failed(int) { return false; }

int wait_for_room(int, int) { return -1; }

const char *serial_handle_refusal() {
  return "The drop file asks for a serial line (DOOR32.SYS comm type 1); on Windows the board "
         "must hand over a telnet socket (comm type 2).";
}

}  // namespace door::os
