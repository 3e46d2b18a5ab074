/*
 * Launches a child with its three standard streams replaced, blocks until it ends or its time runs
 * out, and reduces the outcome to one int. The stream handles are made inheritable first, handed
 * over in STARTUPINFOA, and closed on this side as soon as the launch has been tried.
 */
#ifdef _WIN32
#include "winspawn.h"

#include <windows.h>

namespace visit {

namespace {

// A handle named in STARTUPINFOA is usable in the child only if it is inheritable, so this
// duplicates it with that flag set. A missing handle or a failed copy gives null, which
// close_handle skips.
HANDLE inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

void close_handle(HANDLE h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace

std::string windows_path(std::string path) {
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

int spawn_and_wait(const Spawn &s) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileA(s.out_path.empty() ? "NUL" : windows_path(s.out_path).c_str(),
                           GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // The duplicate shares out's file position, so the two streams follow each other in the file
  // instead of overwriting.
  HANDLE err = s.error_to_out ? inheritable(out) : inheritable(GetStdHandle(STD_ERROR_HANDLE));
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  std::string line = s.command_line;
  std::string dir = windows_path(s.dir);
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessA(s.exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  // The child has its own inherited copies, so these are closed whether or not it started.
  for (HANDLE h : {in, out, err}) close_handle(h);
  if (!started) return -1;
  CloseHandle(pi.hThread);
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(s.limit_ms)) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 128 + 14);  // as an alarm would end a POSIX child
    // TerminateProcess returns before the process is gone; without this wait the exit code could
    // still read STILL_ACTIVE instead of 142.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  DWORD code = 0;
  int rc = GetExitCodeProcess(pi.hProcess, &code) ? static_cast<int>(code) : -1;
  CloseHandle(pi.hProcess);
  return rc;
}

}  // namespace visit
#endif
