#include "bound.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "cp437.h"
#include "encoding.h"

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
// unknown colour; and the least bytes of any sequence of colour changes from one colour to
// another (dist) or from an unknown colour (dist_unknown).
struct Colours {
  explicit Colours(bool short_forms);
  size_t in[256], unknown[256];
  uint16_t dist[256][256], dist_unknown[256];
  // The same between classes: an attribute (0-255), or any colour with background b (256 + b).
  uint16_t class_dist[264][264], class_unknown[264];
};

Colours::Colours(bool short_forms) {
  {
    for (int a = 0; a < 256; ++a) {
      size_t best = SIZE_MAX;
      for (int f = 0; f < 256; ++f) {
        size_t n =
            f == a
                ? 0
                : static_cast<size_t>(door::sgr_length(
                      true, static_cast<uint8_t>(f), static_cast<uint8_t>(a), false, short_forms));
        dist[f][a] = static_cast<uint16_t>(n);
        if (f != a) best = std::min(best, n);
      }
      in[a] = best;
      unknown[a] = static_cast<size_t>(
          door::sgr_length(false, 0, static_cast<uint8_t>(a), false, short_forms));
    }
    // Floyd-Warshall: a change through other colours may be shorter than the direct one.
    for (int k = 0; k < 256; ++k)
      for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
          if (dist[i][k] + dist[k][j] < dist[i][j])
            dist[i][j] = static_cast<uint16_t>(dist[i][k] + dist[k][j]);
    for (int t = 0; t < 256; ++t) {
      size_t best = SIZE_MAX;
      for (int a = 0; a < 256; ++a) best = std::min(best, unknown[a] + dist[a][t]);
      dist_unknown[t] = static_cast<uint16_t>(best);
    }
    auto member = [](int cls, int a) { return cls < 256 ? a == cls : ((a >> 4) & 7) == cls - 256; };
    std::vector<std::array<uint16_t, 264>> to_class(256);
    for (int a = 0; a < 256; ++a)
      for (int y = 0; y < 264; ++y) {
        int best = UINT16_MAX;
        for (int b = 0; b < 256; ++b)
          if (member(y, b)) best = std::min(best, static_cast<int>(dist[a][b]));
        to_class[a][y] = static_cast<uint16_t>(best);
      }
    for (int x = 0; x < 264; ++x) {
      int u = UINT16_MAX;
      for (int a = 0; a < 256; ++a)
        if (member(x, a)) u = std::min(u, static_cast<int>(dist_unknown[a]));
      class_unknown[x] = static_cast<uint16_t>(u);
      for (int y = 0; y < 264; ++y) {
        int best = UINT16_MAX;
        for (int a = 0; a < 256; ++a)
          if (member(x, a)) best = std::min(best, static_cast<int>(to_class[a][y]));
        class_dist[x][y] = static_cast<uint16_t>(best);
      }
    }
  }
}

// The vocabulary the bound of this thread allows (set by flush_bound and chained_bound).
thread_local Vocabulary g_vocabulary;

const Colours &colours() {
  static const Colours kNarrow(false), kShort(true);
  return g_vocabulary.bbs ? kShort : kNarrow;
}

// The old, looser count: every state entered once at its cheapest, the first one free (or
// given whole from an unknown colour).
size_t colour_bytes_loose(const std::vector<uint8_t> &attrs, const std::vector<uint8_t> &backs,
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

// The least colour bytes of a walk through every attribute in `attrs` and some colour with each
// background in `backs`, for each colour it may end in, when being in colour t at the start
// costs enter[t] (the bytes before included). Empty when there are too many items to search.
std::vector<long> colour_walk(const std::vector<uint8_t> &attrs, const std::vector<uint8_t> &backs,
                              const std::vector<long> &enter) {
  const Colours &k = colours();
  // The items to visit: each attribute exactly, each background not already among them as
  // any colour with it.
  std::vector<std::vector<uint8_t>> items;
  for (uint8_t a : attrs) items.push_back({a});
  for (uint8_t bg : backs) {
    bool have = false;
    for (uint8_t a : attrs) have = have || (a & 0x70) == bg;
    if (have) continue;
    std::vector<uint8_t> any;
    for (int a = 0; a < 256; ++a)
      if ((a & 0x70) == bg) any.push_back(static_cast<uint8_t>(a));
    items.push_back(any);
  }
  std::vector<long> ends(256);
  if (items.empty()) {
    for (int e = 0; e < 256; ++e) {
      ends[e] = LONG_MAX;
      for (int t = 0; t < 256; ++t) ends[e] = std::min(ends[e], enter[t] + k.dist[t][e]);
    }
    return ends;
  }
  // The shortest walk through one colour of every item, by dynamic programming over the
  // subsets of items visited (state: the subset and the colour now).
  std::vector<size_t> first(items.size() + 1, 0);
  for (size_t i = 0; i < items.size(); ++i) first[i + 1] = first[i] + items[i].size();
  const size_t n = items.size(), states = first[n], masks = size_t{1} << n;
  if (n > 12 || masks * states > (size_t{1} << 20)) return {};
  std::vector<uint8_t> colour(states);
  std::vector<size_t> item_of(states);
  for (size_t i = 0; i < n; ++i)
    for (size_t s = 0; s < items[i].size(); ++s) {
      colour[first[i] + s] = items[i][s];
      item_of[first[i] + s] = i;
    }
  const long kInf = LONG_MAX / 4;
  std::vector<long> best(masks * states, kInf);
  for (size_t s = 0; s < states; ++s) {
    long &b = best[(size_t{1} << item_of[s]) * states + s];
    for (int t = 0; t < 256; ++t) b = std::min(b, enter[t] + k.dist[t][colour[s]]);
  }
  for (size_t mask = 1; mask < masks - 1; ++mask)
    for (size_t s = 0; s < states; ++s) {
      long here = best[mask * states + s];
      if (here >= kInf) continue;
      for (size_t t = 0; t < states; ++t) {
        if (mask >> item_of[t] & 1) continue;
        long &to = best[(mask | size_t{1} << item_of[t]) * states + t];
        to = std::min(to, here + k.dist[colour[s]][colour[t]]);
      }
    }
  for (int e = 0; e < 256; ++e) {
    ends[e] = kInf;
    for (size_t s = 0; s < states; ++s)
      ends[e] = std::min(ends[e], best[(masks - 1) * states + s] + k.dist[colour[s]][e]);
  }
  return ends;
}

// Entering any colour free, or from an unknown one.
std::vector<long> free_entry() { return std::vector<long>(256, 0); }
std::vector<long> unknown_entry() {
  std::vector<long> e(256);
  for (int t = 0; t < 256; ++t) e[t] = colours().unknown[t];
  return e;
}

// The least colour bytes for a flush that must show every attribute in `attrs` and some
// colour with each background in `backs`. free_start: the terminal may already have any
// colour; otherwise its colour is unknown and the first change is given whole.
size_t colour_bytes(const std::vector<uint8_t> &attrs, const std::vector<uint8_t> &backs,
                    bool free_start) {
  std::vector<long> ends = colour_walk(attrs, backs, free_start ? free_entry() : unknown_entry());
  if (ends.empty()) return colour_bytes_loose(attrs, backs, free_start);
  return static_cast<size_t>(*std::min_element(ends.begin(), ends.end()));
}

// Moves are priced in these units so that an erase's 3 bytes can be shared out among the
// blanks of its row (rounded down, which only lowers the bound).
constexpr long kUnit = 720720;  // every number 1-16 divides it

// Minimum-cost assignment (rows to columns of a square matrix held row by row), the Hungarian
// method in O(n^3).
// row_dual, when given, receives the rows' dual values (cost - row - column >= 0 everywhere).
long assignment(const std::vector<long> &cost, size_t n, std::vector<long> *row_dual = nullptr) {
  const long kInf = LONG_MAX / 4;
  std::vector<long> u(n + 1, 0), v(n + 1, 0), minv(n + 1);
  std::vector<size_t> way(n + 1, 0), p(n + 1, 0);
  std::vector<char> used(n + 1);
  for (size_t i = 1; i <= n; ++i) {
    p[0] = i;
    size_t j0 = 0;
    std::fill(minv.begin(), minv.end(), kInf);
    std::fill(used.begin(), used.end(), 0);
    do {
      used[j0] = 1;
      size_t i0 = p[j0], j1 = 0;
      long delta = kInf;
      const long *row = &cost[(i0 - 1) * n];
      for (size_t j = 1; j <= n; ++j) {
        if (used[j]) continue;
        long cur = row[j - 1] - u[i0] - v[j];
        if (cur < minv[j]) {
          minv[j] = cur;
          way[j] = j0;
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      for (size_t j = 0; j <= n; ++j) {
        if (used[j]) {
          u[p[j]] += delta;
          v[j] -= delta;
        } else {
          minv[j] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    do {
      size_t j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  long total = 0;
  for (size_t j = 1; j <= n; ++j) total += cost[(p[j] - 1) * n + j - 1];
  if (row_dual) row_dual->assign(u.begin() + 1, u.end());
  return total;
}

// The arborescence bound costs the cube of the places a round, many rounds: beyond this many
// places only the assignment is taken.
constexpr size_t kMostArborescencePlaces = 700;

// The cheapest spanning arborescence rooted at `root` of a dense graph (cost[u * n + v] for the
// arc u -> v, kNoArc where there is none), by Chu and Liu's (Edmonds') contraction of cycles;
// parent receives each node's arc in.
constexpr long kNoArc = 1L << 50;
void arborescence(const std::vector<long> &cost, size_t n, size_t root,
                  std::vector<size_t> &parent) {
  parent.assign(n, root);
  std::vector<size_t> in(n, root);
  for (size_t v = 0; v < n; ++v) {
    if (v == root) continue;
    long best = kNoArc;
    for (size_t u = 0; u < n; ++u)
      if (u != v && cost[u * n + v] < best) {
        best = cost[u * n + v];
        in[v] = u;
      }
  }
  // Cycles of the cheapest arcs in, each node marked with its cycle's number.
  const size_t kNone = SIZE_MAX;
  std::vector<size_t> id(n, kNone), seen(n, kNone);
  size_t cycles = 0;
  for (size_t v = 0; v < n; ++v) {
    size_t u = v;
    while (u != root && id[u] == kNone && seen[u] != v) {
      seen[u] = v;
      u = in[u];
    }
    if (u != root && id[u] == kNone && seen[u] == v) {
      for (size_t x = in[u]; x != u; x = in[x]) id[x] = cycles;
      id[u] = cycles++;
    }
  }
  if (cycles == 0) {
    parent = in;
    parent[root] = root;
    return;
  }
  std::vector<char> on_cycle(n, 0);
  for (size_t v = 0; v < n; ++v) on_cycle[v] = id[v] != kNone;
  size_t m = cycles;
  for (size_t v = 0; v < n; ++v)
    if (id[v] == kNone) id[v] = m++;
  // The contracted graph: an arc into a cycle costs what it saves over the cycle's own arc.
  std::vector<long> small(m * m, kNoArc);
  std::vector<std::pair<size_t, size_t>> from(m * m, {0, 0});
  for (size_t u = 0; u < n; ++u)
    for (size_t v = 0; v < n; ++v) {
      if (v == root || id[u] == id[v] || cost[u * n + v] >= kNoArc) continue;
      long w = cost[u * n + v] - (on_cycle[v] ? cost[in[v] * n + v] : 0);
      size_t k = id[u] * m + id[v];
      if (w < small[k]) {
        small[k] = w;
        from[k] = {u, v};
      }
    }
  std::vector<size_t> up;
  arborescence(small, m, id[root], up);
  parent = in;
  parent[root] = root;
  for (size_t big = 0; big < m; ++big) {
    if (big == id[root]) continue;
    auto [u, v] = from[up[big] * m + big];
    parent[v] = u;  // the cycle's other nodes keep their own arcs in
  }
}

// A lower bound on the cheapest path from the start through every place to the end, places
// that may be left out hanging from a virtual node at their share: cheapest arborescences
// with each node's arcs out made dearer by a penalty pi >= 0 and the penalties taken off
// again (every path has at most one arc out of each node, so this never exceeds it), the
// penalties moved towards one arc out each by subgradient steps. Same matrix as assignment().
long arborescence_bound(const std::vector<long> &cost, size_t places,
                        const std::vector<long> &row_dual) {
  const size_t m = places + 1, start = 0, end = places + 1, spare = places + 2, nodes = places + 3;
  std::vector<long> graph(nodes * nodes, kNoArc), pi(nodes, 0);
  // Started from the assignment's duals, the first round is already at least the assignment.
  for (size_t i = 0; i <= places; ++i) pi[i] = -row_dual[i];
  std::vector<size_t> parent;
  long best = 0;
  double step = 0.5 * kUnit;
  for (int round = 0; round < 150; ++round) {
    // Node 0 the start, 1..places the places, then the end and the spare node.
    for (size_t i = 0; i <= places; ++i) {
      const long *row = &cost[i * m];
      size_t from = i == 0 ? start : i;
      for (size_t j = 0; j < places; ++j)
        if (j + 1 != from && row[j] < kNoArc) graph[from * nodes + j + 1] = row[j] + pi[from];
      graph[from * nodes + end] = row[places] + pi[from];
    }
    graph[start * nodes + spare] = 0;
    for (size_t j = 0; j < places; ++j) {
      long share = cost[(j + 1) * m + j];
      graph[spare * nodes + j + 1] = share < kNoArc ? share + pi[j + 1] : kNoArc;
    }
    arborescence(graph, nodes, start, parent);
    long total = 0, penalties = 0;
    std::vector<int> out(nodes, 0);
    for (size_t v = 0; v < nodes; ++v) {
      if (v == start) continue;
      total += graph[parent[v] * nodes + v];
      if (parent[v] != spare && v != spare) ++out[parent[v]];
    }
    for (size_t i = 0; i <= places; ++i) penalties += pi[i];
    best = std::max(best, total - penalties);
    // A place left out has no arc out; every other node one.
    double norm = 0;
    for (size_t i = 1; i <= places; ++i)
      if (parent[i] == spare) ++out[i];
    for (size_t i = 0; i <= places; ++i) norm += (out[i] - 1) * (out[i] - 1);
    if (norm == 0) break;
    for (size_t i = 0; i <= places; ++i) pi[i] += static_cast<long>(step * (out[i] - 1));
    step *= 0.97;
  }
  return best;
}

struct Place {
  bool known;
  int row, col;
};

// The cursor after writing (r, c): unknown after column 80.
Place after_write(int r, int c) { return c >= kCols ? Place{false, r, c} : Place{true, r, c + 1}; }

size_t move(const Place &from, int r, int c) {
  if (from.known && from.row == r && from.col == c) return 0;
  return least_move(from.known, from.row, from.col, r, c, g_vocabulary.bbs);
}

// A glyph's bytes on the line.
size_t glyph_bytes(uint8_t ch) {
  if (!g_vocabulary.utf8) return 1;
  uint32_t cp = door::kCp437Unicode[ch];
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

// The bound for one base screen (what the terminal shows before the flush, or after a clear),
// and its parts for chaining the colours from one flush to the next.
size_t bound_over(const Picture &base, const Picture &after, Place start, bool free_start,
                  uint8_t clear_bg, bool clears, FlushBound::Option &option) {
  std::vector<uint8_t> attrs, backs;
  auto need = [](std::vector<uint8_t> &v, uint8_t a) {
    if (std::find(v.begin(), v.end(), a) == v.end()) v.push_back(a);
  };
  size_t total = 0;
  if (clears) {
    total += 4;  // ESC [ 2 J
    need(backs, clear_bg);
  }
  // The places the tour must or may visit: every changed glyph (written at least once, a byte
  // each), and every changed blank, which is either written (a byte, and a place on the tour)
  // or left to an erase of its row (3 bytes, shared among the row's changed blanks).
  struct At {
    int r, c;
    bool blank;
  };
  std::vector<At> cells;
  int blanks[kRows + 1] = {};
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const door::Cell &x = after.at(r, c);
      if (door::looks_alike(base.at(r, c), x)) continue;
      if (r == kRows && c == kCols) continue;  // below
      if (blank(x)) {
        cells.push_back(At{r, c, true});
        ++blanks[r];
        need(backs, x.attr & 0x70);
      } else {
        cells.push_back(At{r, c, false});
        total += glyph_bytes(x.ch);
        need(attrs, x.attr);
      }
    }
  // The last cell of the last row is never written: only an erase changes it, and that erase
  // is then paid for the rest of the row too.
  bool last_erased = !door::looks_alike(base.at(kRows, kCols), after.at(kRows, kCols));
  if (last_erased) {
    total += 3;
    need(backs, after.at(kRows, kCols).attr & 0x70);
  }

  // Moves: in the order the places on the tour are written for the last time, each is reached
  // from where the one before left the cursor (or from the start); the last leaves it for the
  // final move. Each has one predecessor and one successor: an assignment bounds the tour. A
  // blank left to an erase is its own predecessor, at its share of the erase.
  // Between two such writes the colour also goes from the one of the first to the one of the
  // second: for a share 1 - mu of the colour bytes the steps are priced with their colour
  // change as well, the share mu is the walk above (mu = 1 alone ignores the order).
  const size_t n = cells.size(), m = n + 1;
  const long kInf = 1L << 50;
  auto final_from = [&](const Place &p) -> long {
    if (after.row != 0) return static_cast<long>(move(p, after.row, after.col));
    return p.known ? 0 : 3;  // anywhere known: ESC [ H at the least
  };
  const Colours &k = colours();
  auto class_of = [&](const At &x) {
    const door::Cell &c = after.at(x.r, x.c);
    return x.blank ? 256 + ((c.attr >> 4) & 7) : c.attr;
  };
  std::vector<long> moves(m * m, kInf), changes(m * m, 0);
  for (size_t j = 0; j < n; ++j) {
    moves[j] = kUnit * static_cast<long>(move(start, cells[j].r, cells[j].c) + cells[j].blank);
    // After a clear the colour is the clear's; else any (free) or unknown.
    if (clears) {
      changes[j] = k.class_dist[256 + (clear_bg >> 4)][class_of(cells[j])];
    } else if (!free_start) {
      changes[j] = k.class_unknown[class_of(cells[j])];
    }
  }
  moves[n] = kUnit * final_from(start);
  for (size_t i = 0; i < n; ++i) {
    Place p = after_write(cells[i].r, cells[i].c);
    long *row = &moves[(i + 1) * m];
    long *colour_row = &changes[(i + 1) * m];
    int from = class_of(cells[i]);
    for (size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      row[j] = kUnit * static_cast<long>(move(p, cells[j].r, cells[j].c) + cells[j].blank);
      colour_row[j] = k.class_dist[from][class_of(cells[j])];
    }
    row[n] = kUnit * final_from(p);
    if (cells[i].blank) {
      int r = cells[i].r;
      row[i] = r == kRows && last_erased ? 0 : 3 * kUnit / blanks[r];
    }
  }
  const long walk = static_cast<long>(colour_bytes(attrs, backs, free_start));
  long best = 0;
  std::vector<long> cost(m * m);
  for (int quarters = 4; quarters >= 0; --quarters) {  // mu = quarters / 4
    for (size_t x = 0; x < m * m; ++x)
      cost[x] = moves[x] >= kInf ? kInf : moves[x] + changes[x] * (kUnit / 4) * (4 - quarters);
    std::vector<long> duals;
    long tour = assignment(cost, m, &duals);
    if (n <= kMostArborescencePlaces) tour = std::max(tour, arborescence_bound(cost, n, duals));
    if (quarters == 4) option.rest = total + static_cast<size_t>((tour + kUnit - 1) / kUnit);
    best = std::max(best, tour + walk * (kUnit / 4) * quarters);
  }
  option.attrs = attrs;
  option.backs = backs;
  total += static_cast<size_t>((best + kUnit - 1) / kUnit);
  if (g_vocabulary.bbs) {
    // Where a flush before saved the cursor, a restore lands for 3 bytes, not 4: once on a
    // place and once for the final cursor at most, as no two places share a cell.
    total = total > 2 ? total - 2 : 0;
    option.rest = option.rest > 2 ? option.rest - 2 : 0;
  }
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

size_t least_move(bool from_known, int r1, int c1, int r2, int c2, bool restore) {
  // Absolute: CUP, or CUP a few columns short and the cells between written over.
  size_t best = cup_length(r2, c2);
  // A restore (3 bytes) lands where the cursor was saved: exactly here only after a save of
  // 3 bytes more (but from a save before the flush: see bound_over), anywhere else
  // only with a move of at least a byte after it.
  if (restore) best = std::min<size_t>(best, 4);
  for (int k = 1; k <= 3 && c2 - k >= 1; ++k) best = std::min(best, cup_length(r2, c2 - k) + k);
  if (!from_known) return best;
  // Relative: the rows and the columns are independent, but for LF, which moves down only and
  // only from column 1 (a board may send it as CR LF): CR (unless in column 1), the feeds, then
  // right.
  if (r2 > r1)
    best = std::min(best, (c1 > 1 ? 1 : 0) + static_cast<size_t>(r2 - r1) + right(c2 - 1));
  size_t vertical = 0;
  if (r2 > r1) vertical = counted(r2 - r1);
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

FlushBound flush_bound(const Start &start, const Picture &after, Vocabulary v) {
  g_vocabulary = v;
  FlushBound f;
  f.colour_unknown = start.screen == nullptr;
  size_t best = SIZE_MAX;
  bool known = start.screen != nullptr;
  if (known) {
    Place p{start.cursor_known, start.row, start.col};
    FlushBound::Option o;
    best = bound_over(*start.screen, after, p, true, 0, false, o);
    f.options.push_back(o);
  }
  // Or a clear of the whole screen in some background, then the rest: bounded in full only
  // where its glyphs alone leave room to beat what is known (else those, with the clear, are
  // all that is kept of it).
  std::vector<std::pair<size_t, int>> clears;
  for (int bg = 0; bg < 8; ++bg) {
    Picture cleared;
    for (auto &row : cleared.cell)
      for (auto &x : row) x = door::Cell{' ', static_cast<uint8_t>(7 | (bg << 4))};
    clears.push_back({changed_glyphs(cleared, after), bg});
  }
  std::sort(clears.begin(), clears.end());
  for (const auto &[glyphs, bg] : clears) {
    FlushBound::Option o;
    if (glyphs + 4 >= best) {
      o.rest = glyphs + 4;
      f.options.push_back(o);
      continue;
    }
    Picture cleared;
    for (auto &row : cleared.cell)
      for (auto &x : row) x = door::Cell{' ', static_cast<uint8_t>(7 | (bg << 4))};
    best = std::min(best, bound_over(cleared, after, Place{false, 1, 1}, known,
                                     static_cast<uint8_t>(bg << 4), true, o));
    f.options.push_back(o);
  }
  // A terminal that shows nothing known may also be written cell by cell, every one of them.
  if (!known) {
    best = std::min(best, static_cast<size_t>(kRows * kCols - 1));
    FlushBound::Option o;
    o.rest = kRows * kCols - 1;
    f.options.push_back(o);
  }
  f.bound = best;
  return f;
}

size_t lower_bound(const Start &start, const Picture &after, Vocabulary v) {
  return flush_bound(start, after, v).bound;
}

size_t chained_bound(const std::vector<FlushBound> &flushes, size_t first, size_t last,
                     Vocabulary v) {
  g_vocabulary = v;
  // least[e]: the fewest bytes of the flushes so far that leave the terminal in colour e.
  std::vector<long> least(256, 0);
  const Colours &k = colours();
  for (size_t i = first; i < last && i < flushes.size(); ++i) {
    const FlushBound &f = flushes[i];
    long before = *std::min_element(least.begin(), least.end());
    std::vector<long> enter(256);
    for (int t = 0; t < 256; ++t) {
      enter[t] = LONG_MAX / 4;
      if (f.colour_unknown) {
        enter[t] = before + static_cast<long>(k.unknown[t]);
      } else {
        for (int s = 0; s < 256; ++s) enter[t] = std::min(enter[t], least[s] + k.dist[s][t]);
      }
    }
    // Each way of doing the flush: its bytes other than colours, then its colour walk from
    // where the flushes before left the terminal; and never less than its own bound.
    std::vector<long> next(256, LONG_MAX / 4);
    for (const FlushBound::Option &o : f.options) {
      std::vector<long> ends = colour_walk(o.attrs, o.backs, enter);
      for (int e = 0; e < 256; ++e) {
        long walked = ends.empty() ? before : ends[e];
        next[e] = std::min(next[e], static_cast<long>(o.rest) + walked);
      }
    }
    for (int e = 0; e < 256; ++e) least[e] = std::max(next[e], before + static_cast<long>(f.bound));
  }
  return static_cast<size_t>(*std::min_element(least.begin(), least.end()));
}

}  // namespace bench
