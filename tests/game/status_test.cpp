// The sysop's status line, the door's time warnings through the game's hook, and the date text.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "door.h"
#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

// A door started from the command line alone: two status lines five minutes apart, each
// followed by a wait so that the screen is recorded.
int TwoStatusLines(int argc, char **argv) {
  od_parse_cmd_line(argc, argv);
  SolitStatusLineStart();
  SolitStatusLine();
  od_get_key(TRUE);
  od_sleep(5 * 60 * 1000);
  od_kernel();  // the door counts the minutes
  od_clear_keybuffer();
  SolitStatusLine();
  od_get_key(TRUE);
  return 0;
}

visit::ProgramRun Remote(const std::string &name) {
  visit::ProgramOptions o;
  o.entry = TwoStatusLines;
  o.args = {"-B", "38400", "-P", "1", "-N", "3", "-TIMELEFT", "60", "-USERNAME", name};
  o.console_is_tty = true;
  // Keys during the five minutes keep the caller from timing out for inactivity.
  o.script = {{"a"}, {"x", 100 * 1000}, {"y", 200 * 1000}, {"b"}};
  return visit::run_program(o);
}

TEST(StatusLine, SixtyMinuteCallerFiveMinutesOn) {
  visit::ProgramRun run = Remote("Jo");
  ASSERT_EQ(run.waits.size(), 2u) << run.stdout_text;
  const std::string head = " Jo" + std::string(28, ' ') + " Tandrelle Baud:38400 Node:3   ";
  EXPECT_TRUE(screen::Cells(run.waits[0], 25, 1, head + "Time:0060/0060", 0x70));
  EXPECT_TRUE(screen::Cells(run.waits[1], 25, 1, head + "Time:0060/0055", 0x70));
  // The rest of the row is not touched.
  EXPECT_TRUE(screen::Cells(run.waits[1], 25, 77, "    ", 0x07));
  EXPECT_EQ(run.vterm_error, "");
  // Shown at the console only.
  EXPECT_EQ(run.sent.find("Tandrelle Baud"), std::string::npos);
  EXPECT_NE(run.console_sent.find("Tandrelle Baud:38400"), std::string::npos);
}

TEST(StatusLine, LongNamesAreCutToThirty) {
  visit::ProgramRun run = Remote("Bartholomew Fitzgerald Worthington");  // 34 characters
  ASSERT_EQ(run.waits.size(), 2u) << run.stdout_text;
  EXPECT_TRUE(screen::Cells(
      run.waits[0], 25, 1,
      " Bartholomew Fitzgerald Worthin Tandrelle Baud:38400 Node:3   Time:0060/0060"));
}

// Start-up as the program runs it, then one status line.
int StartThenStatusLine(int argc, char **argv) {
  od_parse_cmd_line(argc, argv);
  SolitInit();
  SolitStatusLine();
  od_get_key(TRUE);
  return 0;
}

TEST(StatusLine, LocalVisitHasNoBaudAndADayOfTime) {
  visit::ProgramOptions o;
  o.entry = StartThenStatusLine;
  o.args = {"-L", "-USERNAME", "Sysop"};
  o.console_is_tty = true;
  o.script = {{"Y"}, {"k"}};
  visit::ProgramRun run = visit::run_program(o);
  ASSERT_EQ(run.waits.size(), 2u) << run.stdout_text;
  EXPECT_TRUE(screen::Cells(
      run.waits[1], 25, 1,
      " Sysop" + std::string(25, ' ') + " Tandrelle Baud:0     Node:1   Time:1440/1440", 0x70));
  EXPECT_EQ(run.exit_code, 0);
}

class TimeWarning : public ::testing::Test {
 protected:
  static visit::SessionOptions Options() {
    visit::SessionOptions o;
    o.user_timelimit = 4;
    return o;
  }
  void SetUp() override { giTimeMsgFlg = 0; }
  void TearDown() override { giTimeMsgFlg = 0; }
  visit::Session session{Options()};
};

TEST_F(TimeWarning, TheDoorsWarningStandsOnRow22InYellowOnRed) {
  ASSERT_TRUE(session.run([&] {
    od_control.od_time_msg_func = SolitTimeMsg;
    od_set_color(2, 2);
    od_clr_scr();
    od_sleep(60 * 1000);
    od_kernel();
  }));
  visit::Snapshot s = session.screen();
  const std::string text = "WARNING: You only have 3 minute(s) remaining for this session.";
  ASSERT_EQ(text.size(), 62u);
  EXPECT_TRUE(screen::Cells(s, 22, 9, text, 0x4E));
  EXPECT_TRUE(screen::Attr(s, 22, 1, 80, 0x4E));
  EXPECT_TRUE(screen::Attr(s, 21, 1, 80, 0x22)) << "the line breaks are not printed";
  EXPECT_TRUE(screen::Attr(s, 23, 1, 80, 0x22)) << "the line breaks are not printed";
  EXPECT_EQ(giTimeMsgFlg, 1);
  EXPECT_EQ(s.attr, 0x4E) << "the colour is left as the warning set it";

  // A second warning before the game looked: the flag simply stays set.
  ASSERT_TRUE(session.run([&] {
    od_sleep(60 * 1000);
    od_kernel();
  }));
  EXPECT_TRUE(screen::Cells(session.screen(), 22, 9,
                            "WARNING: You only have 2 minute(s) remaining for this session.",
                            0x4E));
  EXPECT_EQ(giTimeMsgFlg, 1);
}

TEST(TodaysDate, MonthDayYearWithHyphens) {
  struct Case {
    int year, month, day;
    const char *text;
  };
  for (const Case &c : {Case{1996, 3, 1, "03-01-96"}, Case{2005, 1, 5, "01-05-05"},
                        Case{1999, 12, 31, "12-31-99"}, Case{2000, 2, 29, "02-29-00"}}) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    visit::SessionOptions o;
    o.start_wall = mktime(&t);
    visit::Session session(o);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    ASSERT_TRUE(session.run([&] { GetTodaysDate(buf); }));
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(std::string(buf + 9, 7), std::string(7, '#')) << "nine bytes at most";
  }
}

// The game's time() reads the door's clock, not the machine's: the date turns with the clock.
TEST(TodaysDate, TurnsWithTheDoorsClock) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 1999 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 30;
  t.tm_isdst = -1;
  visit::SessionOptions o;
  o.start_wall = mktime(&t);
  visit::Session session(o);
  char before[16] = "", after[16] = "";
  ASSERT_TRUE(session.run([&] {
    GetTodaysDate(before);
    od_sleep(45000);
    GetTodaysDate(after);
  }));
  EXPECT_STREQ(before, "12-31-99");
  EXPECT_STREQ(after, "01-01-00");
}

}  // namespace
