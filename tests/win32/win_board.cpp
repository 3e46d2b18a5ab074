// A small Windows board for the end-to-end tests: it takes one telnet caller on the loopback
// address and starts the door as Windows boards start a native door, with DOOR32.SYS naming
// the caller's socket (comm type 2) and the socket inherited by the door's process.
//
//   win_board [--socket=KIND] PROGRAM_DIR NODE USER_NAME MINUTES PORT_FILE [door options...]
// USER_NAME takes '_' for a blank. The port it listens on goes to PORT_FILE; when the door
// ends, "exit N" goes to exit.txt in the node's directory and the caller, if still there, is
// told "Back at the board.".
//
// KIND is how the board makes the caller's socket, as boards do: "overlapped" (socket(), the
// default), "synchronous" (WSASocketW without WSA_FLAG_OVERLAPPED), "nonblocking" (FIONBIO),
// "eventselect" (WSAEventSelect on an event of the board's), or "completionport" (bound to an
// I/O completion port, as .NET and IOCP servers do). With "completionport" the board also
// makes one overlapped write of its own, and writes "own N foreign M" to ports.txt in the
// node's directory once the door has ended: the packets its port received for its own call
// and for any other (the door's).
// Winsock before windows.h, as Winsock asks.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <winternl.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_file(const std::string &path, const std::string &text) {
  std::string temp = path + ".tmp";
  FILE *f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok && MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void send_all(SOCKET s, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    int n = send(s, text.data() + done, static_cast<int>(text.size() - done), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      // A non-blocking socket that is full for now.
      fd_set room;
      FD_ZERO(&room);
      FD_SET(s, &room);
      timeval wait = {5, 0};
      if (select(0, nullptr, &room, nullptr, &wait) != 1) return;
      continue;
    }
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string quoted(const std::string &arg) { return "\"" + arg + "\""; }

bool synchronous(SOCKET s) {
  IO_STATUS_BLOCK io{};
  FILE_MODE_INFORMATION mode{};
  return NT_SUCCESS(NtQueryInformationFile(reinterpret_cast<HANDLE>(s), &io, &mode, sizeof mode,
                                           FileModeInformation)) &&
         (mode.Mode & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) != 0;
}

// What the board's completion port receives while the door runs.
struct PortWatch {
  HANDLE port = nullptr;
  OVERLAPPED own{};
  std::atomic<bool> stop{false};
  std::atomic<int> own_packets{0}, foreign_packets{0};
};

DWORD WINAPI count_packets(void *arg) {
  PortWatch *w = static_cast<PortWatch *>(arg);
  while (!w->stop.load()) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED *ov = nullptr;
    if (!GetQueuedCompletionStatus(w->port, &bytes, &key, &ov, 100) && ov == nullptr) continue;
    if (ov == &w->own) {
      ++w->own_packets;
    } else {
      ++w->foreign_packets;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string kind = "overlapped";
  if (argc > 1 && std::strncmp(argv[1], "--socket=", 9) == 0) {
    kind = argv[1] + 9;
    --argc;
    ++argv;
  }
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: win_board [--socket=KIND] PROGRAM_DIR NODE USER_NAME MINUTES PORT_FILE "
                 "...\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int node = std::atoi(argv[2]);
  std::string user = argv[3];
  for (char &c : user)
    if (c == '_') c = ' ';
  const std::string minutes = argv[4];
  const std::string port_file = argv[5];
  const std::string node_dir = dir + "\\node" + std::to_string(node);
  CreateDirectoryA(node_dir.c_str(), nullptr);

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 2;
  // An accepted socket is made as its listener was.
  SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                               kind == "synchronous" ? 0 : WSA_FLAG_OVERLAPPED);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return 2;
  if (!write_file(port_file, std::to_string(ntohs(addr.sin_port)) + "\n")) return 2;

  // One caller; a board left behind by a test that died gives up after a minute.
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  timeval wait = {60, 0};
  if (select(0, &ready, nullptr, nullptr, &wait) != 1) return 3;
  SOCKET caller = accept(listener, nullptr, nullptr);
  closesocket(listener);
  if (caller == INVALID_SOCKET) return 3;

  // The socket as the board serves it; a board that cannot make it says so.
  PortWatch watch;
  HANDLE counter = nullptr;
  bool made = true;
  if (kind == "synchronous") {
    made = synchronous(caller);
  } else if (kind == "nonblocking") {
    u_long on = 1;
    made = ioctlsocket(caller, FIONBIO, &on) == 0;
  } else if (kind == "eventselect") {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    made = WSAEventSelect(caller, event, FD_READ | FD_WRITE | FD_CLOSE) == 0;
  } else if (kind == "completionport") {
    watch.port = CreateIoCompletionPort(reinterpret_cast<HANDLE>(caller), nullptr, 27, 0);
    made = watch.port != nullptr;
  } else {
    made = kind == "overlapped";
  }
  if (!made) {
    write_file(node_dir + "\\exit.txt", "no " + kind + " socket\n");
    return 2;
  }

  // As boards do: the caller's client is asked for character mode.
  if (watch.port != nullptr) {
    // With an overlapped call of the board's own, whose completion its port must receive.
    static const char kModes[] = "\xFF\xFB\x01\xFF\xFB\x03";
    watch.own.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!WriteFile(reinterpret_cast<HANDLE>(caller), kModes, 6, nullptr, &watch.own) &&
        GetLastError() != ERROR_IO_PENDING)
      return 2;
    counter = CreateThread(nullptr, 0, count_packets, &watch, 0, nullptr);
  } else {
    send_all(caller, "\xFF\xFB\x01\xFF\xFB\x03");
  }

  std::string handle = std::to_string(static_cast<unsigned long long>(caller));
  std::string drop = "2\r\n" + handle + "\r\n38400\r\nWin Board 1.0\r\n7\r\n" + user + "\r\n" +
                     user.substr(0, user.find(' ')) + "\r\n30\r\n" + minutes + "\r\n1\r\n" +
                     std::to_string(node) + "\r\n";
  if (!write_file(node_dir + "\\DOOR32.SYS", drop)) return 2;

  // The door's output that is not the caller's goes to a file; nothing comes in.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA((node_dir + "\\stdout.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  std::string program = dir + "\\tandrell.exe";
  // A backslash before the closing quote would escape it: the directory ends in a slash.
  std::string cmd = quoted(program) + " -D " + quoted(node_dir + "/");
  for (int i = 6; i < argc; ++i) cmd += " " + quoted(argv[i]);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      node_dir.c_str(), &si, &pi)) {
    write_file(node_dir + "\\exit.txt", "not started " + std::to_string(GetLastError()) + "\n");
    return 4;
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(out);
  CloseHandle(in);

  if (counter != nullptr) {
    // What the door's last calls may still have queued comes within a moment.
    Sleep(500);
    watch.stop.store(true);
    WaitForSingleObject(counter, INFINITE);
    write_file(node_dir + "\\ports.txt", "own " + std::to_string(watch.own_packets.load()) +
                                             " foreign " +
                                             std::to_string(watch.foreign_packets.load()) + "\n");
  }

  // The socket is still the board's: the caller, if there, is back at the board.
  send_all(caller, "\r\nBack at the board.\r\n");
  shutdown(caller, SD_BOTH);
  closesocket(caller);
  write_file(node_dir + "\\exit.txt", "exit " + std::to_string(code) + "\n");
  return 0;
}
