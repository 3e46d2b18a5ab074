// Being told to end from outside: signals on POSIX systems (hang-up, termination, a broken
// pipe, an interrupt), console control events on Windows (Ctrl+Break, the console closed,
// log-off, shut-down). Each becomes a request the kernel acts on at its next pass.
//
// One implementation per platform (platform/<name>/signals.cpp), chosen by the build.
#ifndef TANDRELLE_OS_SIGNALS_H
#define TANDRELLE_OS_SIGNALS_H

namespace door::os {

// Installs the handlers. On a crash, restore (which must be safe to call from a signal
// handler) is run before the process dies as it would have.
void install_end_handlers(void (*restore)());
// The pending request (a signal number or the like), 0 when none.
int end_requested();
// True once any request came, also after clear_end_request(): every wait for a line is cut
// short from then on.
bool end_ever_requested();
// Forgets the request once the kernel has acted on it.
void clear_end_request();
// What the kernel's wait also waits on (a descriptor, or a handle on Windows) so that a request
// ends the wait; -1 for none.
int end_wait_slot();

}  // namespace door::os

#endif
