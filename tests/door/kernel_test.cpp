// The kernel's supervision of a visit: time limit, inactivity, carrier, and the way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door.h"
#include "visit.h"

namespace {

// The time-message hook of a program, recording what it was handed and when.
struct Heard {
  // The session's virtual clock when the message came, in milliseconds, which lets tests expect
  // exact times.
  int64_t t_ms;
  std::string text;
};
// Global because the hook is a plain function pointer and can capture nothing. Only listen()
// empties it, so a test that reads it has to call listen() first.
std::vector<Heard> g_heard;
// Points at a Session local to the running test. It must be set before a message can reach hook(),
// which dereferences it unchecked, and TearDown() clears it so that it does not dangle into the
// next test.
const visit::Session *g_session = nullptr;

void hook(char *msg) { g_heard.push_back({g_session->now_ms(), msg}); }

// Compared as whole strings, line ends included, so a change of wording in the door has to be
// repeated here.
const char kIdleWarning[] =
    "\n\rWARNING: Inactivity timeout in 10 seconds, press a key now to remain online.\n\r\n\r";
const char kIdleEnd[] = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";
const char kTimeUp[] = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";

class Kernel : public ::testing::Test {
 protected:
  // For tests that wait out a timeout: once the scripted input has run out, the clock moves on
  // instead of the line dropping.
  static visit::SessionOptions idle() {
    visit::SessionOptions o;
    o.when_exhausted = visit::WhenExhausted::kLetTimePass;
    return o;
  }
  void listen(const visit::Session &s) {
    g_heard.clear();
    g_session = &s;
    od_control.od_time_msg_func = hook;
  }
  void TearDown() override { g_session = nullptr; }
};

TEST_F(Kernel, TimeLimitCountsDownByTheMinuteWarnsAndEnds) {
  visit::SessionOptions o = idle();
  o.user_timelimit = 4;
  visit::Session s(o);
  listen(s);
  // Without this the inactivity limit, 200 seconds in the tests below, would end the visit before
  // the four minutes are up.
  od_control.od_inactivity = 0;
  EXPECT_FALSE(s.run([] { od_get_key(TRUE); }));
  EXPECT_EQ(s.exit_code(), 3);
  ASSERT_EQ(g_heard.size(), 4u);
  // The first warning comes after one minute with 3 left, the third at 180000 ms with 1 left; the
  // fourth message is the end itself.
  for (int i = 0; i < 3; ++i) {
    char want[120];
    snprintf(want, sizeof want,
             "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r", 3 - i);
    EXPECT_EQ(g_heard[i].text, want);
    EXPECT_EQ(g_heard[i].t_ms, (i + 1) * 60000);
  }
  EXPECT_EQ(g_heard[3].text, kTimeUp);
  EXPECT_EQ(g_heard[3].t_ms, 240000);
  EXPECT_EQ(od_control.user_timelimit, 0);
}

TEST_F(Kernel, NoTimeLeftAtTheStartEndsAtTheFirstPass) {
  visit::SessionOptions o;
  o.user_timelimit = 0;
  visit::Session s(o);
  listen(s);
  // A single pass without any wait is enough, so the clock still stands at 0 and no warning
  // precedes the end.
  EXPECT_FALSE(s.run([] { od_kernel(); }));
  EXPECT_EQ(s.exit_code(), 3);
  EXPECT_EQ(s.now_ms(), 0);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].text, kTimeUp);
}

TEST_F(Kernel, SwitchedOffTimeLimitTakesNoMinutes) {
  visit::SessionOptions o = idle();
  o.user_timelimit = 2;
  visit::Session s(o);
  listen(s);
  // Both are needed: the ten-minute wait outlasts the two-minute limit and the inactivity limit
  // alike.
  od_control.od_disable = DIS_TIMELIMIT | DIS_TIMEOUT;
  BOOL got = TRUE;
  EXPECT_TRUE(s.run([&] { got = od_input_wait(10 * 60000); }));
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(od_control.user_timelimit, 2);
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(Kernel, InactivityWarnsOnceEndsAndEveryKeyStartsAFreshStretch) {
  visit::Session s(idle());
  listen(s);
  s.type_at(100000, "k");
  char k = 0;
  EXPECT_FALSE(s.run([&] {
    k = od_get_key(TRUE);
    // Never returns: the visit ends inside this wait, which is why run() gives false.
    od_get_key(TRUE);
  }));
  EXPECT_EQ(k, 'k');
  EXPECT_EQ(s.exit_code(), 4);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].text, kIdleWarning);
  // Counted from the key, not from the start: 100000 + 190000 for the warning, and 10 seconds more
  // for the end.
  EXPECT_EQ(g_heard[0].t_ms, 290000);
  EXPECT_EQ(g_heard[1].text, kIdleEnd);
  EXPECT_EQ(g_heard[1].t_ms, 300000);
}

TEST_F(Kernel, AKeyAfterTheWarningEarnsAnotherWarning) {
  visit::Session s(idle());
  listen(s);
  // Falls between the warning at 190000 and the end due at 200000, so the count restarts: 195000 +
  // 190000 = 385000.
  s.type_at(195000, "k");
  EXPECT_FALSE(s.run([] {
    od_get_key(TRUE);
    od_get_key(TRUE);
  }));
  ASSERT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(g_heard[0].t_ms, 190000);
  EXPECT_EQ(g_heard[1].t_ms, 385000);
  EXPECT_EQ(g_heard[2].t_ms, 395000);
}

TEST_F(Kernel, InactivityOffWhenZeroOrSwitchedOff) {
  for (bool by_zero : {true, false}) {
    visit::SessionOptions o = idle();
    // Gives the endless wait for a key something to end it, far beyond the point where inactivity
    // would have.
    o.user_timelimit = 30;
    visit::Session s(o);
    listen(s);
    if (by_zero) {
      od_control.od_inactivity = 0;
    } else {
      od_control.od_disable = DIS_TIMEOUT;
    }
    EXPECT_FALSE(s.run([] { od_get_key(TRUE); }));
    // Only the time limit ends it.
    EXPECT_EQ(s.exit_code(), 3) << by_zero;
    EXPECT_EQ(s.now_ms(), 30 * 60000) << by_zero;
    // The first letter is left out so that both "Inactivity" in the warning and "inactivity" in
    // the final message would match.
    for (const Heard &h : g_heard) EXPECT_EQ(h.text.find("nactivity"), std::string::npos);
  }
}

TEST_F(Kernel, WithoutAHookTheWarningIsShown) {
  visit::SessionOptions o = idle();
  o.user_timelimit = 2;
  visit::Session s(o);
  od_control.od_time_msg_func = nullptr;
  // One second after the warning due at 60000, so the wait returns normally with the text already
  // on the screen.
  s.type_at(61000, "k");
  EXPECT_TRUE(s.run([] { od_get_key(TRUE); }));
  visit::Snapshot v = s.screen();
  std::string all;
  // The separator keeps rows apart, so the warning has to stand within a single row to be found.
  for (int r = 1; r <= 24; ++r) all += v.trimmed(r) + "|";
  EXPECT_NE(all.find("WARNING: You only have 1 minute(s) remaining for this session."),
            std::string::npos)
      << all;
}

TEST_F(Kernel, ADroppedLineEndsTheVisitAsCarrierLoss) {
  visit::SessionOptions o;
  o.when_exhausted = visit::WhenExhausted::kHangUp;
  visit::Session s(o);
  listen(s);
  EXPECT_FALSE(s.run([] { od_get_key(TRUE); }));
  EXPECT_EQ(s.exit_code(), 1);
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(Kernel, CarrierDetectionSwitchedOffKeepsTheVisitWithoutSpinning) {
  visit::SessionOptions o;
  o.when_exhausted = visit::WhenExhausted::kHangUp;
  visit::Session s(o);
  od_control.od_disable = DIS_CARRIERDETECT;
  BOOL got = TRUE;
  // The line is gone, yet the wait has to use up its full 5000 ms and report that no key came.
  EXPECT_TRUE(s.run([&] { got = od_input_wait(5000); }));
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(s.now_ms(), 5000);
}

TEST_F(Kernel, ExitClosesOnceAndLaterCallsDoNoHarm) {
  visit::Session s;
  s.type("a");
  EXPECT_FALSE(s.run([] {
    od_printf("bye");
    od_exit(7, FALSE);
  }));
  EXPECT_EQ(s.exit_code(), 7);
  size_t sent = s.sent().size();
  EXPECT_NE(s.sent().find("bye"), std::string::npos);
  char k = 'x';
  // After the close: no start, no wait, no second exit; text shown still reaches a caller whose
  // line is up (the program's farewell), at once.
  EXPECT_TRUE(s.run([&] {
    od_printf("later");
    k = od_get_key(TRUE);
    od_exit(0, FALSE);
    od_kernel();
  }));
  // The typed "a" was never read, but a closed door hands out no key, even to a waiting call.
  EXPECT_EQ(k, 0);
  EXPECT_TRUE(s.waits().empty());
  EXPECT_EQ(s.sent().substr(sent), "later");
}

TEST_F(Kernel, AutodetectFindsAnAnsiTerminalByItsAnswer) {
  visit::SessionOptions o;
  o.ansi = false;
  visit::Session s(o);
  s.type("q");
  char k = 0;
  ASSERT_TRUE(s.run([&] {
    od_autodetect(0);
    k = od_get_key(TRUE);
  }));
  EXPECT_EQ(od_control.user_ansi, 1);
  EXPECT_EQ(k, 'q');  // the answer was no key
  // The cursor position query goes out before anything else; the terminal's report in reply is
  // what proves it ANSI.
  EXPECT_EQ(s.sent().substr(0, 4), "\x1B[6n");
}

TEST_F(Kernel, AutodetectGivesUpOnASilentTerminalAndTextGoesPlain) {
  visit::SessionOptions o;
  o.ansi = false;
  o.terminal_answers = false;
  visit::Session s(o);
  s.type("y");
  char k = 0;
  ASSERT_TRUE(s.run([&] {
    od_autodetect(0);
    od_clr_scr();
    // The colour name in backquotes must leave no trace in the plain text expected below.
    od_printf("`bright white`Does your system support ANSI graphics? (Y/N): ");
    k = od_get_answer("YN");
  }));
  EXPECT_EQ(od_control.user_ansi, 0);
  EXPECT_EQ(k, 'Y');
  EXPECT_EQ(s.now_ms(), 3000);
  // Nothing but the query is an escape sequence, and no test character goes to a terminal not
  // known to be ANSI; the clear is a form feed.
  EXPECT_EQ(s.sent(), "\x1B[6n\fDoes your system support ANSI graphics? (Y/N): ");

  // Once the caller says yes, the terminal is driven as a screen, repainted from nothing (the
  // harness compares it with the model at the wait).
  size_t plain = s.sent().size();
  s.type("k");
  ASSERT_TRUE(s.run([] {
    od_control.user_ansi = 1;
    od_printf("Y");
    od_get_key(TRUE);
  }));
  // The search starts where the plain output ended, so an erase sent earlier could not satisfy it.
  EXPECT_EQ(s.sent().find("\x1B[2J", plain), plain + 9);  // after the SGR of the erase
}

}  // namespace
