// The command prompt's wait, the column cursor and the game clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>

#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

using screen::Cells;

TEST(Cursor, WrapsWithinItsRangeAndFromOutsideIt) {
  using Fn = int (*)(int16_t *, int16_t *);
  struct Case {
    const char *name;
    Fn fn;
    int16_t from, to;
  } cases[] = {
      {"source right", SolitCursorToSourceRgt, 0, 1},
      {"source right", SolitCursorToSourceRgt, 6, 7},
      {"source right", SolitCursorToSourceRgt, 7, 0},  // wraps to the discard pile
      {"source right", SolitCursorToSourceRgt, 8, 0},  // from the suit piles
      {"source left", SolitCursorToSourceLft, 1, 0},
      {"source left", SolitCursorToSourceLft, 0, 7},
      {"source left", SolitCursorToSourceLft, 8, 7},
      {"target right", SolitCursorToTargetRgt, 1, 2},
      {"target right", SolitCursorToTargetRgt, 7, 8},  // onto the suit piles
      {"target right", SolitCursorToTargetRgt, 8, 1},
      {"target right", SolitCursorToTargetRgt, 0, 1},  // from the discard pile
      {"target left", SolitCursorToTargetLft, 2, 1},
      {"target left", SolitCursorToTargetLft, 1, 8},  // never onto the discard pile
      {"target left", SolitCursorToTargetLft, 8, 7},
      {"target left", SolitCursorToTargetLft, 0, 8},
  };
  for (const Case &c : cases) {
    int16_t now = c.from, old = -5;
    EXPECT_EQ(c.fn(&now, &old), 1);
    EXPECT_EQ(now, c.to) << c.name << " from " << c.from;
    EXPECT_EQ(old, c.from) << c.name << " from " << c.from;
  }
}

TEST(Cursor, EachPairStaysInItsRange) {
  // A long walk either way never leaves the range: 0..7 for the source, 1..8 for the target.
  int16_t now = 3, old = 0;
  for (int i = 0; i < 40; i++) {
    (i % 3 ? SolitCursorToSourceRgt : SolitCursorToSourceLft)(&now, &old);
    ASSERT_GE(now, 0);
    ASSERT_LE(now, 7);
  }
  for (int i = 0; i < 40; i++) {
    (i % 3 ? SolitCursorToTargetLft : SolitCursorToTargetRgt)(&now, &old);
    ASSERT_GE(now, 1);
    ASSERT_LE(now, 8);
  }
}

TEST(Timer, ShowsAndReturnsTheElapsedTime) {
  struct Case {
    long long seconds;
    const char *shown;
    int returned;
  } cases[] = {
      {0, "00:00:00", 0},
      {59, "00:00:59", 59},
      {3600 + 2 * 60 + 5, "01:02:05", 3725},
      {-5, "00:00:00", 0},  // a clock set back shows and scores nothing
      {32767, "09:06:07", 32767},
      {40000, "09:06:07", 32767},  // held, never wrapped to a negative time
      {5000000000LL, "09:06:07", 32767},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seconds);
    visit::Session s;
    int got = -1;
    int32_t start = 1000000;
    int32_t end = (int32_t)(start + c.seconds);
    if (c.seconds > 0x7fffffffLL - start) end = 0x7fffffff;  // as far as a reading goes
    ASSERT_TRUE(s.run([&] {
      od_set_color(7, 0);
      od_clr_scr();
      got = SolitTimer(start, end);
    }));
    EXPECT_EQ(got, c.returned);
    visit::Snapshot sn = s.screen();
    EXPECT_TRUE(Cells(sn, 1, 3, c.shown, 0x1E));
    EXPECT_TRUE(Cells(sn, 1, 11, " ", 0x07));
  }
}

TEST(GetAnswer, DropsKeysNotListedAndTakesLowerCaseAsUpper) {
  struct Case {
    const char *typed;
    const char *list;
    char want;
  } cases[] = {
      {"9q", "<>,. 01234567NTH?RQ\r", 'Q'},  // 9 is no command at the first prompt
      {"0s", "<>,.1234567SAQ?H\r", 'S'},     // nor 0 at the second
      {"x\r", "<>,. 01234567NTH?RQ\r", '\r'}, {"zz ", "<>,. 01234567NTH?RQ\r", ' '},
      {"h", "<>,.1234567SAQ?H\r", 'H'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(screen::show(c.typed));
    visit::Session s;
    char got = 0;
    s.type(c.typed);
    ASSERT_TRUE(s.run([&] { got = SolitGetAnswer(c.list); }));
    EXPECT_EQ(got, c.want);
    // The accepted key was the last one typed: nothing is left over.
    char left = 1;
    ASSERT_TRUE(s.run([&] { left = od_get_key(FALSE); }));
    EXPECT_EQ(left, 0);
  }
}

TEST(GetAnswer, LogsEveryKeyWithDebugLogging) {
  char saved = gbDebugLogFlg;
  gbDebugLogFlg = 1;
  visit::Session s;
  s.type("9r");
  ASSERT_TRUE(s.run([&] { SolitGetAnswer("R"); }));
  gbDebugLogFlg = saved;
  std::string log = screen::Slurp(od_control.od_logfile_name);
  EXPECT_NE(log.find("SolitGetAnswer Keytest: 57 - <9>"), std::string::npos) << log;
  EXPECT_NE(log.find("SolitGetAnswer Keytest: 82 - <R>"), std::string::npos) << log;
}

// A key is taken the moment it arrives, not at the next two-second poll.
TEST(GetAnswer, KeyIsReadWhenItArrives) {
  for (int64_t at : {700, 2700, 13100}) {
    SCOPED_TRACE(at);
    visit::Session s;
    int64_t read_at = -1;
    s.type_at(at, "r");
    ASSERT_TRUE(s.run([&] {
      SolitGetAnswer("R");
      read_at = s.now_ms();
    }));
    EXPECT_EQ(read_at, at);
  }
}

// While the caller is idle: a pass every two seconds, the clock every sixth pass (12 s), the
// status line every eleventh clock update (132 s), and the cursor put back after the prompt.
// Where the rhythm stands at the start depends on the prompts before, so only the spacing is
// checked.
TEST(GetAnswer, IdleRhythmAndCursor) {
  visit::Session s;
  s.type_at(400500, "r");
  ASSERT_TRUE(s.run([&] {
    od_control.od_inactivity = 0;
    gtGameTimerStart = (int32_t)time(NULL);
    gtGameTimerEnd = gtGameTimerStart;
    od_set_color(7, 0);
    od_clr_scr();
    od_set_cursor(23, 29);
    SolitGetAnswer("R");
  }));
  const std::vector<visit::Snapshot> &w = s.waits();
  std::vector<int64_t> clock_at, status_at;
  for (size_t i = 1; i < w.size(); i++) {
    EXPECT_EQ(w[i].row, 23) << "wait " << i;
    EXPECT_EQ(w[i].col, 29) << "wait " << i;
    if (w[i].text(1, 3, 8) != w[i - 1].text(1, 3, 8)) {
      clock_at.push_back(w[i].t_ms);
      // The clock shows the time of the pass that drew it.
      int64_t secs = w[i].t_ms / 1000;
      char want[16];
      std::snprintf(want, sizeof want, "00:%02d:%02d", (int)(secs / 60), (int)(secs % 60));
      EXPECT_TRUE(Cells(w[i], 1, 3, want, 0x1E));
    }
    if (w[i].text(25) != w[i - 1].text(25)) status_at.push_back(w[i].t_ms);
  }
  ASSERT_GE(clock_at.size(), 30u);
  for (size_t i = 1; i < clock_at.size(); i++)
    EXPECT_EQ(clock_at[i] - clock_at[i - 1], 12000) << "clock update " << i;
  // The minutes left fall every minute, so every refresh of the status line changes it.
  ASSERT_GE(status_at.size(), 2u);
  for (size_t i = 1; i < status_at.size(); i++)
    EXPECT_EQ(status_at[i] - status_at[i - 1], 132000) << "status line " << i;
}

}  // namespace
