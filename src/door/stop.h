// Being told to end (a signal, or a console event on Windows), as every wait for a line sees it,
// so that no wait outlasts a board's SIGTERM.
#ifndef TANDRELLE_DOOR_STOP_H
#define TANDRELLE_DOOR_STOP_H

#include <cstdint>

namespace door {

// True once the door was told to end (sticky).
bool stop_requested();
// After that, the system's monotonic time by which every wait for a line must have given up (a
// second after it was first asked); -1 before.
int64_t stop_deadline_ms();

}  // namespace door

#endif
