// The sysop's texts read and written by the door: configuration file, command line, log file.
// Start-up (start.cpp) and the kernel's close call these.
#ifndef TANDRELLE_DOOR_FORMATS_H
#define TANDRELLE_DOOR_FORMATS_H

#include <cstdint>
#include <string>

namespace door {

// The caller's character set: found out at start unless the sysop forces one.
enum class CallerCharset { kFindOut, kCp437, kUtf8 };

// What od_parse_cmd_line noted beyond the od_control fields it sets.
struct CommandLine {
  bool parsed = false;      // adds the -HELP hint to start-up failure messages
  bool bps_given = false;   // -B present
  bool port_given = false;  // -P present
  bool node_given = false;  // -N present
  int node = 0;             // -N value
  bool user_name_given = false;
  bool utf8 = false;  // -UTF8: send UTF-8 to the caller
  // -UTF8 or -CP437; the keywords CallerUTF8 and CallerCP437, read later, set it too and win.
  CallerCharset charset = CallerCharset::kFindOut;
  bool stdio = false;  // -STDIO: the caller is on standard input/output
  int socket = -1;     // -SOCKET n: the caller is on inherited socket n
  uint32_t bps = 0;    // -B value, kept apart from od_control.baud, which a drop file changes
  int port = -1;       // -P value, likewise
  // -C value, whole: od_control.od_config_filename points here while the visit lasts.
  std::string config_name;
};
// The visit's record of it.
CommandLine &command_line();

// Fills every empty vocabulary entry of od_control (configuration keywords and line types, log
// texts, day and month names) with its default. Idempotent.
void fill_format_defaults();

// Fills every empty od_control.od_color_names entry with its default. Idempotent.
void fill_color_names();

// Reads the configuration file as ODConfigInit does: the file named (given, or "door.cfg" when
// null), else a file of its base name in the current directory. False when a file that was
// named cannot be opened; a missing "door.cfg" is no failure.
bool read_config_file(const char *given);
// Where read_config_file(given) looks, for the message of a failed start: "Looked for ...".
std::string config_file_tried(const char *given);

// Settles od_control.od_node from TASK, the Node keyword, -N, then 1. Called after the
// configuration file and before the drop-file search.
void settle_node();

// True when the configuration file opened a custom drop file (its lines are already applied).
bool custom_drop_file_read();

// What a drop-file reader must honour once it has set od_control.baud and od_control.port from
// the file: for a remote call (baud not 0) the speed becomes od_locked_bps when that is set (not
// 0), else the -B value when -B was given and is neither 0 nor 1; the port becomes od_locked_port
// when that is 0 or more, else the -P value when -P was given and is 1 or more (-P 0 gives way to
// the file). apply_line_overrides() does exactly this; call it after reading a drop file. It does
// nothing for a local call and is harmless to call twice.
void apply_line_overrides();

// Applies what must override the drop file: inactivity time-out, SysopName, SystemName; then
// changes to DoorDir. Called once start-up is otherwise complete.
void apply_config_after_start();
// Returns to the directory that was current before DoorDir; safe to call twice.
void restore_start_directory();

// How the door ended, for the log's closing entry.
enum class EndReason {
  kNone,
  kCarrierLost,
  kHangup,
  kTimeLimit,
  kInactivity,
  kDropToBbs,
  kExitCall,
  kProcessExit
};

// Writes the closing entry for the reason (exit_code is used for kExitCall) and closes the log if
// it was opened. Later entries reopen it with a new header.
void close_log(EndReason reason, int exit_code);

// Writes door event entry od_logfile_messages[index] (shell, chat) when the log is already open;
// the door's own events never open the log by themselves.
void log_event(int index);

}  // namespace door

#endif
