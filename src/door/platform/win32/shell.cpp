// The sysop's shell on Windows: %COMSPEC% (or cmd.exe) in the door's console.
#include <cstdlib>
#include <string>

#include "core.h"
#include "platform.h"
#include "tty.h"
#include "win32.h"

namespace door::platform {

void run_shell(int console_slot, int grace_ms) {
  bool was_raw = console_slot != -1;
  if (was_raw) leave_raw_mode(console_slot);
  const char *comspec = std::getenv("COMSPEC");
  std::string cmd = comspec != nullptr && *comspec != '\0' ? comspec : "cmd.exe";
  std::string line = "\"" + cmd + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle is inherited: the caller's socket stays the door's and the board's.
  if (CreateProcessA(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    HANDLE waits[2] = {pi.hProcess, win32::end_event()};
    // When the door is told to end meanwhile, the shell gets its grace time and is then ended:
    // the door must not outlive its caller.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 &&
        WaitForSingleObject(pi.hProcess, static_cast<DWORD>(grace_ms)) != WAIT_OBJECT_0) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hProcess);
  }
  if (was_raw) enter_raw_mode(console_slot);
}

}  // namespace door::platform
