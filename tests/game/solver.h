// A small Klondike solver for tests: finds a way to win a dealt table under the game's own
// rules (draw three, unlimited turns of the heap, runs split where a card fits), turns it into
// the keys a caller would type at the two prompts, and tells what the table holds after each
// move.
#ifndef TANDRELLE_TESTS_GAME_SOLVER_H
#define TANDRELLE_TESTS_GAME_SOLVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "solitare.h"

namespace solver {

struct Move {
  enum Kind { kDraw, kToSuits, kToColumn } kind;
  int from = 0;  // column number: 0 discard pile, 1 to 7 tableau
  int to = 0;    // tableau column for kToColumn
  // The keys for this move: "N", or the source digit then the target digit or "S".
  std::string keys() const;
};

// The table between two moves, as the screen should show it: cards by the top row of their
// picture (szCardDisp[0]).
struct Board {
  int down[8] = {};                // face-down cards of columns 1 to 7
  std::vector<std::string> up[8];  // face-up cards from the top; up[0] is the discard pile
  bool heap = false;               // cards left in the heap
  std::string suit_top[4];         // top card of each suit pile, "" when empty
};

struct Result {
  bool won = false;
  std::vector<Move> moves;
  std::vector<Board> boards;  // boards[i]: after the first i moves (boards[0]: the deal)
  long nodes = 0;             // states looked at
};

// deck is the 52-slot deck array after the deal (the heap in slots 0 to 23), columns the 208-slot
// column array. Gives up after max_nodes states.
Result solve(const tCards *deck, const tCards *columns, long max_nodes);

// srand(seed), then the game's own shuffle and deal into the two arrays.
void deal(unsigned seed, tCards *deck, tCards *columns);

// The first seed from `first` on (at most `tries` seeds) whose deal the solver wins.
struct Found {
  unsigned seed = 0;
  Result result;
};
Found find_winnable(unsigned first, int tries, long max_nodes);

}  // namespace solver

#endif
