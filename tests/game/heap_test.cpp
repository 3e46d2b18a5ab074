// Turning the heap three cards at a time, and turning the discard pile over into a new heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "card_helpers.h"
#include "rules_fixture.h"
#include "solitare.h"

namespace {

using cards::Describe;

// The tests set up a table, by a seeded deal or by hand, then turn the heap with Next() and
// compare both piles. Both are arrays whose top is the highest slot in use: the heap is
// table.deck, the discard pile is column 0. Next() works on the table in place, so a test that
// needs the earlier state copies it first.
class Heap : public RulesTest {
 protected:
  // A dealt table: 24 cards in the heap.
  void Deal(unsigned int seed) {
    // Starting from an empty table keeps cards of an earlier deal out. The seed has to be set
    // before the shuffle to have any effect on it.
    table = cards::Table{};
    srand(seed);
    ShuffleCards(table.deck.data());
    SolitDealCards(table.deck.data(), table.columns.data());
  }
  int Next() {
    return Call([&] { return SolitNextHeapCard(table.deck.data(), table.columns.data()); });
  }
  tCards *discard() { return table.column(0); }
};

// The face-up flag is left out on purpose, since turning a card changes it.
bool Same(const tCards &a, const tCards &b) {
  return a.iCardValue == b.iCardValue && a.iCardSuit == b.iCardSuit;
}

TEST_F(Heap, FirstTurnTakesTheTopThreeFaceUp) {
  Deal(99);
  const cards::Table before = table;

  EXPECT_EQ(Next(), 1);

  for (int i = 0; i < 3; i++) {
    // Slots 23, 22 and 21 of the heap become discard slots 0, 1 and 2, which leaves slot 20 as the
    // heap's top.
    EXPECT_TRUE(Same(discard()[i], before.deck[23 - i])) << "discard slot " << i;
    EXPECT_EQ(discard()[i].bCardFaceUp, 1) << "discard slot " << i;
  }
  // FindLastCard() gives a slot, not a count: 2 means three cards.
  EXPECT_EQ(FindLastCard(discard()), 2);
  EXPECT_EQ(FindLastCard(table.deck.data()), 20);
  for (int i = 0; i <= 20; i++) EXPECT_EQ(table.deck[i].bCardFaceUp, 0) << "heap slot " << i;
  EXPECT_EQ(Describe(table.deck.data()).find("|gap|"), std::string::npos);
  EXPECT_EQ(waited(), 0u);
}

TEST_F(Heap, FewerThanThreeLeftTurnsWhatIsThere) {
  for (int left : {1, 2}) {
    SCOPED_TRACE(left);
    table = cards::Table{};
    // With two cards the 9 lies on top and is turned first, so the 4 ends up uppermost: "Kh 9d
    // 4c". For one card, slot 1 is emptied again.
    table.set(table.deck.data(), {cards::Make(4, 'C', false), cards::Make(9, 'D', false)});
    if (left == 1) table.deck[1] = tCards{};
    table.set(discard(), {cards::Make(13, 'H')});

    EXPECT_EQ(Next(), 1);

    EXPECT_EQ(Describe(discard()), left == 1 ? "Kh 4c" : "Kh 9d 4c");
    EXPECT_EQ(Describe(table.deck.data()), "");
  }
}

TEST_F(Heap, EmptyHeapTurnsTheDiscardPileOverAndTurnsNothing) {
  table.set(discard(), {cards::Make(1, 'H'), cards::Make(2, 'D'), cards::Make(3, 'C'),
                        cards::Make(4, 'S'), cards::Make(5, 'H')});

  // This call only rebuilds the heap; it takes a second one to turn cards. Describe() puts
  // face-down cards in brackets.
  EXPECT_EQ(Next(), 1);

  // The discard's top is heap slot 0, its bottom the heap's new top.
  EXPECT_EQ(Describe(table.deck.data()), "[5h] [4s] [3c] [2d] [Ah]");
  EXPECT_EQ(Describe(discard()), "");

  EXPECT_EQ(Next(), 1);
  EXPECT_EQ(Describe(discard()), "Ah 2d 3c");
  EXPECT_EQ(Describe(table.deck.data()), "[5h] [4s]");
}

TEST_F(Heap, EveryPassTurnsTheCardsInTheSameOrder) {
  Deal(2026);
  std::vector<std::string> passes[2];
  for (int pass = 0; pass < 2; pass++) {
    // Eight turns of three use up exactly the 24 cards, so the ninth call meets an empty heap.
    for (int turn = 0; turn < 8; turn++) {
      ASSERT_EQ(Next(), 1);
      const tCards &top = discard()[FindLastCard(discard())];
      passes[pass].push_back(top.szCardFace);
    }
    EXPECT_EQ(Describe(table.deck.data()), "") << "pass " << pass;
    EXPECT_EQ(FindLastCard(discard()), 23) << "pass " << pass;
    // The copy is needed because turning over empties the discard pile. Its slot 23 must become
    // heap slot 0.
    const std::vector<tCards> discardBefore(discard(), discard() + 24);
    ASSERT_EQ(Next(), 1);  // turn over: no card turned
    EXPECT_EQ(Describe(discard()), "");
    for (int i = 0; i < 24; i++) {
      EXPECT_TRUE(Same(table.deck[i], discardBefore[23 - i])) << "heap slot " << i;
      EXPECT_EQ(table.deck[i].bCardFaceUp, 0) << "heap slot " << i;
    }
  }
  // Each pass recorded the top discard after its eight turns; equal lists mean the turnover
  // restored the order.
  EXPECT_EQ(passes[0], passes[1]);
  EXPECT_EQ(waited(), 0u);
}

TEST_F(Heap, NothingToTurnChangesNothing) {
  // Heap and discard pile are both empty; the lone card in column 3 shows that the rest of the
  // table is left alone too.
  table.set(table.column(3), {cards::Make(6, 'S')});
  const cards::Table before = table;
  EXPECT_EQ(Next(), 1);
  EXPECT_TRUE(table == before);
}

}  // namespace
