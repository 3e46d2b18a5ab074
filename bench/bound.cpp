#include "bound.h"

#include <algorithm>
#include <climits>
#include <vector>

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

// Right by n: CUF, or n cells written over (a byte each at the least).
size_t right(int n) { return n <= 0 ? 0 : std::min(counted(n), static_cast<size_t>(n)); }

bool blank(const door::Cell &x) { return door::is_blank(x.ch); }

// Bytes of the cheapest colour change that ends in a (from any other colour), and from an
// unknown colour.
struct Colours {
  size_t in[256], unknown[256];
  Colours() {
    for (int a = 0; a < 256; ++a) {
      size_t best = SIZE_MAX;
      for (int f = 0; f < 256; ++f)
        if (f != a)
          best = std::min(best, static_cast<size_t>(door::sgr_length(true, static_cast<uint8_t>(f),
                                                                     static_cast<uint8_t>(a))));
      in[a] = best;
      unknown[a] = static_cast<size_t>(door::sgr_length(false, 0, static_cast<uint8_t>(a)));
    }
  }
};

const Colours &colours() {
  static const Colours kColours;
  return kColours;
}

// The least colour bytes for a flush that must show every attribute in `attrs` and some
// colour with each background in `backs`. free_start: the terminal may already have any one
// of them; otherwise its colour is unknown and the first change is given whole.
size_t colour_bytes(const std::vector<uint8_t> &attrs, const std::vector<uint8_t> &backs,
                    bool free_start) {
  const Colours &k = colours();
  std::vector<uint8_t> states = attrs;
  for (uint8_t bg : backs) {
    bool have = false;
    for (uint8_t a : states) have = have || (a & 0x70) == bg;
    if (have) continue;
    // The cheapest colour with that background.
    int best = -1;
    for (int a = 0; a < 256; ++a)
      if ((a & 0x70) == bg && (best < 0 || k.in[a] < k.in[best])) best = a;
    states.push_back(static_cast<uint8_t>(best));
  }
  if (states.empty()) return 0;
  size_t sum = 0, most = 0, least_extra = SIZE_MAX;
  for (uint8_t s : states) {
    sum += k.in[s];
    most = std::max(most, k.in[s]);
    least_extra = std::min(least_extra, k.unknown[s] - k.in[s]);
  }
  if (free_start) return sum - most;
  size_t least_unknown = SIZE_MAX;
  for (int a = 0; a < 256; ++a) least_unknown = std::min(least_unknown, k.unknown[a]);
  return sum + std::min(least_extra, least_unknown);
}

// Minimum-cost assignment (rows to columns, square), the Hungarian method in O(n^3).
long assignment(const std::vector<std::vector<long>> &cost) {
  const size_t n = cost.size();
  const long kInf = LONG_MAX / 4;
  std::vector<long> u(n + 1, 0), v(n + 1, 0), way(n + 1, 0), p(n + 1, 0);
  for (size_t i = 1; i <= n; ++i) {
    p[0] = static_cast<long>(i);
    size_t j0 = 0;
    std::vector<long> minv(n + 1, kInf);
    std::vector<char> used(n + 1, 0);
    do {
      used[j0] = 1;
      size_t i0 = static_cast<size_t>(p[j0]), j1 = 0;
      long delta = kInf;
      for (size_t j = 1; j <= n; ++j) {
        if (used[j]) continue;
        long cur = cost[i0 - 1][j - 1] - u[i0] - v[j];
        if (cur < minv[j]) {
          minv[j] = cur;
          way[j] = static_cast<long>(j0);
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      for (size_t j = 0; j <= n; ++j) {
        if (used[j]) {
          u[static_cast<size_t>(p[j])] += delta;
          v[j] -= delta;
        } else {
          minv[j] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    do {
      size_t j1 = static_cast<size_t>(way[j0]);
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  long total = 0;
  for (size_t j = 1; j <= n; ++j) total += cost[static_cast<size_t>(p[j]) - 1][j - 1];
  return total;
}

struct Place {
  bool known;
  int row, col;
};

// The cursor after writing (r, c): unknown after column 80.
Place after_write(int r, int c) { return c >= kCols ? Place{false, r, c} : Place{true, r, c + 1}; }

size_t move(const Place &from, int r, int c) {
  if (from.known && from.row == r && from.col == c) return 0;
  return least_move(from.known, from.row, from.col, r, c);
}

// The bound for one base screen (what the terminal shows before the flush, or after a clear).
size_t bound_over(const Picture &base, const Picture &after, Place start, bool free_start,
                  uint8_t clear_bg, bool clears) {
  std::vector<uint8_t> attrs, backs;
  auto need = [](std::vector<uint8_t> &v, uint8_t a) {
    if (std::find(v.begin(), v.end(), a) == v.end()) v.push_back(a);
  };
  size_t total = 0;
  if (clears) {
    total += 4;  // ESC [ 2 J
    need(backs, clear_bg);
  }
  // The changed glyphs: each written at least once, a byte each.
  struct At {
    int r, c;
  };
  std::vector<At> cells;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const door::Cell &x = after.at(r, c);
      if (blank(x) || door::looks_alike(base.at(r, c), x)) continue;
      cells.push_back(At{r, c});
      need(attrs, x.attr);
    }
  total += cells.size();
  // The last cell of the last row is never written: only an erase changes it.
  if (!door::looks_alike(base.at(kRows, kCols), after.at(kRows, kCols))) {
    total += 3;
    need(backs, after.at(kRows, kCols).attr & 0x70);
  }
  total += colour_bytes(attrs, backs, free_start);

  // Moves: in the order the glyphs are written for the last time, each is reached from where
  // the one before left the cursor (or from the start); the last leaves it for the final
  // move. Each glyph has one predecessor and one successor: an assignment bounds the tour.
  const size_t n = cells.size();
  const long kInf = 1L << 40;
  std::vector<std::vector<long>> cost(n + 1, std::vector<long>(n + 1, kInf));
  auto final_from = [&](const Place &p) -> long {
    if (after.row != 0) return static_cast<long>(move(p, after.row, after.col));
    return p.known ? 0 : 3;  // anywhere known: ESC [ H at the least
  };
  // Row 0 is the start, row i the place after cell i; column i-1 is cell i, column n the end.
  for (size_t j = 0; j < n; ++j)
    cost[0][j] = static_cast<long>(move(start, cells[j].r, cells[j].c));
  cost[0][n] = final_from(start);
  for (size_t i = 0; i < n; ++i) {
    Place p = after_write(cells[i].r, cells[i].c);
    for (size_t j = 0; j < n; ++j)
      if (j != i) cost[i + 1][j] = static_cast<long>(move(p, cells[j].r, cells[j].c));
    cost[i + 1][n] = final_from(p);
  }
  total += static_cast<size_t>(assignment(cost));
  return total;
}

// The changed glyphs alone, for deciding which clears are worth bounding in full.
size_t changed_glyphs(const Picture &base, const Picture &after) {
  size_t n = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (!blank(after.at(r, c)) && !door::looks_alike(base.at(r, c), after.at(r, c))) ++n;
  return n;
}

}  // namespace

size_t least_move(bool from_known, int r1, int c1, int r2, int c2) {
  // Absolute: CUP, or CUP a few columns short and the cells between written over.
  size_t best = cup_length(r2, c2);
  for (int k = 1; k <= 3 && c2 - k >= 1; ++k) best = std::min(best, cup_length(r2, c2 - k) + k);
  if (!from_known) return best;
  // Relative: the rows and the columns are independent; LF moves down only.
  size_t vertical = 0;
  if (r2 > r1) vertical = std::min(static_cast<size_t>(r2 - r1), counted(r2 - r1));
  if (r2 < r1) vertical = counted(r1 - r2);
  size_t horizontal = 0;
  if (c2 > c1) horizontal = right(c2 - c1);
  if (c2 < c1) {
    size_t back = std::min(static_cast<size_t>(c1 - c2), counted(c1 - c2));  // BS or CUB
    size_t cr = 1 + right(c2 - 1);                                           // CR, then right
    horizontal = std::min(back, cr);
  }
  return std::min(best, vertical + horizontal);
}

size_t lower_bound(const Start &start, const Picture &after) {
  size_t best = SIZE_MAX;
  bool known = start.screen != nullptr;
  if (known) {
    Place p{start.cursor_known, start.row, start.col};
    best = bound_over(*start.screen, after, p, true, 0, false);
  }
  // Or a clear of the whole screen in some background, then the rest: bounded in full only
  // where its glyphs alone leave room to beat what is known.
  std::vector<std::pair<size_t, int>> clears;
  for (int bg = 0; bg < 8; ++bg) {
    Picture cleared;
    for (auto &row : cleared.cell)
      for (auto &x : row) x = door::Cell{' ', static_cast<uint8_t>(7 | (bg << 4))};
    clears.push_back({changed_glyphs(cleared, after), bg});
  }
  std::sort(clears.begin(), clears.end());
  for (const auto &[glyphs, bg] : clears) {
    if (glyphs + 4 >= best) break;
    Picture cleared;
    for (auto &row : cleared.cell)
      for (auto &x : row) x = door::Cell{' ', static_cast<uint8_t>(7 | (bg << 4))};
    best = std::min(best, bound_over(cleared, after, Place{false, 1, 1}, known,
                                     static_cast<uint8_t>(bg << 4), true));
  }
  // A terminal that shows nothing known may also be written cell by cell, every one of them.
  if (!known) best = std::min(best, static_cast<size_t>(kRows * kCols - 1));
  return best;
}

}  // namespace bench
