// The parts of the end-to-end support that need no processes or terminals: lines, screens
// read from a terminal's text, and the deals the program makes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {

// A final newline adds no empty line, while empty lines inside the text are kept: "a\r\n\r\nb"
// gives "a", "" and "b". A carriage return is dropped only when a newline follows it.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// ---- Screens -------------------------------------------------------------------------------

namespace {

// Malformed input never stops the decoding: a byte that cannot start a sequence stands for itself
// as one code point, and a sequence cut off at the end is built from the bytes that are there.
std::u32string decode_utf8(const std::string &s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // The mask keeps the payload bits of the lead byte. For the heart, E2 99 A5, n is 3 and the
    // mask 0x0F: 2, then 0x99, then 0x2665.
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out += cp;
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string encode_utf8(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

// Rows and columns count from 1. Anything outside the screen reads as a blank, so the card readers
// below need no bounds checks of their own. The limit of 80 relies on screen_of having made every
// row that wide.
char32_t Screen::at(int row, int col) const {
  if (row < 1 || row > static_cast<int>(rows.size()) || col < 1 || col > 80) return U' ';
  return rows[row - 1][col - 1];
}

std::string Screen::text(int row) const {
  if (row < 1 || row > static_cast<int>(rows.size())) return "";
  std::u32string r = rows[row - 1];
  while (!r.empty() && r.back() == U' ') r.pop_back();
  return encode_utf8(r);
}

bool Screen::contains(const std::string &utf8) const { return find_row(utf8) != 0; }

// The search runs on text(), so a match cannot span two rows, nor include the blanks that pad the
// end of a row.
int Screen::find_row(const std::string &utf8) const {
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
    if (text(r).find(utf8) != std::string::npos) return r;
  return 0;
}

std::string Screen::dump() const {
  std::string out;
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
    char num[8];
    // The remainder keeps the number to two digits, so it fits the small buffer however many rows
    // there are.
    std::snprintf(num, sizeof num, "%2d|", r % 100);
    out += num + text(r) + "\n";
  }
  return out;
}

// A capture may have short lines or too few of them. Padding to at least 25 rows of 80 cells lets
// at() index without looking at row lengths; rows beyond 25 are kept.
Screen screen_of(const std::string &capture) {
  Screen s;
  for (const std::string &line : lines_of(capture)) {
    std::u32string r = decode_utf8(line);
    r.resize(80, U' ');
    s.rows.push_back(r);
  }
  while (s.rows.size() < 25) s.rows.push_back(std::u32string(80, U' '));
  return s;
}

// ---- Cards ---------------------------------------------------------------------------------

namespace {

// The index of a glyph is the suit number in Card, so the order must match hearts, diamonds,
// clubs, spades.
const char32_t kSuitGlyphs[4] = {U'\u2665', U'\u2666', U'\u2663', U'\u2660'};

int suit_of_glyph(char32_t g) {
  for (int s = 0; s < 4; ++s)
    if (kSuitGlyphs[s] == g) return s;
  return -1;
}

// A slot whose value is not positive gives the default Card, which is how empty slots read as no
// card. Suits 3 to 6 become 0 to 3.
Card card_of(const tCards &c) {
  Card k;
  if (c.iCardValue > 0) {
    k.rank = c.iCardValue;
    k.suit = c.iCardSuit - 3;
  }
  return k;
}

// Only an exact rank text counts: an empty string, a lone "1" or a rank with a blank beside it
// gives 0, which parse_cells turns into no card.
int rank_of(const std::u32string &t) {
  if (t == U"A") return 1;
  if (t == U"J") return 11;
  if (t == U"Q") return 12;
  if (t == U"K") return 13;
  if (t == U"10") return 10;
  if (t.size() == 1 && t[0] >= U'2' && t[0] <= U'9') return static_cast<int>(t[0] - U'0');
  return 0;
}

// A rank and a suit glyph read from cells, with the box lines around them left out.
Card parse_cells(const Screen &s, int row, int col, int n) {
  std::u32string rank;
  for (int c = col; c < col + n; ++c) {
    char32_t ch = s.at(row, c);
    int suit = suit_of_glyph(ch);
    if (suit >= 0) {
      Card k;
      k.rank = rank_of(rank);
      k.suit = k.rank > 0 ? suit : -1;
      return k.rank > 0 ? k : Card{};
    }
    // Only these box characters are skipped. A blank or other character joins the rank and spoils
    // it, so stray text before a suit glyph is not taken for a card.
    if (ch != U'\u2500' && ch != U'\u2514' && ch != U'\u250C' && ch != U'\u2510') rank += ch;
  }
  return Card{};
}

// Columns are 7 cells apart: column 1 starts at 17 and column 7 at 59.
int column_x(int column) { return 17 + 7 * (column - 1); }

// The bottom row of the last card painted in full in a stack at column x, rows first..last.
Card stack_bottom(const Screen &s, int x, int first, int last) {
  // The search goes upwards and stops at the first lower left corner, so the lowest complete card
  // wins.
  for (int r = last; r >= first; --r)
    if (s.at(r, x) == U'\u2514') return parse_cells(s, r, x + 1, 4);
  return Card{};
}

}  // namespace

std::string Card::name() const {
  static const char *const kRanks[14] = {"?", "A", "2", "3",  "4", "5", "6",
                                         "7", "8", "9", "10", "J", "Q", "K"};
  static const char *const kSuits[4] = {"h", "d", "c", "s"};
  if (rank < 1 || rank > 13 || suit < 0 || suit > 3) return "none";
  return std::string(kRanks[rank]) + kSuits[suit];
}

// A column's number is also the count of cards dealt to it. Column 3 therefore ends at offset 2 of
// its pile, and under() reads offset 1; column 1 has nothing underneath.
Card Deal::bottom(int column) const { return card_of(columns[PILE_SLOTS * column + column - 1]); }

Card Deal::under(int column) const {
  return column < 2 ? Card{} : card_of(columns[PILE_SLOTS * column + column - 2]);
}

Card Deal::heap(int slot) const { return card_of(deck[slot]); }

// Reseeds the process-wide rand() generator on each call, and the seeding has to come before the
// shuffle for a seed to give the same deal again. The arrays are cleared first so that slots left
// unwritten read as no card.
Deal deal_of(unsigned seed) {
  Deal d;
  d.seed = seed;
  std::memset(d.deck, 0, sizeof d.deck);
  std::memset(d.columns, 0, sizeof d.columns);
  srand(seed);
  ShuffleCards(d.deck);
  SolitDealCards(d.deck, d.columns);
  return d;
}

// Only the low 16 bits count, so the next second gives the next seed and the seeds repeat after
// 65536 seconds. Time 1772359200 gives seed 3616.
unsigned seed_at(time_t t) { return static_cast<unsigned>(t & 0xFFFF); }

namespace {

std::string signature(const Deal &d) {
  std::string s;
  for (int c = 1; c <= 7; ++c) s += d.bottom(c).name() + " ";
  return s;
}

}  // namespace

time_t find_start(time_t from, int window, const std::function<bool(const Deal &)> &wanted) {
  // One verdict per seed: -1 not yet asked, 0 refused, 1 accepted. Neighbouring windows share all
  // but one of their seeds, so without this most deals would be judged again and again.
  std::vector<signed char> ok(65536, -1);
  auto good = [&](unsigned seed) {
    if (ok[seed] < 0) ok[seed] = wanted(deal_of(seed)) ? 1 : 0;
    return ok[seed] == 1;
  };
  // After 65536 start times every seed has been the first of a window, and going further would
  // only repeat them.
  for (time_t t = from; t < from + 65536; ++t) {
    bool all = true;
    std::set<std::string> seen;
    for (int d = 0; d < window && all; ++d) {
      unsigned seed = seed_at(t + d);
      // The insert fails when an earlier second of the window shows the same seven cards, which
      // rejects this start: identify() could not tell the two deals apart.
      all = good(seed) && seen.insert(signature(deal_of(seed))).second;
    }
    if (all) return t;
  }
  return 0;
}

Card card_at(const Screen &s, int row, int col) { return parse_cells(s, row, col, 5); }

Card column_bottom(const Screen &s, int column) { return stack_bottom(s, column_x(column), 3, 24); }

Card discard_top(const Screen &s) { return stack_bottom(s, 5, 8, 12); }

// An empty column shows a shade character where the corner of its first card would be.
bool column_empty(const Screen &s, int column) { return s.at(3, column_x(column)) == U'\u2591'; }

// Piles count from 0 in the order of Card::suit, with their top rows at 3, 7, 11 and 15.
Card suit_top(const Screen &s, int pile) { return card_at(s, 3 + 4 * pile, 71); }

// Compares only the seven face-up cards and takes the first match, which is unambiguous for a
// start time from find_start() with the same window. *found is written only on success.
bool identify(const Screen &s, time_t start, int window, Deal *found) {
  Card shown[8];
  for (int c = 1; c <= 7; ++c) shown[c] = column_bottom(s, c);
  for (int d = 0; d < window; ++d) {
    Deal deal = deal_of(seed_at(start + d));
    bool same = true;
    for (int c = 1; c <= 7 && same; ++c) same = deal.bottom(c) == shown[c];
    if (same) {
      *found = deal;
      return true;
    }
  }
  return false;
}

// Tries scoring moves first, then moves between columns, then heap cards onto columns with the
// fewest turns first. Each turn uncovers three cards, so the top one after turn k is slot 24 - 3k:
// 21 after the first, 0 after the eighth. *m is set only when the result is true.
bool first_move(const Deal &d, bool must_score, Move *m) {
  auto fits = [](const Card &k, const Card &onto) {
    return k.rank == onto.rank - 1 && k.red() != onto.red();
  };
  // Onto the suit piles: an Ace at the foot of a column, or turned up from the heap.
  for (int c = 1; c <= 7; ++c)
    if (d.bottom(c).rank == 1) return *m = Move{0, c, 8, d.bottom(c)}, true;
  for (int k = 1; k <= 8; ++k)
    if (d.heap(24 - 3 * k).rank == 1) return *m = Move{k, 0, 8, d.heap(24 - 3 * k)}, true;
  if (must_score) return false;
  for (int a = 1; a <= 7; ++a)
    for (int b = 1; b <= 7; ++b)
      if (a != b && fits(d.bottom(a), d.bottom(b))) return *m = Move{0, a, b, d.bottom(a)}, true;
  for (int k = 1; k <= 8; ++k)
    for (int b = 1; b <= 7; ++b)
      if (fits(d.heap(24 - 3 * k), d.bottom(b)))
        return *m = Move{k, 0, b, d.heap(24 - 3 * k)}, true;
  return false;
}

}  // namespace e2e
