#include "tty.h"

#include <termios.h>
#include <unistd.h>

namespace door {

namespace {

struct Saved {
  int fd = -1;
  struct termios mode;
};
// A handful at most: the console and the caller's terminal. Process-wide, as a crash signal's
// handler puts them back.
Saved g_saved[4];

}  // namespace

bool enter_raw_mode(int fd) {
  struct termios mode;
  if (fd < 0 || !isatty(fd) || tcgetattr(fd, &mode) != 0) return false;
  Saved *slot = nullptr;
  for (Saved &s : g_saved) {
    if (s.fd == fd) return true;
    if (s.fd < 0 && slot == nullptr) slot = &s;
  }
  if (slot == nullptr) return false;
  slot->mode = mode;
  struct termios raw = mode;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) return false;
  slot->fd = fd;
  return true;
}

void leave_raw_mode(int fd) {
  for (Saved &s : g_saved) {
    if (s.fd == fd && fd >= 0) {
      tcsetattr(fd, TCSADRAIN, &s.mode);
      s.fd = -1;
    }
  }
}

bool is_terminal(int fd) { return fd >= 0 && isatty(fd) != 0; }

void restore_all_terminal_modes() {
  for (Saved &s : g_saved) {
    if (s.fd >= 0) {
      tcsetattr(s.fd, TCSANOW, &s.mode);
      s.fd = -1;
    }
  }
}

}  // namespace door
