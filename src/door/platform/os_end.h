// Being told to end: hang-up, termination, a broken pipe, an interrupt (signals here, console
// events elsewhere) become a request that the kernel acts on at its next pass.
//
// One implementation per platform (platform/<name>/end.cpp), chosen by the build. What it keeps
// is process-wide, as the handlers reach it.
#ifndef TANDRELLE_OS_END_H
#define TANDRELLE_OS_END_H

namespace door::os {

// Turns the ways of being told to end into a request, with a wake-up for the kernel's wait, and
// makes a crash put the terminals' modes back before the process dies. Safe to call again.
void install_end_handlers();
// The pending request (the signal's number or the like), 0 when none.
int end_requested();
// Forgets the request once the kernel has acted on it, and the wake-up with it.
void clear_end_request();
// A descriptor that is readable while a request is pending, for the kernel's wait; -1 for none.
int end_wait_slot();

}  // namespace door::os

#endif
