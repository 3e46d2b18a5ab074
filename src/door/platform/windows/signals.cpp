// Console control events (Ctrl+Break, the console window closed, log-off, shut-down) become a
// request the kernel acts on at its next pass, waking its wait through an event. A crash puts
// the console's modes back before the process dies.
#include <atomic>

#include "os_signals.h"
#include "win32.h"

namespace door {

namespace win32 {

HANDLE end_event() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

}  // namespace win32

namespace os {

namespace {

std::atomic<int> g_request{0};
std::atomic<bool> g_ever{false};
void (*g_restore)() = nullptr;

BOOL WINAPI on_control(DWORD type) {
  int expected = 0;
  g_request.compare_exchange_strong(expected, static_cast<int>(type) + 1);
  g_ever.store(true);
  SetEvent(win32::end_event());
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // Returning lets the system end the process at once; the door ends itself meanwhile
    // (its exit ends this thread too), within the few seconds the system allows.
    Sleep(4500);
  }
  return TRUE;
}

LONG WINAPI on_crash(EXCEPTION_POINTERS *) {
  if (g_restore != nullptr) g_restore();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_end_handlers(void (*restore)()) {
  g_restore = restore;
  win32::end_event();
  SetConsoleCtrlHandler(on_control, TRUE);
  SetUnhandledExceptionFilter(on_crash);
}

int end_requested() { return g_request.load(); }

bool end_ever_requested() { return g_ever.load(); }

void clear_end_request() {
  ResetEvent(win32::end_event());
  g_request.store(0);
}

int end_wait_slot() { return win32::to_slot(win32::end_event()); }

}  // namespace os

}  // namespace door
