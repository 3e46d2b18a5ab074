// The sysop's keys: chat, shell, hang-up, lock-out, keyboard off, time changes, sysop next and
// return to the board; and the local caller's name.
#include "sysop.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"
#include "door.h"
#include "formats.h"
#include "os_process.h"
#include "tty.h"

namespace door {

namespace {

// A sysop's extra minute must not wrap the caller's time round.
constexpr int kMostMinutes = 32767;
// One less than the field, so a name of full length still leaves room for the closing NUL.
constexpr size_t kNameLength = sizeof od_control.user_name - 1;

// A key setting of 0 matches nothing, which leaves that function without a key.
bool is(unsigned key, unsigned code) { return key != 0 && key == code; }

// The screen as the program left it, put back when the sysop is done.
struct SavedScreen {
  Cell cells[kRows][kCols];
  int row, col;
  uint8_t attr;

  SavedScreen() {
    const Screen &s = visit().screen;
    std::memcpy(cells, s.cells, sizeof cells);
    row = s.row;
    col = s.col;
    attr = s.attr;
  }
  void put_back() const {
    Screen &s = visit().screen;
    std::memcpy(s.cells, cells, sizeof cells);
    s.row = row;
    s.col = col;
    s.attr = attr;
    // Counted up rather than restored, so that whoever compares the counter sees that the screen
    // changed.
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
  // Moves both marks forward by the time since mark_, then restarts from now, so repeated calls
  // and the destructor add no stretch twice. With start_ms 10000 and mark_ 20000, a call at 25000
  // makes start_ms 15000: the visit is 10000 ms old before and after.
  void catch_up() {
    int64_t now = clock().mono_ms();
    Visit &d = visit();
    d.start_ms += now - mark_;
    d.last_input_ms += now - mark_;
    mark_ = now;
  }

 private:
  int64_t mark_;
};

void put_text(const char *text) { out_text(text, std::strlen(text)); }

// Lasts until chat_ending is set, by the chat key in sysop_key or the sysop's Esc in chat_typed.
// run_sysop_request keeps busy set meanwhile, so no shell can be requested from inside the chat.
void run_chat() {
  SysopState &s = visit().sysop;
  log_event(9);
  SavedScreen saved;
  ClockHold hold;
  s.chatting = true;
  s.chat_ending = false;
  out_attr(0x07);
  out_clear();
  while (!s.chat_ending) {
    wait_for_input(-1);
    // Before the pass, so that whatever it reads from the visit's marks already leaves out the
    // wait.
    hold.catch_up();
    kernel_pass();
  }
  s.chatting = false;
  s.chat_ending = false;
  saved.put_back();
  log_event(10);
}

// Output is flushed and the console's raw mode undone before the shell takes over; afterwards raw
// mode comes back first, then the console's remembered picture is dropped.
void run_shell() {
  Visit &d = visit();
  log_event(6);
  flush_output();
  ClockHold hold;
  int console_fd = d.console != nullptr ? d.console->fd() : -1;
  if (d.console != nullptr) {
    std::string banner;
    d.console_screen.hand_to_shell("Type exit to return to the door.", banner);
    send_console(banner);
  }
  bool was_raw = console_fd != -1 && is_terminal(console_fd);
  if (was_raw) leave_raw_mode(console_fd);

  // signal_pending lets a request to end cut the shell short: on Windows it then has 1000 ms
  // before it is terminated.
  os::run_shell(signal_pending);

  if (was_raw) enter_raw_mode(console_fd);
  // Whatever the shell left on the console, the door's screen comes back whole.
  d.console_screen.forget();
  // When one line serves as console and caller, the shell has written over the caller's picture
  // too.
  if (d.console == d.caller) d.caller_screen.forget();
  hold.catch_up();
  log_event(7);
}

// The name window, drawn over the middle of the screen.
constexpr int kBoxTop = 10, kBoxLeft = 18, kBoxWidth = 44;

// Draws the whole window anew for each key, in columns 18 to 61 and rows 10 to 14, with CP437 line
// characters. The cursor is placed last, just after the name.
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
  // Padded to 44 - 4 = 40 columns, so the entire field shows in its own colour and not just the
  // letters.
  field.resize(kBoxWidth - 4, ' ');
  put_text(field.c_str());
  out_move(kBoxTop + 2, kBoxLeft + 2 + static_cast<int>(name.size()));
}

// Takes one key off the queue. The queue is looked at before waiting, so a key that is already
// there is returned without a wait, and each turn catches up the clock hold.
int next_key_waiting(ClockHold &hold) {
  Visit &d = visit();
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

SysopState &sysop_state() { return visit().sysop; }

bool sysop_chatting() { return visit().sysop.chatting; }

// Chat lets the caller type even with the keyboard off; the switch keeps its value for afterwards.
bool caller_keyboard_off() { return visit().sysop.keyboard_off && !visit().sysop.chatting; }

Desk sysop_desk() { return Desk{sysop_key, chat_typed, run_sysop_request}; }

// True means the key was the sysop's and is used up. Chat and shell are only noted here and run
// later by run_sysop_request, so neither starts in the middle of handling a key. If two settings
// hold the same code, the first one tested wins.
bool sysop_key(unsigned code) {
  SysopState &s = visit().sysop;
  const tODControl &c = od_control;
  if (code == 0) return false;
  if (is(c.key_chat, code)) {
    // The same key opens and closes the chat. During a shell or an opening chat it is used up
    // without effect.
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
  SysopState &s = visit().sysop;
  if (s.busy || s.request == SysopState::Request::kNone) return;
  // A request made while the visit is not open is dropped, not kept for later.
  if (visit().phase != Visit::Phase::kOpen) {
    s.request = SysopState::Request::kNone;
    return;
  }
  SysopState::Request r = s.request;
  // Cleared, and busy set, before the work starts: a nested call returns at once, and the request
  // does not run twice.
  s.request = SysopState::Request::kNone;
  s.busy = true;
  // Clears busy whether the work returns or throws; left set, it would block every later chat and
  // shell.
  struct Leave {
    ~Leave() { visit().sysop.busy = false; }
  } leave;
  if (r == SysopState::Request::kChat) {
    run_chat();
  } else {
    run_shell();
  }
}

void chat_typed(unsigned char ch, bool by_sysop) {
  SysopState &s = visit().sysop;
  if (by_sysop && ch == 27) {
    s.chat_ending = true;
    return;
  }
  Screen &m = visit().screen;
  if (ch == '\r') {
    put_text("\r\n");
    return;
  }
  if (ch == 8) {
    // Steps back, blanks the cell and steps back again. At column 1 nothing happens, so text that
    // wrapped onto a new row cannot be erased back into the row above.
    if (m.col > 1) put_text("\b \b");
    return;
  }
  // Drops control characters, the caller's Esc among them, and DEL; bytes from 128 up pass as
  // glyphs.
  if (ch < 32 || ch == 127) return;
  out_attr(by_sysop ? od_control.od_chat_sysop_colour : od_control.od_chat_user_colour);
  char c = static_cast<char>(ch);
  out_text(&c, 1);
}

void ask_local_caller_name() {
  Visit &d = visit();
  if (d.console == nullptr) return;
  SavedScreen saved;
  ClockHold hold;
  // The length is bounded, so the read stops even without a NUL and the offer fits user_name.
  std::string offered(od_control.sysop_name, strnlen(od_control.sysop_name, kNameLength));
  std::string name = offered;
  bool fresh = true;  // the first character typed replaces the offered name
  for (;;) {
    draw_name_box(name);
    int k = next_key_waiting(hold);
    if (k == '\r') {
      // Trims blanks at both ends: "  Ann Lee " gives b = 2 and e = 8, so 7 characters are kept.
      size_t b = name.find_first_not_of(' ');
      size_t e = name.find_last_not_of(' ');
      std::string trimmed = b == std::string::npos ? "" : name.substr(b, e - b + 1);
      if (trimmed.empty()) trimmed = offered;
      // With nothing typed and nothing to offer, the window stays until a name is given.
      if (trimmed.empty()) continue;
      std::snprintf(od_control.user_name, sizeof od_control.user_name, "%s", trimmed.c_str());
      break;
    }
    if (k == 27) {
      name = offered;
      fresh = true;
    } else if (k == 8) {
      if (!name.empty()) name.pop_back();
      // After a backspace the offered name counts as being edited, so typing adds to it instead of
      // replacing it.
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
