// The terminals: what the caller's and the console's terminals lack of the model, sent at a
// flush, and the few bytes sent beside the model (terminal queries, the hand-back).
#include <algorithm>
#include <string>

#include "core.h"
#include "door.h"
#include "link_internal.h"
#include "outbox.h"
#include "stop.h"
#include "tty.h"

namespace door {

namespace {

// Queues bytes for a line and hands it what it takes now; the rest goes at later passes, so the
// kernel never waits for a line in a write.
void write_to(Link *link, bool &dead, Outbox &box, const std::string &bytes) {
  if (link == nullptr || dead) return;
  if (!outbox_send(*link, box, bytes, detail::mono_ms())) dead = true;
}

// The stall rule's time left for what waits in box, in milliseconds (0 when it has run out).
int stall_left(const Outbox &box) {
  int64_t end = outbox_stall_deadline(box, detail::kWriteStallMs);
  if (end < 0) return detail::kWriteStallMs;
  int64_t left = end - detail::mono_ms();
  if (left < 0) return 0;
  return left > detail::kWriteStallMs ? detail::kWriteStallMs : static_cast<int>(left);
}

// Waits (until until_real_ms and under the stall rule) for a line to take what waits for it.
void drain(Link *link, bool &dead, Outbox &box, int64_t until_real_ms) {
  if (link == nullptr || dead || box.empty()) return;
  outbox_drain(*link, box, until_real_ms, stall_left(box), dead);
}

// The sysop's mirror may take at most this long to take its last picture: it never holds the
// node.
constexpr int64_t kConsoleDrainMs = 2000;

int64_t console_deadline() {
  int64_t until = detail::mono_ms() + kConsoleDrainMs;
  int64_t hurry = stop_deadline_ms();
  return hurry >= 0 && hurry < until ? hurry : until;
}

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
  Visit &d = visit();
  if (d.caller == nullptr || d.caller_dead) return;
  std::string out;
  out.swap(d.caller_plain);
  // While the line is behind, pictures are not queued up: the next one that goes out is the
  // model as it is then.
  if (!d.caller_out.empty() && !outbox_pump(*d.caller, d.caller_out, detail::mono_ms()))
    d.caller_dead = true;
  send_owed_answers();
  if (od_control.user_ansi && d.caller_out.empty() && !d.first_picture_held) {
    if (!d.caller_was_ansi) {
      // Whatever plain text showed before, the terminal is now driven as a screen.
      d.caller_screen.forget();
      d.caller_was_ansi = true;
    }
    d.caller_screen.flush(d.screen, od_control.user_utf8 != 0, out);
    // After the final clear, the board's next screen must not start in the door's colours.
    if (d.phase == Visit::Phase::kClosed && d.caller_screen.erased_screen())
      d.caller_screen.hand_back(Encoder::HandBack::kColours, out);
  }
  // A club drawn in CP437 is ENQ, which makes a terminal with an answerback reply: each is
  // awaited (only where the start-up probe learnt an answerback).
  int enqs = static_cast<int>(std::count(out.begin(), out.end(), '\x05'));
  if (enqs > 0) {
    int64_t now = d.clock != nullptr ? d.clock->mono_ms() : detail::mono_ms();
    d.answerback.sent(enqs, now, (d.reply_ms > 0 ? d.reply_ms : 0) + kReplyBoundMs);
  }
  d.telnet_filter.escape(out);
  if (d.phase == Visit::Phase::kClosed) {
    write_handed_back(d.caller, d.caller_dead, d.caller_out, out, stop_deadline_ms());
  } else {
    write_to(d.caller, d.caller_dead, d.caller_out, out);
  }
}

void flush_console() {
  Visit &d = visit();
  if (d.console == nullptr || d.console_dead) return;
  if (!d.console_out.empty() && !outbox_pump(*d.console, d.console_out, detail::mono_ms()))
    d.console_dead = true;
  if (!d.console_out.empty()) return;
  std::string out;
  d.console_screen.flush(d.screen, d.console_utf8, out);
  write_to(d.console, d.console_dead, d.console_out, out);
}

}  // namespace

void flush_output() {
  Visit &d = visit();
  d.painted = false;
  flush_caller();
  flush_console();
}

void flush_after_close() {
  Visit &d = visit();
  if (d.phase != Visit::Phase::kClosed) return;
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
  write_handed_back(d.console, d.console_dead, d.console_out, out, console_deadline());
  d.console_late = true;
}

void send_raw(const std::string &bytes) {
  Visit &d = visit();
  if (d.caller == nullptr) return;
  flush_output();
  std::string out = bytes;
  d.telnet_filter.escape(out);
  write_to(d.caller, d.caller_dead, d.caller_out, out);
}

void send_negotiation(const std::string &bytes) {
  Visit &d = visit();
  write_to(d.caller, d.caller_dead, d.caller_out, bytes);
}

void send_owed_answers() {
  Visit &d = visit();
  if (d.telnet_owed.empty() || d.caller == nullptr || d.caller_dead) return;
  if (!d.caller_out.empty() && !outbox_pump(*d.caller, d.caller_out, detail::mono_ms()))
    d.caller_dead = true;
  if (d.caller_dead || !d.caller_out.empty()) return;
  std::string answers;
  d.telnet_owed.take(answers);
  write_to(d.caller, d.caller_dead, d.caller_out, answers);
}

void send_console(const std::string &bytes) {
  Visit &d = visit();
  write_to(d.console, d.console_dead, d.console_out, bytes);
  drain(d.console, d.console_dead, d.console_out, console_deadline());
}

void drain_caller() {
  Visit &d = visit();
  drain(d.caller, d.caller_dead, d.caller_out, stop_deadline_ms());
}

// Hands the sysop's terminal back as it was found: plain colours, the cursor below the screen
// (or home after a clear).
void hand_back_console() {
  Visit &d = visit();
  std::string bye;
  d.console_screen.hand_back(
      od_control.od_clear_on_exit ? Encoder::HandBack::kClear : Encoder::HandBack::kBelow, bye);
  write_to(d.console, d.console_dead, d.console_out, bye);
  drain(d.console, d.console_dead, d.console_out, console_deadline());
}

}  // namespace door
