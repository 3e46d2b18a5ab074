// The terminals: what the caller's and the console's terminals lack of the model, sent at a
// flush, and the few bytes sent beside the model (terminal queries, the hand-back).
#include <string>

#include "core.h"
#include "door.h"
#include "tty.h"

namespace door {

namespace {

void write_to(Link *link, bool &dead, const std::string &bytes) {
  if (link == nullptr || dead || bytes.empty()) return;
  if (!link->write(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) dead = true;
}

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
  Visit &d = visit();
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
    // After the final clear, the board's next screen must not start in the door's colours.
    if (d.phase == Visit::Phase::kClosed && d.caller_screen.erased_screen())
      d.caller_screen.hand_back(Encoder::HandBack::kColours, out);
  }
  d.telnet_filter.escape(out);
  if (d.phase == Visit::Phase::kClosed) {
    write_handed_back(d.caller, d.caller_dead, out);
  } else {
    write_to(d.caller, d.caller_dead, out);
  }
}

}  // namespace

void flush_output() {
  Visit &d = visit();
  d.painted = false;
  flush_caller();
  if (d.console != nullptr && !d.console_dead) {
    std::string out;
    d.console_screen.flush(d.screen, d.console_utf8, out);
    write_to(d.console, d.console_dead, out);
  }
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
  write_handed_back(d.console, d.console_dead, out);
  d.console_late = true;
}

void send_raw(const std::string &bytes) {
  Visit &d = visit();
  if (d.caller == nullptr) return;
  flush_output();
  std::string out = bytes;
  d.telnet_filter.escape(out);
  write_to(d.caller, d.caller_dead, out);
}

// Hands the sysop's terminal back as it was found: plain colours, the cursor below the screen
// (or home after a clear).
void hand_back_console() {
  Visit &d = visit();
  std::string bye;
  d.console_screen.hand_back(
      od_control.od_clear_on_exit ? Encoder::HandBack::kClear : Encoder::HandBack::kBelow, bye);
  write_to(d.console, d.console_dead, bye);
}

}  // namespace door
