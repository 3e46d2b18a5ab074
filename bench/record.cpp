#include "record.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "door.h"
#include "fakes.h"
#include "formats.h"
#include "solitare.h"
#include "testing.h"

namespace bench {

namespace {

struct VisitEnded {
  int code;
};

// Stands in for the door's exit: throwing unwinds the game back to record_game, so the process
// survives and the code is kept.
[[noreturn]] void visit_ended(int code) { throw VisitEnded{code}; }

// What the recorder keeps between flushes.
struct Recorder {
  Recording *rec = nullptr;
  bool cleared = false;
  uint8_t clear_attr = 7;
  bool restored = false;
  int command = -1;
  int key = -1;
  // Indexed by position in the script: commands "ab" and "c" give 0, 0, 1.
  std::vector<int> command_of_key;  // the command each key of the script belongs to
};
Recorder *g_recorder = nullptr;

void note_clear(uint8_t attr) {
  g_recorder->cleared = true;
  g_recorder->clear_attr = attr;
}

void note_repaint() { g_recorder->restored = true; }

class RecordingLink : public fakes::ScriptedLine {
 protected:
  // The door writes once per flush: the model now is the screen that flush brought over.
  void on_write(const std::string &bytes) override {
    Recorder &r = *g_recorder;
    Frame f;
    f.screen = door::testing::screen();
    f.cleared = r.cleared;
    f.clear_attr = r.clear_attr;
    f.restored = r.restored;
    f.command = r.command;
    f.key = r.key;
    f.sent = bytes;
    r.rec->frames.push_back(std::move(f));
    // The flags cover a single flush, so they start afresh here. The command and key stay, since
    // several flushes may follow one key; clear_attr also stays and means something only in a
    // frame with cleared set.
    r.cleared = r.restored = false;
  }
};

// The fake clock, telling the recorder which key of which command has just arrived.
class ScriptClock : public fakes::VirtualClock {
 public:
  ScriptClock() : fakes::VirtualClock(0, fakes::WhenExhausted::kThrow, true) {}

 protected:
  void on_deliver(size_t index) override {
    Recorder &r = *g_recorder;
    r.command = r.command_of_key[index];
    // Starts from -1, so the first key delivered is number 0.
    ++r.key;
  }
};

}  // namespace

Recording record_game(unsigned seed, const std::vector<std::string> &commands, int64_t think_ms) {
  Recording rec;
  rec.commands = commands;
  int keys = 0;
  for (std::string &c : rec.commands) {
    // An empty command becomes Enter, so every command owns at least one key and first_key stays
    // meaningful: "N", "", "12" start at keys 0, 1 and 2.
    if (c.empty()) c.push_back('\r');
    rec.first_key.push_back(keys);
    keys += static_cast<int>(c.size());
  }

  // Must be a writable array: mkdtemp fills in the X's in place, and dir then points into it.
  char tmpl[] = "/tmp/economy-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    rec.error = "no temporary directory";
    return rec;
  }

  RecordingLink link;
  ScriptClock clock;
  Recorder recorder;
  recorder.rec = &rec;
  // Each key of the script arrives think_ms after the door begins to wait for it.
  for (size_t c = 0; c < rec.commands.size(); ++c) {
    for (char k : rec.commands[c]) {
      fakes::Input in;
      in.bytes = std::string(1, k);
      in.after_ms = think_ms;
      clock.script.push_back(in);
      recorder.command_of_key.push_back(static_cast<int>(c));
    }
  }
  clock.caller = &link;
  g_recorder = &recorder;

  door::testing::reset();
  door::testing::install_clock(&clock);
  door::testing::install_caller(&link);
  door::testing::install_console(nullptr);
  door::testing::replace_exit(visit_ended);
  door::testing::observe_model(note_clear, note_repaint);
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
    // Reached only on a normal return. A script that runs out leaves this false with error empty;
    // an exit by the door leaves it false with error set.
    rec.game_returned = true;
  } catch (const fakes::OutOfInput &) {
  } catch (const VisitEnded &e) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "the door ended the visit with code %d", e.code);
    rec.error = msg;
  }
  door::testing::reset();
  // Cleared only after the reset, because the hooks use this pointer without checking it.
  g_recorder = nullptr;
  std::error_code ec;
  // With an error code given, a failed removal is ignored and the recording is still returned.
  std::filesystem::remove_all(dir, ec);
  return rec;
}

namespace {

// The terminal of probe_cost: answers each request with the place a CP437 terminal without REP
// and save/restore reports in the probe's tests, the cursor at home before them.
class AnsweringLink : public fakes::ScriptedLine {
 public:
  std::vector<std::string> answers;
  size_t next = 0;
  ProbeCost cost;
  bool counting = false;

 protected:
  void on_write(const std::string &bytes) override {
    if (!counting) return;
    cost.bytes += bytes.size();
    bool asked = false;
    for (size_t at = bytes.find("\x1B[6n"); at != std::string::npos;
         at = bytes.find("\x1B[6n", at + 1)) {
      asked = true;
      if (next < answers.size()) inbox += answers[next++];
    }
    if (asked) ++cost.round_trips;
  }
};

}  // namespace

ProbeCost probe_cost(ProbedCharset charset, bool ansi_known) {
  AnsweringLink link;
  // The character set's test at home: the pound sign takes two columns, REP does nothing, the
  // saved cursor is not restored; the answerback's alone: the cursor stays where it was.
  if (charset == ProbedCharset::kFindOut)
    link.answers = {"\x1B[1;1R", "\x1B[1;3R", "\x1B[1;5R", "\x1B[1;12R"};
  else
    link.answers = {"\x1B[1;1R", "\x1B[1;1R", "\x1B[1;1R"};
  fakes::VirtualClock clock(0, fakes::WhenExhausted::kThrow, true);
  clock.caller = &link;
  door::testing::reset();
  door::testing::install_clock(&clock);
  door::testing::install_caller(&link);
  door::testing::install_console(nullptr);
  door::testing::replace_exit(visit_ended);
  od_control.baud = 33600;
  od_control.od_node = 1;
  od_control.user_ansi = ansi_known ? 1 : 0;
  od_control.user_utf8 = charset == ProbedCharset::kUtf8 ? 1 : 0;
  od_control.od_logfile_disable = 1;
  door::testing::start_preset();
  door::command_line().charset = charset == ProbedCharset::kCp437  ? door::CallerCharset::kCp437
                                 : charset == ProbedCharset::kUtf8 ? door::CallerCharset::kUtf8
                                                                   : door::CallerCharset::kFindOut;
  ProbeCost cost;
  try {
    od_sleep(0);  // the first picture, where ANSI is known
    link.counting = true;
    od_autodetect(0);
    cost = link.cost;
  } catch (const VisitEnded &) {
  } catch (const fakes::OutOfInput &) {
  }
  door::testing::reset();
  return cost;
}

namespace {

template <typename Field>
Span frames_where(const Recording &rec, int k, Field field) {
  // Both ends start past the last frame, meaning "not found yet". The scan relies on the field
  // never decreasing from frame to frame, so the first larger value ends the span.
  Span s{rec.frames.size(), rec.frames.size()};
  for (size_t i = 0; i < rec.frames.size(); ++i) {
    int v = field(rec.frames[i]);
    if (v == k && s.first == rec.frames.size()) s.first = i;
    if (v > k) {
      s.last = i;
      break;
    }
  }
  // No frame matched but a later one exists: with keys -1, 0, 0, 2 and k = 1, first is 4 and last
  // is 3, so the result is the empty span [3, 3).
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
