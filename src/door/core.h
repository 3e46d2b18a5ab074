// The operations the door's files share. Not for the game.
#ifndef TANDRELLE_DOOR_CORE_H
#define TANDRELLE_DOOR_CORE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "door.h"
#include "env.h"
#include "formats.h"
#include "visit.h"

namespace door {

// The visit's clock, or the real one before start-up has chosen.
Clock &clock();

// Output (output.cpp): each changes the model and notes what the caller's and console's terminals
// need.
void out_text(const char *text, size_t len);
void out_text_clipped(const char *text, size_t len);
void out_attr(uint8_t attr);
void out_clear();
void out_clear_eol();
bool out_move(int row, int col);
void out_repaint();
// Marks what the model gained since before as the door's last words to the caller, shown again
// after the final clear (the message an end of the door's own is told with, the farewell).
void note_last_words(const Screen &before);
// The terminals (flush.cpp). Sends every terminal what it lacks. Called before every wait and
// sleep.
void flush_output();
// After the door has closed, sends a caller whose line is still up what the model gained since
// (the program's farewell), at once: no later flush will. Does nothing while the door is open.
void flush_after_close();
// Sends bytes to the caller outside the model (terminal queries).
void send_raw(const std::string &bytes);
// Sends telnet negotiation to the caller as it is, behind what waits for the line.
void send_negotiation(const std::string &bytes);
// Sends the telnet answers owed (visit().telnet_owed) once nothing waits for the caller's line;
// until then they wait there, merged.
void send_owed_answers();
// Sends bytes to the console behind what waits for it, and waits (a few seconds at most) until
// it has taken them all: before a shell takes the terminal over.
void send_console(const std::string &bytes);
// At the close: waits for the caller's line to take what waits for it, under the stall rule and
// for a second at most after a signal.
void drain_caller();

// Prints text as od_printf does (mark-up interpreted), without starting the door (markup.cpp).
void print_markup(const char *text, size_t len);

// Hands the sysop's terminal back as it was found (flush.cpp).
void hand_back_console();

// One pass of the kernel: input, signals, carrier, time limit, inactivity. May end the visit.
void kernel_pass();
// Takes bytes the answerback filter held back as the caller's input after all.
void give_back_input(const std::string &bytes);
// Waits (flushed first) until input may be there or max_ms have passed, never past the
// kernel's next deadline.
void wait_for_input(int64_t max_ms);
// Sleeps on the door's clock; reads nothing, but acts on a signal.
void sleep_ms(int64_t ms);

// Installs the signal handlers and, once per process, the door's exit handler (kernel.cpp).
void install_process_handlers();

// True once a signal the door acts on has arrived (set from the handler).
bool signal_pending();

// Closes the door (idempotent) and ends the process (or the in-process visit).
[[noreturn]] void end_visit(EndReason reason, int exit_code);
// Closes the door without ending the process; safe to call twice.
void close_door(EndReason reason, int exit_code);

}  // namespace door

#endif
