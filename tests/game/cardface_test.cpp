// Card painting: full and top-row modes, the two pseudo-cards, the suit piles, the key drain.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

using screen::Attr;
using screen::Cells;

const int kFace = 0x74;   // red on light grey
const int kTable = 0x22;  // green on green
const int kUntouched = 0x07;

// Suit glyphs and debug logging are globals of the frame; each test leaves them as found.
class CardFace : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_[0] = gcHeartChar;
    saved_[1] = gcDiamondChar;
    saved_[2] = gcClubChar;
    saved_[3] = gcSpadeChar;
    saved_debug_ = gbDebugLogFlg;
  }
  void TearDown() override {
    gcHeartChar = saved_[0];
    gcDiamondChar = saved_[1];
    gcClubChar = saved_[2];
    gcSpadeChar = saved_[3];
    gbDebugLogFlg = saved_debug_;
  }
  static void Letters() {
    gcHeartChar = 'h';
    gcDiamondChar = 'd';
    gcClubChar = 'c';
    gcSpadeChar = 's';
  }

 private:
  char saved_[4];
  char saved_debug_;
};

// A card whose three rows tell apart, followed by a record with the given value.
struct Pair {
  tCards card[2] = {};
  explicit Pair(int16_t next_value) {
    card[0].iCardValue = 7;
    card[0].bCardFaceUp = 1;
    std::strcpy(card[0].szCardDisp[0], "TTTTT");
    std::strcpy(card[0].szCardDisp[1], "MMMMM");
    std::strcpy(card[0].szCardDisp[2], "BBBBB");
    std::strcpy(card[0].szODColour, "`red white`");
    card[1].iCardValue = next_value;
  }
};

void ClearPlain() {
  od_set_color(7, 0);
  od_clr_scr();
}

TEST_F(CardFace, PaintsWholeWhenLastOrOnTheHeapOrSuitColumns) {
  struct Case {
    int16_t next_value;
    int x;
    bool whole;
  } cases[] = {
      {0, 17, true},   // last of its column
      {9, 17, false},  // covered by the next card
      {9, 5, true},    // heap and discard column always whole
      {9, 71, true},   // suit column always whole
      {9, 70, false},  // only exactly 71
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("x " + std::to_string(c.x) + " next " + std::to_string(c.next_value));
    visit::Session s;
    Pair p(c.next_value);
    ASSERT_TRUE(s.run([&] {
      ClearPlain();
      PrintCardFace(&p.card[0], 9, c.x);
    }));
    visit::Snapshot sn = s.screen();
    EXPECT_TRUE(Cells(sn, 9, c.x, "TTTTT", kFace));
    if (c.whole) {
      EXPECT_TRUE(Cells(sn, 10, c.x, "MMMMM", kFace));
      EXPECT_TRUE(Cells(sn, 11, c.x, "BBBBB", kFace));
      EXPECT_TRUE(Cells(sn, 12, c.x, "     ", kTable));  // the row under it is table again
    } else {
      EXPECT_TRUE(Cells(sn, 10, c.x, "     ", kUntouched));
    }
    EXPECT_TRUE(Attr(sn, 9, c.x + 5, 1, kUntouched));  // nothing beyond five columns
  }
}

TEST_F(CardFace, BackShowsItsTopRowInAColumnAndWholeOnTheHeap) {
  visit::Session s;
  tCards backs[2] = {};
  ASSERT_TRUE(s.run([&] {
    ClearPlain();
    EXPECT_EQ(CardBacks(backs), 1);
    PrintCardFace(&backs[0], 3, 24);
    PrintCardFace(&backs[0], 3, 5);
  }));
  visit::Snapshot sn = s.screen();
  const int kBack = 0x17;  // light grey on blue
  EXPECT_TRUE(Cells(sn, 3, 24, "\xDA\xC4\xC4\xC4\xBF", kBack));
  EXPECT_TRUE(Cells(sn, 4, 24, "     ", kUntouched));
  EXPECT_TRUE(Cells(sn, 3, 5, "\xDA\xC4\xC4\xC4\xBF", kBack));
  EXPECT_TRUE(Cells(sn, 4, 5, "\xB3Q-B\xB3", kBack));
  EXPECT_TRUE(Cells(sn, 5, 5, "\xC0\xC4\xC4\xC4\xD9", kBack));
  EXPECT_TRUE(Cells(sn, 6, 5, "     ", kTable));
}

// The marker is the second of the pair: painting it must not look past the pair (ASan would
// see it) and always shows it whole.
TEST_F(CardFace, EmptyPlaceMarkerIsAlwaysWhole) {
  visit::Session s;
  tCards backs[2];
  std::memset(backs, 0x55, sizeof backs);  // CardBacks must not rely on a cleared pair
  ASSERT_TRUE(s.run([&] {
    ClearPlain();
    CardBacks(backs);
    PrintCardFace(&backs[1], 3, 31);
  }));
  visit::Snapshot sn = s.screen();
  for (int r = 3; r <= 5; r++) EXPECT_TRUE(Cells(sn, r, 31, "\xB0\xB0\xB0\xB0\xB0", 0x21));
  EXPECT_TRUE(Cells(sn, 6, 31, "     ", kTable));
}

TEST_F(CardFace, EmptySuitPilesShowTheirSymbolInTheSuitColour) {
  struct Case {
    int pile;
    const char *symbol_glyph;
    const char *symbol_letter;
    int attr;
  } cases[] = {
      {0, "\x03", "h", 0x24},
      {1, "\x04", "d", 0x24},
      {2, "\x05", "c", 0x20},
      {3, "\x06", "s", 0x20},
  };
  for (bool letters : {false, true}) {
    if (letters) Letters();
    visit::Session s;
    tCards suits[PILE_SLOTS * SUIT_COUNT] = {};
    int results[4];
    ASSERT_TRUE(s.run([&] {
      ClearPlain();
      for (int p = 0; p < 4; p++) results[p] = SolitDisplaySuitCard(&suits[PILE_SLOTS * p], p);
    }));
    visit::Snapshot sn = s.screen();
    for (const Case &c : cases) {
      SCOPED_TRACE("pile " + std::to_string(c.pile) + (letters ? " letters" : " glyphs"));
      int row = 3 + 4 * c.pile;
      EXPECT_EQ(results[c.pile], 0);
      EXPECT_TRUE(Cells(sn, row, 71, "\xB0\xB0\xB0\xB0\xB0", 0x21));
      EXPECT_TRUE(Cells(sn, row + 1, 71, "\xB0\xB0", 0x21));
      EXPECT_TRUE(Cells(sn, row + 1, 73, letters ? c.symbol_letter : c.symbol_glyph, c.attr));
      EXPECT_TRUE(Cells(sn, row + 1, 74, "\xB0\xB0", 0x21));
      EXPECT_TRUE(Cells(sn, row + 2, 71, "\xB0\xB0\xB0\xB0\xB0", 0x21));
      EXPECT_TRUE(Cells(sn, row + 3, 71, "     ", kTable));
    }
  }
}

TEST_F(CardFace, SuitPileShowsItsTopCardWholeOverTheMarker) {
  visit::Session s;
  tCards suits[PILE_SLOTS * SUIT_COUNT] = {};
  tCards *clubs = &suits[PILE_SLOTS * 2];
  Pair ace(0), two(0);
  std::strcpy(ace.card[0].szCardDisp[0], "AAAAA");
  std::strcpy(two.card[0].szCardDisp[0], "22222");
  std::strcpy(two.card[0].szCardDisp[1], "2   2");
  std::strcpy(two.card[0].szODColour, "`black white`");
  int first = -1, second = -1;
  visit::Snapshot after_ace, after_two;
  ASSERT_TRUE(s.run([&] {
    ClearPlain();
    SolitDisplaySuitCard(clubs, 2);
    clubs[0] = ace.card[0];
    first = SolitDisplaySuitCard(clubs, 2);
    after_ace = s.screen();
    clubs[1] = two.card[0];
    second = SolitDisplaySuitCard(clubs, 2);
    after_two = s.screen();
  }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(Cells(after_ace, 11, 71, "AAAAA", kFace));
  EXPECT_TRUE(Cells(after_ace, 12, 71, "MMMMM", kFace));
  EXPECT_TRUE(Cells(after_ace, 13, 71, "BBBBB", kFace));
  EXPECT_TRUE(Cells(after_two, 11, 71, "22222", 0x70));
  EXPECT_TRUE(Cells(after_two, 12, 71, "2   2", 0x70));
  EXPECT_TRUE(Cells(after_two, 13, 71, "BBBBB", 0x70));
  EXPECT_TRUE(Cells(after_two, 14, 71, "     ", kTable));
}

// Letters for suits mean a plain terminal: keys arriving while cards are painted are thrown
// away (and logged with debug logging); with symbols they wait for the prompt.
TEST_F(CardFace, KeysTypedDuringPaintingAreDrainedOnlyInLetterMode) {
  for (bool letters : {false, true}) {
    SCOPED_TRACE(letters ? "letters" : "symbols");
    if (letters) Letters();
    visit::Session s;
    Pair p(0);
    char left = 0;
    s.type_now("x");
    ASSERT_TRUE(s.run([&] {
      PrintCardFace(&p.card[0], 3, 17);
      left = od_get_key(FALSE);
    }));
    EXPECT_EQ(left, letters ? 0 : 'x');
  }
}

TEST_F(CardFace, DrainedKeysAreLoggedWithDebugLogging) {
  Letters();
  gbDebugLogFlg = 1;
  visit::Session s;
  Pair p(0);
  s.type_now("k");
  ASSERT_TRUE(s.run([&] { PrintCardFace(&p.card[0], 3, 17); }));
  std::string log = screen::Slurp(od_control.od_logfile_name);
  EXPECT_NE(log.find("PrintCardFace CardFace: `red white` - TTTTT"), std::string::npos) << log;
  EXPECT_NE(log.find("PrintCardFace Keytest: 107 - <k>"), std::string::npos) << log;
}

}  // namespace
