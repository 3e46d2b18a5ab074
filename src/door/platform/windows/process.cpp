// The sysop's shell on Windows: %COMSPEC% (or cmd.exe) in the door's console.
#include <cstdlib>
#include <string>

#include "os_process.h"
#include "win32.h"

namespace door::os {

namespace {

// How long a shell told to end may take before it is ended by force.
constexpr DWORD kShellHangupMs = 1000;

}  // namespace

void run_shell(bool (*stop)()) {
  const char *comspec = std::getenv("COMSPEC");
  std::string cmd = comspec != nullptr && *comspec != '\0' ? comspec : "cmd.exe";
  std::string line = "\"" + cmd + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle is inherited: the caller's socket stays the door's and the board's.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return;
  CloseHandle(pi.hThread);
  HANDLE waits[2] = {pi.hProcess, win32::end_event()};
  for (;;) {
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) break;
    if (stop != nullptr && !stop()) {
      // Woken without a request to end (one already acted on): wait for the shell alone.
      WaitForSingleObject(pi.hProcess, INFINITE);
      break;
    }
    // The door must not outlive its caller: the shell has its grace time, then it is ended.
    if (WaitForSingleObject(pi.hProcess, kShellHangupMs) != WAIT_OBJECT_0) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, 5000);
    }
    break;
  }
  CloseHandle(pi.hProcess);
}

[[noreturn]] void exit_now(int code) { ExitProcess(static_cast<UINT>(code)); }

}  // namespace door::os
