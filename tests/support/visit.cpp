// The virtual-visit harness: virtual clock, scripted caller and console, libvterm check.
#include "visit.h"

#include <gtest/gtest.h>
#include <vterm.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cp437.h"
#include "door.h"
#include "encoder.h"
#include "endwatch.h"
#include "keys.h"
#include "tempdir.h"
#include "testing.h"
#include "winspawn.h"
#include "wrapterm.h"

namespace visit {

namespace {

// ---- A terminal: libvterm fed every byte, answering queries like a real one --------------------

const int kIbmFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class Terminal {
 public:
  // bytes: libvterm itself takes bytes, one character each (no UTF-8, no CP437 translation).
  Terminal(int rows, bool utf8, bool bytes = false) : rows_(rows), utf8_(utf8), bytes_(bytes) {
    vt_ = vterm_new(rows, 80);
    // Outside byte mode libvterm decodes UTF-8 even for a CP437 caller, because feed translates
    // that caller's glyphs first.
    vterm_set_utf8(vt_, bytes ? 0 : 1);
    vterm_output_set_callback(vt_, &Terminal::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  // Bytes as the door sends them. A CP437 terminal shows every byte but CR, LF, BS and the
  // escape sequences as a glyph; libvterm takes UTF-8, so glyphs are translated on the way in.
  void feed(const std::string &bytes) {
    if (utf8_ || bytes_) {
      vterm_input_write(vt_, bytes.data(), bytes.size());
      return;
    }
    std::string t;
    for (unsigned char b : bytes) {
      // esc_ is 1 right after ESC and 2 inside a CSI sequence. It lives in the object so that a
      // sequence split over two writes still passes untranslated. In ESC [ 3 1 m the bracket sets
      // 2, the digits keep it, and m (0x6D) sets it back to 0.
      if (esc_ == 1) {
        t += static_cast<char>(b);
        esc_ = b == '[' ? 2 : 0;
        continue;
      }
      if (esc_ == 2) {
        t += static_cast<char>(b);
        if (b >= 0x40 && b <= 0x7E) esc_ = 0;
        continue;
      }
      if (b == 27) {
        esc_ = 1;
        t += static_cast<char>(b);
      } else if (b == '\r' || b == '\n' || b == '\b' || b == 0) {
        t += static_cast<char>(b);
      } else if (b < 32 || b >= 127) {
        door::append_utf8(t, b);
      } else {
        t += static_cast<char>(b);
      }
    }
    vterm_input_write(vt_, t.data(), t.size());
  }

  // Answers the terminal sent back (cursor-position reports), taken by the caller's line.
  std::string take_replies() {
    std::string r;
    // The swap empties replies_, so an answer is handed over once.
    r.swap(replies_);
    return r;
  }

  // The first cell (or the cursor) that differs from the model, as a message; "" when equal.
  std::string compare(const door::Screen &m, const char *who) const {
    for (int r = 1; r <= rows_; ++r) {
      for (int c = 1; c <= 80; ++c) {
        door::Cell want = m.at(r, c);
        want.ch = door::shown_glyph(want.ch, utf8_);
        if (r == rows_ && c == 80) want.ch = ' ';  // never written: see the encoder
        VTermScreenCell cell;
        VTermPos pos{r - 1, c - 1};
        vterm_screen_get_cell(screen_, pos, &cell);
        int ch = cell.chars[0] == 0 ? ' ' : door::cp437_from_unicode(cell.chars[0]);
        bool colours_known = VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx < 8 &&
                             !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
        // A bright foreground is bold, either alone (BBS terminals) or with a bright colour
        // (90-97, for terminals that draw bold without brightening); a bright colour without
        // bold is no colour the model has.
        bool fg_known = VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) &&
                        (cell.fg.indexed.idx < 8 || (cell.fg.indexed.idx < 16 && cell.attrs.bold));
        int attr = -1;
        if (colours_known && fg_known) {
          attr = kIbmFromAnsi[cell.fg.indexed.idx & 7] | (kIbmFromAnsi[cell.bg.indexed.idx] << 4) |
                 (cell.attrs.bold ? 0x08 : 0) | (cell.attrs.blink ? 0x80 : 0);
        }
        bool same;
        if (ch >= 0 && door::is_blank(static_cast<uint8_t>(ch)) && door::is_blank(want.ch)) {
          same = colours_known && (kIbmFromAnsi[cell.bg.indexed.idx] << 4) == (want.attr & 0x70);
        } else {
          same = ch == want.ch && attr == want.attr;
        }
        if (!same) {
          char buf[200];
          std::snprintf(buf, sizeof buf,
                        "%s terminal differs from the model at row %d, column %d: terminal shows "
                        "U+%04X attr %s%02X, model has 0x%02X attr %02X",
                        who, r, c, cell.chars[0], attr < 0 ? "default/" : "", attr < 0 ? 0 : attr,
                        m.at(r, c).ch, m.at(r, c).attr);
          return buf;
        }
      }
    }
    if (m.row <= rows_) {
      VTermPos cur;
      vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cur);
      int want_col = m.col > 80 ? 80 : m.col;
      if (cur.row != m.row - 1 || cur.col != want_col - 1) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "%s terminal's cursor is at row %d, column %d; the model's at row %d, "
                      "column %d",
                      who, cur.row + 1, cur.col + 1, m.row, want_col);
        return buf;
      }
    }
    return "";
  }

 private:
  static void on_output(const char *s, size_t len, void *user) {
    static_cast<Terminal *>(user)->replies_.append(s, len);
  }

  int rows_;
  bool utf8_;
  bool bytes_;
  int esc_ = 0;
  VTerm *vt_;
  VTermScreen *screen_;
  std::string replies_;
};

// ---- A scripted line ----------------------------------------------------------------------------

// Telnet commands out of what the door sends, as the caller's telnet client takes them: only
// where the door is the telnet server (on a board's line a 255 is a fault the terminal shows).
// The NUL after a CR is the client's too.
std::string strip_telnet(const std::string &bytes, int &state) {
  // state carries over between calls, so a command split across writes is still removed: 0 is
  // plain data, 1 follows a 255, 2 awaits an option byte, 3 follows a CR. The bytes 255 251 1 65
  // go through states 1, 2 and 0 and leave just the 65.
  std::string out;
  for (unsigned char b : bytes) {
    if (state == 0 || state == 3) {
      bool after_cr = state == 3;
      state = 0;
      if (b == 255)
        state = 1;
      else if (b != 0 || !after_cr)
        out += static_cast<char>(b);
      if (b == '\r') state = 3;
    } else if (state == 1) {
      // A doubled 255 stands for one data byte of 255. Commands 251 to 254 carry an option byte,
      // which state 2 swallows; the others end here.
      if (b == 255) out += static_cast<char>(b);
      state = (b >= 251 && b <= 254) ? 2 : 0;
    } else {
      state = 0;
    }
  }
  return out;
}

// The caller's terminal as the harness builds it for a session.
struct TerminalSetup {
  bool utf8;          // glyphs as UTF-8 (else CP437 bytes)
  bool bytes;         // libvterm in byte mode
  bool cp437_relay;   // a board's relay turns every byte above 127 into UTF-8 on the way
  bool crlf = false;  // the board turns every LF into CR LF on the way
};

TerminalSetup setup_for(CallerTerminal kind, bool declared_utf8) {
  switch (kind) {
    case CallerTerminal::kUtf8:
      return {true, false, false};
    case CallerTerminal::kBytes:
      return {false, true, false};
    case CallerTerminal::kCp437Relay:
      return {true, false, true};
    case CallerTerminal::kCrLfBoard:
      return {false, false, false, true};
    case CallerTerminal::kDeclared:
      break;
  }
  return {declared_utf8, false, false};
}

class ScriptLink : public fakes::ScriptedLine {
 public:
  ScriptLink(int rows, bool utf8, bool answers, TerminalSetup setup = {false, false, false})
      : term(rows, utf8 || setup.utf8, setup.bytes),
        // The relay's output is UTF-8 for libvterm; the wrapping model takes the door's bytes.
        wrap(rows, (utf8 || setup.utf8) && !setup.cp437_relay),
        answers_(answers),
        relay_(setup.cp437_relay),
        crlf_(setup.crlf) {
    // What libvterm proves to the door's probe: REP, but not ESC[s, which it reads as setting
    // margins.
    wrap.has(true, false);
  }

  Terminal term;
  WrapTerm wrap;  // the same bytes on a terminal that wraps at once
  std::string sent;
  std::string answerback;  // the terminal's reply to every ENQ; "" none

 protected:
  void on_write(const std::string &raw) override {
    sent += raw;
    std::string bytes = raw;
    if (door::testing::telnet_serving()) bytes = strip_telnet(bytes, telnet_state_);
    if (crlf_) {
      std::string rewritten;
      for (char b : bytes) {
        if (b == '\n') rewritten += '\r';
        rewritten += b;
      }
      bytes.swap(rewritten);
    }
    // The terminal answers in the order it takes the bytes: an ENQ's reply comes after the
    // answers to what went before it.
    size_t from = 0;
    while (from < bytes.size()) {
      size_t enq = bytes.find('\x05', from);
      size_t end = enq == std::string::npos ? bytes.size() : enq + 1;
      // The probe's ENQ asks every terminal for its answerback, a UTF-8 one too: no fault.
      bool probe_enq = enq != std::string::npos && door::testing::awaiting_reply();
      take(bytes.substr(from, (probe_enq ? enq : end) - from), door::testing::caller_is_screen());
      if (probe_enq) take("\x05", false);
      if (enq != std::string::npos) inbox += answerback;
      from = end;
    }
  }

 private:
  void take(const std::string &bytes, bool strict) {
    if (relay_) {
      std::string relayed;
      for (unsigned char b : bytes) {
        if (b < 128)
          relayed += static_cast<char>(b);
        else
          door::append_utf8(relayed, b);
      }
      term.feed(relayed);
    } else {
      term.feed(bytes);
    }
    // Text for a caller not driven as a screen yet is no fault of the encoder.
    wrap.feed(bytes, strict);
    std::string replies = term.take_replies();
    if (answers_) inbox += replies;
  }

  bool answers_;
  bool relay_;
  bool crlf_;
  int telnet_state_ = 0;
};

// ---- The virtual clock and the script -----------------------------------------------------------

void snapshot_of(const door::Screen &s, int64_t t, Snapshot &out) {
  out.t_ms = t;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) out.cells[r][c] = Cell{s.cells[r][c].ch, s.cells[r][c].attr};
  out.row = s.row;
  // The same clamp as in Terminal::compare: a cursor waiting to wrap is reported on column 80.
  out.col = s.col > 80 ? 80 : s.col;
  out.attr = s.attr;
}

// Ignores t_ms, so two moments with the same picture, cursor and colour count as equal.
bool same_screen(const Snapshot &a, const Snapshot &b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.row == b.row && a.col == b.col &&
         a.attr == b.attr;
}

// The fake clock with the harness's observer: a snapshot at every wait for the caller, and the
// terminals checked against the model there.
class VirtualClock : public fakes::VirtualClock {
 public:
  VirtualClock(time_t start_wall, WhenExhausted when, bool in_process)
      : fakes::VirtualClock(start_wall, when, in_process), in_process_(in_process) {}

  // The base class gets the lines for its own use, and the checked_ pointers keep the derived
  // type, whose terminals on_wait compares. Either may be null, which skips that side's checks.
  void attach(ScriptLink *caller_line, ScriptLink *console_line) {
    caller = checked_caller = caller_line;
    console = checked_console = console_line;
  }

  std::vector<Snapshot> waits;
  bool check = true;
  std::string vterm_error;

 protected:
  void on_wait(bool for_caller) override {
    if (!for_caller) return;
    const door::Screen &m = door::testing::screen();
    Snapshot s;
    snapshot_of(m, mono_ms(), s);
    // A wait that changed nothing adds no snapshot, so an entry bears the time of the first wait
    // that showed its picture, and the count of entries is not the count of waits.
    if (waits.empty() || !same_screen(waits.back(), s)) waits.push_back(s);
    // Turning the check off stops the comparisons but not the recording above.
    if (!check) return;
    std::string err;
    ScriptLink *c = checked_caller;
    // Caller first, then its wrapping terminal, then the console: each check runs only if the ones
    // before found nothing, so one wait gives at most one message.
    if (c && door::testing::caller_is_screen()) err = c->term.compare(m, "caller's");
    if (err.empty() && c && door::testing::caller_is_screen())
      err = c->wrap.error().empty() ? c->wrap.compare(m, "caller's")
                                    : "caller's wrapping terminal: " + c->wrap.error();
    if (err.empty() && checked_console) err = checked_console->term.compare(m, "console's");
    if (err.empty()) return;
    char when[48];
    std::snprintf(when, sizeof when, " (at %lld ms)", static_cast<long long>(mono_ms()));
    err += when;
    // In the test process a mismatch is a test failure at once, limited to five messages because
    // one bad cell tends to show again at later waits. A child process has no way to fail its
    // parent's test, so it keeps its first message for the report.
    if (in_process_) {
      if (reported_ < 5) ADD_FAILURE() << err;
      ++reported_;
    } else if (vterm_error.empty()) {
      vterm_error = err;
    }
  }

 private:
  ScriptLink *checked_caller = nullptr;
  ScriptLink *checked_console = nullptr;
  bool in_process_;
  int reported_ = 0;
};

// Stands in for the process exit in a Session: the exception unwinds the door's code back to
// Session::run, and the test process lives on.
[[noreturn]] void throw_visit_ended(int code) { throw VisitEnded{code}; }

// A missing file and an empty one both give an empty string.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A name with directories in it ("league/OUTBOX/x") gets them.
void spill(const std::string &path, const std::string &content) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace

// ---- Snapshot -----------------------------------------------------------------------------------

std::string Snapshot::text(int r) const { return text(r, 1, 80); }

std::string Snapshot::text(int r, int c, int n) const {
  std::string s;
  // Rows and columns count from 1 while the array counts from 0. The text stops at column 80, so
  // five characters from column 78 come back as three.
  for (int i = 0; i < n && c + i <= 80; ++i) s += static_cast<char>(cells[r - 1][c + i - 1].ch);
  return s;
}

std::string Snapshot::trimmed(int r) const {
  std::string s = text(r);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// ---- Session ------------------------------------------------------------------------------------

struct Session::Impl {
  explicit Impl(const SessionOptions &o)
      : options(o),
        clock(o.start_wall, o.when_exhausted, true),
        caller(24, o.utf8, o.terminal_answers, setup_for(o.caller_terminal, o.utf8)),
        console(25, true, true) {
    caller.answerback = o.answerback;
    caller.is_socket = o.socket ? 1 : 0;
  }
  SessionOptions options;
  std::string dir;
  VirtualClock clock;
  ScriptLink caller;
  ScriptLink console;
  int exit_code = -1;
  bool out_of_input = false;
};

Session::Session(SessionOptions options) : impl_(new Impl(options)) {
  Impl &s = *impl_;
  s.dir = make_temp_dir("visit");
  // The door's state is global, so the reset comes before this session's clock, lines and settings
  // are put in place. It also means that two sessions should not be alive at once.
  door::testing::reset();
  s.clock.check = options.vterm_check;
  s.clock.local = options.local;
  // The sysop's console is there in every visit; in a local one it is the caller's screen too.
  s.clock.attach(options.local ? nullptr : &s.caller, &s.console);
  door::testing::install_clock(&s.clock);
  door::testing::install_caller(options.local ? nullptr : &s.caller);
  door::testing::install_console(&s.console, true);
  door::testing::replace_exit(throw_visit_ended);

  // snprintf cuts values too long for the fixed fields and keeps them terminated.
  std::snprintf(od_control.user_name, sizeof od_control.user_name, "%s", options.user_name.c_str());
  std::snprintf(od_control.user_location, sizeof od_control.user_location, "%s",
                options.user_location.c_str());
  od_control.user_timelimit = options.user_timelimit;
  od_control.baud = options.local ? 0 : options.baud;
  od_control.od_force_local = options.local ? 1 : 0;
  od_control.od_node = static_cast<uint16_t>(options.node);
  od_control.user_ansi = options.ansi ? 1 : 0;
  od_control.user_utf8 = options.utf8 ? 1 : 0;
  // Each session logs into its own directory, so logs do not mix; node 3 writes SOL_0003.LOG,
  // which read_file can fetch by that name.
  std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%s/SOL_%04d.LOG",
                s.dir.c_str(), options.node);
  std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", s.dir.c_str());
  // Comes last because the settings above have to be in od_control when the door starts.
  door::testing::start_preset();
}

Session::~Session() {
  // The door was given pointers into impl_, so it is reset before impl_ is deleted.
  door::testing::reset();
  remove_tree(impl_->dir);
  delete impl_;
}

// Queues input without a time of its own, behind whatever is already in the script; type_at adds a
// moment on the virtual clock, and type_now goes to the clock directly.
void Session::type(const std::string &bytes) { impl_->clock.script.push_back({bytes}); }

void Session::type_now(const std::string &bytes) {
  Input in;
  in.bytes = bytes;
  impl_->clock.type_now(in);
}

void Session::type_at(int64_t t_ms, const std::string &bytes) {
  Input in;
  in.bytes = bytes;
  in.at_ms = t_ms;
  impl_->clock.script.push_back(in);
}

void Session::console(const std::string &bytes) {
  Input in;
  in.bytes = bytes;
  in.console = true;
  impl_->clock.script.push_back(in);
}

// True means that the body returned by itself. An exit through the door gives false and sets
// exit_code, while a script that ran dry gives false and sets out_of_input. Other exceptions pass
// through to the test.
bool Session::run(const std::function<void()> &body) {
  try {
    body();
    return true;
  } catch (const VisitEnded &e) {
    impl_->exit_code = e.exit_code;
  } catch (const OutOfInput &) {
    impl_->out_of_input = true;
  }
  return false;
}

int Session::exit_code() const { return impl_->exit_code; }
bool Session::out_of_input() const { return impl_->out_of_input; }

Snapshot Session::screen() const {
  // Reads the door's model, not libvterm, so it works between waits, and after a body that ended
  // in an exit.
  Snapshot s;
  snapshot_of(door::testing::screen(), impl_->clock.mono_ms(), s);
  return s;
}

const std::vector<Snapshot> &Session::waits() const { return impl_->clock.waits; }
const std::string &Session::sent() const { return impl_->caller.sent; }
const std::string &Session::console_sent() const { return impl_->console.sent; }
int64_t Session::now_ms() const { return impl_->clock.mono_ms(); }
const std::string &Session::dir() const { return impl_->dir; }

std::string Session::read_file(const std::string &name) const {
  return slurp(impl_->dir + "/" + name);
}

void Session::write_file(const std::string &name, const std::string &content) const {
  spill(impl_->dir + "/" + name, content);
}

// ---- run_program --------------------------------------------------------------------------------

namespace {

// What the child hands back, written by an exit handler registered before the program runs.
struct ChildReport {
  std::string path;
  VirtualClock *clock = nullptr;
  ScriptLink *caller = nullptr;
  ScriptLink *console = nullptr;
};
// Global because an exit handler takes no arguments.
ChildReport g_report;

void put_string(std::ofstream &out, const std::string &s) {
  // A length goes before the bytes, so strings may hold NULs and escape sequences. The native byte
  // order is enough, since writer and reader are the same program on the same machine.
  uint64_t n = s.size();
  out.write(reinterpret_cast<const char *>(&n), sizeof n);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

bool get_string(std::istream &in, std::string &s) {
  uint64_t n = 0;
  // The limit of 4 GiB keeps a damaged length from turning into a huge allocation.
  if (!in.read(reinterpret_cast<char *>(&n), sizeof n) || n > (1ULL << 32)) return false;
  s.resize(n);
  return static_cast<bool>(in.read(s.data(), static_cast<std::streamsize>(n)));
}

// The order here is a contract with run_program, which reads the same fields back: final screen,
// number of waits, the waits, caller's bytes, console's bytes, first mismatch. Running as an exit
// handler, it also covers a program that calls exit deep inside, but not one killed by a signal.
void write_child_report() {
  std::ofstream out(g_report.path, std::ios::binary | std::ios::trunc);
  Snapshot final_screen;
  snapshot_of(door::testing::screen(), g_report.clock->mono_ms(), final_screen);
  out.write(reinterpret_cast<const char *>(&final_screen), sizeof final_screen);
  uint64_t n = g_report.clock->waits.size();
  out.write(reinterpret_cast<const char *>(&n), sizeof n);
  for (const Snapshot &s : g_report.clock->waits)
    out.write(reinterpret_cast<const char *>(&s), sizeof s);
  put_string(out, g_report.caller ? g_report.caller->sent : "");
  put_string(out, g_report.console ? g_report.console->sent : "");
  put_string(out, g_report.clock->vterm_error);
}

// The child's side, once its directory, environment and standard files are in place: the
// program's main under the virtual clock, the report written when it exits.
[[noreturn]] void run_visit(const ProgramOptions &o, const std::string &dir,
                            const std::string &report) {
  // The child's end is the visit's end, which the test reads from the report.
  expect_exit();
  door::testing::reset();
  bool local = false;
  for (const std::string &a : o.args) {
    std::string u;
    for (char c : a) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == "-L" || u == "-LOCAL" || u == "/L") local = true;
  }
  auto *clock = new VirtualClock(o.start_wall, o.when_exhausted, false);
  auto *caller = new ScriptLink(24, false, o.terminal_answers, setup_for(o.caller_terminal, false));
  caller->is_socket = o.caller_socket;
  caller->answerback = o.answerback;
  auto *console = o.console_is_tty ? new ScriptLink(25, true, true) : nullptr;
  clock->script = o.script;
  clock->attach(caller, console);
  clock->local = local && console != nullptr;
  clock->max_ms = o.max_virtual_ms;
  door::testing::install_clock(clock);
  door::testing::install_caller(caller);
  door::testing::install_console(console, true);
  od_control.od_errorlevel[OD_ERRORLEVEL_CRITICAL] = static_cast<char>(o.failed_start_code);

  g_report = ChildReport{report, clock, caller, console};
  // Exit handlers run in reverse order of registration, so whatever the program registers later
  // runs first and its last output still gets into the report.
  std::atexit(write_child_report);

  std::vector<std::string> args;
  args.push_back(dir + "/tandrell");
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char *> argv;
  // The pointers reach into the strings of args, which must not change from here on. The null at
  // the end is what a main may expect of argv.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = o.entry(static_cast<int>(args.size()), argv.data());
  std::exit(rc);
}

// A safety net only: a child still running after two real minutes is stuck.
constexpr int kChildLimitSeconds = 120;

#ifdef _WIN32

// Windows has no fork: the child is this same program started again in child mode, reading
// the options from a file. The entry travels as its distance from a function of this image,
// which is the same in both processes.
intptr_t entry_offset(int (*entry)(int, char **)) {
  // Address randomisation can load the image elsewhere in the child, so a plain pointer would be
  // useless there; the distance between two functions of one image stays the same.
  return reinterpret_cast<intptr_t>(entry) - reinterpret_cast<intptr_t>(&run_program);
}

void put_int(std::ofstream &out, int64_t v) {
  out.write(reinterpret_cast<const char *>(&v), sizeof v);
}

bool get_int(std::istream &in, int64_t &v) {
  return static_cast<bool>(in.read(reinterpret_cast<char *>(&v), sizeof v));
}

void write_options(const std::string &path, const ProgramOptions &o, const std::string &dir,
                   const std::string &report) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  put_int(out, entry_offset(o.entry));
  put_string(out, dir);
  put_string(out, report);
  put_int(out, static_cast<int64_t>(o.args.size()));
  for (const std::string &a : o.args) put_string(out, a);
  put_int(out, static_cast<int64_t>(o.env.size()));
  for (const auto &[k, v] : o.env) {
    put_string(out, k);
    put_string(out, v);
  }
  put_int(out, static_cast<int64_t>(o.script.size()));
  for (const Input &in : o.script) {
    put_string(out, in.bytes);
    put_int(out, in.at_ms);
    put_int(out, in.after_ms);
    put_int(out, (in.console ? 1 : 0) | (in.ahead ? 2 : 0) | (in.hang_up ? 4 : 0));
  }
  put_int(out, static_cast<int64_t>(o.when_exhausted));
  put_int(out, static_cast<int64_t>(o.start_wall));
  put_int(out, o.max_virtual_ms);
  put_int(out, (o.console_is_tty ? 1 : 0) | (o.terminal_answers ? 2 : 0) |
                   (o.caller_socket == 1 ? 4 : 0) | (o.caller_socket == 0 ? 8 : 0));
  put_int(out, static_cast<int64_t>(o.caller_terminal));
  put_string(out, o.answerback);
  put_int(out, o.failed_start_code);
}

bool read_options(const std::string &path, ProgramOptions &o, std::string &dir,
                  std::string &report) {
  std::ifstream in(path, std::ios::binary);
  int64_t offset = 0, n = 0, v = 0;
  if (!get_int(in, offset) || !get_string(in, dir) || !get_string(in, report)) return false;
  o.entry = reinterpret_cast<int (*)(int, char **)>(reinterpret_cast<intptr_t>(&run_program) +
                                                    static_cast<intptr_t>(offset));
  if (!get_int(in, n)) return false;
  o.args.resize(static_cast<size_t>(n));
  for (std::string &a : o.args)
    if (!get_string(in, a)) return false;
  if (!get_int(in, n)) return false;
  for (int64_t i = 0; i < n; ++i) {
    std::string k, val;
    if (!get_string(in, k) || !get_string(in, val)) return false;
    o.env[k] = val;
  }
  if (!get_int(in, n)) return false;
  o.script.resize(static_cast<size_t>(n));
  for (Input &s : o.script) {
    if (!get_string(in, s.bytes) || !get_int(in, s.at_ms) || !get_int(in, s.after_ms) ||
        !get_int(in, v))
      return false;
    s.console = (v & 1) != 0;
    s.ahead = (v & 2) != 0;
    s.hang_up = (v & 4) != 0;
  }
  if (!get_int(in, v)) return false;
  o.when_exhausted = static_cast<WhenExhausted>(v);
  if (!get_int(in, v)) return false;
  o.start_wall = static_cast<time_t>(v);
  if (!get_int(in, o.max_virtual_ms) || !get_int(in, v)) return false;
  o.console_is_tty = (v & 1) != 0;
  o.terminal_answers = (v & 2) != 0;
  o.caller_socket = (v & 4) != 0 ? 1 : (v & 8) != 0 ? 0 : -1;
  if (!get_int(in, v)) return false;
  o.caller_terminal = static_cast<CallerTerminal>(v);
  if (!get_string(in, o.answerback)) return false;
  if (!get_int(in, v)) return false;
  o.failed_start_code = static_cast<int>(v);
  return true;
}

// Starts the child and waits for it; its exit code, or -1 when it could not be started.
int spawn_child(const std::string &options_path, const std::string &out_path) {
  char self[MAX_PATH * 4];
  DWORD len = GetModuleFileNameA(nullptr, self, sizeof self);
  // GetModuleFileNameA returns the full buffer size when the path was cut, so that value counts as
  // a failure too.
  if (len == 0 || len >= sizeof self) return -1;
  Spawn s;
  s.exe = self;
  // The quotes keep paths with spaces whole. main expects exactly two arguments after the
  // program's name: the flag and the options file.
  s.command_line = std::string("\"") + self + "\" " + kProgramChildFlag + " \"" +
                   windows_path(options_path) + "\"";
  s.out_path = out_path;
  s.limit_ms = kChildLimitSeconds * 1000;
  return spawn_and_wait(s);
}

#else

[[noreturn]] void run_child(const ProgramOptions &o, const std::string &dir,
                            const std::string &report, const std::string &out_path) {
  alarm(kChildLimitSeconds);
  if (chdir(dir.c_str()) != 0) _exit(125);
  for (const auto &[k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
  // Standard input at its end: never the terminal the tests were started from.
  int in[2];
  if (pipe(in) != 0) _exit(125);
  close(in[1]);
  dup2(in[0], STDIN_FILENO);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out >= 0) dup2(out, STDOUT_FILENO);
  run_visit(o, dir, report);
}

#endif

}  // namespace

std::string ProgramRun::read_file(const std::string &name) const { return slurp(dir + "/" + name); }

ProgramRun::~ProgramRun() { remove_tree(dir); }

// Starts from empty members, so the assignment has no directory of its own to remove.
ProgramRun::ProgramRun(ProgramRun &&o) noexcept { *this = std::move(o); }

ProgramRun &ProgramRun::operator=(ProgramRun &&o) noexcept {
  if (this == &o) return *this;
  // The directory held so far goes first, since its name is about to be overwritten.
  remove_tree(dir);
  exit_code = o.exit_code;
  waits = std::move(o.waits);
  final_screen = o.final_screen;
  sent = std::move(o.sent);
  console_sent = std::move(o.console_sent);
  stdout_text = std::move(o.stdout_text);
  vterm_error = std::move(o.vterm_error);
  dir = std::move(o.dir);
  // Just one object may own the directory; with its name left in place, the destructor of the
  // moved-from run would delete the files under the new owner.
  o.dir.clear();
  return *this;
}

// Runs the whole program in a process of its own and gathers what it left behind. The visit's
// directory passes to the returned ProgramRun and lasts as long as that object, so tests can read
// files from it.
ProgramRun run_program(const ProgramOptions &options) {
  ProgramRun run;
  run.dir = make_temp_dir("visit");
  for (const auto &[name, content] : options.files) spill(run.dir + "/" + name, content);
  // The report and the captured output go to a second directory, so that the program's own holds
  // just its files.
  std::string scratch = make_temp_dir("visit");
  std::string report = scratch + "/report";
  std::string out_path = scratch + "/stdout";

  // A fork copies unwritten output buffers, and the child's std::exit would print them a second
  // time.
  std::fflush(nullptr);
#ifdef _WIN32
  std::string options_path = scratch + "/options";
  write_options(options_path, options, run.dir, report);
  run.exit_code = spawn_child(options_path, out_path);
#else
  pid_t pid = fork();
  if (pid == 0) run_child(options, run.dir, report, out_path);
  int status = 0;
  if (pid > 0) {
    // A signal arriving in the parent can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The shell's convention: a normal exit gives its own code, death by signal 9 gives 137.
    run.exit_code = WIFEXITED(status)     ? WEXITSTATUS(status)
                    : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                          : -1;
  }
#endif

  std::ifstream in(report, std::ios::binary);
  uint64_t n = 0;
  // A child that died before its exit handler leaves no report; the read then fails and waits,
  // sent and console_sent stay empty, with the exit code to tell why.
  if (in.read(reinterpret_cast<char *>(&run.final_screen), sizeof run.final_screen) &&
      in.read(reinterpret_cast<char *>(&n), sizeof n) && n < (1u << 20)) {
    run.waits.resize(n);
    for (Snapshot &s : run.waits) in.read(reinterpret_cast<char *>(&s), sizeof s);
    get_string(in, run.sent);
    get_string(in, run.console_sent);
    get_string(in, run.vterm_error);
  } else if (run.vterm_error.empty()) {
    run.vterm_error.clear();
  }
#ifdef _WIN32
  // The child's standard output is in text mode: its lines end in CR LF on the way out.
  std::ifstream text(out_path);
  std::ostringstream lines;
  lines << text.rdbuf();
  run.stdout_text = lines.str();
#else
  run.stdout_text = slurp(out_path);
#endif
  remove_tree(scratch);
  return run;
}

const char kProgramChildFlag[] = "--visit-child";

#ifdef _WIN32
void run_program_child(const char *options_path) {
  ProgramOptions o;
  std::string dir, report;
  // Code 125 marks a failed setup, as in the forked child, before the program itself has begun.
  if (!read_options(options_path, o, dir, report)) std::exit(125);
  if (!SetCurrentDirectoryA(windows_path(dir).c_str())) std::exit(125);
  for (const auto &[k, v] : o.env) {
    // Both calls are needed: the first sets the variable for the Windows API, the second for the C
    // runtime, whose getenv reads its own copy.
    SetEnvironmentVariableA(k.c_str(), v.c_str());
    _putenv_s(k.c_str(), v.c_str());
  }
  // The door takes its directory from the module's path, which is this test program's here.
  door::testing::program_path_from_argv0();
  run_visit(o, dir, report);
}
#endif

}  // namespace visit
