#include "bound.h"

#include <algorithm>
#include <set>

#include "encoder.h"

namespace bench {

namespace {

size_t digits(int n) {
  size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// ESC [ n X, with n left out for 1.
size_t counted(int n) { return n == 1 ? 3 : 3 + digits(n); }

size_t cup_length(int r, int c) {
  if (r == 1 && c == 1) return 3;
  if (c == 1) return 3 + digits(r);
  return 4 + digits(r) + digits(c);
}

// Along one row, for a move that is not part of re-sent text.
size_t horizontal(int c1, int c2) {
  if (c2 == c1) return 0;
  if (c2 > c1) return counted(c2 - c1);
  size_t left = std::min<size_t>(static_cast<size_t>(c1 - c2), counted(c1 - c2));
  size_t cr = 1 + (c2 > 1 ? counted(c2 - 1) : 0);
  return std::min(left, cr);
}

bool blank(const door::Cell &x) { return door::is_blank(x.ch); }

struct Needs {
  std::set<uint8_t> attrs;  // full attributes of glyphs written
  std::set<uint8_t> backs;  // backgrounds (bits 4-6) of blanks written and of erases
};

struct Pos {
  bool known = false;
  int row = 1, col = 1;
};

size_t move_to(Pos &p, int r, int c) {
  size_t n = p.known && p.row == r && p.col == c ? 0 : move_length(p.known, p.row, p.col, r, c);
  p = Pos{true, r, c};
  return n;
}

void wrote_to(Pos &p, int r, int last_col) {
  if (last_col >= kCols) {
    p.known = false;  // terminals differ after the last column
  } else {
    p = Pos{true, r, last_col + 1};
  }
}

// Cursor moves and glyph bytes to turn `b` into `a`, in reading order, plus what colours that
// needs. The erase of a blank tail is used where it beats writing the blanks.
size_t diff_bytes(const Picture &b, const Picture &a, Pos pos, Needs &needs) {
  size_t total = 0;
  for (int r = 1; r <= kRows; ++r) {
    bool changed[kCols + 1] = {};
    bool any = false;
    for (int c = 1; c <= kCols; ++c) {
      changed[c] = !door::looks_alike(b.at(r, c), a.at(r, c));
      any = any || changed[c];
    }
    if (!any) continue;

    // The blank tail of one background that ends the row.
    int tail = kCols + 1;
    if (blank(a.at(r, kCols))) {
      uint8_t bg = a.at(r, kCols).attr & 0x70;
      tail = kCols;
      while (tail > 1 && blank(a.at(r, tail - 1)) && (a.at(r, tail - 1).attr & 0x70) == bg) --tail;
    }
    int tail_changed = 0, first_in_tail = 0;
    for (int c = tail; c <= kCols; ++c)
      if (changed[c]) {
        ++tail_changed;
        if (!first_in_tail) first_in_tail = c;
      }
    bool erase = tail_changed >= 3 || (r == kRows && changed[kCols]);
    int end = erase ? tail - 1 : kCols;

    int c = 1;
    while (c <= end) {
      if (!changed[c]) {
        ++c;
        continue;
      }
      int s = c;
      while (c <= end && changed[c]) {
        const door::Cell &x = a.at(r, c);
        if (blank(x)) {
          needs.backs.insert(x.attr & 0x70);
        } else {
          needs.attrs.insert(x.attr);
        }
        ++c;
      }
      total += move_to(pos, r, s);
      total += static_cast<size_t>(c - s);
      wrote_to(pos, r, c - 1);
    }
    if (erase) {
      // The erase may start anywhere from the tail's start to its first changed cell.
      if (!(pos.known && pos.row == r && pos.col >= tail && pos.col <= first_in_tail)) {
        Pos p1 = pos, p2 = pos;
        size_t m1 = move_to(p1, r, tail), m2 = move_to(p2, r, first_in_tail);
        total += std::min(m1, m2);
        pos = m1 <= m2 ? p1 : p2;
      }
      total += 3;
      needs.backs.insert(a.at(r, kCols).attr & 0x70);
    }
  }
  if (a.row != 0) total += move_to(pos, a.row, a.col);
  return total;
}

size_t colour_bytes(const Needs &needs, bool known, uint8_t start) {
  std::set<uint8_t> have = needs.attrs;
  if (known) have.insert(start);
  size_t total = 0;
  for (uint8_t y : needs.attrs) {
    if (known && y == start) continue;
    size_t best = sgr_length(false, 0, y);
    for (uint8_t x : have)
      if (x != y) best = std::min(best, sgr_length(true, x, y));
    total += best;
  }
  for (uint8_t bg : needs.backs) {
    bool free = false;
    for (uint8_t x : have) free = free || (x & 0x70) == bg;
    if (!free) total += 5;  // ESC [ 4 n m sets a background from any state
  }
  return total;
}

}  // namespace

size_t sgr_length(bool from_known, uint8_t from, uint8_t to) {
  // The encoder's own count: the bound and the encoder price a colour change alike.
  return static_cast<size_t>(door::sgr_length(from_known, from, to));
}

size_t move_length(bool from_known, int r1, int c1, int r2, int c2) {
  size_t best = cup_length(r2, c2);
  if (!from_known) return best;
  if (r1 == r2 && c2 > c1) {
    // Re-sending the cells in between is one byte each.
    return std::min({best, counted(c2 - c1), static_cast<size_t>(c2 - c1)});
  }
  size_t vertical = 0;
  if (r2 > r1) vertical = std::min(static_cast<size_t>(r2 - r1), counted(r2 - r1));
  if (r2 < r1) vertical = counted(r1 - r2);
  return std::min(best, vertical + horizontal(c1, c2));
}

size_t lower_bound(const Start &start, const Picture &after) {
  size_t best = SIZE_MAX;
  if (start.screen != nullptr) {
    Needs needs;
    Pos pos{start.cursor_known, start.row, start.col};
    size_t n = diff_bytes(*start.screen, after, pos, needs);
    best = n + colour_bytes(needs, start.attr_known, start.attr);
  }
  // Or a clear of the whole screen in the best background, then the rest.
  for (int bg = 0; bg < 8; ++bg) {
    Picture cleared;
    uint8_t a = static_cast<uint8_t>(7 | (bg << 4));
    for (auto &row : cleared.cell)
      for (auto &x : row) x = door::Cell{' ', a};
    Needs needs;
    needs.backs.insert(a & 0x70);
    size_t n = 4 + diff_bytes(cleared, after, Pos{}, needs);
    best = std::min(best, n + colour_bytes(needs, start.attr_known, start.attr));
  }
  return best;
}

}  // namespace bench
