// A small Windows board for the end-to-end tests: it takes one telnet caller on the loopback
// address and starts the door as Windows boards start a native door, with DOOR32.SYS naming
// the caller's socket (comm type 2) and the socket inherited by the door's process.
//
//   win_board PROGRAM_DIR NODE USER_NAME MINUTES PORT_FILE [door options...]
// USER_NAME takes '_' for a blank. The port it listens on goes to PORT_FILE; when the door
// ends, "exit N" goes to exit.txt in the node's directory and the caller, if still there, is
// told "Back at the board.".
// Winsock before windows.h, as Winsock asks.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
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
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string quoted(const std::string &arg) { return "\"" + arg + "\""; }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: win_board PROGRAM_DIR NODE USER_NAME MINUTES PORT_FILE ...\n");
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
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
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

  // As boards do: the caller's client is asked for character mode.
  send_all(caller, "\xFF\xFB\x01\xFF\xFB\x03");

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

  // The socket is still the board's: the caller, if there, is back at the board.
  send_all(caller, "\r\nBack at the board.\r\n");
  shutdown(caller, SD_BOTH);
  closesocket(caller);
  write_file(node_dir + "\\exit.txt", "exit " + std::to_string(code) + "\n");
  return 0;
}
