// The rules of moving cards onto a tableau column and up to the suit piles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_helpers.h"
#include "rules_fixture.h"
#include "solitare.h"

namespace {

using cards::Describe;
using cards::Face;

// Lays out a table by hand, makes one call to SolitMoveCardToColumn or SolitMoveCardToSuits, and
// checks the return value, the piles and what the player was shown. Up and Down make the cards,
// Lay puts them on a pile, and Call runs the move so that message(), keyLine() and waited() can be
// read afterwards. A legal move returns 1. A refusal returns 0 and must leave the whole table
// equal to a copy taken just before the call, which is why the copy is made after the last Lay.
tCards Up(int rank, char suit) { return cards::Make(rank, suit, true); }
tCards Down(int rank, char suit) { return cards::Make(rank, suit, false); }

const char kKeyLine[] = "Hit any key to continue.";

struct ColumnCase {
  const char *what;
  int sourceColumn;  // 0 the discard pile, else a tableau column
  std::vector<tCards> source;
  std::vector<tCards> target;
  // 1 selects the checks on sourceAfter and targetAfter, 0 the check on message; the fields of the
  // other outcome stay empty and are not compared.
  int result;
  const char *sourceAfter;  // Describe() of the piles after a move
  const char *targetAfter;
  std::string message;  // row 23 after a refusal
};

// Writes only as many slots as there are cards and clears nothing, so a shorter layout over a
// longer one would leave old cards behind. Lay on a fresh table; an empty list leaves the pile as
// it was.
void Lay(tCards *pile, const std::vector<tCards> &cardsFromSlot0) {
  for (size_t i = 0; i < cardsFromSlot0.size(); i++) pile[i] = cardsFromSlot0[i];
}

using ColumnMoves = RulesTest;

// From a tableau column the move walks from the last card towards slot 0, looking for the rank one
// below the target's last card. Onto 10d it passes 7c and 8h and takes all from 9s down; onto 8d
// it stops at once on 7c. Colour is judged only on the card where the walk stopped, so 8h is
// refused on 9d by colour, while 5h, which no rank fits, gives the series message.
TEST_F(ColumnMoves, RunWalkKingRuleAndRefusals) {
  // Source 9s 8h 7c under two face-down cards, as in play.
  const std::vector<tCards> run = {Down(4, 'H'), Down(2, 'C'), Up(9, 'S'), Up(8, 'H'), Up(7, 'C')};
  // The same run without the covered cards. A walk would carry 9s onto 10d, so the refusal that
  // names 7c proves the discard pile offers its last card only.
  const std::vector<tCards> discard = {Up(9, 'S'), Up(8, 'H'), Up(7, 'C')};
  const std::string seriesMsg = "Illegal move: Try again, %s is not the next card in the series.";
  auto series = [&](int rank, char suit) {
    std::string m = seriesMsg;
    return m.replace(m.find("%s"), 2, Face(rank, suit));
  };
  // The target's card is named first and the source's second, so the order of the arguments
  // matters.
  auto colour = [](int r1, char s1, int r2, char s2) {
    return "Illegal move: Sorry, the " + Face(r1, s1) + " and the " + Face(r2, s2) +
           " are the same colour.";
  };
  const std::string king = "Illegal move: You can only move a King to a empty column.";

  const ColumnCase cases[] = {
      {"whole run onto 10d",
       2,
       run,
       {Down(3, 'S'), Up(10, 'D')},
       1,
       "[4h] [2c]",
       "[3s] 10d 9s 8h 7c",
       ""},
      {"onto 9d the walk stops at 8h, which is red too",
       2,
       run,
       {Up(9, 'D')},
       0,
       "",
       "",
       colour(9, 'D', 8, 'H')},
      {"onto 8d only 7c moves", 2, run, {Up(8, 'D')}, 1, "[4h] [2c] 9s 8h", "8d 7c", ""},
      {"onto 5h nothing fits: the top of the run is named",
       2,
       run,
       {Up(5, 'H')},
       0,
       "",
       "",
       series(9, 'S')},
      {"onto 8s the fitting 7c is black too",
       2,
       run,
       {Up(8, 'S')},
       0,
       "",
       "",
       colour(8, 'S', 7, 'C')},
      {"the walk stops under a face-down card",
       2,
       {Down(9, 'S'), Up(8, 'H'), Up(7, 'C')},
       {Up(10, 'D')},
       0,
       "",
       "",
       series(8, 'H')},
      {"the walk stops at slot 0 and empties the column",
       2,
       {Up(9, 'S'), Up(8, 'H'), Up(7, 'C')},
       {Up(10, 'D')},
       1,
       "",
       "10d 9s 8h 7c",
       ""},
      {"from the discard pile only its last card moves",
       0,
       discard,
       {Up(8, 'D')},
       1,
       "9s 8h",
       "8d 7c",
       ""},
      {"from the discard pile there is no walk",
       0,
       discard,
       {Up(10, 'D')},
       0,
       "",
       "",
       series(7, 'C')},
      {"a King with its run into an empty column",
       2,
       {Down(5, 'H'), Up(13, 'C'), Up(12, 'H'), Up(11, 'S')},
       {},
       1,
       "[5h]",
       "Kc Qh Js",
       ""},
      {"a run headed by a Queen into an empty column",
       2,
       {Down(5, 'H'), Up(12, 'H'), Up(11, 'S')},
       {},
       0,
       "",
       "",
       king},
      {"a non-King from the discard pile into an empty column",
       0,
       {Up(13, 'S'), Up(3, 'H')},
       {},
       0,
       "",
       "",
       king},
      {"a King from the discard pile moves alone",
       0,
       {Up(3, 'H'), Up(13, 'S')},
       {},
       1,
       "3h",
       "Ks",
       ""},
      {"an empty source column",
       2,
       {},
       {Up(10, 'D')},
       0,
       "",
       "",
       "ERROR - SolitMoveCardToColumn: Error setting Source column"},
  };
  for (const ColumnCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new table, because Lay would let cards of the previous case show through.
    table = cards::Table{};
    Lay(table.column(c.sourceColumn), c.source);
    Lay(table.column(5), c.target);
    Lay(table.column(7), {Up(6, 'D')});  // a bystander
    const cards::Table before = table;

    int result = Call([&] {
      // The source's number goes along with its pile, and 0 marks the discard pile, from which a
      // single card moves.
      return SolitMoveCardToColumn(table.column(c.sourceColumn), table.column(5), c.sourceColumn);
    });

    EXPECT_EQ(result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(Describe(table.column(c.sourceColumn)), c.sourceAfter);
      EXPECT_EQ(Describe(table.column(5)), c.targetAfter);
      EXPECT_EQ(Describe(table.column(7)), "6d");
      // A legal move shows no message and so never stops for a key.
      EXPECT_EQ(waited(), 0u);
    } else {
      EXPECT_TRUE(table == before) << "a refusal changed the piles";
      EXPECT_EQ(waited(), 1u);
      EXPECT_EQ(message(), c.message);
      EXPECT_EQ(keyLine(), kKeyLine);
    }
  }
}

// By the series rule 8h would want a 7 and find none, which ends in a message and a wait. No wait
// here shows that the same column is turned down before that rule, with the return value as the
// only sign.
TEST_F(ColumnMoves, SameColumnIsRefusedSilently) {
  Lay(table.column(3), {Up(9, 'S'), Up(8, 'H')});
  const cards::Table before = table;
  EXPECT_EQ(Call([&] { return SolitMoveCardToColumn(table.column(3), table.column(3), 3); }), 0);
  EXPECT_TRUE(table == before);
  EXPECT_EQ(waited(), 0u);
}

TEST_F(ColumnMoves, MovedCardsLieFaceUp) {
  // A King heading a run whose lower cards were never turned (only the painter turns cards):
  // everything that arrives in the target is face up.
  Lay(table.column(1), {Down(2, 'D'), Up(13, 'H'), Down(12, 'S')});
  ASSERT_EQ(Call([&] { return SolitMoveCardToColumn(table.column(1), table.column(4), 1); }), 1);
  // Describe puts face-down cards in brackets, so a bare Qs shows that the card was turned on its
  // way.
  EXPECT_EQ(Describe(table.column(4)), "Kh Qs");
  EXPECT_EQ(Describe(table.column(1)), "[2d]");
}

using SuitMoves = RulesTest;

std::string CannotYet(int rank, char suit) {
  return "Illegal move: The " + Face(rank, suit) + " cannot be moved to the Suits column yet.";
}
// Used when the card's own suit pile is still empty; once the pile has its Ace, a wrong rank gets
// the CannotYet text instead.
const char kAceFirst[] = "Illegal move: You have to move the Ace to the Suits column first.";
const char kNoCard[] = "Illegal move: There is no card to move to the Suits column.";

// Runs the whole sequence in one glyph mode: cards are made with the glyphs in force.
void AceTwoThreeSequence(RulesTest &t) {
  int score = 0;
  Lay(t.table.column(3), {Down(5, 'C'), Up(2, 'H'), Up(3, 'H'), Up(1, 'H')});

  EXPECT_EQ(
      t.Call([&] { return SolitMoveCardToSuits(t.table.column(3), t.table.suits.data(), &score); }),
      1);
  EXPECT_EQ(Describe(t.table.pile(0)), "Ah");
  EXPECT_EQ(Describe(t.table.column(3)), "[5c] 2h 3h");
  EXPECT_EQ(score, 1);

  // Taken after the Ace has gone up, so the refused 3h is compared with that state and not with
  // the first layout.
  const cards::Table before = t.table;
  EXPECT_EQ(
      t.Call([&] { return SolitMoveCardToSuits(t.table.column(3), t.table.suits.data(), &score); }),
      0);
  EXPECT_EQ(t.message(), CannotYet(3, 'H'));
  EXPECT_TRUE(t.table == before);
  EXPECT_EQ(score, 1);

  // The 2h in column 3 is covered by the 3h and cannot be reached, so another one comes from the
  // discard pile.
  Lay(t.table.column(0), {Up(2, 'H')});
  EXPECT_EQ(
      t.Call([&] { return SolitMoveCardToSuits(t.table.column(0), t.table.suits.data(), &score); }),
      1);
  EXPECT_EQ(Describe(t.table.pile(0)), "Ah 2h");
  EXPECT_EQ(Describe(t.table.column(0)), "");
  EXPECT_EQ(score, 2);
}

TEST_F(SuitMoves, AceThenTwoWhileThreeWaitsWithSymbols) { AceTwoThreeSequence(*this); }

TEST_F(SuitMoves, AceThenTwoWhileThreeWaitsWithLetters) {
  LetterGlyphs letters;
  AceTwoThreeSequence(*this);
}

TEST_F(SuitMoves, EachSuitHasItsPileInBothGlyphModes) {
  for (int mode = 0; mode < 2; mode++) {
    SCOPED_TRACE(mode == 0 ? "symbols" : "letters");
    // On the heap because letters must be in force for the second pass only. The object has to
    // exist before the cards of that pass are made.
    LetterGlyphs *letters = mode == 1 ? new LetterGlyphs : nullptr;
    // The index is the number of the suit pile: hearts 0, diamonds 1, clubs 2, spades 3.
    const char suits[] = {'H', 'D', 'C', 'S'};
    for (int pile = 0; pile < 4; pile++) {
      table = cards::Table{};
      // Starting at 7 tells adding one from setting the score to 1.
      int score = 7;
      Lay(table.column(0), {Up(1, suits[pile])});
      EXPECT_EQ(
          Call([&] { return SolitMoveCardToSuits(table.column(0), table.suits.data(), &score); }),
          1);
      for (int p = 0; p < 4; p++) {
        // All four piles are looked at, so an Ace that landed on a second pile as well would be
        // caught; an empty slot has the value 0.
        EXPECT_EQ(table.pile(p)[0].iCardValue, p == pile ? 1 : 0) << "suit " << suits[pile];
      }
      EXPECT_EQ(score, 8);
    }
    if (mode == 1) {
      // Upper-case letters are the same suits.
      table = cards::Table{};
      int score = 0;
      tCards ace = Up(1, 'D');
      // Replaces the suit that Make gave the card; pile 1 must still take it.
      ace.iCardSuit = 'D';
      Lay(table.column(6), {ace});
      EXPECT_EQ(
          Call([&] { return SolitMoveCardToSuits(table.column(6), table.suits.data(), &score); }),
          1);
      EXPECT_EQ(table.pile(1)[0].iCardValue, 1);
    }
    // Null in the first pass, where delete does nothing.
    delete letters;
  }
}

TEST_F(SuitMoves, RefusalsChangeNothing) {
  struct Case {
    const char *what;
    int column;
    std::vector<tCards> source;
    std::string message;
  };
  const Case cases[] = {
      {"a non-Ace on its empty pile while other piles hold cards", 4, {Up(2, 'D')}, kAceFirst},
      {"a card goes by its own suit, not onto a started pile", 4, {Up(2, 'C')}, kAceFirst},
      {"rank must follow the pile's top", 4, {Up(4, 'H')}, CannotYet(4, 'H')},
      {"the same rank again", 4, {Up(2, 'H')}, CannotYet(2, 'H')},
      {"an empty tableau column", 4, {}, kNoCard},
      {"an empty discard pile", 0, {}, kNoCard},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    table = cards::Table{};
    // Hearts stand at 2 and spades at 1, diamonds and clubs are empty. 2c would follow the Ace of
    // spades by rank, yet it must ask for its own Ace; 4h and a second 2h fail because hearts want
    // exactly a 3.
    Lay(table.pile(0), {Up(1, 'H'), Up(2, 'H')});
    Lay(table.pile(3), {Up(1, 'S')});
    Lay(table.column(c.column), c.source);
    const cards::Table before = table;
    int score = 3;
    EXPECT_EQ(Call([&] {
                return SolitMoveCardToSuits(table.column(c.column), table.suits.data(), &score);
              }),
              0);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(keyLine(), kKeyLine);
    EXPECT_TRUE(table == before);
    EXPECT_EQ(score, 3);
  }
}

// Either Ace would fit its empty pile, so the Ac left behind shows that the card is taken by
// position and not searched for.
TEST_F(SuitMoves, OnlyTheLastCardOfAColumnGoes) {
  int score = 0;
  Lay(table.column(2), {Up(1, 'C'), Up(1, 'S')});
  EXPECT_EQ(Call([&] { return SolitMoveCardToSuits(table.column(2), table.suits.data(), &score); }),
            1);
  EXPECT_EQ(Describe(table.pile(3)), "As");
  EXPECT_EQ(Describe(table.pile(2)), "");
  EXPECT_EQ(Describe(table.column(2)), "Ac");
}

}  // namespace
