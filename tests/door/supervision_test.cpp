// Supervision of whole visits under the virtual clock: the time limit, inactivity, the maximum
// door time and a dropped line, each with its exit code, log entry and drop file written back,
// also while the program pauses rather than reads keys.
#include <gtest/gtest.h>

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
};

visit::ProgramRun run(const Visit &v) {
  visit::ProgramOptions o;
  o.entry = door_program::main;
  if (v.sleeping) o.args = {"+sleep"};
  o.files = {{"DOOR32.SYS", door32(v.minutes)}, {"TANDRELL.CFG", v.config}};
  o.script = v.script;
  o.when_exhausted = visit::WhenExhausted::kLetTimePass;
  o.max_virtual_ms = v.max_ms;
  return visit::run_program(o);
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

}  // namespace
