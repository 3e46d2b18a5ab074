// The table screen: a fresh deal cell by cell, columns, the heap and discard fan, the title and
// score line, the column mark.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

using screen::Attr;
using screen::Cells;

const int kTable = 0x22;
const int kBack = 0x17;
const int kBracket = 0x2E;  // yellow on green
const int kLabel = 0x20;    // black on green
const std::string kBackTop = "\xDA\xC4\xC4\xC4\xBF";
const std::string kShade = "\xB0\xB0\xB0\xB0\xB0";

int ColumnX(int n) { return 17 + 7 * (n - 1); }
int FaceAttr(const tCards &c) { return c.iCardColour == 0 ? 0x74 : 0x70; }

// The three pile arrays as the game loop holds them.
struct Piles {
  tCards deck[DECK_SLOTS] = {};
  tCards columns[PILE_SLOTS * COLUMN_COUNT] = {};
  tCards suits[PILE_SLOTS * SUIT_COUNT] = {};
  tCards *column(int n) { return &columns[PILE_SLOTS * n]; }
  void deal(unsigned seed) {
    srand(seed);
    ShuffleCards(deck);
    SolitDealCards(deck, columns);
  }
};

// A card whose rows name it, e.g. rank 12 gives "12tp.", "12md.", "12bt.".
tCards Card(int rank, int colour, bool face_up) {
  tCards c = {};
  c.iCardValue = (int16_t)rank;
  c.iCardColour = (int16_t)colour;
  c.iCardSuit = colour ? 5 : 3;
  c.bCardFaceUp = face_up;
  std::snprintf(c.szCardDisp[0], 7, "%02dtp.", rank % 100);
  std::snprintf(c.szCardDisp[1], 7, "%02dmd.", rank % 100);
  std::snprintf(c.szCardDisp[2], 7, "%02dbt.", rank % 100);
  std::strcpy(c.szODColour, colour ? "`black white`" : "`red white`");
  return c;
}

TEST(Table, FreshDealCellByCell) {
  visit::Session s;
  Piles p;
  int score = 0;
  ASSERT_TRUE(s.run([&] {
    p.deal(4242);
    SolitRedrawTableau(p.deck, p.columns, p.suits, &score);
  }));
  visit::Snapshot sn = s.screen();

  // Title line: blue, title centred, score from column 70.
  EXPECT_TRUE(Attr(sn, 1, 1, 25, 0x1B));
  EXPECT_TRUE(Cells(sn, 1, 26, "Quillbrook - Tandrelle - v1.0", 0x1B));
  EXPECT_TRUE(Cells(sn, 1, 70, "Score: 0", 0x1E));
  EXPECT_TRUE(Attr(sn, 1, 78, 3, 0x1B));

  // Headers and labels: brackets yellow, the rest black, all on green.
  EXPECT_TRUE(Cells(sn, 2, 1, "[N]ext[Space]"));
  for (int c : {1, 3, 7, 13}) EXPECT_TRUE(Attr(sn, 2, c, 1, kBracket)) << c;
  EXPECT_TRUE(Attr(sn, 2, 2, 1, kLabel));
  EXPECT_TRUE(Attr(sn, 2, 4, 3, kLabel));
  EXPECT_TRUE(Attr(sn, 2, 8, 5, kLabel));
  for (int n = 1; n <= 7; n++) {
    int c = 18 + 7 * (n - 1);
    EXPECT_TRUE(Cells(sn, 2, c, "[" + std::to_string(n) + "]"));
    EXPECT_TRUE(Attr(sn, 2, c, 1, kBracket));
    EXPECT_TRUE(Attr(sn, 2, c + 1, 1, kLabel));
    EXPECT_TRUE(Attr(sn, 2, c + 2, 1, kBracket));
  }
  EXPECT_TRUE(Cells(sn, 2, 70, "[S]uits"));
  EXPECT_TRUE(Attr(sn, 2, 70, 1, kBracket));
  EXPECT_TRUE(Attr(sn, 2, 71, 1, kLabel));
  EXPECT_TRUE(Attr(sn, 2, 72, 1, kBracket));
  EXPECT_TRUE(Attr(sn, 2, 73, 4, kLabel));
  EXPECT_TRUE(Cells(sn, 7, 6, "[0]"));
  EXPECT_TRUE(Attr(sn, 7, 6, 1, kBracket));
  EXPECT_TRUE(Attr(sn, 7, 7, 1, kLabel));
  // No label is marked after a redraw.
  EXPECT_TRUE(Attr(sn, 7, 4, 2, kTable));
  EXPECT_TRUE(Attr(sn, 2, 16, 2, kTable));

  // Heap: a whole back; discard pile: the empty marker and blank rows 11 and 12.
  EXPECT_TRUE(Cells(sn, 3, 5, kBackTop, kBack));
  EXPECT_TRUE(Cells(sn, 4, 5, "\xB3Q-B\xB3", kBack));
  EXPECT_TRUE(Cells(sn, 5, 5, "\xC0\xC4\xC4\xC4\xD9", kBack));
  EXPECT_TRUE(Cells(sn, 6, 5, "     ", kTable));
  for (int r = 8; r <= 10; r++) EXPECT_TRUE(Cells(sn, r, 5, kShade, 0x21));
  EXPECT_TRUE(Cells(sn, 11, 5, "     ", 0x27));
  EXPECT_TRUE(Cells(sn, 12, 5, "     ", 0x27));

  // Columns: n - 1 back tops, the count in the first, the last card whole, a blank row.
  for (int n = 1; n <= 7; n++) {
    SCOPED_TRACE("column " + std::to_string(n));
    int x = ColumnX(n);
    const tCards &last = p.column(n)[n - 1];
    for (int k = 0; k < n - 1; k++) {
      std::string top = kBackTop;
      if (k == 0) top[4] = (char)('0' + n - 1);
      EXPECT_TRUE(Cells(sn, 3 + k, x, top, kBack));
      EXPECT_EQ(p.column(n)[k].bCardFaceUp, 0);
    }
    EXPECT_EQ(last.bCardFaceUp, 1);
    for (int i = 0; i < 3; i++)
      EXPECT_TRUE(Cells(sn, 2 + n + i, x, last.szCardDisp[i], FaceAttr(last)));
    EXPECT_TRUE(Cells(sn, 5 + n, x, "     ", kTable));
  }
  // Column 7 as a caller sees it: six backs with the digit 6, its card from row 9, row 12 blank.
  EXPECT_TRUE(Cells(sn, 3, 59,
                    "\xDA\xC4\xC4\xC4"
                    "6",
                    kBack));
  EXPECT_TRUE(Cells(sn, 8, 59, kBackTop, kBack));
  EXPECT_TRUE(Cells(sn, 9, 59, p.column(7)[6].szCardDisp[0]));
  EXPECT_TRUE(Cells(sn, 12, 59, "     ", kTable));

  // The four suit markers fill rows 3 to 18 of columns 71 to 75.
  const char symbols[] = {3, 4, 5, 6};
  for (int s4 = 0; s4 < 4; s4++) {
    int r = 3 + 4 * s4;
    EXPECT_TRUE(Cells(sn, r, 71, kShade, 0x21));
    EXPECT_TRUE(Cells(sn, r + 1, 73, std::string(1, symbols[s4]), s4 < 2 ? 0x24 : 0x20));
    EXPECT_TRUE(Cells(sn, r + 2, 71, kShade, 0x21));
    EXPECT_TRUE(Cells(sn, r + 3, 71, "     ", kTable));
  }

  // Green everywhere else, message rows included.
  for (int r : {20, 22, 23, 24}) EXPECT_TRUE(Attr(sn, r, 1, 80, kTable)) << r;
  // The sysop's bar: the whole of row 25 black on light grey, on the console only.
  EXPECT_TRUE(Attr(sn, 25, 1, 80, 0x70));
}

TEST(Table, ColumnOfNineteenCardsReachesTheMessageRows) {
  visit::Session s;
  Piles p;
  tCards *col = p.column(4);
  for (int k = 0; k < 6; k++) col[k] = Card(1 + k, k % 2, false);
  for (int k = 0; k < 13; k++) col[6 + k] = Card(13 - k, k % 2, true);
  ASSERT_TRUE(s.run([&] {
    od_set_color(7, 0);
    od_clr_scr();
    EXPECT_EQ(SolitLayoutColumnCards(col, 4), 1);
  }));
  visit::Snapshot sn = s.screen();
  int x = ColumnX(4);
  EXPECT_TRUE(Cells(sn, 3, x,
                    "\xDA\xC4\xC4\xC4"
                    "6",
                    kBack));
  EXPECT_TRUE(Cells(sn, 9, x, "13tp.", 0x74));   // the King, covered: its top row
  EXPECT_TRUE(Cells(sn, 20, x, "02tp.", 0x70));  // the two, covered
  EXPECT_TRUE(Cells(sn, 21, x, "01tp.", 0x74));  // the Ace whole on rows 21 to 23
  EXPECT_TRUE(Cells(sn, 22, x, "01md.", 0x74));
  EXPECT_TRUE(Cells(sn, 23, x, "01bt.", 0x74));
  EXPECT_TRUE(Cells(sn, 24, x, "     ", kTable));
  EXPECT_TRUE(Attr(sn, 3, x - 1, 1, 0x07));  // five columns wide, no more
  EXPECT_TRUE(Attr(sn, 3, x + 5, 1, 0x07));
}

TEST(Table, RepaintTurnsTheUncoveredCardUpAndAnEmptyColumnShowsTheMarker) {
  visit::Session s;
  Piles p;
  tCards *col = p.column(2);
  col[0] = Card(9, 0, false);
  col[1] = Card(8, 1, false);
  col[2] = Card(5, 0, true);
  col[3] = Card(4, 1, true);
  visit::Snapshot two_left, empty;
  ASSERT_TRUE(s.run([&] {
    SolitLayoutColumnCards(col, 2);
    std::memset(&col[2], 0, 2 * sizeof(tCards));  // the run of two moved away
    SolitLayoutColumnCards(col, 2);
    two_left = s.screen();
    std::memset(col, 0, 2 * sizeof(tCards));
    SolitLayoutColumnCards(col, 2);
    empty = s.screen();
  }));
  int x = ColumnX(2);
  EXPECT_TRUE(Cells(two_left, 3, x,
                    "\xDA\xC4\xC4\xC4"
                    "1",
                    kBack));
  EXPECT_TRUE(Cells(two_left, 4, x, "08tp.", 0x70));
  EXPECT_TRUE(Cells(two_left, 6, x, "08bt.", 0x70));
  for (int r = 7; r <= 8; r++) EXPECT_TRUE(Cells(two_left, r, x, "     ", kTable)) << r;

  for (int r = 3; r <= 5; r++) EXPECT_TRUE(Cells(empty, r, x, kShade, 0x21));
  for (int r = 6; r <= 22; r++) EXPECT_TRUE(Cells(empty, r, x, "     ", kTable)) << r;
}

TEST(Table, RepaintTurnsTheLastCardFaceUpInTheArray) {
  visit::Session s;
  Piles p;
  tCards *col = p.column(5);
  col[0] = Card(9, 0, false);
  col[1] = Card(8, 1, false);
  ASSERT_TRUE(s.run([&] { SolitLayoutColumnCards(col, 5); }));
  EXPECT_EQ(col[0].bCardFaceUp, 0);
  EXPECT_EQ(col[1].bCardFaceUp, 1);
}

TEST(Table, DiscardPileFansItsLastThreeCards) {
  struct Case {
    int cards;
    const char *rows[6];  // rows 8 to 13 at column 5; "" for a blank table row
  } cases[] = {
      {1, {"01tp.", "01md.", "01bt.", "", nullptr, nullptr}},
      {2, {"01tp.", "02tp.", "02md.", "02bt.", "", nullptr}},
      {3, {"01tp.", "02tp.", "03tp.", "03md.", "03bt.", ""}},
      {5, {"03tp.", "04tp.", "05tp.", "05md.", "05bt.", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.cards) + " cards");
    visit::Session s;
    Piles p;
    for (int i = 0; i < c.cards; i++) p.column(0)[i] = Card(i + 1, i % 2, true);
    ASSERT_TRUE(s.run([&] {
      od_set_color(7, 0);
      od_clr_scr();
      EXPECT_EQ(SolitLayoutHeapCards(p.deck, p.columns), 1);
    }));
    visit::Snapshot sn = s.screen();
    for (int i = 0; i < 6 && c.rows[i]; i++) {
      if (*c.rows[i])
        EXPECT_TRUE(Cells(sn, 8 + i, 5, c.rows[i]));
      else
        EXPECT_TRUE(Cells(sn, 8 + i, 5, "     ", kTable));
    }
    // The heap is empty here: its marker.
    EXPECT_TRUE(Cells(sn, 3, 5, kShade, 0x21));
  }
}

TEST(Table, EmptiedDiscardPileLeavesTheMarkerAndWipesTheFan) {
  visit::Session s;
  Piles p;
  for (int i = 0; i < 3; i++) p.column(0)[i] = Card(i + 1, i % 2, true);
  p.deck[0] = Card(7, 0, false);
  ASSERT_TRUE(s.run([&] {
    SolitLayoutHeapCards(p.deck, p.columns);
    std::memset(p.column(0), 0, 3 * sizeof(tCards));
    SolitLayoutHeapCards(p.deck, p.columns);
  }));
  visit::Snapshot sn = s.screen();
  EXPECT_TRUE(Cells(sn, 3, 5, kBackTop, kBack));
  for (int r = 8; r <= 10; r++) EXPECT_TRUE(Cells(sn, r, 5, kShade, 0x21));
  EXPECT_TRUE(Cells(sn, 11, 5, "     ", 0x27));
  EXPECT_TRUE(Cells(sn, 12, 5, "     ", 0x27));
  EXPECT_TRUE(Cells(sn, 13, 5, "     ", kTable));
}

TEST(Table, ScoreAndTitleLine) {
  visit::Session s;
  int score = 52, shorter = 0, hidden = -1;
  int shown = -2;
  visit::Snapshot both, over, no_score;
  ASSERT_TRUE(s.run([&] {
    SolitTitleLine(&score);
    both = s.screen();
    shown = SolitDisplayScore(&shorter);
    over = s.screen();
    SolitTitleLine(&hidden);
    no_score = s.screen();
  }));
  EXPECT_TRUE(Cells(both, 1, 70, "Score: 52", 0x1E));
  EXPECT_EQ(shown, 0);
  // Nothing after the number is cleared: the old trailing digit stays.
  EXPECT_TRUE(Cells(over, 1, 70, "Score: 02"));
  EXPECT_TRUE(Cells(no_score, 1, 26, "Quillbrook - Tandrelle - v1.0", 0x1B));
  EXPECT_EQ(no_score.trimmed(1).find("Score"), std::string::npos);
  EXPECT_TRUE(Attr(no_score, 1, 1, 80, 0x1B));
}

// The band of each column: where it starts, its text, which cells are bright white.
struct Band {
  int column, row, col;
  std::string text;
  std::string white;  // 'w' where the marked form is bright white on red, else yellow on red
};

Band BandOf(int n) {
  if (n == 8) return {8, 2, 69, " [S]uits ", "  w wwwww"};
  std::string d(1, (char)('0' + n));
  if (n == 0) return {0, 7, 4, "  [" + d + "]  ", "   w   "};
  return {n, 2, 16 + 7 * (n - 1), "  [" + d + "]  ", "   w   "};
}

::testing::AssertionResult Marked(const visit::Snapshot &sn, int n, bool marked) {
  Band b = BandOf(n);
  auto r = Cells(sn, b.row, b.col, b.text);
  if (!r) return r;
  for (int i = 0; i < (int)b.text.size(); i++) {
    bool white = b.white[i] == 'w';
    int want = marked ? (white ? 0x4F : 0x4E) : (white ? kLabel : kBracket);
    auto a = Attr(sn, b.row, b.col + i, 1, want);
    if (!a) return a << " (column " << n << (marked ? " marked)" : " unmarked)");
  }
  return ::testing::AssertionSuccess();
}

TEST(Table, ColumnMarkBandsMoveWithTheCursor) {
  visit::Session s;
  Piles p;
  int score = 0;
  std::vector<visit::Snapshot> shots;
  // The cursor's road: right along the tableau to the suits, then back to the discard pile.
  const int road[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  ASSERT_TRUE(s.run([&] {
    p.deal(7);
    SolitRedrawTableau(p.deck, p.columns, p.suits, &score);
    for (int i = 1; i < (int)(sizeof road / sizeof road[0]); i++) {
      EXPECT_EQ(SolitHighlightColumn(road[i], road[i - 1]), 1);
      shots.push_back(s.screen());
    }
  }));
  for (int i = 1; i < (int)(sizeof road / sizeof road[0]); i++) {
    const visit::Snapshot &sn = shots[i - 1];
    SCOPED_TRACE("step to " + std::to_string(road[i]));
    EXPECT_TRUE(Marked(sn, road[i], true));
    EXPECT_TRUE(Marked(sn, road[i - 1], false));
  }
  // Neighbouring bands touch and never overlap: with 3 marked, the label of 2 and 4 are intact.
  visit::Snapshot at3 = shots[2];
  EXPECT_TRUE(Cells(at3, 2, 25, "[2]"));
  EXPECT_TRUE(Attr(at3, 2, 27, 1, kBracket));
  EXPECT_TRUE(Cells(at3, 2, 39, "[4]"));
  EXPECT_TRUE(Attr(at3, 2, 39, 1, kBracket));
}

TEST(Table, ColumnMarkWithEqualColumnsPaintsNothing) {
  visit::Session s;
  int result = -1;
  std::string before, after;
  ASSERT_TRUE(s.run([&] {
    od_set_color(7, 0);
    od_clr_scr();
    before = s.screen().text(2) + s.screen().text(7);
    result = SolitHighlightColumn(3, 3);
    after = s.screen().text(2) + s.screen().text(7);
  }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(before, after);
  EXPECT_TRUE(Attr(s.screen(), 2, 1, 80, 0x07));
}

}  // namespace
