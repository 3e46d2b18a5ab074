// Raw mode for the Windows console's keyboard: no line editing, no echo, and Ctrl+C a key
// rather than an interruption; every change remembered so that any way out can undo it.
#include "tty.h"

#include "win32.h"

namespace door {

namespace {

struct Saved {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
};
Saved g_saved[4];

}  // namespace

bool enter_raw_mode(int fd) {
  HANDLE h = win32::to_handle(fd);
  DWORD mode = 0;
  if (fd == -1 || !GetConsoleMode(h, &mode)) return false;
  Saved *slot = nullptr;
  for (Saved &s : g_saved) {
    if (s.handle == h) return true;
    if (s.handle == INVALID_HANDLE_VALUE && slot == nullptr) slot = &s;
  }
  if (slot == nullptr) return false;
  DWORD raw = ENABLE_EXTENDED_FLAGS | (mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
  if (!SetConsoleMode(h, raw)) return false;
  slot->handle = h;
  slot->mode = mode;
  return true;
}

void leave_raw_mode(int fd) {
  HANDLE h = win32::to_handle(fd);
  for (Saved &s : g_saved) {
    if (s.handle == h && fd != -1) {
      SetConsoleMode(h, s.mode);
      s.handle = INVALID_HANDLE_VALUE;
    }
  }
}

bool is_terminal(int fd) {
  DWORD mode = 0;
  return fd != -1 && GetConsoleMode(win32::to_handle(fd), &mode);
}

void restore_all_terminal_modes() {
  for (Saved &s : g_saved) {
    if (s.handle != INVALID_HANDLE_VALUE) {
      SetConsoleMode(s.handle, s.mode);
      s.handle = INVALID_HANDLE_VALUE;
    }
  }
}

}  // namespace door
