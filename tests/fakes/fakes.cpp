// The fake environment: virtual clock, scripted line, the time() interposer, the start date.
#include "fakes.h"

#include <cstring>

#include "door.h"
#include "keys.h"
#include "testing.h"

namespace fakes {

namespace {

// The clock time() reads; the newest VirtualClock still alive.
VirtualClock *g_active = nullptr;

time_t real_wall() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

}  // namespace

time_t start_date() {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 1;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return mktime(&t);
}

// ---- ScriptedLine -------------------------------------------------------------------------------

bool ScriptedLine::socket() const {
  return is_socket >= 0 ? is_socket != 0 : od_control.od_comm_method == COM_SOCKET;
}

long ScriptedLine::read(uint8_t *buf, size_t cap) {
  if (inbox.empty()) return dead ? -1 : 0;
  size_t n = inbox.size() < cap ? inbox.size() : cap;
  std::memcpy(buf, inbox.data(), n);
  inbox.erase(0, n);
  return static_cast<long>(n);
}

bool ScriptedLine::write(const uint8_t *data, size_t len) {
  if (dead) return false;
  on_write(std::string(reinterpret_cast<const char *>(data), len));
  return true;
}

// ---- VirtualClock -------------------------------------------------------------------------------

VirtualClock::VirtualClock(time_t start_wall, WhenExhausted when, bool in_process)
    : start_wall_(start_wall ? start_wall : start_date()), when_(when), in_process_(in_process) {
  g_active = this;
}

VirtualClock::~VirtualClock() {
  if (g_active == this) g_active = nullptr;
}

void VirtualClock::sleep_ms(int64_t ms) {
  if (ms > 0) now_ += ms;
  on_sleep();
  deliver_due();
  check_limit();
}

bool VirtualClock::wait_readable(const int *, int, int64_t timeout_ms) {
  // A pause or a wait for the terminal's answer is no wait for the caller: the caller answers
  // nothing there.
  bool reply_wait = door::testing::awaiting_reply() || door::testing::sleeping();
  on_wait(!reply_wait);
  deliver_due();
  if (has_input()) return true;
  if (timeout_ms < 0) timeout_ms = 24LL * 3600 * 1000;
  if (next_ < script.size()) {
    const Input &in = script[next_];
    if (in.at_ms == Input::kOnWait) {
      if (!reply_wait) {
        if (in.after_ms > 0) {
          if (due_ < 0) due_ = now_ + in.after_ms;
          if (due_ > now_ + timeout_ms) return pass_time(timeout_ms);
          now_ = due_;
          due_ = -1;
        }
        deliver_next();
        return true;
      }
    } else if (in.at_ms <= now_ + timeout_ms && !beyond_limit(in.at_ms)) {
      if (in.at_ms > now_) now_ = in.at_ms;
      deliver_due();
      return true;
    }
    return pass_time(timeout_ms);
  }
  if (reply_wait || when_ == WhenExhausted::kLetTimePass || hung_up_) return pass_time(timeout_ms);
  if (when_ == WhenExhausted::kThrow && in_process_) {
    // A short wait (a lone ESC being decided) still runs its course once.
    if (timeout_ms <= door::KeyDecoder::kEscWaitMs &&
        idle_passed_ < 2 * door::KeyDecoder::kEscWaitMs) {
      now_ += timeout_ms;
      idle_passed_ += timeout_ms;
      return false;
    }
    throw OutOfInput{now_};
  }
  hang_up();
  return true;
}

void VirtualClock::hang_up() {
  hung_up_ = true;
  if (caller) caller->dead = true;
  if (console) console->dead = true;
}

bool VirtualClock::has_input() const {
  return (caller && !caller->inbox.empty()) || (console && !console->inbox.empty());
}

void VirtualClock::deliver(const Input &in) {
  if (in.hang_up) {
    hang_up();
    return;
  }
  idle_passed_ = 0;
  ScriptedLine *to = (in.console || local || !caller) ? console : caller;
  if (to) to->inbox += in.bytes;
}

void VirtualClock::deliver_next() {
  size_t index = next_++;
  deliver(script[index]);
  on_deliver(index);
}

void VirtualClock::deliver_due() {
  while (next_ < script.size() && (script[next_].ahead || (script[next_].at_ms != Input::kOnWait &&
                                                           script[next_].at_ms <= now_)))
    deliver_next();
}

// Lets time pass, but not beyond the visit's limit, where the line is hung up.
bool VirtualClock::pass_time(int64_t ms) {
  if (!hung_up_ && beyond_limit(now_ + ms)) {
    if (now_ < max_ms + 1) now_ = max_ms + 1;
    hang_up();
    return true;
  }
  now_ += ms;
  check_limit();
  return false;
}

void VirtualClock::check_limit() {
  if (max_ms >= 0 && now_ > max_ms) hang_up();
  // In-process, a visit whose supervision is all switched off could let time pass forever.
  if (in_process_ && now_ > kLongestSession) throw OutOfInput{now_};
}

}  // namespace fakes

namespace fakes {
namespace {

time_t virtual_time(time_t *t) {
  time_t v = g_active != nullptr ? static_cast<door::Clock *>(g_active)->wall() : real_wall();
  if (t != nullptr) *t = v;
  return v;
}

}  // namespace
}  // namespace fakes

// The one time() of every fake environment: the game's calls read the virtual wall clock while
// one exists. Defined beside the clock so that linking the clock brings it along.
#ifdef _WIN32
// MinGW-w64's time() is inline: it calls the C library's _time64 (_time32 where time_t has 32
// bits) through the import pointer. Defining that pointer here takes the library's place in the
// link, so every caller's time() reads the clock above.
extern "C" {
#ifdef _USE_32BIT_TIME_T
__time32_t(__cdecl *fakes_time_import)(__time32_t *) __asm__("__imp___time32") =
    fakes::virtual_time;
#else
__time64_t(__cdecl *fakes_time_import)(__time64_t *) __asm__("__imp__time64") = fakes::virtual_time;
#endif
}
#else
extern "C" time_t time(time_t *t) noexcept { return fakes::virtual_time(t); }
#endif
