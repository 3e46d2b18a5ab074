// The caller's ANSI encoder.
//
// Vocabulary: the only sequences this file emits, chosen because ANSI-BBS terminals, SyncTERM,
// NetRunner, PuTTY and xterm all read them alike:
//   CUP  ESC [ r ; c H, with the short forms ESC [ H (home) and ESC [ r H (column 1)
//   CUU  ESC [ n A     CUD  ESC [ n B     CUF  ESC [ n C     CUB  ESC [ n D   (n omitted for 1)
//   EL   ESC [ K       (erase to end of line, in the current background)
//   ED   ESC [ 2 J     (erase screen; always followed by a CUP, as xterm does not home)
//   SGR  ESC [ ... m   with parameters 0, 1, 5, 30-37 and 40-47 only, combined in one sequence
//   CR, LF (moves down only, never from the last row), BS
// plus the glyphs themselves. Never byte 255 (telnet's IAC; shown as a blank anyway).
//
// Terminal facts absorbed here: after a glyph in column 80 the cursor position is unknown (some
// terminals wrap at once, some wait), so the next move is absolute; the last cell of the last
// row is never written (it would scroll a terminal that wraps at once): when the model has a
// glyph there, the terminal shows a blank in its background, made with EL; erases use the
// current background, so the colour is set first; SGR 0 is the only way to switch bold or blink
// off, and after it both colours are given explicitly because terminal defaults differ.
//
// How a flush finds few bytes: every row that differs gets at most one planned erase to its
// end (where blanks of one background beat writing them); the cells still wrong form runs, each
// written in one colour; then the runs and erases are sent in the cheapest of a few orders,
// each tried on a copy. Ordering matters because colour changes cost more than moves: painting
// the runs of one colour together, and the plain ones before the bright ones (a bright colour
// goes off only with a reset), often saves more than the extra moves cost.
#include "encoder.h"

#include <algorithm>
#include <climits>
#include <string>

#include "cp437.h"

namespace door {

namespace {

const int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool unsafe_control(uint8_t ch) {
  switch (ch) {
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 24:
    case 26:
    case 27:
      return true;
  }
  return false;
}

bool blank(const Cell &x) { return is_blank(x.ch); }
bool same_bg(uint8_t a, uint8_t b) { return ((a ^ b) & 0x70) == 0; }

int digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// ESC [ n X with n left out for 1.
int counted_length(int n) { return n == 1 ? 3 : 3 + digits(n); }

void put_counted(std::string &out, int n, char final) {
  out += "\x1B[";
  if (n != 1) out += std::to_string(n);
  out += final;
}

int cup_length(int r, int c) {
  if (r == 1 && c == 1) return 3;
  if (c == 1) return 3 + digits(r);
  return 4 + digits(r) + digits(c);
}

void put_cup(std::string &out, int r, int c) {
  out += "\x1B[";
  if (r != 1 || c != 1) out += std::to_string(r);
  if (c != 1) {
    out += ';';
    out += std::to_string(c);
  }
  out += 'H';
}

// Left along a row: backspaces, CUB, or a carriage return and CUF.
enum class Left { kBackspaces, kCub, kReturn };
int left_length(int from, int to, Left &how) {
  int n = from - to;
  int best = counted_length(n);
  how = Left::kCub;
  if (n <= 3 && n <= best) {
    best = n;
    how = Left::kBackspaces;
  }
  int cr = 1 + (to > 1 ? counted_length(to - 1) : 0);
  if (cr < best) {
    best = cr;
    how = Left::kReturn;
  }
  return best;
}

// The shortest move between two known places, not counting re-sent cells.
int relative_length(int r1, int c1, int r2, int c2) {
  int best = cup_length(r2, c2);
  int vertical = 0;
  if (r2 > r1) vertical = r2 - r1 < counted_length(r2 - r1) ? r2 - r1 : counted_length(r2 - r1);
  if (r2 < r1) vertical = counted_length(r1 - r2);
  int horizontal = 0;
  Left how;
  if (c2 > c1) horizontal = counted_length(c2 - c1);
  if (c2 < c1) horizontal = left_length(c1, c2, how);
  return vertical + horizontal < best ? vertical + horizontal : best;
}

// A rough cost of reaching a cell `gap` columns on along the row, for planning only.
int gap_cost(int gap) { return gap <= 0 ? 0 : gap < 4 ? gap : 4; }

}  // namespace

int sgr_length(bool known, uint8_t from, uint8_t to) {
  if (known && from == to) return 0;
  bool reset = !known || ((from & 0x08) && !(to & 0x08)) || ((from & 0x80) && !(to & 0x80));
  int len = 2;  // ESC [
  int n = 0;
  auto add = [&](int l) {
    len += l + (n > 0 ? 1 : 0);
    ++n;
  };
  if (reset) {
    add(1);
    if (to & 0x08) add(1);
    if (to & 0x80) add(1);
    add(2);
    add(2);
  } else {
    if ((to & 0x08) && !(from & 0x08)) add(1);
    if ((to & 0x80) && !(from & 0x80)) add(1);
    if ((to & 7) != (from & 7)) add(2);
    if ((to & 0x70) != (from & 0x70)) add(2);
  }
  return len + 1;  // m
}

uint8_t shown_glyph(uint8_t ch, bool utf8) {
  if (is_blank(ch)) return ' ';
  if (!utf8 && unsafe_control(ch)) return ' ';
  return ch;
}

Encoder::Encoder(int rows) : rows_(rows) {}

void Encoder::forget() {
  known_ = false;
  pos_known_ = false;
  attr_known_ = false;
}

void Encoder::cleared(uint8_t attr) {
  clear_pending_ = true;
  clear_attr_ = attr;
  // The caller may be clearing a screen that line noise scrambled: colours too are unknown.
  attr_known_ = false;
}

Cell Encoder::want(const Screen &m, int r, int c, bool utf8) const {
  Cell w = m.at(r, c);
  w.ch = shown_glyph(w.ch, utf8);
  // Writing the last cell of the last row scrolls a terminal that wraps at once.
  if (r == rows_ && c == kCols) w.ch = ' ';
  return w;
}

int Encoder::glyph_length(uint8_t ch) const {
  if (!utf8_) return 1;
  uint32_t cp = kCp437Unicode[ch];
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

bool Encoder::fits(const Cell &w, uint8_t attr) const {
  return blank(w) ? same_bg(w.attr, attr) : w.attr == attr;
}

void Encoder::set_attr(uint8_t a) {
  if (attr_known_ && attr_ == a) return;
  std::string &o = *out_;
  o += "\x1B[";
  bool first = true;
  auto add = [&](int v) {
    if (!first) o += ';';
    o += std::to_string(v);
    first = false;
  };
  bool reset = !attr_known_ || ((attr_ & 0x08) && !(a & 0x08)) || ((attr_ & 0x80) && !(a & 0x80));
  if (reset) {
    add(0);
    if (a & 0x08) add(1);
    if (a & 0x80) add(5);
    add(30 + kAnsiColour[a & 7]);
    add(40 + kAnsiColour[(a >> 4) & 7]);
  } else {
    if ((a & 0x08) && !(attr_ & 0x08)) add(1);
    if ((a & 0x80) && !(attr_ & 0x80)) add(5);
    if ((a & 7) != (attr_ & 7)) add(30 + kAnsiColour[a & 7]);
    if ((a & 0x70) != (attr_ & 0x70)) add(40 + kAnsiColour[(a >> 4) & 7]);
  }
  o += 'm';
  attr_ = a;
  attr_known_ = true;
}

void Encoder::set_background(uint8_t a) {
  if (attr_known_) {
    set_attr(static_cast<uint8_t>((attr_ & 0x8F) | (a & 0x70)));
  } else {
    set_attr(static_cast<uint8_t>(7 | (a & 0x70)));
  }
}

int Encoder::colour_length(bool exact, uint8_t attr) const {
  if (exact) return sgr_length(attr_known_, attr_, attr);
  if (!attr_known_) return sgr_length(false, 0, static_cast<uint8_t>(7 | (attr & 0x70)));
  return same_bg(attr_, attr) ? 0 : 5;
}

int Encoder::move_length(int r, int c) const {
  if (pos_known_ && r == row_ && c == col_) return 0;
  int best = cup_length(r, c);
  if (!pos_known_) return best;
  if (r == row_ && c > col_) {
    int n = c - col_;
    if (counted_length(n) < best) best = counted_length(n);
    if (n <= 3 && attr_known_) {
      int len = 0;
      for (int k = col_; k < c && len >= 0; ++k) {
        const Cell &w = want_[r - 1][k - 1];
        if (!looks_alike(term_[r - 1][k - 1], w) || !fits(w, attr_)) {
          len = -1;
        } else {
          len += glyph_length(w.ch);
        }
      }
      if (len >= 0 && len < best) best = len;
    }
    return best;
  }
  int vertical = 0;
  if (r > row_) {
    int d = r - row_;
    vertical = d < counted_length(d) ? d : counted_length(d);
  } else if (r < row_) {
    vertical = counted_length(row_ - r);
  }
  int horizontal = 0;
  if (c > col_) {
    horizontal = counted_length(c - col_);
  } else if (c < col_) {
    Left how;
    horizontal = left_length(col_, c, how);
  }
  if (vertical + horizontal < best) best = vertical + horizontal;
  return best;
}

void Encoder::move_to(int r, int c) {
  if (pos_known_ && r == row_ && c == col_) return;
  std::string &o = *out_;
  int absolute = cup_length(r, c);
  if (!pos_known_ || move_length(r, c) >= absolute) {
    put_cup(o, r, c);
    row_ = r;
    col_ = c;
    pos_known_ = true;
    return;
  }
  if (r == row_ && c > col_) {
    int n = c - col_;
    if (n <= 3 && move_length(r, c) < counted_length(n)) {
      // The cells on the way already show what they should, in the colour now set.
      while (col_ < c) put(r, col_);
      return;
    }
    put_counted(o, n, 'C');
    col_ = c;
    return;
  }
  if (r > row_) {
    int d = r - row_;
    if (d < counted_length(d)) {
      o.append(static_cast<size_t>(d), '\n');
    } else {
      put_counted(o, d, 'B');
    }
  } else if (r < row_) {
    put_counted(o, row_ - r, 'A');
  }
  row_ = r;
  if (c > col_) {
    put_counted(o, c - col_, 'C');
  } else if (c < col_) {
    Left how;
    left_length(col_, c, how);
    switch (how) {
      case Left::kBackspaces:
        o.append(static_cast<size_t>(col_ - c), '\b');
        break;
      case Left::kCub:
        put_counted(o, col_ - c, 'D');
        break;
      case Left::kReturn:
        o += '\r';
        if (c > 1) put_counted(o, c - 1, 'C');
        break;
    }
  }
  col_ = c;
}

void Encoder::put(int r, int c) {
  const Cell &w = want_[r - 1][c - 1];
  if (utf8_) {
    append_utf8(*out_, w.ch);
  } else {
    *out_ += static_cast<char>(w.ch);
  }
  term_[r - 1][c - 1] = Cell{w.ch, attr_};
  if (c == kCols) {
    pos_known_ = false;  // terminals differ after the last column
  } else {
    col_ = c + 1;
  }
}

void Encoder::erase_screen(uint8_t attr) {
  if (attr_known_) {
    set_background(attr);
  } else {
    set_attr(attr);
  }
  *out_ += "\x1B[2J";
  for (auto &row : term_)
    for (auto &cell : row) cell = Cell{' ', attr_};
  pos_known_ = false;
}

void Encoder::erase_to_eol(int r, int c, uint8_t bg) {
  move_to(r, c);
  set_background(bg);
  *out_ += "\x1B[K";
  for (int k = c; k <= kCols; ++k) term_[r - 1][k - 1] = Cell{' ', attr_};
}

// Chooses where, if anywhere, an erase to the end of the row pays: the estimated cost of
// writing the changed cells before it, plus the erase, plus the cells after it that are not
// blank in the erase's background. The last row's last cell can only be changed by an erase.
void Encoder::plan_erase(int r) {
  const Cell *t = term_[r - 1];
  const Cell *w = want_[r - 1];
  erase_col_[r - 1] = 0;
  bool last_row = r == rows_;
  bool must = last_row && !looks_alike(t[kCols - 1], w[kCols - 1]);

  // before[e]: writing the changed cells of columns 1..e-1 (index e), with the column of the
  // last of them.
  int before[kCols + 2], last_changed[kCols + 2];
  before[1] = 0;
  last_changed[1] = 0;
  for (int c = 1; c <= kCols; ++c) {
    int cost = before[c], last = last_changed[c];
    if (!looks_alike(t[c - 1], w[c - 1])) {
      cost += glyph_length(w[c - 1].ch) + (last == 0 ? 4 : gap_cost(c - last - 1));
      if (last != 0 && !fits(w[c - 1], w[last - 1].attr)) cost += 5;
      last = c;
    }
    before[c + 1] = cost;
    last_changed[c + 1] = last;
  }
  int best = must ? INT_MAX : before[kCols + 1];

  uint8_t tried[8];
  int ntried = 0;
  for (int c0 = kCols; c0 >= 1; --c0) {
    if (!blank(w[c0 - 1])) continue;
    uint8_t bg = w[c0 - 1].attr & 0x70;
    if (last_row && bg != (w[kCols - 1].attr & 0x70)) continue;
    bool seen = false;
    for (int i = 0; i < ntried; ++i) seen = seen || tried[i] == bg;
    if (seen) continue;
    tried[ntried++] = bg;

    // after: writing what an erase in bg leaves wrong from column e on; next: the first such
    // column at or after e.
    int after = 0, next = 0;
    for (int e = kCols; e >= 1; --e) {
      const Cell &x = w[e - 1];
      if (!(blank(x) && (x.attr & 0x70) == bg)) {
        if (next != 0) {
          after += gap_cost(next - e - 1);
          if (!fits(w[next - 1], x.attr)) after += 5;
        }
        after += glyph_length(x.ch);
        next = e;
      }
      if (!(blank(x) && (x.attr & 0x70) == bg)) continue;
      int reach = last_changed[e] == 0 ? 4 : gap_cost(e - last_changed[e] - 1);
      int cost = before[e] + reach + 3 + 2 + after + (next != 0 ? gap_cost(next - e) : 0);
      if (cost < best) {
        best = cost;
        erase_col_[r - 1] = e;
        erase_bg_[r - 1] = bg;
      }
    }
  }
}

void Encoder::collect_runs(int r, std::vector<Run> &runs) const {
  const Cell *t = term_[r - 1];
  const Cell *w = want_[r - 1];
  int e = erase_col_[r - 1];
  Cell erased{' ', erase_bg_[r - 1]};
  int last = r == rows_ ? kCols - 1 : kCols;
  bool differs[kCols + 1];
  for (int c = 1; c <= last; ++c) {
    const Cell &base = (e != 0 && c >= e) ? erased : t[c - 1];
    differs[c] = !looks_alike(base, w[c - 1]);
  }
  auto joins = [&](const Run &u, const Cell &x) {
    return u.exact ? fits(x, u.attr) : same_bg(x.attr, u.attr);
  };
  int c = 1;
  while (c <= last) {
    if (!differs[c]) {
      ++c;
      continue;
    }
    Run u{r, c, c, !blank(w[c - 1]), w[c - 1].attr, e != 0 && c >= e};
    ++c;
    for (;;) {
      if (c <= last && differs[c] && joins(u, w[c - 1])) {
        if (!u.exact && !blank(w[c - 1])) {
          u.exact = true;
          u.attr = w[c - 1].attr;
        }
        u.last = c;
        if (e != 0 && c >= e) u.after_erase = true;
        ++c;
        continue;
      }
      // Up to three cells that already look right are re-sent rather than stepped over,
      // when the run's colour shows them as they are.
      int n = c;
      while (n <= last && n - c < 3 && !differs[n] &&
             (u.exact ? fits(w[n - 1], u.attr) : blank(w[n - 1]) && same_bg(w[n - 1].attr, u.attr)))
        ++n;
      if (n > c && n <= last && differs[n] && joins(u, w[n - 1])) {
        c = n;
        continue;
      }
      break;
    }
    runs.push_back(u);
  }
}

void Encoder::emit(const std::vector<Run> &runs, Order order, const Screen &m) {
  // The job that leaves the cursor nearest to where it must end goes last, when that order is
  // tried: it saves most of the final move. Job i < runs.size() is a run, the others erases.
  int final_job = -1;
  if ((order == Order::kCheapestFinalLast || order == Order::kPlainFirst ||
       order == Order::kLookAhead) &&
      m.row <= rows_) {
    int fr = m.row, fc = m.col > kCols ? kCols : m.col;
    int best = INT_MAX;
    for (size_t i = 0; i < runs.size(); ++i) {
      const Run &u = runs[i];
      int d = u.last == kCols ? cup_length(fr, fc) : relative_length(u.row, u.last + 1, fr, fc);
      if (d < best) {
        best = d;
        final_job = static_cast<int>(i);
      }
    }
    for (int r = 1; r <= rows_; ++r) {
      if (erase_col_[r - 1] == 0) continue;
      bool needed = false;
      for (const Run &u : runs) needed = needed || (u.row == r && u.after_erase);
      int d = relative_length(r, erase_col_[r - 1], fr, fc);
      if (!needed && d < best) {
        best = d;
        final_job = static_cast<int>(runs.size()) + r - 1;
      }
    }
  }
  std::vector<char> done(runs.size(), 0);
  size_t left = runs.size();
  int erases = 0;
  for (int r = 0; r < rows_; ++r) erases += erase_col_[r] != 0;
  auto key = [&](int r, int c, bool exact, uint8_t attr) {
    int k = move_length(r, c) + colour_length(exact, attr);
    // Bright and blinking runs after the plain ones: one reset then serves all plain runs.
    if (order == Order::kPlainFirst && exact)
      k += ((attr & 0x08) ? 1000 : 0) + ((attr & 0x80) ? 2000 : 0);
    return k;
  };
  // The state after a job, for looking one job ahead.
  auto step = [&](int r, int c_end, bool exact, uint8_t attr) {
    if (c_end > kCols) {
      pos_known_ = false;
    } else {
      pos_known_ = true;
      row_ = r;
      col_ = c_end;
    }
    if (exact) {
      attr_ = attr;
    } else {
      attr_ = attr_known_ ? static_cast<uint8_t>((attr_ & 0x8F) | (attr & 0x70))
                          : static_cast<uint8_t>(7 | (attr & 0x70));
    }
    attr_known_ = true;
  };
  auto ahead = [&](int job) {
    // The cheapest next job after `job`, or the final move when nothing else is left.
    bool pk = pos_known_, ak = attr_known_;
    int rr = row_, cc = col_;
    uint8_t aa = attr_;
    int erase_row = 0;
    if (job < static_cast<int>(runs.size())) {
      const Run &u = runs[static_cast<size_t>(job)];
      step(u.row, u.last + 1, u.exact, u.attr);
    } else {
      erase_row = job - static_cast<int>(runs.size()) + 1;
      step(erase_row, erase_col_[erase_row - 1], false, erase_bg_[erase_row - 1]);
    }
    int best = INT_MAX;
    for (int r = 1; r <= rows_; ++r) {
      if (erase_col_[r - 1] == 0 || r == erase_row) continue;
      int k = move_length(r, erase_col_[r - 1]) + colour_length(false, erase_bg_[r - 1]);
      if (k < best) best = k;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      if (done[i] || static_cast<int>(i) == job) continue;
      const Run &u = runs[i];
      if (u.after_erase && erase_col_[u.row - 1] != 0 && u.row != erase_row) continue;
      int k = move_length(u.row, u.first) + colour_length(u.exact, u.attr);
      if (k < best) best = k;
    }
    if (best == INT_MAX)
      best = m.row <= rows_ ? move_length(m.row, m.col > kCols ? kCols : m.col) : 0;
    pos_known_ = pk;
    attr_known_ = ak;
    row_ = rr;
    col_ = cc;
    attr_ = aa;
    return best;
  };
  auto send_run = [&](size_t i) {
    const Run &u = runs[i];
    move_to(u.row, u.first);
    if (u.exact) {
      set_attr(u.attr);
    } else {
      set_background(u.attr);
    }
    for (int c = u.first; c <= u.last; ++c) put(u.row, c);
    done[i] = 1;
    --left;
  };
  auto send_erase = [&](int r) {
    erase_to_eol(r, erase_col_[r - 1], erase_bg_[r - 1]);
    erase_col_[r - 1] = 0;
    --erases;
  };

  if (order == Order::kReading) {
    // One pass: runs are collected row by row, left to right; a row's erase goes before the
    // first run that needs it, or after the row's runs.
    for (size_t i = 0; i <= runs.size(); ++i) {
      int row = i < runs.size() ? runs[i].row : rows_ + 1;
      for (int r = 1; r < row; ++r)
        if (erase_col_[r - 1] != 0) send_erase(r);
      if (i == runs.size()) break;
      if (runs[i].after_erase && erase_col_[row - 1] != 0) send_erase(row);
      send_run(i);
    }
  } else if (order == Order::kByColour) {
    // Every erase first, then the runs colour by colour, plain colours before bright ones.
    for (int r = 1; r <= rows_; ++r)
      if (erase_col_[r - 1] != 0) send_erase(r);
    std::vector<size_t> byc(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) byc[i] = i;
    auto colour_key = [&](size_t i) {
      const Run &u = runs[i];
      return u.exact ? 256 * (u.attr & 0x88 ? 2 : 1) + u.attr : (u.attr & 0x70);
    };
    std::stable_sort(byc.begin(), byc.end(),
                     [&](size_t a, size_t b) { return colour_key(a) < colour_key(b); });
    for (size_t i : byc) send_run(i);
  }

  bool look = order == Order::kLookAhead;
  while (left > 0 || erases > 0) {
    int best = INT_MAX;
    int best_run = -1, best_erase = -1;
    for (int pass = 0; pass < 2 && best_run < 0 && best_erase < 0; ++pass) {
      // The first pass leaves the final job out; the second finds it when it is all that is left.
      int skip = pass == 0 ? final_job : -1;
      for (int r = 1; r <= rows_; ++r) {
        if (erase_col_[r - 1] == 0 || static_cast<int>(runs.size()) + r - 1 == skip) continue;
        int k = key(r, erase_col_[r - 1], false, erase_bg_[r - 1]);
        if (look) k += ahead(static_cast<int>(runs.size()) + r - 1);
        if (k < best) {
          best = k;
          best_erase = r;
        }
      }
      for (size_t i = 0; i < runs.size(); ++i) {
        if (done[i] || static_cast<int>(i) == skip) continue;
        const Run &u = runs[i];
        if (u.after_erase && erase_col_[u.row - 1] != 0) continue;
        int k = key(u.row, u.first, u.exact, u.attr);
        if (look) k += ahead(static_cast<int>(i));
        if (k < best || (k == best && best_erase >= 0 && u.row < best_erase)) {
          best = k;
          best_run = static_cast<int>(i);
          best_erase = -1;
        }
      }
    }
    if (best_run >= 0) {
      send_run(static_cast<size_t>(best_run));
    } else {
      send_erase(best_erase);
    }
  }

  if (m.row <= rows_) {
    move_to(m.row, m.col > kCols ? kCols : m.col);
  } else if (!pos_known_) {
    move_to(1, 1);
  }
}

void Encoder::flush(const Screen &m, bool utf8, std::string &out) {
  out_ = &out;
  utf8_ = utf8;
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= kCols; ++c) want_[r - 1][c - 1] = want(m, r, c, utf8);

  if (clear_pending_ || !known_) {
    uint8_t attr = clear_attr_;
    if (!clear_pending_) {
      // A repaint from nothing: erase in the commonest background of the blanks.
      int count[8] = {};
      for (int r = 1; r <= rows_; ++r)
        for (int c = 1; c <= kCols; ++c)
          if (blank(want_[r - 1][c - 1])) ++count[(want_[r - 1][c - 1].attr >> 4) & 7];
      int best = 0;
      for (int b = 1; b < 8; ++b)
        if (count[b] > count[best]) best = b;
      attr = static_cast<uint8_t>(7 | (best << 4));
    }
    erase_screen(attr);
    clear_pending_ = false;
    known_ = true;
  }

  std::vector<Run> runs;
  for (int r = 1; r <= rows_; ++r) {
    bool any = false;
    for (int c = 1; c <= kCols && !any; ++c)
      any = !looks_alike(term_[r - 1][c - 1], want_[r - 1][c - 1]);
    erase_col_[r - 1] = 0;
    if (!any) continue;
    plan_erase(r);
    collect_runs(r, runs);
  }

  if (runs.empty()) {
    // Nothing to paint (an erase always comes with a run or is the last row's last cell).
    bool erases = false;
    for (int r = 0; r < rows_; ++r) erases = erases || erase_col_[r] != 0;
    if (!erases) {
      emit(runs, Order::kReading, m);
      out_ = nullptr;
      return;
    }
  }

  // A screen of hundreds of tiny runs (nothing the game draws) gets only the orders that cost
  // no search: searching costs the square of the runs.
  const size_t kMostRunsToSearch = 256;
  bool search = runs.size() <= kMostRunsToSearch;

  // Several orders are tried on copies and the shortest wins.
  static const Order kOrders[] = {Order::kCheapestNext, Order::kCheapestFinalLast,
                                  Order::kPlainFirst,   Order::kLookAhead,
                                  Order::kReading,      Order::kByColour};
  // Looking ahead costs the square of the runs at each step: only for the usual small flushes.
  const size_t kMostRunsToLookAhead = 64;
  std::string best_out;
  Encoder best = *this;
  bool have = false;
  for (Order order : kOrders) {
    if (order == Order::kLookAhead && runs.size() > kMostRunsToLookAhead) continue;
    if (!search && order != Order::kReading && order != Order::kByColour) continue;
    Encoder trial = *this;
    std::string buf;
    trial.out_ = &buf;
    trial.emit(runs, order, m);
    if (!have || buf.size() < best_out.size()) {
      best = trial;
      best_out.swap(buf);
      have = true;
    }
  }
  *this = best;
  out += best_out;
  out_ = nullptr;
}

}  // namespace door
