// The virtual-visit harness: a door on a scripted caller under a virtual clock.
//
// Two ways in:
//  - Session: the door started in this process (no configuration or drop file), for calling game
//    or door routines directly and reading the screen model cell by cell.
//  - run_program: the whole program (the game's main) in a child process, with a command line,
//    files in a temporary program directory and a scripted caller; real start-up, real exit.
// In both, every byte sent to the caller is fed to libvterm, and at every wait for input the
// terminal's rows 1 to 24 (25 at the console) must equal the model: a difference fails the test
// with the row and column. Virtual time moves only when the door sleeps or waits.
#ifndef TANDRELLE_TESTS_VISIT_H
#define TANDRELLE_TESTS_VISIT_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakes.h"

namespace visit {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

// The door's screen model at one moment. Rows and columns count from 1.
struct Snapshot {
  int64_t t_ms = 0;  // virtual milliseconds since the session started
  Cell cells[25][80];
  int row = 1, col = 1;  // cursor
  uint8_t attr = 7;      // current attribute

  uint8_t ch(int r, int c) const { return cells[r - 1][c - 1].ch; }
  uint8_t at(int r, int c) const { return cells[r - 1][c - 1].attr; }
  // The characters of a row (CP437 bytes), all 80, or n from column c.
  std::string text(int r) const;
  std::string text(int r, int c, int n) const;
  // The row without trailing blanks.
  std::string trimmed(int r) const;
};

// The script's inputs, what happens when it runs out, and the start date are the fake
// environment's (tests/fakes).
using Input = fakes::Input;
using WhenExhausted = fakes::WhenExhausted;
using OutOfInput = fakes::OutOfInput;

// Thrown in a Session when the door ends the visit (od_exit or a kernel end); exit handlers
// registered with atexit are not run in-process.
struct VisitEnded {
  int exit_code;
};

// 2026-03-01 10:00:00 local time; every virtual clock starts here unless told otherwise.
inline time_t default_start_wall() { return fakes::start_date(); }

// The caller's terminal, beyond what the door is told about it.
enum class CallerTerminal {
  kDeclared,    // UTF-8 when SessionOptions::utf8 says so (and the door is told), else CP437
  kUtf8,        // a UTF-8 terminal the door is not told of
  kBytes,       // libvterm in byte mode: every byte one character
  kCp437Relay,  // a board's relay translating CP437 to UTF-8 byte by byte, then a UTF-8 terminal
  kCrLfBoard,   // a board turning every LF the door sends into CR LF, then a CP437 terminal
};

struct SessionOptions {
  bool local = false;  // local visit at the console (baud 0) instead of a remote caller
  std::string user_name = "Night Owl";
  std::string user_location = "Springfield";
  int user_timelimit = 60;  // minutes
  uint32_t baud = 38400;    // remote only
  int node = 1;
  time_t start_wall = 0;  // 0: default_start_wall()
  WhenExhausted when_exhausted = WhenExhausted::kThrow;
  bool vterm_check = true;
  bool ansi = true;              // the drop file reported ANSI (false: od_autodetect asks)
  bool terminal_answers = true;  // the terminal answers queries (cursor-position reports)
  bool utf8 = false;             // the caller takes UTF-8 instead of CP437
  CallerTerminal caller_terminal = CallerTerminal::kDeclared;
  std::string answerback;  // the terminal replies to every ENQ (byte 5) with this; "" none
  bool socket = false;     // the caller's line is a socket (telnet is filtered), not a pipe
};

class Session {
 public:
  explicit Session(SessionOptions options = {});
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Queue input; see Input. type() delivers at the next wait, type_now() at the current time
  // (typed ahead), type_at() at a virtual time.
  void type(const std::string &bytes);
  void type_now(const std::string &bytes);
  void type_at(int64_t t_ms, const std::string &bytes);
  void console(const std::string &bytes);  // sysop keyboard, at the next wait

  // Runs body; a VisitEnded or OutOfInput escaping it is caught and recorded. Returns true when
  // body returned normally.
  bool run(const std::function<void()> &body);
  int exit_code() const;  // -1 while the visit has not ended
  bool out_of_input() const;

  Snapshot screen() const;  // the model now
  // The model at each wait for input, in order; a wait that finds the screen just as the last
  // one did adds nothing (an idle prompt polling every two seconds is one snapshot).
  const std::vector<Snapshot> &waits() const;
  const std::string &sent() const;          // every byte sent to the caller
  const std::string &console_sent() const;  // every byte shown on the console
  int64_t now_ms() const;                   // virtual time since the start
  const std::string &dir() const;           // temporary program directory (removed after)
  std::string read_file(const std::string &name) const;  // a file in dir(), "" if missing
  void write_file(const std::string &name, const std::string &content) const;

  struct Impl;

 private:
  Impl *impl_;
};

// The exit code the fixtures give a failed start.
inline constexpr int kFailedStartCode = 86;

struct ProgramOptions {
  int (*entry)(int argc,
               char **argv) = nullptr;       // the program's main; game tests pass SolitProgramMain
  std::vector<std::string> args;             // after the program name
  std::map<std::string, std::string> files;  // written into the program directory first
                                             // (a name may hold directories: "a/b/c")
  std::map<std::string, std::string> env;    // set in the child
  std::vector<Input> script;
  WhenExhausted when_exhausted = WhenExhausted::kHangUp;
  time_t start_wall = 0;                       // 0: default_start_wall()
  int64_t max_virtual_ms = 6LL * 3600 * 1000;  // a visit running longer is hung up
  bool console_is_tty = false;   // the child has a scripted console (local visits need one)
  bool terminal_answers = true;  // the caller's terminal answers queries (cursor-position reports)
  CallerTerminal caller_terminal = CallerTerminal::kDeclared;  // kDeclared: a CP437 terminal
  // What the scripted line is: -1 a socket where start-up chose one (-SOCKET, DOOR32.SYS), a pipe
  // or terminal otherwise; 1 a socket always (-STDIO on a listener's connection); 0 never.
  int caller_socket = -1;
  std::string answerback;  // the terminal replies to every ENQ (byte 5) with this; "" none
  // The exit code of a failed start (od_errorlevel[1]) unless the program sets its own: not the
  // door's default 0, so that a start failing where a test did not expect it cannot pass.
  int failed_start_code = kFailedStartCode;
};

struct ProgramRun {
  int exit_code = -1;           // the child's exit status, or 128 + signal
  std::vector<Snapshot> waits;  // the model at each wait for input (repeats kept once)
  Snapshot final_screen;        // the model when the program ended (after every exit handler)
  std::string sent;             // bytes sent to the caller
  std::string console_sent;     // bytes shown on the console
  std::string stdout_text;      // what the program wrote to standard output (not the caller)
  std::string vterm_error;      // empty when the terminal always matched the model
  std::string dir;              // the program directory; kept until the ProgramRun is destroyed
  std::string read_file(const std::string &name) const;
  ~ProgramRun();
  ProgramRun() = default;
  ProgramRun(ProgramRun &&) noexcept;
  ProgramRun &operator=(ProgramRun &&) noexcept;
};

// Runs options.entry in a child process with argv[0] = dir + "/tandrell", under the virtual
// clock, with the scripted caller standing in for whatever line start-up opens. Where there is
// no fork (Windows) the child is the test program itself, started with kProgramChildFlag and the
// name of a file holding the options; options.entry must then be a function of the program.
ProgramRun run_program(const ProgramOptions &options);

// The suites' main hands a command line of kProgramChildFlag and a file name to
// run_program_child, which runs the visit and never returns.
extern const char kProgramChildFlag[];
#ifdef _WIN32
[[noreturn]] void run_program_child(const char *options_path);
#endif

}  // namespace visit

#endif
