// The test seam: lets a test run the door on its own clock, caller and console, in-process.
// Nothing a board can reach (no option, no environment variable) switches any of this on.
#ifndef TANDRELLE_DOOR_TESTING_H
#define TANDRELLE_DOOR_TESTING_H

#include <cstdint>
#include <string>

#include "env.h"
#include "link.h"
#include "screen.h"

namespace door::testing {

// Used by start-up instead of the real clock; null puts the real one back.
void install_clock(Clock *clock);
// Used by start-up instead of whatever caller line it would open (not in a local visit). The
// test keeps ownership.
void install_caller(Link *link);
// Used by start-up as the console instead of the terminal; null means no console at all.
void install_console(Link *link, bool utf8 = true);
// Replaces exit() for ends the door brings about; with it, start-up registers no exit handler
// and installs no signal handlers. The function must not return (throw instead).
void replace_exit(void (*exit_fn)(int code));

// Tells on_clear of every clear of the model (with its colour) and on_repaint of every repaint
// (after which the door trusts nothing a terminal shows); null tells nobody.
void observe_model(void (*on_clear)(uint8_t attr), void (*on_repaint)());

// Closes the door without ending the process and puts every door default back: od_control,
// the model, the queue, the installed seam.
void reset();
// Starts the door from od_control as the test set it: no configuration file, no drop file.
void start_preset();

// The model now.
const Screen &screen();
// True while the caller's terminal is driven as an ANSI screen (false: plain text, or none).
bool caller_is_screen();
// True while the door waits for a terminal's answer rather than for the caller.
bool awaiting_reply();
// True while the door pauses (od_sleep, delay): it watches the lines but waits for no input.
bool sleeping();
// True when the door is the telnet server on the caller's line (it negotiates, and sends
// telnet commands among the data).
bool telnet_serving();
// Makes the door the telnet server on the caller's line, as start-up does where no board
// started it, and sends its requests.
void serve_telnet();
// Sends bytes to the caller behind the encoder's back (to prove that a check notices).
void send_behind_encoder(const std::string &bytes);

#ifdef _WIN32
// The program's own path is its argv[0] from now on, not its module's: a test's child visit runs
// in the test program, whose directory is not the visit's program directory.
void program_path_from_argv0();
#endif

}  // namespace door::testing

#endif
