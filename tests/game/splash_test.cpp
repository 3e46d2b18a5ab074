// The title screen and the short pause that a key ends.
#include <gtest/gtest.h>

#include <string>

#include "door.h"
#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

const int kBlue = 0x11;  // blank cells keep the cleared screen's blue

class Title : public ::testing::Test {
 protected:
  void SetUp() override {
    session.type_at(1000, "ab");  // typed during the pause
    session.type("z");
    ASSERT_TRUE(session.run([&] {
      od_set_color(7, 0);
      od_clr_scr();
      od_printf("left over");
      start = session.now_ms();
      result = SolitDisplaySplashScrn();
      end = session.now_ms();
      sentDuringPause = session.sent();
      afterKeys += od_get_key(FALSE);
      afterKeys += od_get_key(FALSE);
      od_get_key(TRUE);  // a wait: the caller's terminal is compared with the model here
    }));
    s = session.screen();
  }
  visit::Session session;
  visit::Snapshot s;
  int result = 0;
  int64_t start = 0, end = 0;
  std::string sentDuringPause, afterKeys;
};

TEST_F(Title, BannerBoxAndShadowAsDrawn) {
  const std::string h43(43, '\xC4');
  EXPECT_TRUE(screen::Cells(s, 2, 17, " \xDA" + h43 + "\xBF ", 0x4F));
  EXPECT_TRUE(screen::Cells(s, 3, 17, " \xB3       ", 0x4F));
  EXPECT_TRUE(screen::Cells(s, 3, 26, "Quillbrook Proudly Present...", 0x4E));
  EXPECT_TRUE(screen::Cells(s, 3, 55, "       \xB3 ", 0x4F));
  EXPECT_TRUE(screen::Cells(s, 4, 17, " \xC0" + h43 + "\xD9 ", 0x4F));
  EXPECT_TRUE(screen::Cells(s, 3, 64, "\xB2\xB2", 0x10));
  EXPECT_TRUE(screen::Cells(s, 4, 64, "\xB2\xB2", 0x10));
  EXPECT_TRUE(screen::Cells(s, 5, 19, std::string(47, '\xB2'), 0x10));
  // Around the box the screen is plain blue: row 1, and both sides of rows 2 to 5.
  EXPECT_TRUE(screen::Cells(s, 1, 1, std::string(80, ' '), kBlue));
  for (int row = 2; row <= 5; row++) {
    int left = row == 5 ? 18 : 16, right = row == 2 ? 64 : 66;
    EXPECT_TRUE(screen::Cells(s, row, 1, std::string(left, ' '), kBlue));
    EXPECT_TRUE(screen::Cells(s, row, right, std::string(81 - right, ' '), kBlue));
  }
  EXPECT_EQ(result, 1);
}

bool InFigureRegion(int row, int col) { return row >= 16 && row <= 22 && col >= 50 && col <= 72; }

TEST_F(Title, LogoCellsKeepToTheirRegionsCharactersAndColours) {
  int outline = 0, fill[3] = {0, 0, 0}, figureOutline = 0, figureFill = 0;
  for (int row = 6; row <= 25; row++) {
    for (int col = 1; col <= 80; col++) {
      const uint8_t ch = s.ch(row, col), at = s.at(row, col);
      SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
      if (ch == ' ') {
        EXPECT_EQ(at, kBlue);
        continue;
      }
      ASSERT_TRUE(row <= 22 && col >= 5 && col <= 75) << "outside the logo";
      const bool isOutline = ch == 219 || ch == 220 || ch == 223;
      if (isOutline && at == 0x1B) {
        outline++;
      } else if (ch == 178) {
        const int want = row <= 6 ? -1 : row <= 12 ? 0x1F : row <= 14 ? 0x1B : 0x0B;
        EXPECT_EQ(at, want) << "the name's fill darkens from top to bottom";
        fill[row <= 12 ? 0 : row <= 14 ? 1 : 2]++;
      } else if (isOutline && at == 0x12) {
        EXPECT_TRUE(InFigureRegion(row, col));
        figureOutline++;
      } else if (ch == 176) {
        EXPECT_EQ(at, 0x2A);
        EXPECT_TRUE(InFigureRegion(row, col));
        figureFill++;
      } else {
        ADD_FAILURE() << "character " << (int)ch << " in attribute 0x" << std::hex << (int)at;
      }
    }
  }
  // Block letters across the region, with filled strokes in each band of colour.
  EXPECT_GT(outline, 300);
  for (int band = 0; band < 3; band++) EXPECT_GE(fill[band], 5) << "band " << band;
  EXPECT_GT(figureOutline, 10);
  EXPECT_GT(figureFill, 10);
}

TEST_F(Title, FiftySecondsThatNoKeyEndsAndTheFigureComesAfter) {
  EXPECT_EQ(end - start, 50000);
  // What the caller saw during the pause: the name, not yet the figure.
  EXPECT_NE(sentDuringPause.find("Quillbrook Proudly Present..."), std::string::npos);
  EXPECT_NE(sentDuringPause.find('\xB2'), std::string::npos);
  EXPECT_EQ(sentDuringPause.find('\xB0'), std::string::npos);
  // Keys typed meanwhile are still waiting for the game.
  EXPECT_EQ(afterKeys, "ab");
  EXPECT_EQ(session.screen().trimmed(25), "");
}

// The table's clear comes straight after the figure, with no wait between: the figure must
// still reach both screens before the clear does.
TEST(TitleThenTable, TheFigureIsOnBothScreensBeforeTheTableClearsThem) {
  visit::Session session;
  session.type("z");
  ASSERT_TRUE(session.run([&] {
    SolitDisplaySplashScrn();
    od_set_color(2, 0);
    od_clr_scr();
    od_printf("the table");
    od_get_key(TRUE);
  }));
  // The caller takes CP437, the console UTF-8: the figure's fill, 176, is "\xB0" or U+2591.
  const struct {
    const std::string &bytes;
    const char *fill;
  } screens[] = {{session.sent(), "\xB0"}, {session.console_sent(), "\u2591"}};
  for (const auto &screen : screens) {
    const std::string *bytes = &screen.bytes;
    SCOPED_TRACE(bytes == &session.sent() ? "caller" : "console");
    const size_t tableClear = bytes->rfind("\x1B[2J");
    ASSERT_NE(tableClear, std::string::npos);
    const std::string before = bytes->substr(0, tableClear);
    // The figure's fill and its green-on-blue outline colour, before the clear.
    EXPECT_NE(before.find(screen.fill), std::string::npos);
    EXPECT_NE(before.find("32;44m"), std::string::npos);
    EXPECT_NE(bytes->find("the table", tableClear), std::string::npos);
  }
}

TEST(ShortPause, StepsAndTheKeysThatEndThem) {
  struct Case {
    const char *what;
    int delay;
    int64_t keyAt;  // -1: no key; -2: typed before the pause
    std::string key;
    char result;
    int64_t lasts;
    bool keyLeft;
  };
  const Case cases[] = {
      {"500 without a key is five steps of 45", 500, -1, "", 0, 225, false},
      {"a key in the second step ends it there", 500, 60, "k", 'k', 90, false},
      {"100 is one step of 45", 100, -1, "", 0, 45, false},
      {"99 is one step of 49", 99, -1, "", 0, 49, false},
      {"1 is one step of nothing", 1, -1, "", 0, 0, false},
      {"0 still reads one key", 0, -2, "z", 'z', 0, false},
      {"a key above 127 is eaten but ends nothing", 500, 10, "\xC4", 0, 225, false},
      {"... and is returned when it came in the last step", 500, 200, "\xC4", '\xC4', 225, false},
      {"two keys in one step: the second is left", 300, 50, "pq", 'p', 90, true},
      {"a negative length waits nothing", -100, -1, "", 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    visit::Session session;
    if (c.keyAt >= 0) session.type_at(c.keyAt, c.key);
    if (c.keyAt == -2) session.type_now(c.key);
    char result = 1, left = 1;
    int64_t lasted = -1;
    ASSERT_TRUE(session.run([&] {
      int64_t t0 = session.now_ms();
      result = n_delay(c.delay);
      lasted = session.now_ms() - t0;
      left = od_get_key(FALSE);
    }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(lasted, c.lasts);
    EXPECT_EQ(left != 0, c.keyLeft);
  }
}

}  // namespace
