// The kernel: supervision of the visit (input, carrier, time limit, inactivity, signals), waiting
// and sleeping, closing the door, and the one way out through exit().
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core.h"
#include "door.h"
#include "dropfile.h"
#include "formats.h"
#include "formats_internal.h"
#include "link_internal.h"
#include "os_line.h"
#include "os_signals.h"
#include "outbox.h"
#include "tty.h"

namespace door {

namespace {

void door_atexit() {
  Visit &d = visit();
  d.exiting = true;
  close_door(EndReason::kProcessExit, 0);
}

void hand_over_message(const char *text) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s", text);
  if (od_control.od_time_msg_func != nullptr) {
    od_control.od_time_msg_func(buf);
  } else {
    print_markup(buf, std::strlen(buf));
  }
}

void take_keys(const std::vector<Key> &keys, bool from_console) {
  Visit &d = visit();
  for (const Key &k : keys) {
    if (k.kind == Key::kCursorReport) {
      // The terminal's answer, not the caller's doing: no key and no sign of life.
      if (d.awaiting_reply && d.cursor_reports.size() < 4)
        d.cursor_reports.push_back({k.row, k.col});
      continue;
    }
    d.last_input_ms = clock().mono_ms();
    d.inactivity_warned = false;
    // Sysop keys come only from the console; a caller's function and cursor keys are dropped.
    if (from_console && d.desk.key != nullptr && d.desk.key(k.code)) continue;
    if (k.kind != Key::kChar) continue;
    unsigned char ch = static_cast<unsigned char>(k.code);
    if (d.sysop.chatting && d.desk.chat_typed != nullptr) {
      d.desk.chat_typed(ch, from_console);
    } else if (!from_console && d.sysop.keyboard_off && !d.sysop.chatting) {
      continue;
    } else if (d.keys.size() < kKeyQueueLimit) {
      d.keys.push_back(ch);
    }
  }
}

// While the caller's output is behind, this much of its input is still read (keys typed during
// a slow picture); beyond it the input waits unread, in the system's buffers, until the line
// has taken what waits. A client that sends and never reads is then held by its own socket.
constexpr size_t kReadWhileBehind = 4096;

bool caller_input_held() {
  Visit &d = visit();
  if (d.caller_out.empty()) d.caller_read_behind = 0;
  return d.caller_read_behind >= kReadWhileBehind;
}

void read_line(Link *link, bool &dead, bool telnet, KeyDecoder &decoder, bool from_console) {
  if (link == nullptr) return;
  Visit &d = visit();
  uint8_t buf[512];
  std::vector<Key> keys;
  // A dead line reads nothing more, but a sequence it left unfinished is still settled, or its
  // deadline would stay due and every wait would end at once.
  for (int rounds = 0; rounds < 16 && !dead; ++rounds) {
    if (!from_console && caller_input_held()) {
      // Unread input is no silence of the line.
      d.caller_quiet_since = -1;
      break;
    }
    long n = link->read(buf, sizeof buf);
    if (n < 0) {
      dead = true;
      break;
    }
    int64_t now = clock().mono_ms();
    if (n == 0) {
      if (telnet && d.caller_quiet_since < 0) d.caller_quiet_since = now;
      break;
    }
    if (!from_console && !d.caller_out.empty()) d.caller_read_behind += static_cast<size_t>(n);
    std::string data;
    if (telnet) {
      int64_t quiet = d.caller_quiet_since >= 0 ? now - d.caller_quiet_since : 0;
      d.caller_quiet_since = -1;
      std::string replies;
      d.telnet_filter.feed(buf, static_cast<size_t>(n), quiet, data, replies);
      // Answers to the client's options go out at once, outside the picture, or, while the line
      // is behind, as soon as it has caught up.
      if (!replies.empty()) {
        d.telnet_owed.add(replies);
        send_owed_answers();
      }
    } else {
      data.assign(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
    }
    if (!from_console) d.answerback.feed(data, now);
    decoder.feed(reinterpret_cast<const uint8_t *>(data.data()), data.size(), now, keys);
  }
  if (!from_console) {
    // A piece of a reply whose rest never came was the caller's.
    std::string late = d.answerback.release(clock().mono_ms());
    decoder.feed(reinterpret_cast<const uint8_t *>(late.data()), late.size(), clock().mono_ms(),
                 keys);
  }
  decoder.tick(clock().mono_ms(), keys);
  take_keys(keys, from_console);
}

int64_t next_deadline(int64_t now) {
  Visit &d = visit();
  int64_t next = d.start_ms + (static_cast<int64_t>(d.minutes_counted) + 1) * 60000;
  if (od_control.od_inactivity > 0 && !(od_control.od_disable & DIS_TIMEOUT)) {
    int64_t end = d.last_input_ms + static_cast<int64_t>(od_control.od_inactivity) * 1000;
    int64_t warn = end - static_cast<int64_t>(od_control.od_inactive_warning) * 1000;
    if (!d.inactivity_warned && warn < next) next = warn;
    if (end < next) next = end;
  }
  for (int64_t k : {d.caller_keys.deadline(), d.console_keys.deadline(), d.answerback.deadline()})
    if (k >= 0 && k < next) next = k;
  // The stall rule is kept in the system's time: what the lines take is real.
  for (const Outbox *box : {&d.caller_out, &d.console_out}) {
    int64_t end = outbox_stall_deadline(*box, detail::kWriteStallMs);
    if (end >= 0 && now + (end - detail::mono_ms()) < next) next = now + (end - detail::mono_ms());
  }
  return next < now ? now : next;
}

// A line that took nothing for the stall limit, or whose sending side failed, is dead.
void check_output(Link *link, bool &dead, Outbox &box) {
  if (link == nullptr || dead) return;
  int64_t end = outbox_stall_deadline(box, detail::kWriteStallMs);
  if ((end >= 0 && detail::mono_ms() >= end) || os::output_failed(link->out_fd())) {
    dead = true;
    box.clear();
  }
}

}  // namespace

void install_process_handlers() {
  os::install_end_handlers(restore_all_terminal_modes);
  // Process-wide: exit() runs a handler as often as it was registered, and a test may start many
  // visits in one process.
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(door_atexit);
  }
}

Clock &clock() {
  Visit &v = visit();
  if (v.clock != nullptr) return *v.clock;
  if (v.env.clock != nullptr) return *v.env.clock;
  return real_clock(signal_pending);
}

bool signal_pending() { return os::end_requested() != 0; }

void close_door(EndReason reason, int exit_code) {
  Visit &d = visit();
  if (d.phase != Visit::Phase::kOpen) return;
  d.phase = Visit::Phase::kClosed;
  flush_output();
  d.at_close = d.screen;
  // The write-back may log a failure: that must come before the closing entry. Both come
  // before any wait for a slow line, so that a board's SIGKILL after its SIGTERM costs neither.
  write_back_drop_file();
  close_log(reason, exit_code);
  restore_start_directory();
  drain_caller();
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

void give_back_input(const std::string &bytes) {
  if (bytes.empty()) return;
  Visit &d = visit();
  std::vector<Key> keys;
  d.caller_keys.feed(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                     clock().mono_ms(), keys);
  take_keys(keys, false);
}

void end_visit(EndReason reason, int exit_code) {
  close_door(reason, exit_code);
  Visit &v = visit();
  v.exiting = true;
  if (v.env.exit_fn != nullptr) v.env.exit_fn(exit_code);
  std::exit(exit_code);
}

namespace {

void pass() {
  Visit &d = visit();
  if (d.phase != Visit::Phase::kOpen || d.in_kernel) return;
  d.in_kernel = true;
  struct Leave {
    ~Leave() { visit().in_kernel = false; }
  } leave;

  if (os::end_requested() != 0) {
    os::clear_end_request();
    // A hang-up, a broken pipe or being told to stop all mean the caller is gone.
    end_visit(EndReason::kCarrierLost, od_control.od_errorlevel[OD_ERRORLEVEL_CARRIER]);
  }

  read_line(d.caller, d.caller_dead, d.telnet, d.caller_keys, false);
  read_line(d.console, d.console_dead, false, d.console_keys, true);
  // A dead console is only the sysop's mirror gone: the visit goes on without it.
  check_output(d.caller, d.caller_dead, d.caller_out);
  check_output(d.console, d.console_dead, d.console_out);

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
      Screen before = d.screen;
      hand_over_message("\n\rSorry, you have used up of your time for this session.\n\r\n\r");
      note_last_words(before);
      end_visit(EndReason::kTimeLimit, od_control.od_errorlevel[OD_ERRORLEVEL_TIME]);
    }
  } else {
    d.minutes_counted = static_cast<int>((now - d.start_ms) / 60000);
  }

  if (od_control.od_inactivity > 0 && !(od_control.od_disable & DIS_TIMEOUT)) {
    int64_t idle = now - d.last_input_ms;
    int64_t limit = static_cast<int64_t>(od_control.od_inactivity) * 1000;
    if (idle >= limit) {
      Screen before = d.screen;
      hand_over_message("\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r");
      note_last_words(before);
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
  Visit &v = visit();
  if (v.phase == Visit::Phase::kOpen && !v.in_kernel && v.desk.run_request != nullptr)
    v.desk.run_request();
}

void wait_for_input(int64_t max_ms) {
  Visit &d = visit();
  flush_output();
  int64_t now = clock().mono_ms();
  int64_t timeout = next_deadline(now) - now;
  if (max_ms >= 0 && max_ms < timeout) timeout = max_ms;
  int fds[3] = {-1, -1, os::end_wait_slot()};
  int outs[2] = {-1, -1};
  bool room[2] = {false, false};
  if (d.caller != nullptr && !d.caller_dead) {
    // Input held back is not waited for: the wait is for room on the line.
    fds[0] = caller_input_held() ? -1 : d.caller->fd();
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
  Visit &d = visit();
  if (d.phase != Visit::Phase::kOpen || d.in_kernel) {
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
    ~Leave() { visit().sleeping = was; }
  } leave{was};
  for (;;) {
    kernel_pass();
    int64_t left = end - c.mono_ms();
    if (left <= 0) break;
    wait_for_input(left);
  }
}

}  // namespace door
