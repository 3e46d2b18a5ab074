// The door's clock: time, sleeping and waiting for input all go through here, so that tests can
// run a whole visit under a virtual clock that moves only when the door sleeps or waits.
#ifndef TANDRELLE_DOOR_ENV_H
#define TANDRELLE_DOOR_ENV_H

#include <cstdint>
#include <ctime>

namespace door {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds, for intervals.
  virtual int64_t mono_ms() = 0;
  // Wall-clock seconds, for dates and the game clock.
  virtual time_t wall() = 0;
  // Sleeps the given time; reads nothing.
  virtual void sleep_ms(int64_t ms) = 0;
  // Waits until one of fds is readable or timeout_ms has passed (poll semantics, never spins).
  // Returns true when something may be readable. fds may hold -1 entries, which are ignored.
  virtual bool wait_readable(const int *fds, int nfds, int64_t timeout_ms) = 0;
  // As wait_readable, and also ends when one of out_fds reports an error or hang-up, or, where
  // want_room[i] is set, has room to write. Clocks whose lines never fill keep this default.
  virtual bool wait_lines(const int *fds, int nfds, const int *out_fds, const bool *want_room,
                          int nout, int64_t timeout_ms) {
    (void)out_fds;
    (void)want_room;
    (void)nout;
    return wait_readable(fds, nfds, timeout_ms);
  }
};

// The real clock: CLOCK_MONOTONIC, time(), nanosleep and poll(). A sleep cut short by a signal
// goes on unless interrupted() says the door must act on it. The first call's interrupted holds.
Clock &real_clock(bool (*interrupted)());

}  // namespace door

#endif
