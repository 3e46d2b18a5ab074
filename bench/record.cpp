#include "record.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "door.h"
#include "env.h"
#include "link.h"
#include "solitare.h"
#include "testing.h"

namespace bench {

namespace {

struct ScriptDone {};
struct VisitEnded {
  int code;
};

[[noreturn]] void visit_ended(int code) { throw VisitEnded{code}; }

// What the recorder keeps between flushes.
struct Recorder {
  Recording *rec = nullptr;
  bool cleared = false;
  uint8_t clear_attr = 7;
  bool restored = false;
  int command = -1;
  int key = -1;
};
Recorder *g_recorder = nullptr;

class ScriptClock;
ScriptClock *g_clock = nullptr;

class RecordingLink : public door::Link {
 public:
  long read(uint8_t *buf, size_t cap) override {
    if (inbox.empty()) return 0;
    size_t n = inbox.size() < cap ? inbox.size() : cap;
    std::memcpy(buf, inbox.data(), n);
    inbox.erase(0, n);
    return static_cast<long>(n);
  }
  // The door writes once per flush: the model now is the screen that flush brought over.
  bool write(const uint8_t *data, size_t len) override {
    Recorder &r = *g_recorder;
    Frame f;
    f.screen = door::testing::screen();
    f.cleared = r.cleared;
    f.clear_attr = r.clear_attr;
    f.restored = r.restored;
    f.command = r.command;
    f.key = r.key;
    f.sent.assign(reinterpret_cast<const char *>(data), len);
    r.rec->frames.push_back(std::move(f));
    r.cleared = r.restored = false;
    return true;
  }
  int fd() const override { return -1; }
  bool carrier() override { return true; }
  void close() override {}

  std::string inbox;
};

// Virtual time: moves only when the door sleeps or waits. Each key of the script arrives
// think_ms after the door begins to wait for it.
class ScriptClock : public door::Clock {
 public:
  ScriptClock(RecordingLink &link, const std::vector<std::string> &commands, int64_t think_ms)
      : link_(link), commands_(commands), think_ms_(think_ms) {}

  int64_t mono_ms() override { return now_; }
  time_t wall() override { return start_wall() + static_cast<time_t>(now_ / 1000); }
  void sleep_ms(int64_t ms) override {
    if (ms > 0) now_ += ms;
  }
  bool wait_readable(const int *, int, int64_t timeout_ms) override {
    if (!link_.inbox.empty()) return true;
    if (timeout_ms < 0) timeout_ms = 24LL * 3600 * 1000;
    // A pause, or a wait for the terminal's answer, is no question to the caller.
    if (door::testing::sleeping() || door::testing::awaiting_reply()) {
      now_ += timeout_ms;
      return false;
    }
    if (cmd_ >= commands_.size()) throw ScriptDone{};
    if (due_ < 0) due_ = now_ + think_ms_;
    if (due_ > now_ + timeout_ms) {
      now_ += timeout_ms;
      return false;
    }
    now_ = due_;
    due_ = -1;
    if (key_ == 0) g_recorder->command = static_cast<int>(cmd_);
    ++g_recorder->key;
    link_.inbox += commands_[cmd_][key_];
    if (++key_ >= commands_[cmd_].size()) {
      key_ = 0;
      ++cmd_;
    }
    return true;
  }

  static time_t start_wall() {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 10;
    t.tm_isdst = -1;
    return mktime(&t);
  }

 private:
  RecordingLink &link_;
  const std::vector<std::string> &commands_;
  int64_t think_ms_;
  int64_t now_ = 0;
  int64_t due_ = -1;
  size_t cmd_ = 0, key_ = 0;
};

}  // namespace

Recording record_game(unsigned seed, const std::vector<std::string> &commands, int64_t think_ms) {
  Recording rec;
  rec.commands = commands;
  int keys = 0;
  for (std::string &c : rec.commands) {
    if (c.empty()) c.push_back('\r');
    rec.first_key.push_back(keys);
    keys += static_cast<int>(c.size());
  }

  char tmpl[] = "/tmp/economy-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    rec.error = "no temporary directory";
    return rec;
  }

  RecordingLink link;
  ScriptClock clock(link, rec.commands, think_ms);
  Recorder recorder;
  recorder.rec = &rec;
  g_recorder = &recorder;
  g_clock = &clock;

  door::testing::reset();
  door::testing::install_clock(&clock);
  door::testing::install_caller(&link);
  door::testing::install_console(nullptr);
  door::testing::replace_exit(visit_ended);
  std::snprintf(od_control.user_name, sizeof od_control.user_name, "%s", "Night Owl");
  std::snprintf(od_control.user_location, sizeof od_control.user_location, "%s", "Springfield");
  od_control.user_timelimit = 120;
  od_control.baud = 33600;
  od_control.od_node = 1;
  od_control.user_ansi = 1;
  od_control.od_inactivity = 0;
  std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%s/SOL_0001.LOG",
                dir);
  std::snprintf(gszScoreFile, sizeof gszScoreFile, "%s/SOLITARE.DAT", dir);
  door::testing::start_preset();

  try {
    srand(seed);
    SolitPlayGame();
    rec.game_returned = true;
  } catch (const ScriptDone &) {
  } catch (const VisitEnded &e) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "the door ended the visit with code %d", e.code);
    rec.error = msg;
  }
  door::testing::reset();
  g_recorder = nullptr;
  g_clock = nullptr;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rec;
}

namespace {

template <typename Field>
Span frames_where(const Recording &rec, int k, Field field) {
  Span s{rec.frames.size(), rec.frames.size()};
  for (size_t i = 0; i < rec.frames.size(); ++i) {
    int v = field(rec.frames[i]);
    if (v == k && s.first == rec.frames.size()) s.first = i;
    if (v > k) {
      s.last = i;
      break;
    }
  }
  if (s.first > s.last) s.first = s.last;
  return s;
}

}  // namespace

Span frames_after_key(const Recording &rec, int k) {
  return frames_where(rec, k, [](const Frame &f) { return f.key; });
}

Span frames_of_command(const Recording &rec, int k) {
  return frames_where(rec, k, [](const Frame &f) { return f.command; });
}

}  // namespace bench

// The recorder stands between the game and these two door calls (see the link options).
extern "C" void __real_od_clr_scr(void);
extern "C" BOOL __real_od_restore_screen(void *pBuffer);

extern "C" void __wrap_od_clr_scr(void) {
  // The door sends what was painted before the clear first: that flush precedes the clear.
  uint8_t attr = door::testing::screen().attr;
  __real_od_clr_scr();
  if (bench::g_recorder != nullptr) {
    bench::g_recorder->cleared = true;
    bench::g_recorder->clear_attr = attr;
  }
}

extern "C" BOOL __wrap_od_restore_screen(void *pBuffer) {
  BOOL ok = __real_od_restore_screen(pBuffer);
  if (ok && bench::g_recorder != nullptr) bench::g_recorder->restored = true;
  return ok;
}

// The game reads the time itself; under the recorder it reads the virtual clock, so that every
// run paints the same clock digits.
extern "C" time_t time(time_t *t) noexcept {
  time_t v;
  if (bench::g_clock != nullptr) {
    v = static_cast<door::Clock *>(bench::g_clock)->wall();
  } else {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    v = ts.tv_sec;
  }
  if (t != nullptr) *t = v;
  return v;
}
