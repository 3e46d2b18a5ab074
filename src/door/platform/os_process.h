// Processes the door starts: the sysop's shell.
//
// One implementation per platform (platform/<name>/process.cpp), chosen by the build.
#ifndef TANDRELLE_OS_PROCESS_H
#define TANDRELLE_OS_PROCESS_H

namespace door::os {

// Runs the sysop's shell (the user's own when it names one, else the system's) on the terminal
// the program was started at, with the keyboard's interrupt and quit its own, and waits for it to
// end. When stop() turns true meanwhile (the door was told to end), the shell is told to hang up
// and is killed when it has not gone within a second: the door must not outlive its caller. The
// shell inherits no descriptor beyond standard input, output and error.
void run_shell(bool (*stop)());

// Ends the process at once with code: no exit handlers, no flushing of streams.
[[noreturn]] void exit_now(int code);

}  // namespace door::os

#endif
