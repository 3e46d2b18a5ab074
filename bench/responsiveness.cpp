#include "responsiveness.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace bench {

namespace {

double now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double cpu_ms_of(clockid_t id) {
  struct timespec ts;
  if (clock_gettime(id, &ts) != 0) return -1;
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

class PtyChild {
 public:
  bool start(const std::string &program, const std::string &dir) {
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm", 1);
      setenv("LANG", "C.UTF-8", 1);
      execl(program.c_str(), "tandrell", "-L", static_cast<char *>(nullptr));
      _exit(127);
    }
    return true;
  }

  ~PtyChild() { stop(); }

  // Reads what the program shows for up to max_ms, returning early once `want` has been seen
  // (when given) or once nothing came for quiet_ms (when above 0).
  bool read_for(double max_ms, const std::string &want = "", double quiet_ms = 0) {
    double start = now_ms(), last = start;
    size_t from = seen_.size();
    for (;;) {
      double t = now_ms();
      if (t - start >= max_ms) return want.empty();
      if (quiet_ms > 0 && t - last >= quiet_ms) return want.empty();
      double wait = max_ms - (t - start);
      if (quiet_ms > 0 && quiet_ms - (t - last) < wait) wait = quiet_ms - (t - last);
      struct pollfd p = {master_, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(wait) + 1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;  // the program has gone
      seen_.append(buf, static_cast<size_t>(n));
      last = now_ms();
      if (!want.empty() &&
          seen_.find(want, from > want.size() ? from - want.size() : 0) != std::string::npos)
        return true;
    }
  }

  // Writes one key and returns the milliseconds until the next byte from the program (-1: none
  // within max_ms).
  double key_to_first_byte(char key, double max_ms) {
    double t0 = now_ms();
    if (write(master_, &key, 1) != 1) return -1;
    struct pollfd p = {master_, POLLIN, 0};
    for (;;) {
      double left = max_ms - (now_ms() - t0);
      if (left <= 0) return -1;
      int r = poll(&p, 1, static_cast<int>(left) + 1);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) return now_ms() - t0;
    }
  }

  // Answers what a local visit asks before the game (the caller's name, the club glyph
  // question) until the first command prompt shows, or max_ms pass.
  bool start_up(double max_ms) {
    double end = now_ms() + max_ms;
    size_t answered = 0;
    while (now_ms() < end) {
      if (seen_.find("Choice?") != std::string::npos) return true;
      size_t name = seen_.find("Enter accepts", answered);
      size_t yn = seen_.find("(Y/N)", answered);
      if (name != std::string::npos && (yn == std::string::npos || name < yn)) {
        answered = name + 1;
        if (!send("\r")) return false;
      } else if (yn != std::string::npos) {
        answered = yn + 1;
        if (!send("Y")) return false;
      }
      if (!read_for(500)) return false;  // the program has gone
    }
    return false;
  }

  bool send(const std::string &s) {
    return write(master_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  }

  // Ends the program the way a board's hang-up would and collects its processor time.
  double stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    double end = now_ms() + 5000;
    int status = 0;
    struct rusage ru;
    pid_t got = 0;
    while ((got = wait4(pid_, &status, WNOHANG, &ru)) == 0 && now_ms() < end) {
      char buf[4096];
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(master_, buf, sizeof buf) <= 0) usleep(10000);
    }
    if (got == 0) {
      kill(pid_, SIGKILL);
      got = wait4(pid_, &status, 0, &ru);
    }
    pid_ = -1;
    if (master_ >= 0) close(master_);
    master_ = -1;
    if (got <= 0) return -1;
    return ru.ru_utime.tv_sec * 1000.0 + ru.ru_utime.tv_usec / 1000.0 +
           ru.ru_stime.tv_sec * 1000.0 + ru.ru_stime.tv_usec / 1000.0;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string seen_;
};

}  // namespace

Responsiveness measure_responsiveness(const std::string &binary, int probes, int idle_seconds) {
  Responsiveness res;
  char tmpl[] = "/tmp/economy-pty-XXXXXX";
  const char *d = mkdtemp(tmpl);
  if (d == nullptr) {
    res.error = "no temporary directory";
    return res;
  }
  std::string dir = d;
  std::error_code ec;
  // A copy, not a link: the program finds its configuration beside its own resolved path.
  std::filesystem::copy_file(binary, dir + "/tandrell", ec);
  {
    std::ofstream cfg(dir + "/TANDRELL.CFG");
    cfg << "SysopName Sysop\nSystemName Economy Bench\n";
  }
  if (ec) {
    res.error = "cannot copy " + binary + ": " + ec.message();
    std::filesystem::remove_all(dir, ec);
    return res;
  }

  PtyChild child;
  if (!child.start(dir + "/tandrell", dir)) {
    res.error = "forkpty failed";
  } else if (!child.start_up(120000)) {
    res.error = "no command prompt within 120 s";
  } else {
    child.read_for(3000, "", 1000);
    for (int i = 0; i < probes; ++i) {
      // Keys land at different moments of the prompt's two-second idle pass.
      child.read_for(250 + (i * 397) % 2000);
      double ms = child.key_to_first_byte('N', 3000);
      if (ms < 0) {
        res.error = "no echo within 3 s";
        break;
      }
      res.echo_ms.push_back(ms);
      child.read_for(3000, "", 600);
    }
    clockid_t cpu;
    if (res.error.empty() && clock_getcpuclockid(child.pid(), &cpu) == 0) {
      child.read_for(3000, "", 1000);
      double c0 = cpu_ms_of(cpu), t0 = now_ms();
      child.read_for(idle_seconds * 1000.0);
      double c1 = cpu_ms_of(cpu), t1 = now_ms();
      if (c0 >= 0 && c1 >= 0) {
        res.idle_cpu_ms = c1 - c0;
        res.idle_seconds = (t1 - t0) / 1000.0;
      }
    } else if (res.error.empty()) {
      res.error = "no processor clock for the program";
    }
  }
  res.visit_cpu_ms = child.stop();
  std::filesystem::remove_all(dir, ec);
  return res;
}

}  // namespace bench
