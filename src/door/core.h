// The door layer's private state and the operations its files share. Not for the game.
#ifndef TANDRELLE_DOOR_CORE_H
#define TANDRELLE_DOOR_CORE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "door.h"
#include "encoder.h"
#include "env.h"
#include "formats.h"
#include "keys.h"
#include "link.h"
#include "outbox.h"
#include "screen.h"
#include "telnet.h"

namespace door {

constexpr size_t kWorkBufferSize = 512;
// Keys typed ahead beyond this are dropped rather than kept without bound.
constexpr size_t kKeyQueueLimit = 256;

struct Door {
  enum class Phase { kIdle, kStarting, kOpen, kClosed };
  Phase phase = Phase::kIdle;
  bool exiting = false;  // the process is ending: nothing may start the door again

  Screen screen;
  Clock *clock = nullptr;

  // The caller's line; null in a local visit.
  std::unique_ptr<Link> caller_owned;
  Link *caller = nullptr;
  bool caller_dead = false;
  Outbox caller_out;  // what the caller's line has not taken yet
  bool telnet = false;
  TelnetFilter telnet_filter;
  KeyDecoder caller_keys{false};
  Encoder caller_screen{kCallerRows};
  bool caller_was_ansi = false;
  std::string caller_plain;  // text for a caller without ANSI, sent at the next flush

  // The sysop's console; null when there is no terminal for it.
  std::unique_ptr<Link> console_owned;
  Link *console = nullptr;
  bool console_dead = false;
  Outbox console_out;
  bool console_utf8 = false;
  bool console_late = false;  // shown on after the door closed: hand the terminal back again
  KeyDecoder console_keys{true};
  Encoder console_screen{kRows};

  bool local = false;
  std::deque<unsigned char> keys;

  int64_t start_ms = 0;
  int64_t last_input_ms = 0;
  int minutes_counted = 0;
  bool inactivity_warned = false;
  bool in_kernel = false;
  bool awaiting_reply = false;  // waiting for the terminal's answer, not for the caller
  bool sleeping = false;        // in a pause of the program: input is queued, not waited for
  bool cursor_report_seen = false;
  int status_setting = 0;
};

Door &state();

// The seam tests use; nothing a board can reach sets these.
struct Seam {
  Clock *clock = nullptr;
  bool caller_set = false;
  Link *caller = nullptr;
  bool console_set = false;
  Link *console = nullptr;
  bool console_utf8 = true;
  void (*exit_fn)(int) = nullptr;
};
Seam &seam();

Clock &clock();

// Starts the door unless it has started, is starting, has closed or the process is ending.
// True while the door is open.
bool ensure_started();
void fill_color_names();

// Output: each changes the model and notes what the caller's and console's terminals need.
void out_text(const char *text, size_t len);
void out_text_clipped(const char *text, size_t len);
void out_attr(uint8_t attr);
void out_clear();
void out_clear_eol();
bool out_move(int row, int col);
void out_repaint();
// Sends every terminal what it lacks. Called before every wait and sleep.
void flush_output();
// After the door has closed, sends a caller whose line is still up what the model gained since
// (the program's farewell), at once: no later flush will. Does nothing while the door is open.
void flush_after_close();
// Sends bytes to the caller outside the model (terminal queries).
void send_raw(const std::string &bytes);
// Sends bytes to the console behind what waits for it, and waits (a few seconds at most) until
// it has taken them all: before a shell takes the terminal over.
void send_console(const std::string &bytes);

// One pass of the kernel: input, signals, carrier, time limit, inactivity. May end the visit.
void kernel_pass();
// Waits (flushed first) until input may be there or max_ms have passed, never past the
// kernel's next deadline.
void wait_for_input(int64_t max_ms);
// Sleeps on the door's clock; reads nothing, but acts on a signal.
void sleep_ms(int64_t ms);

// True once a signal the door acts on has arrived (set from the handler).
bool signal_pending();

// Closes the door (idempotent) and ends the process (or the in-process visit).
[[noreturn]] void end_visit(EndReason reason, int exit_code);
// Closes the door without ending the process; safe to call twice.
void close_door(EndReason reason, int exit_code);

}  // namespace door

#endif
