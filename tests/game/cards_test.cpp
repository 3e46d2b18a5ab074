// Card records and piles, the shuffle and the deal. Pure: no door needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "solitare.h"

namespace {

// Builds card records in memory and calls the pile queries, shuffle and deal on them directly,
// comparing the results field by field or as raw bytes. The shuffle and deal tests get their deck
// by seeding rand() with a fixed number, so each failure can be repeated. Two pieces of
// process-wide state matter: the rand() sequence, which is reseeded before each shuffle, and the
// four suit glyphs, which a shuffle writes into the records and which must be back to their
// symbols before another test shuffles.
tCards Card(int iValue, int bFaceUp = 0) {
  tCards card{};
  card.iCardValue = (int16_t)iValue;
  card.bCardFaceUp = (int16_t)bFaceUp;
  snprintf(card.szCardFace, sizeof card.szCardFace, "%d", iValue);
  return card;
}

// Empty means every byte is zero, not just the value: a record with iCardValue 0 but a leftover
// face or colour text fails here.
bool IsEmpty(const tCards &card) {
  static const tCards kEmpty{};
  return std::memcmp(&card, &kEmpty, sizeof card) == 0;
}

// Saves the glyphs when constructed and puts them back on scope exit, so a fatal ASSERT that
// returns early from the test still restores them.
struct GlyphGuard {
  char saved[4] = {gcHeartChar, gcDiamondChar, gcClubChar, gcSpadeChar};
  ~GlyphGuard() {
    gcHeartChar = saved[0];
    gcDiamondChar = saved[1];
    gcClubChar = saved[2];
    gcSpadeChar = saved[3];
  }
};

// The result is a slot index, not a count, so 0 stands both for an empty pile and for a single
// card; a caller has to look at slot 0 to tell them apart.
TEST(PileQueries, FindLastCardCountsFromSlotZeroToTheFirstEmptySlot) {
  struct Case {
    const char *what;
    std::vector<int> values;  // slot 0 upward; the rest of the 26 slots empty
    int expected;
  };
  const Case cases[] = {
      {"empty pile", {}, 0},
      {"one card", {5}, 0},
      {"slots 0 to 6", {1, 2, 3, 4, 5, 6, 7}, 6},
      {"stops at the first gap", {1, 2, 3, 0, 9}, 2},
      {"a negative value ends the pile too", {4, 4, -1, 4}, 1},
  };
  for (const Case &c : cases) {
    // The vector zeroes its records, so slots the case doesn't list are empty. In {1, 2, 3, 0, 9}
    // slot 3 ends the pile and the answer is 2; the 9 in slot 4 is never reached.
    std::vector<tCards> pile(PILE_SLOTS);
    for (size_t i = 0; i < c.values.size(); i++) pile[i].iCardValue = (int16_t)c.values[i];
    EXPECT_EQ(FindLastCard(pile.data()), c.expected) << c.what;
  }
  // A full pile: the count never runs past slot 25 into the next pile.
  std::vector<tCards> two(2 * PILE_SLOTS);
  // Filling the neighbouring pile as well makes an overrun show up as an index above 25 rather
  // than stop by luck on an empty slot.
  for (auto &card : two) card.iCardValue = 1;
  EXPECT_EQ(FindLastCard(two.data()), 25);
}

// Here too 0 is ambiguous: it comes back for a pile wholly face up, for one with no card face up
// and for an empty one.
TEST(PileQueries, FindFirstCardGivesTheTopOfTheFaceUpRun) {
  struct Case {
    const char *what;
    std::vector<int> faceUp;
    int expected;
  };
  const Case cases[] = {
      {"three down, two up", {0, 0, 0, 1, 1}, 3},
      {"all face up", {1, 1, 1}, 0},
      {"none face up", {0, 0, 0}, 0},
      {"empty", {}, 0},
  };
  for (const Case &c : cases) {
    std::vector<tCards> pile(2 * PILE_SLOTS);
    for (size_t i = 0; i < c.faceUp.size(); i++) pile[i] = Card(9, c.faceUp[i]);
    pile[PILE_SLOTS + 1].bCardFaceUp = 1;  // next pile: never looked at
    EXPECT_EQ(FindFirstCard(pile.data()), c.expected) << c.what;
  }
}

TEST(PileQueries, MoveSingleCardCopiesTheWholeRecordAndClearsTheSource) {
  std::vector<tCards> pile(PILE_SLOTS);
  for (int i = 0; i < 4; i++) pile[i] = Card(i + 1, i % 2);
  tCards target = Card(13, 0);
  // Copied before the move, because the move clears the source slot and leaves nothing there to
  // compare with.
  const tCards moved = pile[3];

  MoveSingleCard(&target, &pile[3]);

  EXPECT_EQ(std::memcmp(&target, &moved, sizeof target), 0);
  EXPECT_TRUE(IsEmpty(pile[3]));
  EXPECT_EQ(FindLastCard(pile.data()), 2);
  for (int i = 0; i < 3; i++) EXPECT_EQ(pile[i].iCardValue, i + 1) << "slot " << i;
}

// The deck after ShuffleCards with a given seed.
std::vector<tCards> Shuffled(unsigned int seed) {
  std::vector<tCards> deck(DECK_SLOTS);
  srand(seed);
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
  // returning a deck can't do.
  EXPECT_EQ(ShuffleCards(deck.data()), 1);
  return deck;
}

TEST(Shuffle, EveryCardOnceEverySlotFilledAllFaceDown) {
  for (unsigned int seed : {1u, 2u, 0xFFFFu, 40000u}) {
    std::vector<tCards> deck = Shuffled(seed);
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < DECK_SLOTS; i++) {
      const tCards &card = deck[i];
      ASSERT_GE(card.iCardValue, 1) << "slot " << i;
      ASSERT_LE(card.iCardValue, 13) << "slot " << i;
      EXPECT_EQ(card.bCardFaceUp, 0) << "slot " << i;
      // insert() reports false for a rank and suit already seen, which names the duplicate at
      // once.
      EXPECT_TRUE(seen.insert({card.iCardValue, card.iCardSuit}).second)
          << "seed " << seed << ": card " << card.szCardFace << " twice";
    }
    EXPECT_EQ(seen.size(), 52u);
  }
}

TEST(Shuffle, CardsAreMadeRankByRankSuitBySuitInFreeSlotsDrawnModulo52) {
  // The deal a seed gives is part of the game (scores are compared across runs), so the order
  // of the draws is checked against the draws themselves.
  const unsigned int seed = 12345;
  std::vector<tCards> deck = Shuffled(seed);
  // Seeding again rewinds rand() to the sequence the shuffle used, so the loop below can replay it
  // draw by draw.
  srand(seed);
  bool taken[DECK_SLOTS] = {};
  const char glyph[] = {3, 4, 5, 6};
  for (int rank = 1; rank <= 13; rank++) {
    for (int suit = 0; suit < 4; suit++) {
      int slot;
      // A rejected draw still uses up a number, so the replay must retry exactly as the shuffle
      // does. If 8 and then 60 were drawn, both give slot 8 (60 % 52), and the second card would
      // draw again.
      do slot = rand() % 52;
      while (taken[slot]);
      taken[slot] = true;
      EXPECT_EQ(deck[slot].iCardValue, rank) << "slot " << slot;
      EXPECT_EQ(deck[slot].iCardSuit, glyph[suit]) << "slot " << slot;
    }
  }
}

// The pointer refers into the caller's deck and is good only while that vector lives and isn't
// resized; nullptr means no such card.
const tCards *FindCard(const std::vector<tCards> &deck, int rank, int suit) {
  for (const tCards &card : deck) {
    if (card.iCardValue == rank && card.iCardSuit == suit) return &card;
  }
  return nullptr;
}

TEST(Shuffle, FacesPicturesAndColoursByteForByte) {
  struct Case {
    int rank;
    char suit;  // glyph or letter in force at shuffle time
    const char *face;
    const char *rows[3];
    int colour;
    const char *markup;
  };
  // Literals are split where a hex digit follows an escape: "\xC4" directly before "A" or "1"
  // would be read as one longer escape. Each row is five characters, so the two-digit 10 has one
  // fewer line character than the other ranks.
  const Case glyphs[] = {
      {1,
       3,
       "A\x03",
       {"A\x03\xC4\xC4\xBF", "\xB3 \x03 \xB3",
        "\xC0\xC4\xC4"
        "A\x03"},
       0,
       "`red white`"},
      {10,
       5,
       "10\x05",
       {"10\x05\xC4\xBF", "\xB3 \x05 \xB3",
        "\xC0\xC4"
        "10\x05"},
       1,
       "`black white`"},
      {9,
       4,
       "9\x04",
       {"9\x04\xC4\xC4\xBF", "\xB3 \x04 \xB3",
        "\xC0\xC4\xC4"
        "9\x04"},
       0,
       "`red white`"},
      {11,
       6,
       "J\x06",
       {"J\x06\xC4\xC4\xBF", "\xB3 \x06 \xB3", "\xC0\xC4\xC4J\x06"},
       1,
       "`black white`"},
      {12,
       3,
       "Q\x03",
       {"Q\x03\xC4\xC4\xBF", "\xB3 \x03 \xB3", "\xC0\xC4\xC4Q\x03"},
       0,
       "`red white`"},
      {13,
       6,
       "K\x06",
       {"K\x06\xC4\xC4\xBF", "\xB3 \x06 \xB3", "\xC0\xC4\xC4K\x06"},
       1,
       "`black white`"},
  };
  const Case letters[] = {
      {1,
       'h',
       "Ah",
       {"Ah\xC4\xC4\xBF", "\xB3 h \xB3",
        "\xC0\xC4\xC4"
        "Ah"},
       0,
       "`red white`"},
      {10,
       'd',
       "10d",
       {"10d\xC4\xBF", "\xB3 d \xB3",
        "\xC0\xC4"
        "10d"},
       0,
       "`red white`"},
      {7,
       'c',
       "7c",
       {"7c\xC4\xC4\xBF", "\xB3 c \xB3",
        "\xC0\xC4\xC4"
        "7c"},
       1,
       "`black white`"},
      {13, 's', "Ks", {"Ks\xC4\xC4\xBF", "\xB3 s \xB3", "\xC0\xC4\xC4Ks"}, 1, "`black white`"},
  };
  GlyphGuard guard;
  for (int mode = 0; mode < 2; mode++) {
    if (mode == 1) {
      // The letters must be set before the shuffle below, since the records take their glyphs at
      // that moment.
      gcHeartChar = 'h';
      gcDiamondChar = 'd';
      gcClubChar = 'c';
      gcSpadeChar = 's';
    }
    std::vector<tCards> deck = Shuffled(77);
    const Case *begin = mode == 0 ? glyphs : letters;
    const Case *end = mode == 0 ? std::end(glyphs) : std::end(letters);
    for (const Case *c = begin; c != end; c++) {
      const tCards *card = FindCard(deck, c->rank, c->suit);
      // Fatal, because the checks below dereference the pointer.
      ASSERT_NE(card, nullptr) << "rank " << c->rank << " suit " << (int)c->suit;
      EXPECT_STREQ(card->szCardFace, c->face);
      for (int r = 0; r < 3; r++) {
        EXPECT_STREQ(card->szCardDisp[r], c->rows[r]) << c->face << " row " << r;
        EXPECT_EQ(std::strlen(card->szCardDisp[r]), 5u) << c->face << " row " << r;
      }
      EXPECT_EQ(card->iCardColour, c->colour) << c->face;
      EXPECT_STREQ(card->szODColour, c->markup) << c->face;
    }
    // Whatever the mode, no card carries a glyph of the other mode.
    for (const tCards &card : deck) {
      const std::string allowed = mode == 0 ? std::string("\x03\x04\x05\x06") : "hdcs";
      EXPECT_NE(allowed.find((char)card.iCardSuit), std::string::npos) << card.szCardFace;
    }
  }
}

TEST(Deal, ColumnsFilledBottomUpFromDeckSlot51Down) {
  std::vector<tCards> deck = Shuffled(4242);
  // The deal empties the deck slots it takes from, so the expected cards come from this copy.
  const std::vector<tCards> before = deck;
  std::vector<tCards> columns(COLUMN_COUNT * PILE_SLOTS);

  EXPECT_EQ(SolitDealCards(deck.data(), columns.data()), 1);

  int source = 51;
  // Column 0 is the discard pile, so dealing starts at 1. Column 1 takes deck slot 51; column 2
  // takes slot 50 in row 1, then 49 in row 0.
  for (int col = 1; col <= 7; col++) {
    for (int row = col - 1; row >= 0; row--, source--) {
      const tCards &card = columns[col * PILE_SLOTS + row];
      EXPECT_EQ(std::memcmp(&card, &before[source], sizeof card), 0)
          << "column " << col << " row " << row << " should hold deck slot " << source;
      EXPECT_EQ(card.bCardFaceUp, 0);
    }
    for (int row = col; row < PILE_SLOTS; row++) {
      EXPECT_TRUE(IsEmpty(columns[col * PILE_SLOTS + row])) << "column " << col << " row " << row;
    }
  }
  // Columns of 1 to 7 cards use 28 in all, and 51 - 28 = 23 is the highest slot left undealt.
  EXPECT_EQ(source, 23);
  for (int row = 0; row < PILE_SLOTS; row++)
    EXPECT_TRUE(IsEmpty(columns[row])) << "discard " << row;
  for (int i = 0; i < 24; i++) EXPECT_EQ(std::memcmp(&deck[i], &before[i], sizeof deck[i]), 0);
  for (int i = 24; i < DECK_SLOTS; i++) EXPECT_TRUE(IsEmpty(deck[i])) << "deck slot " << i;
  // FindLastCard stops at slot 25, so it can find the end of this 52-slot deck only now that 24
  // cards remain; on a full deck it would give 25.
  EXPECT_EQ(FindLastCard(deck.data()), 23);
}

}  // namespace
