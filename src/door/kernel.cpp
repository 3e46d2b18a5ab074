// The kernel: start-up, supervision of the visit (carrier, time limit, inactivity, signals) and
// the one way out through exit().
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
#include "links.h"
#include "os_signals.h"
#include "sysop.h"
#include "tty.h"

namespace door {

namespace {

Door g_door;
Seam g_seam;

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

void write_to(Link *link, bool &dead, const std::string &bytes) {
  if (link == nullptr || dead || bytes.empty()) return;
  if (!link->write(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) dead = true;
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
  for (int64_t k : {d.caller_keys.deadline(), d.console_keys.deadline()})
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

bool signal_pending() { return os::end_requested() != 0; }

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
// write, as a cooked one would turn the encoder's line feeds into new lines.
void write_handed_back(Link *link, bool &dead, const std::string &bytes) {
  if (bytes.empty()) return;
  int fd = link->fd();
  bool raw = fd >= 0 && enter_raw_mode(fd);
  write_to(link, dead, bytes);
  if (raw) leave_raw_mode(fd);
}

void flush_caller() {
  Door &d = g_door;
  if (d.caller == nullptr || d.caller_dead) return;
  std::string out;
  out.swap(d.caller_plain);
  if (od_control.user_ansi) {
    if (!d.caller_was_ansi) {
      // Whatever plain text showed before, the terminal is now driven as a screen.
      d.caller_screen.forget();
      d.caller_was_ansi = true;
    }
    d.caller_screen.flush(d.screen, od_control.user_utf8 != 0, out);
  }
  if (d.phase == Door::Phase::kClosed) {
    write_handed_back(d.caller, d.caller_dead, out);
  } else {
    write_to(d.caller, d.caller_dead, out);
  }
}

}  // namespace

void flush_output() {
  Door &d = g_door;
  d.painted = false;
  flush_caller();
  if (d.console != nullptr && !d.console_dead) {
    std::string out;
    d.console_screen.flush(d.screen, d.console_utf8, out);
    write_to(d.console, d.console_dead, out);
  }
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
  write_handed_back(d.console, d.console_dead, out);
  d.console_late = true;
}

void send_raw(const std::string &bytes) {
  Door &d = g_door;
  if (d.caller == nullptr) return;
  flush_output();
  write_to(d.caller, d.caller_dead, bytes);
}

namespace {

// Hands the sysop's terminal back as it was found: plain colours, the cursor below the screen
// (or home after a clear).
void hand_back_console() {
  Door &d = g_door;
  std::string bye;
  d.console_screen.hand_back(
      od_control.od_clear_on_exit ? Encoder::HandBack::kClear : Encoder::HandBack::kBelow, bye);
  write_to(d.console, d.console_dead, bye);
}

}  // namespace

void close_door(EndReason reason, int exit_code) {
  Door &d = g_door;
  if (d.phase != Door::Phase::kOpen) return;
  d.phase = Door::Phase::kClosed;
  flush_output();
  // The write-back may log a failure: that must come before the closing entry.
  write_back_drop_file();
  close_log(reason, exit_code);
  restore_start_directory();
  if (d.console != nullptr) {
    hand_back_console();
    d.console->close();
    if (d.local && od_control.od_clear_on_exit) {
      // The sysop's screen is the caller's and is cleared now: whatever the program shows after
      // the close goes over a cleared screen, not over the last picture painted again.
      d.screen.clear(0x07);
      d.console_screen.cleared(0x07);
    } else {
      // What it shows now is no longer the model.
      d.console_screen.forget();
    }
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

  if (os::end_requested() != 0) {
    os::clear_end_request();
    // A hang-up, a broken pipe or being told to stop all mean the caller is gone.
    end_visit(EndReason::kCarrierLost, od_control.od_errorlevel[OD_ERRORLEVEL_CARRIER]);
  }

  read_line(d.caller, d.caller_dead, d.telnet, d.caller_keys, false);
  read_line(d.console, d.console_dead, false, d.console_keys, true);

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
  int fds[3] = {-1, -1, os::end_wait_slot()};
  if (d.caller != nullptr && !d.caller_dead) fds[0] = d.caller->fd();
  if (d.console != nullptr && !d.console_dead) fds[1] = d.console->fd();
  clock().wait_readable(fds, 3, timeout);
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
    door::os::install_end_handlers(door::restore_all_terminal_modes);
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
  std::string ask;
  d.caller_screen.ask_cursor_position(ask);
  door::send_raw(ask);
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
