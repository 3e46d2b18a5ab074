#include "solver.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace solver {

namespace {

struct Card {
  int8_t rank = 0;    // 1..13
  int8_t colour = 0;  // 0 red, 1 black
  int8_t suit = 0;    // suit pile 0..3
};

int suit_pile(int16_t glyph) {
  switch (glyph) {
    case 3:
    case 'h':
    case 'H':
      return 0;
    case 4:
    case 'd':
    case 'D':
      return 1;
    case 5:
    case 'c':
    case 'C':
      return 2;
    default:
      return 3;
  }
}

struct State {
  std::array<std::vector<Card>, 8> down;  // face-down cards of columns 1..7 (0 unused)
  std::array<std::vector<Card>, 8> up;    // face-up run; up[0] is the discard pile
  std::vector<Card> heap;                 // back is the top, the next card turned
  std::array<int, 4> suits{};             // rank on top of each suit pile

  int score() const { return suits[0] + suits[1] + suits[2] + suits[3]; }

  // The painter turns a column's last card up; the model does it after every move.
  void turn_up(int c) {
    if (c >= 1 && up[c].empty() && !down[c].empty()) {
      up[c].push_back(down[c].back());
      down[c].pop_back();
    }
  }

  uint64_t hash() const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
      h ^= v;
      h *= 1099511628211ull;
    };
    auto card = [&](const Card &k) { mix((uint64_t)(k.rank * 4 + k.suit)); };
    for (int c = 0; c < 8; c++) {
      mix(100 + down[c].size());
      for (const Card &k : up[c]) card(k);
      mix(200);
    }
    for (const Card &k : heap) card(k);
    mix(300);
    for (int s : suits) mix((uint64_t)s);
    return h;
  }
};

bool fits_suits(const State &st, const Card &k) { return st.suits[k.suit] == k.rank - 1; }

// Index in up[from] of the card that would lie on column `to`, or -1: the card the game's walk
// from the last card up settles on, checked as the column move checks it.
int moving_index(const State &st, int from, int to) {
  const std::vector<Card> &src = st.up[from];
  if (src.empty()) return -1;
  if (from == 0) {
    const Card &k = src.back();
    if (st.up[to].empty()) return (st.down[to].empty() && k.rank == 13) ? (int)src.size() - 1 : -1;
    const Card &t = st.up[to].back();
    return (k.rank == t.rank - 1 && k.colour != t.colour) ? (int)src.size() - 1 : -1;
  }
  if (st.up[to].empty()) {
    if (!st.down[to].empty()) return -1;
    return src.front().rank == 13 ? 0 : -1;
  }
  const Card &t = st.up[to].back();
  for (int i = 0; i < (int)src.size(); i++)
    if (src[i].rank == t.rank - 1) return src[i].colour != t.colour ? i : -1;
  return -1;
}

// Carries out a move the caller checked; the state afterwards, as the game leaves it.
void apply(State &st, const Move &m) {
  switch (m.kind) {
    case Move::kToSuits: {
      Card k = st.up[m.from].back();
      st.up[m.from].pop_back();
      st.suits[k.suit]++;
      st.turn_up(m.from);
      break;
    }
    case Move::kToColumn: {
      int i = moving_index(st, m.from, m.to);
      std::vector<Card> &src = st.up[m.from];
      st.up[m.to].insert(st.up[m.to].end(), src.begin() + i, src.end());
      src.resize(i);
      st.turn_up(m.from);
      break;
    }
    case Move::kDraw:
      if (st.heap.empty()) {
        // The discard pile turned over: its first card becomes the heap's top.
        for (auto it = st.up[0].rbegin(); it != st.up[0].rend(); ++it) st.heap.push_back(*it);
        st.up[0].clear();
      } else {
        for (int n = 0; n < 3 && !st.heap.empty(); n++) {
          st.up[0].push_back(st.heap.back());
          st.heap.pop_back();
        }
      }
      break;
  }
}

// Bounds the recursion (and so the stack); a win needs far fewer moves.
const size_t kMaxDepth = 1500;

struct Search {
  std::unordered_set<uint64_t> seen;
  std::vector<Move> path;
  long nodes = 0;
  long max_nodes = 0;

  bool dfs(const State &st) {
    if (st.score() == 52) return true;
    if (++nodes > max_nodes || path.size() > kMaxDepth) return false;
    if (!seen.insert(st.hash()).second) return false;

    // 1. To the suit piles: the discard pile's top and every column's last card.
    for (int c = 0; c < 8; c++)
      if (!st.up[c].empty() && fits_suits(st, st.up[c].back()) && step(st, {Move::kToSuits, c, 0}))
        return true;
    // 2. Column to column: whole runs that uncover a card, or a split that frees the card
    //    above for its suit pile; Kings only leave a column when something lies under them.
    for (int from = 1; from <= 7; from++) {
      for (int to = 1; to <= 7; to++) {
        if (from == to) continue;
        int i = moving_index(st, from, to);
        if (i < 0) continue;
        if (i == 0 && st.down[from].empty()) continue;
        if (i > 0 && !fits_suits(st, st.up[from][i - 1])) continue;
        if (step(st, {Move::kToColumn, from, to})) return true;
      }
    }
    // 3. The discard pile's top onto a column.
    for (int to = 1; to <= 7; to++)
      if (moving_index(st, 0, to) >= 0 && step(st, {Move::kToColumn, 0, to})) return true;
    // 4. Turn the heap.
    if ((!st.heap.empty() || !st.up[0].empty()) && step(st, {Move::kDraw, 0, 0})) return true;
    return false;
  }

  bool step(const State &st, Move m) {
    State next = st;
    apply(next, m);
    path.push_back(m);
    if (dfs(next)) return true;
    path.pop_back();
    return false;
  }
};

Board board_of(const State &st, const std::string (&tops)[14][4]) {
  Board b;
  for (int c = 0; c < 8; c++) {
    b.down[c] = (int)st.down[c].size();
    for (const Card &k : st.up[c]) b.up[c].push_back(tops[k.rank][k.suit]);
  }
  b.heap = !st.heap.empty();
  for (int s = 0; s < 4; s++)
    if (st.suits[s] > 0) b.suit_top[s] = tops[st.suits[s]][s];
  return b;
}

}  // namespace

std::string Move::keys() const {
  switch (kind) {
    case kDraw:
      return "N";
    case kToSuits:
      return std::string(1, (char)('0' + from)) + "S";
    case kToColumn:
      return std::string(1, (char)('0' + from)) + std::string(1, (char)('0' + to));
  }
  return "";
}

Result solve(const tCards *deck, const tCards *columns, long max_nodes) {
  std::string tops[14][4];
  auto take = [&tops](const tCards &c) {
    Card k;
    k.rank = (int8_t)c.iCardValue;
    k.colour = (int8_t)c.iCardColour;
    k.suit = (int8_t)suit_pile(c.iCardSuit);
    tops[k.rank][k.suit] = c.szCardDisp[0];
    return k;
  };
  State start;
  for (int i = 0; i < DECK_SLOTS && deck[i].iCardValue > 0; i++)
    start.heap.push_back(take(deck[i]));
  for (int c = 1; c <= 7; c++) {
    const tCards *col = &columns[PILE_SLOTS * c];
    for (int k = 0; k < PILE_SLOTS && col[k].iCardValue > 0; k++)
      start.down[c].push_back(take(col[k]));
    start.turn_up(c);
  }
  Search s;
  s.max_nodes = max_nodes;
  Result r;
  r.won = s.dfs(start);
  r.nodes = s.nodes;
  if (!r.won) return r;
  r.moves = s.path;
  State st = start;
  r.boards.push_back(board_of(st, tops));
  for (const Move &m : r.moves) {
    apply(st, m);
    r.boards.push_back(board_of(st, tops));
  }
  return r;
}

void deal(unsigned seed, tCards *deck, tCards *columns) {
  std::memset(deck, 0, sizeof(tCards) * DECK_SLOTS);
  std::memset(columns, 0, sizeof(tCards) * PILE_SLOTS * COLUMN_COUNT);
  srand(seed);
  ShuffleCards(deck);
  SolitDealCards(deck, columns);
}

Found find_winnable(unsigned first, int tries, long max_nodes) {
  tCards deck[DECK_SLOTS];
  tCards columns[PILE_SLOTS * COLUMN_COUNT];
  Found f;
  for (int t = 0; t < tries; t++) {
    deal(first + t, deck, columns);
    Result r = solve(deck, columns, max_nodes);
    if (r.won) {
      f.seed = first + t;
      f.result = r;
      return f;
    }
  }
  return f;
}

}  // namespace solver
