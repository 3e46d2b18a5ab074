// Random play from random deals: after every command the table must still be a legal
// Klondike table holding the same 52 cards, and the score must count the suit piles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "card_helpers.h"
#include "door.h"
#include "solitare.h"
#include "visit.h"

namespace {

// Empty string when the table is sound, else the first fault found.
std::string Fault(cards::Table &t, int score) {
  static const tCards kEmpty{};
  int seen[14][7] = {};  // by rank and suit glyph
  auto walk = [&](const tCards *pile, int slots, const std::string &name) -> std::string {
    int n = 0;
    while (n < slots && pile[n].iCardValue > 0) {
      const tCards &c = pile[n];
      if (c.iCardValue > 13 || c.iCardSuit < 3 || c.iCardSuit > 6 ||
          c.iCardColour != (c.iCardSuit <= 4 ? 0 : 1)) {
        return name + ": damaged card in slot " + std::to_string(n);
      }
      seen[c.iCardValue][c.iCardSuit]++;
      n++;
    }
    for (int i = n; i < slots; i++) {
      if (std::memcmp(&pile[i], &kEmpty, sizeof kEmpty) != 0) {
        return name + ": gap before slot " + std::to_string(i);
      }
    }
    return "";
  };

  std::string f = walk(t.deck.data(), DECK_SLOTS, "heap");
  if (!f.empty()) return f;
  for (int i = 0; t.deck[i].iCardValue > 0; i++) {
    if (t.deck[i].bCardFaceUp) return "heap: face-up card in slot " + std::to_string(i);
  }
  for (int c = 0; c < COLUMN_COUNT; c++) {
    const std::string name = "column " + std::to_string(c);
    if (!(f = walk(t.column(c), PILE_SLOTS, name)).empty()) return f;
    const tCards *p = t.column(c);
    int n = 0;
    while (n < PILE_SLOTS && p[n].iCardValue > 0) n++;
    if (c == 0) {
      for (int i = 0; i < n; i++) {
        if (!p[i].bCardFaceUp) return name + ": face-down card in the discard pile";
      }
      continue;
    }
    int i = 0;
    while (i < n && !p[i].bCardFaceUp) i++;
    if (n > 0 && i == n) return name + ": its last card is face down";
    for (int j = i + 1; j < n; j++) {
      if (!p[j].bCardFaceUp) return name + ": face-down card inside the face-up run";
      if (p[j].iCardValue != p[j - 1].iCardValue - 1) return name + ": run does not descend";
      if (p[j].iCardColour == p[j - 1].iCardColour) return name + ": run does not alternate";
    }
  }
  int onSuits = 0;
  for (int s = 0; s < SUIT_COUNT; s++) {
    const std::string name = "suit pile " + std::to_string(s);
    if (!(f = walk(t.pile(s), PILE_SLOTS, name)).empty()) return f;
    for (int i = 0; t.pile(s)[i].iCardValue > 0; i++, onSuits++) {
      if (t.pile(s)[i].iCardValue != i + 1) return name + ": does not rise from the Ace";
      if (t.pile(s)[i].iCardSuit != 3 + s) return name + ": holds another suit";
    }
  }
  for (int rank = 1; rank <= 13; rank++) {
    for (int suit = 3; suit <= 6; suit++) {
      if (seen[rank][suit] != 1) {
        return "rank " + std::to_string(rank) + " suit " + std::to_string(suit) + " is there " +
               std::to_string(seen[rank][suit]) + " times";
      }
    }
  }
  if (score != onSuits) {
    return "score " + std::to_string(score) + " but " + std::to_string(onSuits) + " on the suits";
  }
  return "";
}

// What the game loop's redraw does after a successful move: the last card of a drawn tableau
// column turns face up.
void TurnUpLastCard(tCards *column) {
  if (column[0].iCardValue > 0) column[FindLastCard(column)].bCardFaceUp = 1;
}

// One visit per deal keeps the recorded screens small.
class RandomPlay {
 public:
  RandomPlay(unsigned int seed, bool vtermCheck) : session_(Options(vtermCheck)) {
    srand(seed);
    ShuffleCards(t_.deck.data());
    SolitDealCards(t_.deck.data(), t_.columns.data());
    for (int c = 1; c < COLUMN_COUNT; c++) TurnUpLastCard(t_.column(c));
  }

  // Gives one command to the rules and checks the table after it; false when a check failed.
  // kind: 0 next card, 1 column move, 2 suit move.
  bool Command(int kind, int from, int to, int *result) {
    const cards::Table before = t_;
    const int scoreBefore = score_;
    // A refusal waits for a key: keep exactly one ready.
    if (!keyPending_) session_.type("k");
    const size_t waits = session_.waits().size();
    *result = -1;
    bool ran = session_.run([&] {
      // The harness records a wait only when the screen changed: number every command.
      od_set_cursor(1, 1);
      od_printf("command %ld", commands_ + 1);
      if (kind == 0) *result = SolitNextHeapCard(t_.deck.data(), t_.columns.data());
      if (kind == 1) *result = SolitMoveCardToColumn(t_.column(from), t_.column(to), from);
      if (kind == 2) *result = SolitMoveCardToSuits(t_.column(from), t_.suits.data(), &score_);
    });
    const bool waited = session_.waits().size() > waits;
    keyPending_ = !waited;
    commands_++;

    std::ostringstream where;
    where << "command " << commands_ << " (" << kind << " from " << from << " to " << to << ")";
    EXPECT_TRUE(ran) << where.str() << ": the visit ended";
    EXPECT_TRUE(*result == 0 || *result == 1) << where.str();
    if (!ran || (*result != 0 && *result != 1)) return false;
    if (*result == 0) {
      EXPECT_TRUE(t_ == before && score_ == scoreBefore) << where.str() << ": a refusal changed it";
      // Only the same-column case is refused without a message.
      EXPECT_EQ(waited, !(kind == 1 && from == to)) << where.str();
      return t_ == before && score_ == scoreBefore && waited == !(kind == 1 && from == to);
    }
    EXPECT_FALSE(waited) << where.str() << ": a move waited for a key";
    if (kind != 0) {
      EXPECT_FALSE(t_ == before) << where.str() << ": a move changed nothing";
    }
    if (kind != 0 && from != 0) TurnUpLastCard(t_.column(from));
    const std::string fault = Fault(t_, score_);
    EXPECT_EQ(fault, "") << where.str();
    return !waited && fault.empty() && (kind == 0 || !(t_ == before));
  }

  int score() const { return score_; }
  cards::Table &table() { return t_; }
  std::string fault() { return Fault(t_, score_); }

 private:
  static visit::SessionOptions Options(bool vtermCheck) {
    visit::SessionOptions options;
    options.vterm_check = vtermCheck;
    return options;
  }
  visit::Session session_;
  cards::Table t_;
  int score_ = 0;
  bool keyPending_ = false;
  long commands_ = 0;
};

// The moves a player could see on the table, written from the rules of Klondike rather than
// from the code: used to steer the play into deep games, and to check that no fair move is
// refused.
std::vector<std::array<int, 3>> FairMoves(cards::Table &t) {
  std::vector<std::array<int, 3>> fair;
  for (int from = 0; from < COLUMN_COUNT; from++) {
    const tCards *src = t.column(from);
    if (src[0].iCardValue <= 0) continue;
    const int last = FindLastCard(t.column(from));
    const tCards &top = src[last];
    const tCards *pile = t.pile(top.iCardSuit - 3);
    const int onPile = pile[0].iCardValue > 0 ? FindLastCard(t.pile(top.iCardSuit - 3)) + 1 : 0;
    if (top.iCardValue == onPile + 1) fair.push_back({2, from, 0});
    int runTop = last;
    if (from != 0) {
      while (runTop > 0 && src[runTop - 1].bCardFaceUp) runTop--;
    }
    for (int to = 1; to < COLUMN_COUNT; to++) {
      if (to == from) continue;
      tCards *dst = t.column(to);
      if (dst[0].iCardValue <= 0) {
        // A King already heading its column gains nothing by moving.
        if (src[runTop].iCardValue == 13 && (from == 0 || runTop > 0))
          fair.push_back({1, from, to});
        continue;
      }
      const tCards &under = dst[FindLastCard(dst)];
      for (int i = runTop; i <= last; i++) {
        if (src[i].iCardValue == under.iCardValue - 1 && src[i].iCardColour != under.iCardColour) {
          fair.push_back({1, from, to});
        }
      }
    }
  }
  return fair;
}

TEST(RulesProperty, RandomPlayKeepsEveryCardAndEveryPileSound) {
  const int kDeals = 1000;
  const int kCommandsPerDeal = 250;
  std::mt19937 rng(20260301);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  long moves[3] = {}, refusals[3] = {};
  int bestScore = 0, won = 0;

  for (int deal = 0; deal < kDeals; deal++) {
    // The terminal check of every wait is costly; a sample of the deals keeps it.
    RandomPlay play((unsigned int)rng(), deal % 100 == 0);
    ASSERT_EQ(play.fault(), "") << "deal " << deal << " as dealt";
    for (int n = 0; n < kCommandsPerDeal && play.score() < 52; n++) {
      std::vector<std::array<int, 3>> fair = FairMoves(play.table());
      int kind = pick(0, 2), from = pick(0, 7), to = pick(1, 7);
      bool isFair = false;
      // Mostly a fair move, suit piles first; otherwise anything at all.
      if (!fair.empty() && pick(0, 9) < 7) {
        std::stable_partition(fair.begin(), fair.end(), [](auto &m) { return m[0] == 2; });
        const auto &m =
            pick(0, 1) && fair[0][0] == 2 ? fair[0] : fair[pick(0, (int)fair.size() - 1)];
        kind = m[0], from = m[1], to = m[2];
        isFair = true;
      } else if (pick(0, 3) == 0) {
        kind = 0;
      }
      int result = 0;
      ASSERT_TRUE(play.Command(kind, from, to, &result)) << "deal " << deal;
      if (isFair) {
        ASSERT_EQ(result, 1) << "deal " << deal << ": a fair move was refused";
      }
      (result ? moves : refusals)[kind]++;
    }
    bestScore = std::max(bestScore, play.score());
    won += play.score() == 52;
  }
  std::printf("moves %ld/%ld/%ld, refusals %ld/%ld/%ld, best score %d, won %d of %d\n", moves[0],
              moves[1], moves[2], refusals[0], refusals[1], refusals[2], bestScore, won, kDeals);
  // The play must have reached real games, not only refusals.
  EXPECT_EQ(refusals[0], 0) << "turning the heap never refuses";
  for (int k = 0; k < 3; k++) EXPECT_GT(moves[k], 1000) << "command " << k;
  for (int k = 1; k < 3; k++) EXPECT_GT(refusals[k], 1000) << "command " << k;
  EXPECT_GT(won, 0);
}

}  // namespace
