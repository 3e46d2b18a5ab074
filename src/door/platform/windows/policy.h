// The Windows side's rules, apart so that the platform tests can check them without the
// system's events: which console control events end a visit, and how long replacing a file
// that another program holds open is tried.
#ifndef TANDRELLE_DOOR_PLATFORM_WIN32_POLICY_H
#define TANDRELLE_DOOR_PLATFORM_WIN32_POLICY_H

#include <cstdint>

#include "env.h"
#include "win32.h"

namespace door::win32 {

// Whether a console control event ends the visit. The caller's line is what counts: a log-off
// says nothing of it (a door under a board that runs as a service hears every user's log-off),
// and Ctrl+C or Ctrl+Break are the door's only in a console of its own; in a console shared
// with the board they were meant for the board. The console closing and the machine shutting
// down end the door within seconds whatever it does, so they end the visit in order at once.
bool control_event_ends_visit(DWORD type, bool own_console);

// True when no other process shares the door's console, or the door has none (then an event
// can come only from the system, as Wine makes one of SIGINT).
bool console_is_own();

// What the door's console control handler does with an event: false for one it leaves to the
// next handler (none of the five above), else true, with the visit's end requested when
// control_event_ends_visit says so for the door's console (told by console_is_own when the
// handlers were installed). The handler itself also waits after a close or a shut-down, so
// that the door has the seconds the system allows to end in order; this does not.
bool take_control_event(DWORD type);

// How long a replacement is retried while another program holds the file open (a virus
// scanner looking at the new file, a backup, an indexer): several times what such a look takes,
// and half of the 10 seconds another node waits for the table's lock, which the replacing node
// holds meanwhile, so that a node queued behind it still has its turn.
constexpr int64_t kReplaceRetryMs = 5000;

// The clock a replacement waits with; null for the real one. For tests.
void set_replace_clock(Clock *clock);

}  // namespace door::win32

#endif
