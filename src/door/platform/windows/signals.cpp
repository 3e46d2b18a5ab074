// Console control events that end the visit (policy.h says which) become a request the kernel
// acts on at its next pass, waking its wait through an event; the others are taken and
// dropped, so that the system's default handler does not end the door either. A crash puts the
// console's modes back before the process dies.
#include <atomic>

#include "os_signals.h"
#include "policy.h"
#include "win32.h"

namespace door {

namespace win32 {

HANDLE end_event() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

bool control_event_ends_visit(DWORD type, bool own_console) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return own_console;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return true;
    default:
      return false;  // CTRL_LOGOFF_EVENT
  }
}

bool console_is_own() {
  DWORD ids[2];
  return GetConsoleProcessList(ids, 2) <= 1;
}

}  // namespace win32

namespace os {

namespace {

std::atomic<int> g_request{0};
std::atomic<bool> g_ever{false};
std::atomic<bool> g_own_console{true};
void (*g_restore)() = nullptr;

}  // namespace
}  // namespace os

namespace win32 {

bool take_control_event(DWORD type) {
  using os::g_ever;
  using os::g_own_console;
  using os::g_request;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return false;
  }
  if (!win32::control_event_ends_visit(type, g_own_console.load())) return true;
  int expected = 0;
  g_request.compare_exchange_strong(expected, static_cast<int>(type) + 1);
  g_ever.store(true);
  SetEvent(win32::end_event());
  return true;
}

}  // namespace win32

namespace os {
namespace {

BOOL WINAPI on_control(DWORD type) {
  if (!win32::take_control_event(type)) return FALSE;
  if (type == CTRL_CLOSE_EVENT || type == CTRL_SHUTDOWN_EVENT) {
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
  // Told once, at the start: a shell the sysop opens later shares the console, which stays
  // the door's all the same.
  g_own_console.store(win32::console_is_own());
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
