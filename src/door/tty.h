// Raw mode for a terminal, with every change remembered so that any way out can undo it.
// One implementation per platform (platform/<name>/tty.cpp), chosen by the build.
#ifndef TANDRELLE_DOOR_TTY_H
#define TANDRELLE_DOOR_TTY_H

namespace door {

// Puts the terminal on fd into raw mode (no echo, no line editing, no signals from keys, no
// output processing) and remembers how it was. False when fd is not a terminal.
bool enter_raw_mode(int fd);
// Puts the terminal back as enter_raw_mode found it; safe to call twice.
void leave_raw_mode(int fd);
// True when fd is a terminal (the console on Windows).
bool is_terminal(int fd);
// Restores every terminal still in raw mode. Async-signal-safe.
void restore_all_terminal_modes();

}  // namespace door

#endif
