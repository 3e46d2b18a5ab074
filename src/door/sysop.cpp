// The sysop's keys: chat, shell, hang-up, lock-out, keyboard off, time changes, sysop next and
// return to the board; and the local caller's name.
#include "sysop.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "door.h"
#include "formats.h"
#include "tty.h"

namespace door {

namespace {

// A sysop's extra minute must not wrap the caller's time round.
constexpr int kMostMinutes = 32767;
// How long a shell told to hang up may take before it is killed.
constexpr int kShellHangupMs = 1000;
constexpr size_t kNameLength = sizeof od_control.user_name - 1;

SysopState g_sysop;

bool is(unsigned key, unsigned code) { return key != 0 && key == code; }

// The screen as the program left it, put back when the sysop is done.
struct SavedScreen {
  Cell cells[kRows][kCols];
  int row, col;
  uint8_t attr;

  SavedScreen() {
    const Screen &s = state().screen;
    std::memcpy(cells, s.cells, sizeof cells);
    row = s.row;
    col = s.col;
    attr = s.attr;
  }
  void put_back() const {
    Screen &s = state().screen;
    std::memcpy(s.cells, cells, sizeof cells);
    s.row = row;
    s.col = col;
    s.attr = attr;
    ++s.scrolls;
    out_repaint();
  }
};

// Time the sysop takes is not the caller's: while it is held, the time limit and the inactivity
// time-out stand still.
class ClockHold {
 public:
  ClockHold() : mark_(clock().mono_ms()) {}
  ~ClockHold() { catch_up(); }
  ClockHold(const ClockHold &) = delete;
  ClockHold &operator=(const ClockHold &) = delete;
  void catch_up() {
    int64_t now = clock().mono_ms();
    Door &d = state();
    d.start_ms += now - mark_;
    d.last_input_ms += now - mark_;
    mark_ = now;
  }

 private:
  int64_t mark_;
};

void put_text(const char *text) { out_text(text, std::strlen(text)); }

void run_chat() {
  SysopState &s = g_sysop;
  log_event(9);
  SavedScreen saved;
  ClockHold hold;
  s.chatting = true;
  s.chat_ending = false;
  out_attr(0x07);
  out_clear();
  while (!s.chat_ending) {
    wait_for_input(-1);
    hold.catch_up();
    kernel_pass();
  }
  s.chatting = false;
  s.chat_ending = false;
  saved.put_back();
  log_event(10);
}

// The shell to start: the sysop's own, or the system's.
std::string shell_path() {
  const char *sh = std::getenv("SHELL");
  if (sh != nullptr && sh[0] == '/') return sh;
  return "/bin/sh";
}

void close_inherited_fds() {
  if (::close_range(3, ~0U, 0) == 0) return;
  long most = ::sysconf(_SC_OPEN_MAX);
  if (most < 0 || most > 65536) most = 65536;
  for (int fd = 3; fd < most; ++fd) ::close(fd);
}

void sleep_a_little(int ms) {
  struct timespec ts = {0, static_cast<long>(ms) * 1000000L};
  ::nanosleep(&ts, nullptr);
}

// Waits for the shell. When the door is told to end meanwhile (hang-up, SIGTERM), the shell is
// hung up too, and killed if it will not go: the door must not outlive its caller.
void wait_for_shell(pid_t pid) {
  bool told = false;
  int waited = 0;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, told ? WNOHANG : 0);
    if (r == pid) return;
    if (r < 0 && errno != EINTR) return;
    if (!told && signal_pending()) {
      ::kill(pid, SIGHUP);
      ::kill(pid, SIGCONT);
      told = true;
      continue;
    }
    if (told) {
      if (waited >= kShellHangupMs) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return;
      }
      sleep_a_little(20);
      waited += 20;
    }
  }
}

void run_shell() {
  Door &d = state();
  log_event(6);
  flush_output();
  ClockHold hold;
  int console_fd = d.console != nullptr ? d.console->fd() : -1;
  if (d.console != nullptr) {
    static const char kBanner[] = "\x1B[0m\x1B[2J\x1B[HType exit to return to the door.\r\n";
    send_console(kBanner);
  }
  bool was_raw = console_fd >= 0 && ::isatty(console_fd);
  if (was_raw) leave_raw_mode(console_fd);

  // As system() does: the keyboard's interrupt and quit are the shell's, not the door's.
  struct sigaction ignore, old_int, old_quit;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);

  std::string sh = shell_path();
  pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) ::sigaction(sig, &dfl, nullptr);
    close_inherited_fds();
    ::execl(sh.c_str(), sh.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) wait_for_shell(pid);

  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  if (was_raw) enter_raw_mode(console_fd);
  // Whatever the shell left on the console, the door's screen comes back whole.
  d.console_screen.forget();
  if (d.console == d.caller) d.caller_screen.forget();
  hold.catch_up();
  log_event(7);
}

// The name window, drawn over the middle of the screen.
constexpr int kBoxTop = 10, kBoxLeft = 18, kBoxWidth = 44;

void draw_name_box(const std::string &name) {
  std::string bar(kBoxWidth - 2, '\xC4');
  out_attr(0x1F);
  out_move(kBoxTop, kBoxLeft);
  put_text(("\xDA" + bar + "\xBF").c_str());
  for (int r = 1; r <= 3; ++r) {
    out_move(kBoxTop + r, kBoxLeft);
    put_text(("\xB3" + std::string(kBoxWidth - 2, ' ') + "\xB3").c_str());
  }
  out_move(kBoxTop + 4, kBoxLeft);
  put_text(("\xC0" + bar + "\xD9").c_str());
  out_move(kBoxTop + 1, kBoxLeft + 2);
  put_text("Name of the caller (Enter accepts):");
  out_attr(0x70);
  out_move(kBoxTop + 2, kBoxLeft + 2);
  std::string field = name;
  field.resize(kBoxWidth - 4, ' ');
  put_text(field.c_str());
  out_move(kBoxTop + 2, kBoxLeft + 2 + static_cast<int>(name.size()));
}

int next_key_waiting(ClockHold &hold) {
  Door &d = state();
  for (;;) {
    hold.catch_up();
    kernel_pass();
    if (!d.keys.empty()) {
      unsigned char k = d.keys.front();
      d.keys.pop_front();
      return k;
    }
    wait_for_input(-1);
  }
}

}  // namespace

SysopState &sysop_state() { return g_sysop; }

bool sysop_chatting() { return g_sysop.chatting; }

bool caller_keyboard_off() { return g_sysop.keyboard_off && !g_sysop.chatting; }

bool sysop_key(unsigned code) {
  SysopState &s = g_sysop;
  const tODControl &c = od_control;
  if (code == 0) return false;
  if (is(c.key_chat, code)) {
    if (s.chatting) {
      s.chat_ending = true;
    } else if (!s.busy) {
      s.request = SysopState::Request::kChat;
    }
    return true;
  }
  if (is(c.key_dosshell, code)) {
    if (!s.busy) s.request = SysopState::Request::kShell;
    return true;
  }
  if (is(c.key_hangup, code))
    end_visit(EndReason::kHangup, od_control.od_errorlevel[OD_ERRORLEVEL_HANGUP]);
  if (is(c.key_lockout, code)) {
    // Locked out: no access left, then hung up.
    od_control.user_security = 0;
    end_visit(EndReason::kHangup, od_control.od_errorlevel[OD_ERRORLEVEL_HANGUP]);
  }
  if (is(c.key_drop2bbs, code))
    end_visit(EndReason::kDropToBbs, od_control.od_errorlevel[OD_ERRORLEVEL_DROPTOBBS]);
  if (is(c.key_keyboardoff, code)) {
    s.keyboard_off = !s.keyboard_off;
    return true;
  }
  if (is(c.key_moretime, code)) {
    if (od_control.user_timelimit < kMostMinutes) ++od_control.user_timelimit;
    return true;
  }
  if (is(c.key_lesstime, code)) {
    if (od_control.user_timelimit > 0) --od_control.user_timelimit;
    return true;
  }
  if (is(c.key_sysopnext, code)) {
    s.sysop_next = !s.sysop_next;
    return true;
  }
  // The door draws no status line, so its selection keys have nothing to select.
  for (unsigned k : c.key_status)
    if (is(k, code)) return true;
  return false;
}

void run_sysop_request() {
  SysopState &s = g_sysop;
  if (s.busy || s.request == SysopState::Request::kNone) return;
  if (state().phase != Door::Phase::kOpen) {
    s.request = SysopState::Request::kNone;
    return;
  }
  SysopState::Request r = s.request;
  s.request = SysopState::Request::kNone;
  s.busy = true;
  struct Leave {
    ~Leave() { g_sysop.busy = false; }
  } leave;
  if (r == SysopState::Request::kChat) {
    run_chat();
  } else {
    run_shell();
  }
}

void chat_typed(unsigned char ch, bool by_sysop) {
  SysopState &s = g_sysop;
  if (by_sysop && ch == 27) {
    s.chat_ending = true;
    return;
  }
  Screen &m = state().screen;
  if (ch == '\r') {
    put_text("\r\n");
    return;
  }
  if (ch == 8) {
    if (m.col > 1) put_text("\b \b");
    return;
  }
  if (ch < 32 || ch == 127) return;
  out_attr(by_sysop ? od_control.od_chat_sysop_colour : od_control.od_chat_user_colour);
  char c = static_cast<char>(ch);
  out_text(&c, 1);
}

void ask_local_caller_name() {
  Door &d = state();
  if (d.console == nullptr) return;
  SavedScreen saved;
  ClockHold hold;
  std::string offered(od_control.sysop_name, strnlen(od_control.sysop_name, kNameLength));
  std::string name = offered;
  bool fresh = true;  // the first character typed replaces the offered name
  for (;;) {
    draw_name_box(name);
    int k = next_key_waiting(hold);
    if (k == '\r') {
      size_t b = name.find_first_not_of(' ');
      size_t e = name.find_last_not_of(' ');
      std::string trimmed = b == std::string::npos ? "" : name.substr(b, e - b + 1);
      if (trimmed.empty()) trimmed = offered;
      if (trimmed.empty()) continue;
      std::snprintf(od_control.user_name, sizeof od_control.user_name, "%s", trimmed.c_str());
      break;
    }
    if (k == 27) {
      name = offered;
      fresh = true;
    } else if (k == 8) {
      if (!name.empty()) name.pop_back();
      fresh = false;
    } else if (k >= 32 && k < 127) {
      if (fresh) name.clear();
      fresh = false;
      if (name.size() < kNameLength) name += static_cast<char>(k);
    }
  }
  saved.put_back();
}

}  // namespace door
