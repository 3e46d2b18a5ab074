// The kernel: start-up, supervision of the visit (carrier, time limit, inactivity, signals) and
// the one way out through exit().
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console.h"
#include "core.h"
#include "door.h"
#include "dropfile.h"
#include "formats.h"
#include "formats_internal.h"
#include "link_internal.h"
#include "links.h"
#include "outbox.h"
#include "sysop.h"
#include "tty.h"

namespace door {

namespace {

Door g_door;
Seam g_seam;

// Signals noted by the handlers; the kernel acts on them at its next pass.
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_stopped = 0;  // sticky: a signal told the door to end
int64_t g_stop_deadline = -1;
int g_wake_pipe[2] = {-1, -1};

void note(int sig) {
  if (g_signal == 0) g_signal = sig;
  g_stopped = 1;
  if (g_wake_pipe[1] >= 0) {
    int saved = errno;
    char b = 1;
    ssize_t ignored = write(g_wake_pipe[1], &b, 1);
    (void)ignored;
    errno = saved;
  }
}

void note_signal(int sig, siginfo_t *, void *) { note(sig); }

// The file-size limit sends this to the process that wrote past it: that write fails (EFBIG)
// and costs its entry or file, not the visit. Sent by anyone else, it ends the visit.
void file_size_signal(int sig, siginfo_t *info, void *) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
  note(sig);
}

// A caller's ^Z on a terminal given back its cooked modes must not stop the door for good.
void no_stop(int) {}

// A crash must not leave the sysop's terminal raw: put it back, then die as before.
void fatal_signal(int sig) {
  restore_all_terminal_modes();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_signal_handlers() {
  if (g_wake_pipe[0] < 0 && pipe(g_wake_pipe) == 0) {
    for (int fd : g_wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a signal ends any wait in a system call at once.
  sa.sa_flags = SA_SIGINFO;
  sa.sa_sigaction = note_signal;
  // Every signal whose default would end the process without the door's orderly end.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                  SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
    sigaction(sig, &sa, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
  sa.sa_sigaction = file_size_signal;
  sigaction(SIGXFSZ, &sa, nullptr);
  sa.sa_flags = 0;
  sa.sa_handler = no_stop;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = fatal_signal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    sigaction(sig, &sa, nullptr);
}

void drain_wake_pipe() {
  if (g_wake_pipe[0] < 0) return;
  char buf[64];
  while (read(g_wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

void door_atexit() {
  Door &d = g_door;
  d.exiting = true;
  close_door(EndReason::kProcessExit, 0);
}

void hand_over_message(const char *text) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s", text);
  if (od_control.od_time_msg_func != nullptr) {
    od_control.od_time_msg_func(buf);
  } else {
    od_printf("%s", buf);
  }
}

void take_keys(const std::vector<Key> &keys, bool from_console) {
  Door &d = g_door;
  for (const Key &k : keys) {
    if (k.kind == Key::kCursorReport) {
      // The terminal's answer, not the caller's doing: no key and no sign of life.
      d.cursor_report_seen = true;
      continue;
    }
    d.last_input_ms = clock().mono_ms();
    d.inactivity_warned = false;
    // Sysop keys come only from the console; a caller's function and cursor keys are dropped.
    if (from_console && sysop_key(k.code)) continue;
    if (k.kind != Key::kChar) continue;
    unsigned char ch = static_cast<unsigned char>(k.code);
    if (sysop_chatting()) {
      chat_typed(ch, from_console);
    } else if (!from_console && caller_keyboard_off()) {
      continue;
    } else if (d.keys.size() < kKeyQueueLimit) {
      d.keys.push_back(ch);
    }
  }
}

void read_line(Link *link, bool &dead, bool telnet, KeyDecoder &decoder, bool from_console) {
  if (link == nullptr) return;
  uint8_t buf[512];
  std::vector<Key> keys;
  // A dead line reads nothing more, but a sequence it left unfinished is still settled, or its
  // deadline would stay due and every wait would end at once.
  for (int rounds = 0; rounds < 16 && !dead; ++rounds) {
    long n = link->read(buf, sizeof buf);
    if (n < 0) {
      dead = true;
      break;
    }
    if (n == 0) break;
    int64_t now = clock().mono_ms();
    if (telnet) {
      std::string data;
      g_door.telnet_filter.feed(buf, static_cast<size_t>(n), data);
      decoder.feed(reinterpret_cast<const uint8_t *>(data.data()), data.size(), now, keys);
    } else {
      decoder.feed(buf, static_cast<size_t>(n), now, keys);
    }
  }
  decoder.tick(clock().mono_ms(), keys);
  take_keys(keys, from_console);
}

// Queues bytes for a line and hands it what it takes now; the rest goes at later passes.
void write_to(Link *link, bool &dead, Outbox &box, const std::string &bytes) {
  if (link == nullptr || dead) return;
  if (!outbox_send(*link, box, bytes, clock().mono_ms())) dead = true;
}

// The stall rule's time left for what waits in box, in milliseconds (0 when it has run out).
int stall_left(const Outbox &box) {
  int64_t end = outbox_stall_deadline(box, detail::kWriteStallMs);
  if (end < 0) return detail::kWriteStallMs;
  int64_t left = end - clock().mono_ms();
  return left < 0 ? 0 : left > detail::kWriteStallMs ? detail::kWriteStallMs : static_cast<int>(left);
}

// Waits (within until_real_ms and the stall rule) for a line to take what waits for it.
void drain(Link *link, bool &dead, Outbox &box, int64_t until_real_ms) {
  if (link == nullptr || dead || box.empty()) return;
  outbox_drain(*link, box, until_real_ms, stall_left(box), dead);
}

// True when the sending side of a line reports an error or hang-up.
bool output_failed(Link *link) {
  int fd = link->out_fd();
  if (fd < 0) return false;
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

int64_t next_deadline(int64_t now) {
  Door &d = g_door;
  int64_t next = d.start_ms + (static_cast<int64_t>(d.minutes_counted) + 1) * 60000;
  if (od_control.od_inactivity > 0 && !(od_control.od_disable & DIS_TIMEOUT)) {
    int64_t end = d.last_input_ms + static_cast<int64_t>(od_control.od_inactivity) * 1000;
    int64_t warn = end - static_cast<int64_t>(od_control.od_inactive_warning) * 1000;
    if (!d.inactivity_warned && warn < next) next = warn;
    if (end < next) next = end;
  }
  for (int64_t k : {d.caller_keys.deadline(), d.console_keys.deadline(),
                    outbox_stall_deadline(d.caller_out, detail::kWriteStallMs),
                    outbox_stall_deadline(d.console_out, detail::kWriteStallMs)})
    if (k >= 0 && k < next) next = k;
  return next < now ? now : next;
}

// A failed start lets go of whatever line it had opened, so no terminal stays raw.
[[noreturn]] void fail(const char *reason) {
  Door &d = g_door;
  if (d.console_owned) d.console_owned->close();
  if (d.caller_owned) d.caller_owned->close();
  fail_start(reason);
}

void open_lines() {
  Door &d = g_door;
  if (d.local) {
    d.caller = nullptr;
  } else if (g_seam.caller_set) {
    d.caller = g_seam.caller;
  } else {
    switch (od_control.od_comm_method) {
      case COM_SOCKET:
        d.caller_owned = open_socket_link(od_control.od_open_handle);
        break;
      case COM_SERIAL: {
        int port = od_control.od_locked_port >= 0 ? od_control.od_locked_port : od_control.port;
        long speed = od_control.od_locked_bps > 1 ? static_cast<long>(od_control.od_locked_bps)
                                                  : static_cast<long>(od_control.baud);
        d.caller_owned = open_serial_link(port, speed);
        break;
      }
      default:
        d.caller_owned = open_stdio_link();
        break;
    }
    if (!d.caller_owned) fail("Unable to open the caller's line.");
    d.caller = d.caller_owned.get();
  }
  // Boards pump telnet through pipes and ptys too: every caller's line is filtered.
  d.telnet = d.caller != nullptr;

  if (g_seam.console_set) {
    d.console = g_seam.console;
    d.console_utf8 = g_seam.console_utf8;
  } else if (d.local || (od_control.od_comm_method != COM_STDIO && !od_control.od_silent_mode)) {
    // On standard input and output sits the caller, unless this is a local visit; in silent
    // mode the sysop's terminal is left alone.
    d.console_owned = open_console_link();
    d.console = d.console_owned.get();
    d.console_utf8 = locale_is_utf8();
  }
  if (d.local && d.console == nullptr) fail("A local visit needs a terminal.");
}

}  // namespace

Door &state() { return g_door; }
Seam &seam() { return g_seam; }

Clock &clock() {
  if (g_door.clock != nullptr) return *g_door.clock;
  if (g_seam.clock != nullptr) return *g_seam.clock;
  return real_clock();
}

bool signal_pending() { return g_signal != 0; }
bool stop_requested() { return g_stopped != 0; }

int64_t stop_deadline_ms() {
  if (g_stopped == 0) return -1;
  if (g_stop_deadline < 0) g_stop_deadline = detail::mono_ms() + 1000;
  return g_stop_deadline;
}

bool ensure_started() {
  if (g_door.phase == Door::Phase::kIdle && !g_door.exiting) od_init();
  return g_door.phase == Door::Phase::kOpen;
}

void fill_color_names() {
  static const char *const kNames[12] = {"BLACK",  "BLUE",  "GREEN", "CYAN", "RED",    "MAGENTA",
                                         "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};
  for (int i = 0; i < 12; ++i)
    if (od_control.od_color_names[i][0] == '\0')
      std::snprintf(od_control.od_color_names[i], sizeof od_control.od_color_names[i], "%s",
                    kNames[i]);
}

namespace {

// Writes to a line whose terminal the door has already handed back: raw again for just the
// write, as a cooked one would turn the encoder's line feeds into new lines. Nothing comes later
// to send the rest, so this waits for the line (within the close's bounds).
void write_handed_back(Link *link, bool &dead, Outbox &box, const std::string &bytes,
                       int64_t until_real_ms) {
  if (bytes.empty() && box.empty()) return;
  int fd = link->fd();
  bool raw = fd >= 0 && enter_raw_mode(fd);
  write_to(link, dead, box, bytes);
  drain(link, dead, box, until_real_ms);
  if (raw) leave_raw_mode(fd);
}

void flush_caller() {
  Door &d = g_door;
  if (d.caller == nullptr || d.caller_dead) return;
  std::string out;
  out.swap(d.caller_plain);
  // While the line is behind, pictures are not queued up: the next one that goes out is the
  // model as it is then.
  if (!d.caller_out.empty() && !outbox_pump(*d.caller, d.caller_out, clock().mono_ms()))
    d.caller_dead = true;
  if (od_control.user_ansi && d.caller_out.empty()) {
    if (!d.caller_was_ansi) {
      // Whatever plain text showed before, the terminal is now driven as a screen.
      d.caller_screen.forget();
      d.caller_was_ansi = true;
    }
    d.caller_screen.flush(d.screen, od_control.user_utf8 != 0, out);
  }
  if (d.phase == Door::Phase::kClosed) {
    write_handed_back(d.caller, d.caller_dead, d.caller_out, out, stop_deadline_ms());
  } else {
    write_to(d.caller, d.caller_dead, d.caller_out, out);
  }
}

void flush_console() {
  Door &d = g_door;
  if (d.console == nullptr || d.console_dead) return;
  if (!d.console_out.empty() && !outbox_pump(*d.console, d.console_out, clock().mono_ms()))
    d.console_dead = true;
  if (!d.console_out.empty()) return;
  std::string out;
  d.console_screen.flush(d.screen, d.console_utf8, out);
  write_to(d.console, d.console_dead, d.console_out, out);
}

// The sysop's mirror may take at most this long to take its last picture at the end: it never
// holds the node.
constexpr int64_t kConsoleCloseMs = 2000;

int64_t console_close_deadline() {
  int64_t until = detail::mono_ms() + kConsoleCloseMs;
  int64_t hurry = stop_deadline_ms();
  return hurry >= 0 && hurry < until ? hurry : until;
}

}  // namespace

void flush_output() {
  flush_caller();
  flush_console();
}

void flush_after_close() {
  Door &d = g_door;
  if (d.phase != Door::Phase::kClosed) return;
  if (d.caller != nullptr) {
    // The sysop's console has been handed back: only the caller sees the rest.
    flush_caller();
    return;
  }
  // A local visit: the console is the caller's screen, handed back once more when the program
  // ends the door (od_exit).
  if (d.console == nullptr || d.console_dead) return;
  std::string out;
  d.console_screen.flush(d.screen, d.console_utf8, out);
  if (out.empty()) return;
  write_handed_back(d.console, d.console_dead, d.console_out, out, console_close_deadline());
  d.console_late = true;
}

void send_raw(const std::string &bytes) {
  Door &d = g_door;
  if (d.caller == nullptr) return;
  flush_output();
  write_to(d.caller, d.caller_dead, d.caller_out, bytes);
}

void send_console(const std::string &bytes) {
  Door &d = g_door;
  write_to(d.console, d.console_dead, d.console_out, bytes);
  drain(d.console, d.console_dead, d.console_out, console_close_deadline());
}

namespace {

// Hands the sysop's terminal back as it was found: plain colours, the cursor below the screen
// (or home after a clear).
void hand_back_console() {
  Door &d = g_door;
  std::string bye = "\x1B[0m";
  bye += od_control.od_clear_on_exit ? "\x1B[2J\x1B[H" : "\x1B[25H\r\n";
  write_to(d.console, d.console_dead, d.console_out, bye);
  drain(d.console, d.console_dead, d.console_out, console_close_deadline());
}

}  // namespace

void close_door(EndReason reason, int exit_code) {
  Door &d = g_door;
  if (d.phase != Door::Phase::kOpen) return;
  d.phase = Door::Phase::kClosed;
  flush_output();
  // The write-back may log a failure: that must come before the closing entry. Both come
  // before any wait for a slow line, so that a board's SIGKILL after its SIGTERM costs neither.
  write_back_drop_file();
  close_log(reason, exit_code);
  restore_start_directory();
  drain(d.caller, d.caller_dead, d.caller_out, stop_deadline_ms());
  if (d.console != nullptr) {
    hand_back_console();
    d.console->close();
    // What it shows now is no longer the model.
    d.console_screen.forget();
  }
  if (d.caller != nullptr) d.caller->close();
}

void end_visit(EndReason reason, int exit_code) {
  close_door(reason, exit_code);
  g_door.exiting = true;
  if (g_seam.exit_fn != nullptr) g_seam.exit_fn(exit_code);
  std::exit(exit_code);
}

namespace {

void pass() {
  Door &d = g_door;
  if (d.phase != Door::Phase::kOpen || d.in_kernel) return;
  d.in_kernel = true;
  struct Leave {
    ~Leave() { g_door.in_kernel = false; }
  } leave;

  if (g_signal != 0) {
    drain_wake_pipe();
    g_signal = 0;
    // A hang-up, a broken pipe or being told to stop all mean the caller is gone.
    end_visit(EndReason::kCarrierLost, od_control.od_errorlevel[OD_ERRORLEVEL_CARRIER]);
  }

  read_line(d.caller, d.caller_dead, d.telnet, d.caller_keys, false);
  read_line(d.console, d.console_dead, false, d.console_keys, true);

  // Lines that took nothing for the stall limit, or whose sending side failed, are dead; a
  // dead console is only the sysop's mirror gone, and the visit goes on without it.
  int64_t now0 = clock().mono_ms();
  if (d.caller != nullptr && !d.caller_dead) {
    int64_t end = outbox_stall_deadline(d.caller_out, detail::kWriteStallMs);
    if ((end >= 0 && now0 >= end) || output_failed(d.caller)) {
      d.caller_dead = true;
      d.caller_out.clear();
    }
  }
  if (d.console != nullptr && !d.console_dead) {
    int64_t end = outbox_stall_deadline(d.console_out, detail::kWriteStallMs);
    if ((end >= 0 && now0 >= end) || output_failed(d.console)) {
      d.console_dead = true;
      d.console_out.clear();
    }
  }

  if (d.caller != nullptr && !(od_control.od_disable & DIS_CARRIERDETECT) &&
      (d.caller_dead || !d.caller->carrier()))
    end_visit(EndReason::kCarrierLost, od_control.od_errorlevel[OD_ERRORLEVEL_CARRIER]);
  if (d.local && d.console_dead)
    end_visit(EndReason::kCarrierLost, od_control.od_errorlevel[OD_ERRORLEVEL_CARRIER]);

  int64_t now = clock().mono_ms();
  if (!(od_control.od_disable & DIS_TIMELIMIT)) {
    while (now - d.start_ms >= (static_cast<int64_t>(d.minutes_counted) + 1) * 60000) {
      ++d.minutes_counted;
      --od_control.user_timelimit;
      if (od_control.user_timelimit >= 1 && od_control.user_timelimit <= 3) {
        char msg[120];
        std::snprintf(msg, sizeof msg,
                      "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r",
                      od_control.user_timelimit);
        hand_over_message(msg);
      }
    }
    if (od_control.user_timelimit <= 0) {
      hand_over_message("\n\rSorry, you have used up of your time for this session.\n\r\n\r");
      end_visit(EndReason::kTimeLimit, od_control.od_errorlevel[OD_ERRORLEVEL_TIME]);
    }
  } else {
    d.minutes_counted = static_cast<int>((now - d.start_ms) / 60000);
  }

  if (od_control.od_inactivity > 0 && !(od_control.od_disable & DIS_TIMEOUT)) {
    int64_t idle = now - d.last_input_ms;
    int64_t limit = static_cast<int64_t>(od_control.od_inactivity) * 1000;
    if (idle >= limit) {
      hand_over_message("\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r");
      end_visit(EndReason::kInactivity, od_control.od_errorlevel[OD_ERRORLEVEL_INACTIVITY]);
    }
    if (!d.inactivity_warned &&
        idle >= limit - static_cast<int64_t>(od_control.od_inactive_warning) * 1000) {
      d.inactivity_warned = true;
      char msg[120];
      std::snprintf(msg, sizeof msg,
                    "\n\rWARNING: Inactivity timeout in %d seconds, press a key now to remain "
                    "online.\n\r\n\r",
                    od_control.od_inactive_warning);
      hand_over_message(msg);
    }
  }
}

}  // namespace

void kernel_pass() {
  pass();
  // A chat or a shell the sysop asked for runs between passes, never inside one.
  if (g_door.phase == Door::Phase::kOpen && !g_door.in_kernel) run_sysop_request();
}

void wait_for_input(int64_t max_ms) {
  Door &d = g_door;
  flush_output();
  int64_t now = clock().mono_ms();
  int64_t timeout = next_deadline(now) - now;
  if (max_ms >= 0 && max_ms < timeout) timeout = max_ms;
  int fds[3] = {-1, -1, g_wake_pipe[0]};
  int outs[2] = {-1, -1};
  bool room[2] = {false, false};
  if (d.caller != nullptr && !d.caller_dead) {
    fds[0] = d.caller->fd();
    outs[0] = d.caller->out_fd();
    room[0] = !d.caller_out.empty();
  }
  if (d.console != nullptr && !d.console_dead) {
    fds[1] = d.console->fd();
    outs[1] = d.console->out_fd();
    room[1] = !d.console_out.empty();
  }
  clock().wait_lines(fds, 3, outs, room, 2, timeout);
}

void sleep_ms(int64_t ms) {
  flush_output();
  Clock &c = clock();
  int64_t end = c.mono_ms() + (ms > 0 ? ms : 0);
  Door &d = g_door;
  if (d.phase != Door::Phase::kOpen || d.in_kernel) {
    for (;;) {
      int64_t left = end - c.mono_ms();
      c.sleep_ms(left > 0 ? left : 0);
      if (c.mono_ms() >= end) break;
    }
    return;
  }
  // The visit goes on while the program pauses: the line is watched (a drop ends it at once),
  // keys typed are queued for later and count as activity, the clocks keep ticking.
  bool was = d.sleeping;
  d.sleeping = true;
  struct Leave {
    bool was;
    ~Leave() { g_door.sleeping = was; }
  } leave{was};
  for (;;) {
    kernel_pass();
    int64_t left = end - c.mono_ms();
    if (left <= 0) break;
    wait_for_input(left);
  }
}

}  // namespace door

using door::Door;

extern "C" void od_init(void) {
  Door &d = door::g_door;
  if (d.phase != Door::Phase::kIdle || d.exiting) return;
  d.phase = Door::Phase::kStarting;
  d.clock = door::g_seam.clock;

  door::fill_format_defaults();
  door::fill_color_names();
  od_control.od_color_delimiter = '`';
  od_control.od_color_char = 0;

  if (od_control.od_config_file != nullptr) od_control.od_config_file();
  door::settle_node();

  // Also for a custom drop file, whose lines the configuration reader has applied: the caller's
  // line and the maximum door time are settled there.
  bool have_drop = door::read_drop_file();
  const door::CommandLine &cl = door::command_line();
  if (!have_drop && !od_control.od_force_local && !(cl.bps_given && cl.port_given))
    door::fail_start("Unable to read door information (drop) file.");

  if (od_control.od_force_local || od_control.baud == 0) {
    d.local = true;
    od_control.baud = 0;
    od_control.od_comm_method = COM_LOCAL;
    // The console is the only screen of a local visit.
    od_control.od_silent_mode = 0;
  }
  door::open_lines();

  if (door::g_seam.exit_fn == nullptr) {
    door::install_signal_handlers();
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(door::door_atexit);
    }
  }
  d.start_ms = door::clock().mono_ms();
  d.last_input_ms = d.start_ms;
  d.phase = Door::Phase::kOpen;
  door::apply_config_after_start();
  if (od_control.od_force_local) {
    // The sysop is at the console: the caller is "from" the board, and sees the screen.
    door::copy_field(
        od_control.user_location, sizeof od_control.user_location,
        od_control.system_name[0] != '\0' ? od_control.system_name : "Unknown Location");
    if (!cl.user_name_given) door::ask_local_caller_name();
  }
}

extern "C" void od_exit(int nErrorlevel, BOOL bTermCall) {
  (void)bTermCall;  // every line is let go at close; an inherited socket is never shut down
  Door &d = door::g_door;
  if (d.phase == Door::Phase::kClosed && d.console_late) {
    // A local visit's farewell went to the console after it was handed back: again, then.
    door::hand_back_console();
    d.console_late = false;
  }
  if (d.exiting || d.phase == Door::Phase::kStarting) {
    // Called from an exit handler (the process is already ending with its own code), or
    // during a start that is failing.
    door::close_door(door::EndReason::kExitCall, nErrorlevel);
    return;
  }
  door::end_visit(door::EndReason::kExitCall, nErrorlevel);
}

extern "C" void od_kernel(void) {
  if (door::ensure_started()) door::kernel_pass();
}

extern "C" void od_sleep(long lMilliseconds) {
  door::ensure_started();
  door::sleep_ms(lMilliseconds);
}

extern "C" void od_set_statusline(int nSetting) {
  door::ensure_started();
  // The door draws no status line of its own; every setting leaves all 25 rows to the program.
  door::g_door.status_setting = nSetting;
}

extern "C" void od_autodetect(int nFlags) {
  (void)nFlags;
  Door &d = door::g_door;
  if (!door::ensure_started()) return;
  if (d.caller == nullptr) {
    od_control.user_ansi = 1;
    return;
  }
  if (od_control.user_ansi) return;
  // Ask for the cursor position: only an ANSI terminal answers.
  d.cursor_report_seen = false;
  door::send_raw("\x1B[6n");
  d.awaiting_reply = true;
  struct Leave {
    ~Leave() { door::g_door.awaiting_reply = false; }
  } leave;
  door::Clock &c = door::clock();
  int64_t end = c.mono_ms() + 3000;
  door::kernel_pass();
  while (!d.cursor_report_seen && c.mono_ms() < end) {
    door::wait_for_input(end - c.mono_ms());
    door::kernel_pass();
  }
  if (d.cursor_report_seen) od_control.user_ansi = 1;
}
