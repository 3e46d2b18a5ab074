// Start-up: the one sequence that opens a visit, and the one way out of a failed start.
//
// The sequence, in order: the vocabulary's defaults; the configuration file (through
// od_control.od_config_file); the node; the drop file (or the custom one the configuration
// described); local or remote, and the caller's line chosen from all of these; the caller's line
// and the console opened; the signal and exit handlers; the clocks; what the configuration file
// says must override the drop file, and the door's directory; a local caller's name. Any step that
// fails ends in fail_start with its reason, which lets go of what was opened.
#ifndef TANDRELLE_DOOR_START_H
#define TANDRELLE_DOOR_START_H

#include "visit.h"

namespace door {

enum class StartFailure {
  kConfigFile,   // the configuration file named by the program cannot be read
  kDropFile,     // no drop file, and neither local mode nor -B and -P
  kCallerLine,   // the caller's line (standard input/output, socket, serial port) cannot be opened
  kNoTerminal,   // a local visit, and no terminal to hold it on
  kLineRefused,  // the drop file asks for a line this platform cannot use
                 // (os::serial_handle_refusal)
};

// The message printed for a failed start, after the program's name.
const char *start_failure_text(StartFailure reason);

// Starts the visit with env unless it has started, is starting, has closed or the process is
// ending. od_init is start_visit(visit().env); a test sets visit().env (testing::install_*) or
// passes a preset environment.
void start_visit(const Environment &env);

// Starts the door unless it has started, is starting, has closed or the process is ending.
// True while the door is open.
bool ensure_started();

// The one way out of a failed start: lets go of the lines start-up had opened, prints
// "<prog>: <reason>" on standard output, for a missing file where it was looked for (and, after a
// parsed command line, the -HELP hint, which suggests -LOCAL unless local mode was asked for) and
// ends the program with od_control.od_errorlevel[OD_ERRORLEVEL_CRITICAL].
[[noreturn]] void fail_start(StartFailure reason);

}  // namespace door

#endif
