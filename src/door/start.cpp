// Start-up: from the program's od_control to an open visit, or to one clear failure.
#include "start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "core.h"
#include "door.h"
#include "dropfile.h"
#include "formats.h"
#include "formats_internal.h"
#include "links.h"
#include "os_line.h"
#include "os_process.h"
#include "sysop.h"

namespace door {

namespace {

void open_lines(const Environment &env, bool have_drop_file) {
  Visit &v = visit();
  if (v.local) {
    v.caller = nullptr;
  } else if (env.caller_given) {
    v.caller = env.caller;
  } else if (!env.preset) {
    switch (od_control.od_comm_method) {
      case COM_SOCKET:
        v.caller_owned = open_socket_link(od_control.od_open_handle);
        break;
      case COM_SERIAL: {
        int port = od_control.od_locked_port >= 0 ? od_control.od_locked_port : od_control.port;
        long speed = od_control.od_locked_bps > 1 ? static_cast<long>(od_control.od_locked_bps)
                                                  : static_cast<long>(od_control.baud);
        v.caller_owned = open_serial_link(port, speed);
        break;
      }
      default:
        v.caller_owned = open_stdio_link();
        break;
    }
    if (!v.caller_owned) fail_start(StartFailure::kCallerLine);
    v.caller = v.caller_owned.get();
  }
  // Telnet comes only over a network connection. On a pipe or a terminal (ssh, a board's pty)
  // and on a serial line every byte, 255 included, is the caller's.
  v.telnet = v.caller != nullptr && v.caller->socket();
  // Without a board (no drop file: a listener started the door on the connection) the door is
  // the telnet server and must put the client in character mode itself; a board has done so
  // already.
  if (v.telnet && !env.preset && !have_drop_file) {
    std::string requests;
    v.telnet_filter.serve(requests);
    send_negotiation(requests);
  }

  if (env.console_given) {
    v.console = env.console;
    v.console_utf8 = env.console_utf8;
  } else if (!env.preset &&
             (v.local || (od_control.od_comm_method != COM_STDIO && !od_control.od_silent_mode))) {
    // On standard input and output sits the caller, unless this is a local visit; in silent
    // mode the sysop's terminal is left alone.
    v.console_owned = open_console_link();
    v.console = v.console_owned.get();
    v.console_utf8 = locale_is_utf8();
  }
  if (!env.preset && v.local && v.console == nullptr) fail_start(StartFailure::kNoTerminal);
}

}  // namespace

const char *start_failure_text(StartFailure reason) {
  switch (reason) {
    case StartFailure::kConfigFile:
      return "Unable to access configuration file.";
    case StartFailure::kDropFile:
      return "Unable to read door information (drop) file.";
    case StartFailure::kCallerLine:
      return "Unable to open the caller's line.";
    case StartFailure::kNoTerminal:
      return "A local visit needs a terminal.";
    case StartFailure::kLineRefused:
      return os::serial_handle_refusal() != nullptr ? os::serial_handle_refusal()
                                                    : "Unable to open the caller's line.";
  }
  return "Unable to start.";
}

void fail_start(StartFailure reason) {
  Visit &v = visit();
  int code = static_cast<unsigned char>(od_control.od_errorlevel[OD_ERRORLEVEL_CRITICAL]);
  if (v.start_failing) {
    // A start attempted again from an exit handler: the message is out, end without recursing
    // into exit().
    std::fflush(stdout);
    os::exit_now(code);
  }
  v.start_failing = true;
  // The undo: whatever line start-up had opened is let go, so no terminal stays raw.
  if (v.console_owned) v.console_owned->close();
  if (v.caller_owned) v.caller_owned->close();
  char name[sizeof od_control.od_prog_name + 1] = {};
  std::memcpy(name, od_control.od_prog_name, sizeof od_control.od_prog_name);
  std::printf("%s: %s\n", name, start_failure_text(reason));
  if (reason == StartFailure::kConfigFile)
    std::printf("%s\n", config_file_tried(od_control.od_config_filename).c_str());
  else if (reason == StartFailure::kDropFile)
    std::printf("%s\n", drop_file_tried().c_str());
  // Whoever gave -L needs no advice to give it.
  if (v.command_line.parsed && od_control.od_force_local)
    std::printf("Use the -HELP command line option for help.\n");
  else if (v.command_line.parsed)
    std::printf("Use the -HELP command line option for help, or -LOCAL for local mode.\n");
  std::fflush(stdout);
  std::exit(code);
}

void start_visit(const Environment &env) {
  Visit &v = visit();
  if (v.phase != Visit::Phase::kIdle || v.exiting) return;
  v.env = env;
  v.phase = Visit::Phase::kStarting;
  v.clock = env.clock;
  v.desk = sysop_desk();

  fill_format_defaults();
  fill_color_names();
  od_control.od_color_delimiter = '`';
  od_control.od_color_char = 0;

  bool have_drop = false;
  if (!env.preset) {
    if (od_control.od_config_file != nullptr) od_control.od_config_file();
    settle_node();
    // Also for a custom drop file, whose lines the configuration reader has applied: the
    // caller's line and the maximum door time are settled there.
    have_drop = read_drop_file();
    const CommandLine &cl = v.command_line;
    if (!have_drop && !od_control.od_force_local && !(cl.bps_given && cl.port_given))
      fail_start(StartFailure::kDropFile);
    if (have_drop && drop_file_line_refused()) fail_start(StartFailure::kLineRefused);
  }

  if (od_control.od_force_local || od_control.baud == 0) {
    v.local = true;
    od_control.baud = 0;
    od_control.od_comm_method = COM_LOCAL;
    // The console is the only screen of a local visit.
    if (!env.preset) od_control.od_silent_mode = 0;
  }
  open_lines(env, have_drop);

  if (env.exit_fn == nullptr && !env.preset) install_process_handlers();
  v.start_ms = clock().mono_ms();
  v.last_input_ms = v.start_ms;
  v.phase = Visit::Phase::kOpen;
  if (env.preset) return;
  apply_config_after_start();
  if (od_control.od_force_local) {
    // The sysop is at the console: the caller is "from" the board, and sees the screen.
    copy_field(od_control.user_location, sizeof od_control.user_location,
               od_control.system_name[0] != '\0' ? od_control.system_name : "Unknown Location");
    if (!v.command_line.user_name_given) ask_local_caller_name();
  }
}

bool ensure_started() {
  Visit &v = visit();
  if (v.phase == Visit::Phase::kIdle && !v.exiting) od_init();
  return v.phase == Visit::Phase::kOpen;
}

}  // namespace door

extern "C" void od_init(void) { door::start_visit(door::visit().env); }

extern "C" BOOL od_read_config(void) {
  if (door::read_config_file(od_control.od_config_filename)) return TRUE;
  od_control.od_error = ERR_FILEOPEN;
  return FALSE;
}

extern "C" void ODConfigInit(void) {
  if (!door::read_config_file(od_control.od_config_filename)) {
    od_control.od_error = ERR_FILEOPEN;
    door::fail_start(door::StartFailure::kConfigFile);
  }
}
