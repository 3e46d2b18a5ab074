// Supervision of whole visits under the virtual clock: the time limit, inactivity, the maximum
// door time and a dropped line, each with its exit code, log entry and drop file written back,
// also while the program pauses rather than reads keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "door.h"
#include "door_program.h"
#include "visit.h"

namespace {

using door_program::last_line;

// A DOOR32.SYS for a caller on standard input and output with the given minutes.
std::string door32(int minutes) {
  return "0\r\n-1\r\n38400\r\nMossfern BBS 2.1\r\n7\r\nNight Owl\r\nOwl\r\n20\r\n" +
         std::to_string(minutes) + "\r\n1\r\n1\r\n";
}

struct Visit {
  int minutes = 60;
  std::string config;
  bool sleeping = false;  // the program pauses 50 seconds after every key, reading none
  std::vector<visit::Input> script;
  int64_t max_ms = 6LL * 3600 * 1000;
  bool socket = false;  // the line is a socket, not a pipe or terminal
};

visit::ProgramRun run(const Visit &v) {
  visit::ProgramOptions o;
  o.entry = door_program::main;
  if (v.sleeping) o.args = {"+sleep"};
  o.files = {{"DOOR32.SYS", door32(v.minutes)}, {"TANDRELL.CFG", v.config}};
  o.script = v.script;
  o.when_exhausted = visit::WhenExhausted::kLetTimePass;
  o.max_virtual_ms = v.max_ms;
  if (v.socket) o.caller_socket = 1;
  return visit::run_program(o);
}

// The bytes of a literal, NULs included.
template <size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

visit::Input key_at(int64_t ms, const std::string &bytes) {
  visit::Input in;
  in.bytes = bytes;
  in.at_ms = ms;
  return in;
}

std::string log_end(const visit::ProgramRun &r) {
  return last_line(r.read_file("SOL_0001.LOG")).substr(12);
}

// Line 9 of the DOOR32.SYS as the door left it: the minutes it handed back.
std::string minutes_written_back(const visit::ProgramRun &r) {
  std::string text = r.read_file("DOOR32.SYS");
  size_t at = 0;
  for (int line = 1; line < 9 && at != std::string::npos; ++line) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\r', at) - at);
}

TEST(Supervision, TimeLimitWarnsThenEndsWithTheTimeUsedUpAlsoDuringPauses) {
  for (bool sleeping : {false, true}) {
    SCOPED_TRACE(sleeping ? "pausing" : "reading keys");
    Visit v;
    v.minutes = 3;
    v.config = "InactivityTimeout 3600\n";
    v.sleeping = sleeping;
    // Keys 50.5 seconds apart: a pausing program is in a pause at every minute's tick.
    for (int i = 0; i < 4; ++i) v.script.push_back(key_at(1000 + i * 50500, "k"));
    visit::ProgramRun r = run(v);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.final_screen.t_ms, 180000);
    EXPECT_EQ(
        r.read_file("heard.txt"),
        "60000 \\n\\rWARNING: You only have 2 minute(s) remaining for this session.\\n\\r\\n\\r\n"
        "120000 \\n\\rWARNING: You only have 1 minute(s) remaining for this session.\\n\\r\\n\\r\n"
        "180000 \\n\\rSorry, you have used up of your time for this session.\\n\\r\\n\\r\n");
    EXPECT_EQ(log_end(r), "User's time limit expired, exiting door");
    EXPECT_EQ(minutes_written_back(r), "0");
  }
}

TEST(Supervision, InactivityEndsTheVisitAndKeysTypedDuringAPauseCount) {
  for (bool sleeping : {false, true}) {
    SCOPED_TRACE(sleeping ? "pausing" : "reading keys");
    Visit v;
    v.sleeping = sleeping;
    // The key at 150 s arrives while the pausing program reads nothing; it is activity all the
    // same, so the idle stretch starts again there.
    v.script = {key_at(1000, "k"), key_at(150000, "j")};
    visit::ProgramRun r = run(v);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.final_screen.t_ms, 350000);
    EXPECT_EQ(
        r.read_file("heard.txt"),
        "340000 \\n\\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain "
        "online.\\n\\r\\n\\r\n"
        "350000 \\n\\rMaximum user inactivity time has elapsed, please call again.\\n\\r\\n\\r\n");
    EXPECT_EQ(log_end(r), "User keyboard inactivity time limit exceeded, exiting door");
    EXPECT_EQ(minutes_written_back(r), "55");
  }
}

TEST(Supervision, MaximumDoorTimeCutsTheTimeAndGivesTheRestBackAtExit) {
  struct Case {
    int minutes;
    int leave_at_minute;  // 0: stays until the time is up
    int exit_code;
    const char *shown;    // minutes on the first screen
    const char *written;  // minutes handed back to the board
  } cases[] = {
      {45, 10, 0, "left 30", "35"},  // 15 taken away and given back
      {20, 5, 0, "left 20", "15"},   // below the maximum: nothing to take
      {45, 0, 3, "left 30", "15"},   // the door's time used up; the 15 still go back
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.minutes);
    Visit v;
    v.minutes = c.minutes;
    v.config = "MaximumDoorTime 30\nInactivityTimeout 3600\n";
    if (c.leave_at_minute) v.script = {key_at(c.leave_at_minute * 60000LL, "q")};
    visit::ProgramRun r = run(v);
    EXPECT_EQ(r.exit_code, c.exit_code);
    ASSERT_FALSE(r.waits.empty());
    EXPECT_EQ(r.waits.front().text(1, 1, 7), c.shown);
    EXPECT_EQ(minutes_written_back(r), c.written);
  }
}

TEST(Supervision, ALineThatDropsDuringAPauseEndsItAtOnce) {
  Visit v;
  v.sleeping = true;
  v.script = {key_at(1000, "k")};
  v.max_ms = 30000;  // the harness hangs the line up here, 29 seconds into the pause
  visit::ProgramRun r = run(v);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_GE(r.final_screen.t_ms, 30000);
  EXPECT_LE(r.final_screen.t_ms, 31000);
  EXPECT_EQ(log_end(r), "Carrier lost, exiting door");
  EXPECT_EQ(minutes_written_back(r), "60");
}

TEST(Supervision, AnAnswerToTheAnsiQueryThatComesTooLateIsNoKey) {
  visit::SessionOptions o;
  o.ansi = false;
  o.terminal_answers = false;
  visit::Session s(o);
  // The report comes two seconds after the door gave up asking, split over two reads, and the
  // caller's key right behind it.
  s.type_at(5000, "\x1B[3;");
  s.type_at(5001, "7Rn");
  char k = 0;
  ASSERT_TRUE(s.run([&] {
    od_autodetect(0);
    k = od_get_key(TRUE);
  }));
  EXPECT_EQ(od_control.user_ansi, 0);
  EXPECT_EQ(k, 'n');
}

TEST(Supervision, ACustomDropFileGetsTheMaximumDoorTimeAndARemoteLine) {
  Visit v;
  v.config =
      "MaximumDoorTime 30\nCustomFileName custom.txt\nCustomFileLine UserName\n"
      "CustomFileLine ModemBPS\nCustomFileLine MinutesLeft\n";
  v.script = {key_at(1000, "q")};
  visit::ProgramOptions o;
  o.entry = door_program::main;
  o.files = {{"TANDRELL.CFG", v.config}, {"custom.txt", "JO SMITH\r\n38400\r\n45\r\n"}};
  o.script = v.script;
  o.when_exhausted = visit::WhenExhausted::kLetTimePass;
  visit::ProgramRun r = visit::run_program(o);
  // The caller's q came over the line: the visit was a remote one.
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_FALSE(r.waits.empty());
  EXPECT_EQ(r.waits.front().trimmed(1), "left 30 name Jo Smith");
}

TEST(Supervision, AWriteBackThatFailsIsLoggedBeforeTheClosingEntry) {
  visit::ProgramOptions o;
  o.entry = door_program::main;
  o.args = {"+touch-drop"};
  o.files = {{"DOOR32.SYS", door32(60)}, {"TANDRELL.CFG", ""}};
  o.script = {key_at(1000, "q")};
  visit::ProgramRun r = visit::run_program(o);
  EXPECT_EQ(r.exit_code, 0);
  std::string log = r.read_file("SOL_0001.LOG");
  EXPECT_EQ(last_line(log).substr(12), "Exiting door") << log;
  EXPECT_NE(log.find("not written back\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '-'), 10) << "one header only\n" << log;
}

TEST(Supervision, TelnetCommandsAreTakenOutOfASocketsInput) {
  // A board's telnet connection passed on a socket: WILL ECHO, a terminal-type sub-negotiation,
  // IAC IAC (the byte 255) and CR LF (one Enter).
  Visit v;
  v.socket = true;
  v.script = {key_at(1000, bytes("\xFF\xFB\x01"
                                 "a\xFF\xFA\x18\x00xterm\xFF\xF0")),
              key_at(2000, bytes("\xFF\xFF"
                                 "b\r\nq"))};
  visit::ProgramRun r = run(v);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.final_screen.trimmed(2), "keys a.b.q");
}

TEST(Supervision, CursorReportsAreNoSignOfLife) {
  visit::SessionOptions o;
  o.when_exhausted = visit::WhenExhausted::kLetTimePass;
  visit::Session s(o);
  s.type_at(150000, "\x1B[5;5R");
  EXPECT_FALSE(s.run([] { od_get_key(TRUE); }));
  EXPECT_EQ(s.exit_code(), 4);
  EXPECT_EQ(s.now_ms(), 200000);
}

TEST(Supervision, ASequenceLeftUnfinishedOnADeadLineIsStillSettled) {
  // Carrier detection off, the line dies right after a lone ESC: the ESC still becomes a key
  // when its time is up, and the wait does not spin on a deadline that stays due.
  visit::SessionOptions o;
  o.when_exhausted = visit::WhenExhausted::kHangUp;
  visit::Session s(o);
  od_control.od_disable = DIS_CARRIERDETECT;
  s.type("\x1B");
  BOOL got = FALSE;
  char k = 0;
  ASSERT_TRUE(s.run([&] {
    got = od_input_wait(5000);
    k = od_get_key(FALSE);
  }));
  EXPECT_EQ(got, TRUE);
  EXPECT_EQ(k, 27);
  EXPECT_EQ(s.now_ms(), 500);
}

}  // namespace
