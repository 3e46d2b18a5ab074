// A small board for the end-to-end tests: started by an inetd-style listener (socat) with the
// caller's telnet connection on standard input and output, it does what a Linux board does for a
// native door. It negotiates character mode with the caller's telnet client, writes DOOR32.SYS
// into the node's directory and starts the door:
//   socket  the door talks on the inherited connection itself (comm type 2, the descriptor on
//           line 2);
//   pty     the door runs on a pseudo-terminal that the board relays to the caller, taking the
//           telnet commands out of the caller's input (comm type 0 and a speed: standard I/O).
// When the door ends, its exit status goes to exit.txt in the node's directory and the caller is
// told "Back at the board.".
//
//   e2e_board MODE PROGRAM_DIR NODE USER_NAME MINUTES [door options...]
// USER_NAME takes '_' for a blank. From the environment (set by the test, never seen by the
// door): E2E_FAKETIME, a libfaketime time setting, with E2E_FAKETIME_LIB the library to
// preload into the door; E2E_SNDBUF, a send buffer size for the connection.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kConnection = 0;
const int kDoorSocket = 5;  // where the door finds the connection, as DOOR32.SYS line 2 says

void send_all(int fd, const void *data, size_t len) {
  const char *p = static_cast<const char *>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    len -= static_cast<size_t>(n);
  }
}

bool write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// The door's environment: the test's own, plus the fast clock when one was asked for.
void prepare_door_environment() {
  const char *setting = getenv("E2E_FAKETIME");
  const char *lib = getenv("E2E_FAKETIME_LIB");
  if (setting != nullptr && lib != nullptr) {
    setenv("LD_PRELOAD", lib, 1);
    setenv("FAKETIME", setting, 1);
    // File times stay real: the door compares its drop file's before and after.
    setenv("NO_FAKE_STAT", "1", 1);
    setenv("TZ", "UTC0", 1);
    // The sanitizer runtime would refuse to start behind a preloaded library.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(),
           1);
  }
  unsetenv("E2E_FAKETIME");
  unsetenv("E2E_FAKETIME_LIB");
  unsetenv("E2E_SNDBUF");
  unsetenv("TASK");
}

[[noreturn]] void exec_door(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Telnet commands out of the caller's bytes, as a board's relay does: IAC IAC is the byte 255,
// negotiation and sub-negotiation go.
class TelnetStrip {
 public:
  std::string feed(const char *data, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; ++i) {
      unsigned char b = static_cast<unsigned char>(data[i]);
      switch (state_) {
        case kData:
          if (b == 255)
            state_ = kIac;
          else
            out += static_cast<char>(b);
          break;
        case kIac:
          if (b == 255) {
            out += static_cast<char>(b);
            state_ = kData;
          } else if (b == 250) {
            state_ = kSub;
          } else if (b >= 251 && b <= 254) {
            state_ = kOption;
          } else {
            state_ = kData;
          }
          break;
        case kOption:
          state_ = kData;
          break;
        case kSub:
          if (b == 255) state_ = kSubIac;
          break;
        case kSubIac:
          state_ = b == 240 ? kData : kSub;
          break;
      }
    }
    return out;
  }

 private:
  enum { kData, kIac, kOption, kSub, kSubIac } state_ = kData;
};

// Relays between the caller's connection and the door's pty until the door has closed it; a
// caller who hangs up closes the pty, which hangs the door up.
void relay(int master) {
  TelnetStrip strip;
  bool caller_here = true;
  char buf[4096];
  for (;;) {
    struct pollfd p[2] = {{master, POLLIN, 0}, {caller_here ? kConnection : -1, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return;  // EIO: the door has let go of the terminal
      if (caller_here) {
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
          out += buf[i];
          if (buf[i] == '\xFF') out += '\xFF';
        }
        send_all(1, out.data(), out.size());
      }
    }
    if (caller_here && p[1].revents) {
      ssize_t n = read(kConnection, buf, sizeof buf);
      if (n <= 0) {
        caller_here = false;
        close(master);
        return;
      }
      std::string in = strip.feed(buf, static_cast<size_t>(n));
      send_all(master, in.data(), in.size());
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: e2e_board socket|pty PROGRAM_DIR NODE USER_NAME MINUTES ...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string dir = argv[2];
  const int node = std::atoi(argv[3]);
  std::string user = argv[4];
  for (char &c : user)
    if (c == '_') c = ' ';
  const std::string minutes = argv[5];
  const std::string node_dir = dir + "/node" + std::to_string(node);
  mkdir(node_dir.c_str(), 0755);
  signal(SIGPIPE, SIG_IGN);

  if (const char *sndbuf = getenv("E2E_SNDBUF")) {
    int size = std::atoi(sndbuf);
    setsockopt(kConnection, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  // Character mode at the caller's client: the board echoes and suppresses go-ahead.
  send_all(1, "\xFF\xFB\x01\xFF\xFB\x03", 6);

  const bool on_socket = mode == "socket";
  std::string drop =
      on_socket ? "2\r\n" + std::to_string(kDoorSocket) : "0\r\n" + std::to_string(kConnection);
  drop += "\r\n38400\r\nE2E Board 1.0\r\n7\r\n" + user + "\r\n" + user.substr(0, user.find(' ')) +
          "\r\n30\r\n" + minutes + "\r\n1\r\n" + std::to_string(node) + "\r\n";
  if (!write_file(node_dir + "/DOOR32.SYS", drop)) return 2;

  std::vector<std::string> door_args = {"-D", node_dir + "/"};
  for (int i = 6; i < argc; ++i) door_args.push_back(argv[i]);
  const std::string program = dir + "/tandrell";
  const std::string err_path = node_dir + "/stderr.txt";
  const std::string out_path = node_dir + "/stdout.txt";

  int master = -1;
  std::string slave_name;
  if (!on_socket) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
    slave_name = ptsname(master);
  }

  std::fflush(nullptr);
  pid_t door = fork();
  if (door < 0) return 2;
  if (door == 0) {
    prepare_door_environment();
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (on_socket) {
      dup2(kConnection, kDoorSocket);
      int null_fd = open("/dev/null", O_RDWR);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null_fd, 0);
      dup2(out, 1);
    } else {
      setsid();
      int tty = open(slave_name.c_str(), O_RDWR);
      if (tty < 0) _exit(126);
      dup2(tty, 0);
      dup2(tty, 1);
    }
    dup2(err, 2);
    for (int fd = 3; fd < 64; ++fd)
      if (fd != kDoorSocket || !on_socket) close(fd);
    if (chdir(node_dir.c_str()) != 0) _exit(126);
    exec_door(program, door_args);
  }
  write_file(node_dir + "/door.pid", std::to_string(door) + "\n");

  if (!on_socket) relay(master);
  int status = 0;
  while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
  }
  if (master >= 0) close(master);
  std::string result = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                         : "signal " + std::to_string(WTERMSIG(status));
  write_file(node_dir + "/exit.txt", result + "\n");
  send_all(1, "\r\nBack at the board.\r\n", 22);
  return 0;
}
