// Being told to end: set from a signal handler, read by every wait for a line, so that no wait
// outlasts a board's SIGTERM. Process-wide, as a signal handler reaches it.
#ifndef TANDRELLE_DOOR_STOP_H
#define TANDRELLE_DOOR_STOP_H

#include <cstdint>

namespace door {

// Notes that the door must end. Async-signal-safe; sticky.
void note_stop();
// True once note_stop() was called.
bool stop_requested();
// After that, the system's monotonic time by which every wait for a line must have given up (a
// second after it was first asked); -1 before.
int64_t stop_deadline_ms();

}  // namespace door

#endif
