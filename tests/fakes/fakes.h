// The fake environment every in-process visit runs in: tests, the whole-game fuzz target and the
// benchmark recorder alike. A virtual clock that moves only when the door sleeps or waits and
// delivers a script of timed inputs; a scripted line; the one time() the game reads meanwhile;
// one start date. Each user adds its own observer by overriding the hooks.
#ifndef TANDRELLE_TESTS_FAKES_H
#define TANDRELLE_TESTS_FAKES_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "env.h"
#include "link.h"

namespace fakes {

// 2026-03-01 10:00:00 local time: every virtual clock starts here unless told otherwise.
time_t start_date();

// One scripted input: bytes from the caller (or, at the console, the sysop's keyboard).
struct Input {
  std::string bytes;
  // When the bytes arrive: kOnWait means at the door's next wait for the caller once everything
  // before has been delivered (the caller answers what the door asks); otherwise a virtual time
  // in milliseconds since the start.
  int64_t at_ms = kOnWait;
  bool console = false;  // from the console keyboard rather than the caller's line
  // With at_ms kOnWait: the bytes arrive this long after the door begins to wait for them (a
  // person thinking), the time passing as the door's waits allow.
  int64_t after_ms = 0;
  bool ahead = false;    // typed ahead: delivered at the door's next sleep or wait, asked or not
  bool hang_up = false;  // instead of bytes, the line drops when this input is due
  static constexpr int64_t kOnWait = -1;
};

// What happens when the script is used up and the door waits for the caller again.
enum class WhenExhausted {
  kThrow,        // throw OutOfInput (in-process, so that a visit never waits forever)
  kHangUp,       // the caller's line drops: carrier loss
  kLetTimePass,  // nothing arrives; time runs on (for time-limit and inactivity tests)
};

struct OutOfInput {
  int64_t t_ms;
};

// A line the script feeds and the door writes to; what is written goes to on_write.
class ScriptedLine : public door::Link {
 public:
  long read(uint8_t *buf, size_t cap) override;
  bool write(const uint8_t *data, size_t len) override;
  int fd() const override { return -1; }
  // What the script stands for: a socket when is_socket says so, else when start-up chose a
  // socket (-SOCKET, DOOR32.SYS comm type 2); otherwise a pipe or terminal.
  bool socket() const override;
  bool carrier() override { return !dead; }
  void close() override {}

  std::string inbox;
  bool dead = false;
  int is_socket = -1;  // -1: as start-up chose; 0 or 1: that

 protected:
  // The bytes of one write of the door's (one flush, as a rule).
  virtual void on_write(const std::string &bytes) { (void)bytes; }
};

class VirtualClock : public door::Clock {
 public:
  // in_process: the visit runs in this process (kThrow throws; a visit without supervision
  // cannot run on forever). While a VirtualClock exists, time() reads it.
  VirtualClock(time_t start_wall, WhenExhausted when, bool in_process);
  ~VirtualClock() override;
  VirtualClock(const VirtualClock &) = delete;
  VirtualClock &operator=(const VirtualClock &) = delete;

  int64_t mono_ms() override { return now_; }
  time_t wall() override { return start_wall_ + static_cast<time_t>(now_ / 1000); }
  void sleep_ms(int64_t ms) override;
  bool wait_readable(const int *fds, int nfds, int64_t timeout_ms) override;

  // Delivers an input at once (typed ahead of any wait).
  void type_now(const Input &in) { deliver(in); }
  // The caller's line (and the console's) drop.
  void hang_up();

  std::vector<Input> script;
  ScriptedLine *caller = nullptr;
  ScriptedLine *console = nullptr;
  bool local = false;   // the caller sits at the console: every input goes there
  int64_t max_ms = -1;  // beyond this virtual time the line is hung up (-1: never)

 protected:
  // At every wait, before anything is delivered; for_caller is false in a pause of the
  // program's and while the door waits for a terminal's answer.
  virtual void on_wait(bool for_caller) { (void)for_caller; }
  // After every sleep of the door's.
  virtual void on_sleep() {}
  // When script[index] is delivered.
  virtual void on_deliver(size_t index) { (void)index; }

 private:
  bool has_input() const;
  void deliver(const Input &in);
  void deliver_next();
  void deliver_due();
  bool beyond_limit(int64_t t) const { return max_ms >= 0 && t > max_ms; }
  bool pass_time(int64_t ms);
  void check_limit();
  static constexpr int64_t kLongestSession = 7LL * 24 * 3600 * 1000;

  time_t start_wall_;
  WhenExhausted when_;
  bool in_process_;
  int64_t now_ = 0;
  size_t next_ = 0;
  int64_t due_ = -1;  // when the next input with after_ms arrives, once its wait has begun
  bool hung_up_ = false;
  int64_t idle_passed_ = 0;
};

}  // namespace fakes

#endif
