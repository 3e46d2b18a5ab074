// The visit record: everything the door knows about the visit under way, in one place.
//
// There is one visit per process, reached through visit(). Start-up fills it, the kernel and the
// output operations work on it, close and exit leave it closed. A test starts afresh by assigning
// a new Visit (testing::reset). What must outlive a visit or be reached from a signal handler (the
// signal flag, the wake-up pipe, the saved terminal modes, the exit handler's registration) is not
// here but process-wide, each where it is kept, with the reason beside it.
#ifndef TANDRELLE_DOOR_VISIT_H
#define TANDRELLE_DOOR_VISIT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "answerback.h"
#include "door.h"
#include "dropfile_parse.h"
#include "encoder.h"
#include "env.h"
#include "formats.h"
#include "keys.h"
#include "link.h"
#include "outbox.h"
#include "probe.h"
#include "screen.h"
#include "sysop.h"
#include "telnet.h"

namespace door {

constexpr size_t kWorkBufferSize = 512;
// Keys typed ahead beyond this are dropped rather than kept without bound.
constexpr size_t kKeyQueueLimit = 256;

// What a visit is started with. A board's visit starts with the default: the real clock, the
// lines that the drop file and the command line choose, exit() at the end. A test passes its own.
struct Environment {
  Clock *clock = nullptr;     // null: the real clock
  bool caller_given = false;  // use caller (null: none) instead of opening a line; not owned
  Link *caller = nullptr;
  bool console_given = false;  // use console (null: none) instead of the terminal; not owned
  Link *console = nullptr;
  bool console_utf8 = true;
  // Replaces exit() for ends the door brings about; with it, no exit handler and no signal
  // handlers are installed. Must not return (throw instead).
  void (*exit_fn)(int code) = nullptr;
  // od_control already holds what a board would have told: no configuration file, node or drop
  // file is read, no line is opened and no local caller is asked for a name.
  bool preset = false;
  // Told of every clear of the model (with its colour) and every repaint, after which the door
  // trusts nothing a terminal shows (a benchmark's recorder); null: nobody is told.
  void (*on_clear)(uint8_t attr) = nullptr;
  void (*on_repaint)() = nullptr;
};

// What the configuration file left for the later steps of start-up.
struct ConfigLeftovers {
  bool node_keyword = false;
  int node_keyword_value = 0;
  bool custom_node = false;
  int custom_node_value = 0;
  bool inactivity_given = false;
  int inactivity = 0;
  bool sysop_given = false;
  char sysop[40] = {};
  bool system_given = false;
  char system[40] = {};
  bool door_dir_given = false;
  std::string door_dir;
  bool custom_name_seen = false;
  bool custom_opened = false;
  std::string custom_tried;       // where a custom drop file named but not opened was looked for
  bool custom_port_none = false;  // the custom file's ComPort 0 asked for local mode
  bool caller_handle = false;     // CallerHandle: the drop file's handle in place of the name
  std::FILE *custom = nullptr;
};

// The directory that was current before DoorDir; kept apart from the configuration's leftovers,
// as going back there is the last thing the door does.
struct StartDirectory {
  bool changed = false;
  std::string previous;
};

// What the drop file's write-back needs from start-up.
struct DropReadBack {
  bool have = false;
  bool done = false;
  std::string path;
  drop::Kind kind = drop::Kind::kNone;
  std::string original;
  bool complete = false;
  int start_minutes = 0;
  bool serial_refused = false;  // the file asks for a serial handle this platform cannot use
};

struct LogState {
  std::FILE *file = nullptr;  // opened at the first entry
  time_t (*now)(time_t *) = std::time;
  // The default texts as this visit's own writable copies: od_logfile_messages holds non-const
  // pointers, and an empty entry points here.
  char messages[OD_LOG_MESSAGES][64] = {};
  std::string whole_name;  // od_set_logfile_name's name; od_logfile_name keeps what fits
  bool told = false;       // the sysop has been told that the log cannot be used
};

// The sysop's desk as the kernel sees it: start-up installs it, so that the kernel hands console
// keys and chat characters up to the sysop's code without depending on it.
struct Desk {
  // A console key: true when it was a sysop key and is no key for the program. May end the visit.
  bool (*key)(unsigned code) = nullptr;
  // A character typed during a chat.
  void (*chat_typed)(unsigned char ch, bool by_sysop) = nullptr;
  // Runs what the sysop's keys asked for, after a kernel pass.
  void (*run_request)() = nullptr;
};

struct Visit {
  enum class Phase { kIdle, kStarting, kOpen, kClosed };
  Phase phase = Phase::kIdle;
  bool exiting = false;  // the process is ending: nothing may start the door again
  bool start_failing = false;

  Environment env;  // what the visit is (to be) started with
  Screen screen;
  Clock *clock = nullptr;

  // The caller's line; null in a local visit.
  std::unique_ptr<Link> caller_owned;
  Link *caller = nullptr;
  bool caller_dead = false;
  Outbox caller_out;  // what the caller's line has not taken yet
  bool telnet = false;
  TelnetFilter telnet_filter;
  TelnetAnswers telnet_owed;        // answers waiting for the line to catch up
  size_t caller_read_behind = 0;    // bytes read from the caller while its outbox was not empty
  int64_t caller_quiet_since = -1;  // when a read last found the caller's line empty, or -1
  KeyDecoder caller_keys{false};
  AnswerbackFilter answerback;
  int64_t reply_ms = -1;  // how long the terminal took to answer the start-up probe; -1 unknown
  Encoder caller_screen{kCallerRows};
  bool caller_was_ansi = false;
  // The first picture waits: the probe asks before anything was painted (its bytes go first,
  // as where it asks nothing, and the picture's erase takes away whatever it drew).
  bool first_picture_held = false;
  std::string caller_plain;  // text for a caller without ANSI, sent at the next flush
  // The door's last words to the caller, kept through the final clear: per row the columns
  // (first, last; 0 none) that the message ending the visit and the program's farewell painted.
  Screen at_close;  // the model when the door closed
  uint8_t last_words[kCallerRows][2] = {};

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
  bool painted = false;  // the model's cells changed since the last flush

  int64_t start_ms = 0;
  int64_t last_input_ms = 0;
  int minutes_counted = 0;
  bool inactivity_warned = false;
  bool in_kernel = false;
  bool awaiting_reply = false;  // waiting for the terminal's answer, not for the caller
  bool sleeping = false;        // in a pause of the program: input is queued, not waited for
  std::vector<probe::Report> cursor_reports;  // answers received while awaiting_reply
  int status_setting = 0;

  CommandLine command_line;
  // The drop-file path as given (-D, BBSDir); od_control.info_path keeps what fits of it.
  std::string info_path;
  ConfigLeftovers config;
  StartDirectory start_dir;
  DropReadBack drop;
  LogState log;
  SysopState sysop;
  Desk desk;

  char work[kWorkBufferSize] = {};  // od_printf's formatting buffer
};

Visit &visit();

}  // namespace door

#endif
