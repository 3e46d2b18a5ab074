// The caller's ANSI encoder.
//
// Vocabulary: the only sequences this file emits, chosen because ANSI-BBS terminals, SyncTERM,
// NetRunner, PuTTY and xterm all read them alike:
//   CUP  ESC [ r ; c H, with the short forms ESC [ H (home) and ESC [ r H (column 1)
//   CUU  ESC [ n A     CUD  ESC [ n B     CUF  ESC [ n C     CUB  ESC [ n D   (n omitted for 1)
//   EL   ESC [ K       (erase to end of line, in the current background)
//   ED   ESC [ 2 J     (erase screen; always followed by a CUP, as xterm does not home)
//   SGR  ESC [ ... m   with parameters 0, 1, 5, 30-37 and 40-47 only, combined in one sequence;
//                      to a terminal that takes UTF-8, 90-97 in place of 30-37 beside 1;
//                      the 0 of a reset left out (ESC [ ; 1 ; 33 ; 44 m), which ECMA-48 and
//                      every terminal read as 0
//   SCOSC ESC [ s, SCORC ESC [ u (save and restore the cursor): only for a terminal that
//                      proved them (use_save_restore), as some read ESC [ s as setting left and
//                      right margins, which homes the cursor (libvterm does); xterm and PuTTY
//                      restore the colour saved with the cursor too, ANSI.SYS does not
//   REP  ESC [ n b     (the last glyph n more times): only for a terminal that proved it
//                      (use_rep), as ANSI.SYS-class terminals do not have it; only straight
//                      after the glyph it repeats, never past the row's end
//   DSR  ESC [ 6 n     (where is the cursor: sent only to learn whether the terminal is ANSI)
//   CR, LF (moves down only, never from the last row, only ever sent in column 1), BS
// plus the glyphs themselves. Never byte 255 (telnet's IAC; shown as a blank anyway).
// Some boards turn every LF the door writes into CR LF on the way to the caller (ENiGMA's
// client terminal; WWIV's stdio pump), so a line feed that relied on keeping its column would
// land in column 1: down with a column kept is CUD, or a CR and LFs and then CUF, whichever
// is shorter.
//
// Terminal facts absorbed here: after a glyph in column 80 the cursor position is unknown (some
// terminals wrap at once, some wait), so the next move is absolute; the last cell of the last
// row is never written (it would scroll a terminal that wraps at once): when the model has a
// glyph there, the terminal shows a blank in its background, made with EL; erases use the
// current background, so the colour is set first; SGR 0 is the only way to switch bold or blink
// off, and after it both colours are given explicitly because terminal defaults differ.
//
// How a flush finds few bytes, in three steps. Plan: every row that differs gets at most one
// erase to its end (where blanks of one background beat writing them); the cells still wrong
// form runs, each written in one colour. Orderings: each turns the runs and erases into a list
// of jobs; the shortest list of a small flush is then improved by moving single jobs, each trial
// priced from the steps between jobs, which the executor's state does not change. Executor:
// counts each list's bytes through the same senders that send the cheapest.
// Ordering matters because colour changes cost more than moves: painting the runs of one colour
// together, and the plain ones before the bright ones (a bright colour goes off only with a
// reset), often saves more than the extra moves cost.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cp437.h"
#include "encoding.h"

namespace door {

using encoding::Executor;
using encoding::Head;
using encoding::Job;
using encoding::Plan;
using encoding::Sink;

namespace {

constexpr bool unsafe_control(uint8_t ch) {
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

// The lengths of the senders' sequences, counted by the senders themselves when the program is
// compiled: searching asks for them millions of times a second.
struct Lengths {
  uint8_t cup[kRows + 1][kCols + 1] = {};
  uint8_t counted[kCols + 1] = {};  // every final byte alike
  uint8_t sgr[2][129] = {};         // by bright codes and sgr_key
};

// What the length of an SGR depends on: whether the colour is known, the bright and blink bits
// before and after, and whether each colour changes (every colour parameter has two digits;
// with bright codes, the foreground's brightness is part of its colour).
constexpr int sgr_key(bool known, uint8_t from, uint8_t to, bool bright) {
  if (known && from == to) return 128;
  auto bits = [](uint8_t a) { return ((a & 0x08) ? 1 : 0) | ((a & 0x80) ? 2 : 0); };
  return (known ? 64 : 0) | bits(from) << 4 | bits(to) << 2 |
         ((from ^ to) & (bright ? 0x0F : 0x07) ? 2 : 0) | ((from ^ to) & 0x70 ? 1 : 0);
}

constexpr Lengths make_lengths() {
  Lengths l;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      Sink k(false);
      encoding::send_cup(k, r, c);
      l.cup[r][c] = static_cast<uint8_t>(k.size());
    }
  for (int n = 1; n <= kCols; ++n) {
    Sink k(false);
    encoding::send_counted(k, n, 'C');
    l.counted[n] = static_cast<uint8_t>(k.size());
  }
  // One colour of each kind the key tells apart (blink, background, bold, foreground) stands
  // for all of its kind: every key is met, at a cost the compiler's limit allows.
  constexpr uint8_t kKinds[16] = {0x00, 0x01, 0x08, 0x09, 0x10, 0x11, 0x18, 0x19,
                                  0x80, 0x81, 0x88, 0x89, 0x90, 0x91, 0x98, 0x99};
  for (int bright = 0; bright < 2; ++bright)
    for (int known = 0; known < 2; ++known)
      for (uint8_t from : kKinds)
        for (uint8_t to : kKinds) {
          int key = sgr_key(known != 0, from, to, bright != 0);
          if (l.sgr[bright][key] != 0 || key == 128) continue;
          Sink k(bright != 0);
          encoding::send_sgr_from(k, known != 0, from, to);
          l.sgr[bright][key] = static_cast<uint8_t>(k.size());
        }
  return l;
}

constexpr Lengths kLengths = make_lengths();

int counted_length(int n, char) { return kLengths.counted[n]; }
int cup_length(int r, int c) { return kLengths.cup[r][c]; }

// Left along a row: backspaces, CUB, or a carriage return and CUF.
using Left = Executor::Move::Left;
int left_length(int from, int to, Left &how) {
  int n = from - to;
  int best = counted_length(n, 'D');
  how = Left::kCub;
  if (n <= 3 && n <= best) {
    best = n;
    how = Left::kBackspaces;
  }
  int cr = 1 + (to > 1 ? counted_length(to - 1, 'C') : 0);
  if (cr < best) {
    best = cr;
    how = Left::kReturn;
  }
  return best;
}

// Down and to column c by a carriage return (none when already in column 1), d line feeds and
// CUF: a line feed is only ever sent in column 1, where a board's CR LF for it lands alike.
int feeds_length(int from_col, int d, int c) {
  return (from_col > 1 ? 1 : 0) + d + (c > 1 ? counted_length(c - 1, 'C') : 0);
}

// A rough cost of reaching a cell `gap` columns on along the row, for planning only.
int gap_cost(int gap) { return gap <= 0 ? 0 : gap < 4 ? gap : 4; }

}  // namespace

// ---- The senders ---------------------------------------------------------------------------

namespace encoding {

void Sink::glyph(uint8_t ch) {
  if (!utf8_) {
    byte(static_cast<char>(ch));
    return;
  }
  if (out_) {
    size_t before = out_->size();
    append_utf8(*out_, ch);
    n_ += out_->size() - before;
  } else {
    uint32_t cp = kCp437Unicode[ch];
    n_ += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
  }
}

void Sink::put_number(int v) {
  size_t before = out_->size();
  *out_ += std::to_string(v);
  n_ += out_->size() - before;
}

// A background alone: the foreground stays as it is (white after an unknown colour).
uint8_t with_background(const Head &h, uint8_t a) {
  return h.attr_known ? static_cast<uint8_t>((h.attr & 0x8F) | (a & 0x70))
                      : static_cast<uint8_t>(7 | (a & 0x70));
}

void send_background(Sink &s, Head &h, uint8_t a) { send_sgr(s, h, with_background(h, a)); }

void send_glyphs(Sink &s, const Cell *w, int first, int last, bool rep) {
  if (!rep) {
    for (int c = first; c <= last; ++c) s.glyph(w[c - 1].ch);
    return;
  }
  for (int c = first; c <= last;) {
    uint8_t ch = w[c - 1].ch;
    int n = 1;
    while (c + n <= last && w[c + n - 1].ch == ch) ++n;
    size_t before = s.size();
    s.glyph(ch);
    int more = n - 1;
    if (more > 0) {
      int one = static_cast<int>(s.size() - before);
      int digits = more < 10 ? 1 : more < 100 ? 2 : 3;
      if (3 + digits < more * one) {
        s.text("\x1B[", 2);
        s.number(more);
        s.byte('b');
      } else {
        for (int k = 0; k < more; ++k) s.glyph(ch);
      }
    }
    c += n;
  }
}

}  // namespace encoding

namespace {

int sgr_cost(const Head &h, uint8_t to, bool bright) {
  return kLengths.sgr[bright ? 1 : 0][sgr_key(h.attr_known, h.attr, to, bright)];
}

}  // namespace

int sgr_length(bool known, uint8_t from, uint8_t to, bool bright, bool short_forms) {
  int n = kLengths.sgr[bright ? 1 : 0][sgr_key(known, from, to, bright)];
  // The long form writes the reset's 0 out.
  if (!short_forms && n > 0 && (!known || encoding::sgr_resets(from, to))) ++n;
  return n;
}

namespace {

constexpr uint8_t shown(uint8_t ch, bool utf8) {
  if (is_blank(ch)) return ' ';
  if (!utf8 && unsafe_control(ch)) return ' ';
  return ch;
}

struct Shown {
  uint8_t glyph[2][256] = {};
};

constexpr Shown make_shown() {
  Shown s;
  for (int u = 0; u < 2; ++u)
    for (int ch = 0; ch < 256; ++ch) s.glyph[u][ch] = shown(static_cast<uint8_t>(ch), u != 0);
  return s;
}

constexpr Shown kShown = make_shown();

}  // namespace

uint8_t shown_glyph(uint8_t ch, bool utf8) { return kShown.glyph[utf8 ? 1 : 0][ch]; }

// ---- The executor --------------------------------------------------------------------------

namespace encoding {

bool Plan::fits(const Cell &w, uint8_t attr) const {
  return blank(w) ? same_bg(w.attr, attr) : w.attr == attr;
}

Executor::Executor(const Plan &plan, const Head &head) : plan_(&plan), head_(head) {
  for (int r = 0; r < plan.rows; ++r) right_[r] = plan.right[r];
}

// The cells between the cursor and c that already show what they should in the colour now
// set: re-sending them is a move of one byte a cell. -1 when they cannot be re-sent.
namespace {
int resend_length(const Plan &p, const Row *right, const Head &h, int r, int c) {
  if (!h.attr_known || c - h.col > 3) return -1;
  int len = 0;
  for (int k = h.col; k < c; ++k) {
    const Cell &w = p.want[r - 1][k - 1];
    if (!right[r - 1].has(k) || !p.fits(w, h.attr)) return -1;
    Sink k1(p.utf8);
    k1.glyph(w.ch);
    len += static_cast<int>(k1.size());
  }
  return len;
}
}  // namespace

namespace {

constexpr int kRestoreLength = 3;  // ESC [ u

}  // namespace

// The move is chosen here and only here, from the senders' own lengths; move_cost is its
// length, and sending it checks that the senders agree.
Executor::Move Executor::choose_move(const Head &h, int r, int c) const {
  Move m;
  if (h.pos_known && r == h.row && c == h.col) return m;
  int absolute = cup_length(r, c);
  m.form = Move::kCup;
  m.length = absolute;
  // Only in the colour saved: a terminal that restores the colour too then has it all the same.
  if (h.saved && r == h.saved_row && c == h.saved_col && kRestoreLength < absolute &&
      h.attr_known && h.saved_attr_known && h.saved_attr == h.attr) {
    m.form = Move::kRestore;
    m.length = absolute = kRestoreLength;
  }
  if (!h.pos_known) return m;
  if (r == h.row && c > h.col) {
    int n = c - h.col;
    int forward = counted_length(n, 'C');
    int resend = resend_length(*plan_, right_, h, r, c);
    bool by_resend = resend >= 0 && resend < forward;
    int best = by_resend ? resend : forward;
    if (best >= absolute) return m;
    m.form = by_resend ? Move::kResend : Move::kRelative;
    m.length = best;
    return m;
  }
  int vertical = 0;
  if (r > h.row) {
    vertical = counted_length(r - h.row, 'B');
  } else if (r < h.row) {
    vertical = counted_length(h.row - r, 'A');
  }
  int horizontal = 0;
  if (c > h.col) {
    horizontal = counted_length(c - h.col, 'C');
  } else if (c < h.col) {
    horizontal = left_length(h.col, c, m.left);
  }
  int best = vertical + horizontal;
  if (r > h.row) {
    int feeds = feeds_length(h.col, r - h.row, c);
    if (feeds < best) {
      best = feeds;
      m.feeds = true;
    }
  }
  if (best >= absolute) {
    m.feeds = false;
    return m;
  }
  m.form = Move::kRelative;
  m.length = best;
  return m;
}

void Executor::move(Sink &s, Head &h, int r, int c, Cell (*term)[kCols]) const {
  Move m = choose_move(h, r, c);
  size_t before = s.size();
  if (!s.sending() && term == nullptr) {
    // Only counted: the length the senders gave (checked below whenever it is sent).
    s.repeat_count(m.length);
    m.form = Move::kNone;
  }
  switch (m.form) {
    case Move::kNone:
      break;
    case Move::kCup:
      send_cup(s, r, c);
      break;
    case Move::kRestore:
      s.text("\x1B[u", 3);
      break;
    case Move::kResend:
      // The cells on the way already show what they should, in the colour now set.
      for (int k = h.col; k < c; ++k) {
        const Cell &w = plan_->want[r - 1][k - 1];
        s.glyph(w.ch);
        if (term != nullptr) term[r - 1][k - 1] = Cell{w.ch, h.attr};
      }
      break;
    case Move::kRelative:
      if (m.feeds) {
        if (h.col > 1) s.byte('\r');
        s.repeat(r - h.row, '\n');
        if (c > 1) send_counted(s, c - 1, 'C');
        break;
      }
      if (r > h.row) {
        send_counted(s, r - h.row, 'B');
      } else if (r < h.row) {
        send_counted(s, h.row - r, 'A');
      }
      if (c > h.col) {
        send_counted(s, c - h.col, 'C');
      } else if (c < h.col) {
        switch (m.left) {
          case Left::kBackspaces:
            s.repeat(h.col - c, '\b');
            break;
          case Left::kCub:
            send_counted(s, h.col - c, 'D');
            break;
          case Left::kReturn:
            s.byte('\r');
            if (c > 1) send_counted(s, c - 1, 'C');
            break;
        }
      }
      break;
  }
  assert(s.size() - before == static_cast<size_t>(m.length));
  (void)before;
  h.row = r;
  h.col = c;
  h.pos_known = true;
}

int Executor::move_cost(const Head &h, int r, int c) const { return choose_move(h, r, c).length; }

Head saved(const Head &h) {
  Head a = h;
  a.saved = true;
  a.saved_row = h.row;
  a.saved_col = h.col;
  a.saved_attr = h.attr;
  a.saved_attr_known = h.attr_known;
  return a;
}

void Executor::save(Sink &s) {
  s.text("\x1B[s", 3);
  head_ = saved(head_);
}

int Executor::start_cost(const Head &h, const Job &j) const {
  int n = move_cost(h, j.row, j.first);
  return n + sgr_cost(h, j.exact ? j.attr : with_background(h, j.attr), plan_->utf8);
}

Head Executor::after(const Head &h, const Job &j) {
  Head a = h;
  int end = j.erase ? j.first : j.last + 1;
  if (end > kCols) {
    a.pos_known = false;
  } else {
    a.pos_known = true;
    a.row = j.row;
    a.col = end;
  }
  a.set_attr(j.exact ? j.attr : with_background(h, j.attr));
  return a;
}

void Executor::run(Sink &s, const Job &j) {
  move(s, head_, j.row, j.first, term);
  uint8_t to = j.exact ? j.attr : with_background(head_, j.attr);
  int length = sgr_cost(head_, to, plan_->utf8);
  if (s.sending()) {
    size_t before = s.size();
    send_sgr(s, head_, to);
    assert(s.size() - before == static_cast<size_t>(length));
    (void)before;
  } else {
    // Only counted: the senders' own length, from the table they made.
    s.repeat_count(length);
    head_.set_attr(to);
  }
  Row &right = right_[j.row - 1];
  if (j.erase) {
    s.text("\x1B[K", 3);
    right.take_from(j.first, plan_->erased_right[j.row - 1]);
    if (term != nullptr)
      for (int c = j.first; c <= kCols; ++c) term[j.row - 1][c - 1] = Cell{' ', head_.attr};
    return;
  }
  const Cell *w = plan_->want[j.row - 1];
  if (plan_->rep) {
    send_glyphs(s, w, j.first, j.last, true);
  } else if (s.sending() || plan_->utf8) {
    for (int c = j.first; c <= j.last; ++c) s.glyph(w[c - 1].ch);
  } else {
    s.repeat_count(j.last - j.first + 1);  // a byte a glyph
  }
  right.add(j.first, j.last);
  if (term != nullptr)
    for (int c = j.first; c <= j.last; ++c) term[j.row - 1][c - 1] = Cell{w[c - 1].ch, head_.attr};
  if (j.last == kCols) {
    head_.pos_known = false;  // terminals differ after the last column
  } else {
    head_.col = j.last + 1;
  }
}

void Executor::finish(Sink &s) {
  if (plan_->final_row != 0) {
    move(s, head_, plan_->final_row, plan_->final_col, term);
  } else if (!head_.pos_known) {
    move(s, head_, 1, 1, term);
  }
}

void Executor::run_all(Sink &s, const std::vector<int> &order) {
  for (int i : order) run(s, plan_->jobs[static_cast<size_t>(i)]);
  finish(s);
}

}  // namespace encoding

// ---- The orderings -------------------------------------------------------------------------

namespace {

// Each ordering turns the plan into a list of its jobs (runs first in plan.jobs, then erases).

// Row by row, left to right; a row's erase goes before the first run that needs it, or after
// the row's runs.
std::vector<int> reading_order(const Plan &p) {
  std::vector<int> order;
  std::vector<char> sent(p.jobs.size(), 0);
  size_t next_erase = p.runs;
  auto erases_above = [&](int row) {
    while (next_erase < p.jobs.size() && p.jobs[next_erase].row < row) {
      if (!sent[next_erase]) order.push_back(static_cast<int>(next_erase));
      sent[next_erase] = 1;
      ++next_erase;
    }
  };
  for (size_t i = 0; i < p.runs; ++i) {
    const Job &u = p.jobs[i];
    erases_above(u.row);
    if (u.after >= 0 && !sent[static_cast<size_t>(u.after)]) {
      order.push_back(u.after);
      sent[static_cast<size_t>(u.after)] = 1;
    }
    order.push_back(static_cast<int>(i));
  }
  erases_above(kRows + 1);
  return order;
}

// Every erase first, then the runs colour by colour, plain colours before bright ones.
std::vector<int> colour_order(const Plan &p) {
  std::vector<int> order;
  for (size_t i = p.runs; i < p.jobs.size(); ++i) order.push_back(static_cast<int>(i));
  std::vector<int> runs;
  for (size_t i = 0; i < p.runs; ++i) runs.push_back(static_cast<int>(i));
  auto colour_key = [&](int i) {
    const Job &u = p.jobs[static_cast<size_t>(i)];
    return u.exact ? 256 * (u.attr & 0x88 ? 2 : 1) + u.attr : (u.attr & 0x70);
  };
  std::stable_sort(runs.begin(), runs.end(),
                   [&](int a, int b) { return colour_key(a) < colour_key(b); });
  order.insert(order.end(), runs.begin(), runs.end());
  return order;
}

// The job whose end lies nearest the final cursor (an erase only when no run needs it).
int nearest_final(const Plan &p, const Executor &e) {
  if (p.final_row == 0) return -1;
  int final_job = -1, best = INT_MAX;
  for (size_t i = 0; i < p.jobs.size(); ++i) {
    const Job &j = p.jobs[i];
    if (j.erase) {
      bool needed = false;
      for (size_t k = 0; k < p.runs; ++k) needed = needed || p.jobs[k].after == static_cast<int>(i);
      if (needed) continue;
    }
    Head h;  // where the job leaves the cursor, the colour not counted
    h.pos_known = j.erase || j.last < kCols;
    h.row = j.row;
    h.col = j.erase ? j.first : j.last + 1;
    int d = e.move_cost(h, p.final_row, p.final_col);
    if (d < best) {
      best = d;
      final_job = static_cast<int>(i);
    }
  }
  return final_job;
}

// The pick rule of the greedy orders: of the jobs ready to go (not done, their erase done),
// the one of least key. The final job is held back while any other is ready. Erases are
// looked at first and a run wins a tie with an erase of a later row, so that a tie keeps
// reading order.
template <typename Key>
int cheapest_ready(const Plan &p, const std::vector<char> &done, int final_job, Key key) {
  auto ready = [&](size_t i) {
    const Job &j = p.jobs[i];
    return !done[i] && (j.after < 0 || done[static_cast<size_t>(j.after)]);
  };
  int best = INT_MAX, pick = -1;
  for (int pass = 0; pass < 2 && pick < 0; ++pass) {
    int skip = pass == 0 ? final_job : -1;
    for (size_t i = p.runs; i < p.jobs.size(); ++i) {
      if (!ready(i) || static_cast<int>(i) == skip) continue;
      int k = key(i);
      if (k < best) {
        best = k;
        pick = static_cast<int>(i);
      }
    }
    for (size_t i = 0; i < p.runs; ++i) {
      if (!ready(i) || static_cast<int>(i) == skip) continue;
      int k = key(i);
      bool erase_below = pick >= 0 && p.jobs[static_cast<size_t>(pick)].erase &&
                         p.jobs[i].row < p.jobs[static_cast<size_t>(pick)].row;
      if (k < best || (k == best && erase_below)) {
        best = k;
        pick = static_cast<int>(i);
      }
    }
  }
  return pick;
}

// The greedy ordering: always the job cheapest to start from where the terminal stands, the
// bright and blinking runs after the plain ones (bright goes off only with a reset), and the
// job that ends nearest the final cursor kept for last.
std::vector<int> greedy_order(const Plan &p, const Head &start) {
  Executor e(p, start);
  Sink counter(p.utf8);
  std::vector<int> order;
  std::vector<char> done(p.jobs.size(), 0);
  int final_job = nearest_final(p, e);
  auto key = [&](size_t i) {
    const Job &j = p.jobs[i];
    int k = e.start_cost(j);
    if (j.exact) k += ((j.attr & 0x08) ? 1000 : 0) + ((j.attr & 0x80) ? 2000 : 0);
    return k;
  };

  for (size_t left = p.jobs.size(); left > 0; --left) {
    int pick = cheapest_ready(p, done, final_job, key);
    done[static_cast<size_t>(pick)] = 1;
    order.push_back(pick);
    e.run(counter, p.jobs[static_cast<size_t>(pick)]);
  }
  return order;
}

bool same_head(const Head &a, const Head &b) {
  return a.pos_known == b.pos_known && (!a.pos_known || (a.row == b.row && a.col == b.col)) &&
         a.attr_known == b.attr_known && (!a.attr_known || a.attr == b.attr) &&
         a.saved == b.saved &&
         (!a.saved || (a.saved_row == b.saved_row && a.saved_col == b.saved_col &&
                       a.saved_attr == b.saved_attr && a.saved_attr_known == b.saved_attr_known));
}

// The bytes of a trial that changes places first..last of a list whose cost is `least` (at:
// the executor before each place of the list, before: the bytes before each place), or
// SIZE_MAX when it cannot cost less. Once the trial has done the list's jobs (from place last
// on) and stands as the list stood, the rest costs what it cost in the list: the cells made
// right depend only on the jobs done, not on their order.
size_t trial_cost(const Plan &p, const std::vector<int> &trial, size_t first, size_t last,
                  const std::vector<Executor> &at, const std::vector<size_t> &before,
                  size_t least) {
  Executor e = at[first];
  Sink counter(p.utf8);
  const size_t cap = least - before[first];
  for (size_t k = first; k < trial.size(); ++k) {
    e.run(counter, p.jobs[static_cast<size_t>(trial[k])]);
    if (counter.size() >= cap) return SIZE_MAX;
    if (k >= last && same_head(e.head(), at[k + 1].head())) {
      size_t cost = before[first] + counter.size() + (least - before[k + 1]);
      return cost < least ? cost : SIZE_MAX;
    }
  }
  e.finish(counter);
  return counter.size() >= cap ? SIZE_MAX : before[first] + counter.size();
}

// The cost of going from the end of one job to the whole of another, where it does not depend
// on the cells made right: the cursor and the colour after a job are the job's (for a job in a
// background alone, with the foreground it found), and only a move that may re-send cells
// looks at the cells. Each pair keeps its last answer, for the colour it was asked with.
class Steps {
 public:
  Steps(const Plan &p, const Executor &e) : p_(p), e_(e), n_(p.jobs.size()) {
    step_.assign(n_ * (n_ + 1), Memo{});
    body_.resize(n_);
    for (size_t j = 0; j < n_; ++j) {
      const Job &x = p.jobs[j];
      if (x.erase) {
        body_[j] = 3;
      } else if (!p.utf8 && !p.rep) {
        body_[j] = x.last - x.first + 1;
      } else if (!p.rep) {
        Sink k(true);
        for (int c = x.first; c <= x.last; ++c) k.glyph(p.want[x.row - 1][c - 1].ch);
        body_[j] = static_cast<int>(k.size());
      } else {
        Sink k(p.utf8);
        send_glyphs(k, p.want[x.row - 1], x.first, x.last, true);
        body_[j] = static_cast<int>(k.size());
      }
    }
  }
  int body(size_t j) const { return body_[j]; }
  // From h, the head after job a, to the whole of job b (b == n: the final move), or -1.
  int step(size_t a, const Head &h, size_t b) {
    Memo &m = step_[a * (n_ + 1) + b];
    int key = p_.jobs[a].exact ? 0 : 0x100 | (h.attr & 0x8F);
    if (m.key != key) {
      m.key = key;
      if (b == n_) {
        int r = p_.final_row, c = p_.final_col;
        if (r == 0 && !h.pos_known) r = c = 1;
        m.value = r == 0 ? 0 : may_resend(h, r, c) ? -1 : e_.move_cost(h, r, c);
      } else {
        const Job &y = p_.jobs[b];
        m.value = may_resend(h, y.row, y.first) ? -1 : e_.start_cost(h, y) + body_[b];
      }
    }
    return m.value;
  }
  size_t final_index() const { return n_; }

 private:
  struct Memo {
    int key = -1, value = 0;
  };
  static bool may_resend(const Head &h, int r, int c) {
    return h.pos_known && h.attr_known && r == h.row && c > h.col && c - h.col <= 3;
  }
  const Plan &p_;
  const Executor &e_;  // any executor of the flush: its cells are never asked
  size_t n_;
  std::vector<Memo> step_;
  std::vector<int> body_;
};

// trial_cost through the cached steps, where no step may re-send cells; else the executor
// counts it.
size_t quick_trial_cost(const Plan &p, Steps &steps, const std::vector<int> &trial, size_t from,
                        size_t to, const std::vector<Executor> &at,
                        const std::vector<size_t> &before, size_t least) {
  const size_t n = trial.size(), first = std::min(from, to), last = std::max(from, to);
  const bool forward = from < to;
  const int moved = trial[to];
  auto slow = [&] { return trial_cost(p, trial, first, last, at, before, least); };
  size_t cost = before[first];
  size_t prev = 0;
  Head h = at[first].head();
  for (size_t k = first; k < n; ++k) {
    size_t job = static_cast<size_t>(trial[k]);
    int c;
    if (k == first) {
      c = at[first].start_cost(h, p.jobs[job]) + steps.body(job);
    } else {
      c = steps.step(prev, h, job);
      if (c < 0) {
        // A move that may re-send cells asks which cells are right: as in the list at the place
        // with the same jobs done, but for the moved job (so only off the moved job's row).
        // Moved forward, the list had done one job more here; moved back, one less.
        size_t same = k;
        if (k <= last) {
          if (p.jobs[static_cast<size_t>(moved)].row == p.jobs[job].row) return slow();
          same = forward ? k + 1 : k - 1;
        }
        c = at[same].start_cost(h, p.jobs[job]) + steps.body(job);
      }
    }
    cost += static_cast<size_t>(c);
    if (cost >= least) return SIZE_MAX;
    h = Executor::after(h, p.jobs[job]);
    prev = job;
    // Standing where the list stands after the same jobs, the rest is the list's.
    if (k > last && same_head(h, at[k + 1].head())) {
      cost += least - before[k + 1];
      return cost < least ? cost : SIZE_MAX;
    }
  }
  int end = steps.step(prev, h, steps.final_index());
  if (end < 0 && p.final_row != 0) end = at[n].move_cost(h, p.final_row, p.final_col);
  if (end < 0) return slow();
  cost += static_cast<size_t>(end);
  return cost < least ? cost : SIZE_MAX;
}

// Improves a list by moving one job at a time to another place while that makes it shorter
// (an erase stays before the runs that need it), until no single move helps or the trials run
// out. The executor's state before each place of the list is kept, so that a trial counts only
// from the first place it changes.
void move_jobs(const Plan &p, const Head &start, Steps &steps, std::vector<int> &order,
               size_t &least) {
  const size_t n = order.size();
  // 3 n^2 trials of up to n jobs each, but never more jobs counted than that makes for 16 jobs
  // (half that beyond 16 jobs).
  size_t most = size_t{3 * 16 * 16 * 16} / n / (n > 16 ? 2 : 1);
  size_t trials = std::min(3 * n * n, most);
  std::vector<Executor> at;
  std::vector<size_t> before(n + 1, 0), place(p.jobs.size());
  std::vector<int> trial(n);
  auto settle = [&] {
    at.clear();
    at.emplace_back(p, start);
    Sink counter(p.utf8);
    for (size_t k = 0; k < n; ++k) {
      at.push_back(at.back());
      at.back().run(counter, p.jobs[static_cast<size_t>(order[k])]);
      before[k + 1] = counter.size();
      place[static_cast<size_t>(order[k])] = k;
    }
  };
  settle();
  for (bool better = true; better && trials > 0;) {
    better = false;
    for (size_t i = 0; i < n && trials > 0; ++i) {
      for (size_t to = 0; to < n && trials > 0; ++to) {
        const Job &j = p.jobs[static_cast<size_t>(order[i])];
        if (to == i) continue;
        // Not before its erase, nor an erase after a run that needs it.
        if (j.after >= 0 && to <= place[static_cast<size_t>(j.after)]) continue;
        if (j.erase) {
          bool blocked = false;
          for (size_t k = i + 1; k <= to && !blocked; ++k)
            blocked = p.jobs[static_cast<size_t>(order[k])].after == order[i];
          if (blocked) continue;
        }
        --trials;
        trial = order;
        int moved = trial[i];
        trial.erase(trial.begin() + static_cast<long>(i));
        trial.insert(trial.begin() + static_cast<long>(to), moved);
        size_t cost = quick_trial_cost(p, steps, trial, i, to, at, before, least);
        if (cost < least) {
          least = cost;
          order.swap(trial);
          better = true;
          settle();
        }
      }
    }
  }
}

}  // namespace

// ---- The encoder ---------------------------------------------------------------------------

Encoder::Encoder(int rows) : rows_(rows) {}

void Encoder::forget() {
  known_ = false;
  head_.pos_known = false;
  head_.attr_known = false;
  head_.saved = false;
}

void Encoder::drawn_by_terminal(int row, int col, uint8_t ch) {
  // Where nothing is trusted the next flush erases anyway.
  if (!known_) return;
  if (row < 1 || row > rows_ || col < 1 || col >= kCols || !head_.attr_known) {
    forget();
    return;
  }
  term_[row - 1][col - 1] = Cell{ch, head_.attr};
  head_.row = row;
  head_.col = col + 1;
  head_.pos_known = true;
}

void Encoder::cleared(uint8_t attr) {
  clear_pending_ = true;
  clear_default_ = false;
  clear_attr_ = attr;
  // The caller may be clearing a screen that line noise scrambled: colours and the saved
  // cursor too are unknown.
  head_.attr_known = false;
  head_.saved = false;
}

void Encoder::cleared_to_default() {
  cleared(0x07);
  clear_default_ = true;
}

void Encoder::hand_back(HandBack how, std::string &out) {
  Sink s(out, false);
  if (how != HandBack::kColours || !plain_colours_) s.text("\x1B[0m", 4);
  if (how == HandBack::kClear) {
    s.text("\x1B[2J", 4);
    send_cup(s, 1, 1);
  } else if (how == HandBack::kBelow) {
    send_cup(s, kRows, 1);
    s.text("\r\n", 2);
  }
  plain_colours_ = true;
  // The terminal's default colours are its own: the next colour is given whole.
  head_.attr_known = false;
  head_.saved = false;
  if (how != HandBack::kColours) forget();
}

void Encoder::hand_to_shell(const char *text, std::string &out) {
  hand_back(HandBack::kClear, out);
  out += text;
  out += "\r\n";
}

void Encoder::ask_cursor_position(std::string &out) { out += "\x1B[6n"; }

void Encoder::erase_screen(Sink &s, uint8_t attr) {
  if (clear_default_) {
    // SGR 0: the terminal's own colours, which attribute 7 stands for from now on.
    s.text("\x1B[0m", 4);
    head_.attr = 0x07;
    head_.attr_known = true;
  } else if (head_.attr_known) {
    encoding::send_background(s, head_, attr);
  } else {
    encoding::send_sgr(s, head_, attr);
  }
  s.text("\x1B[2J", 4);
  for (auto &row : term_)
    for (auto &cell : row) cell = Cell{' ', head_.attr};
  head_.pos_known = false;
}

// Chooses where, if anywhere, an erase to the end of the row pays: the estimated cost of
// writing the changed cells before it, plus the erase, plus the cells after it that are not
// blank in the erase's background. The last row's last cell can only be changed by an erase.
void Encoder::plan_erase(const Plan &p, int r) {
  const Cell *t = term_[r - 1];
  const Cell *w = p.want[r - 1];
  erase_col_[r - 1] = 0;
  bool last_row = r == rows_;
  bool must = last_row && !looks_alike(t[kCols - 1], w[kCols - 1]);
  auto glyph_length = [&](uint8_t ch) {
    Sink k(p.utf8);
    k.glyph(ch);
    return static_cast<int>(k.size());
  };

  // before[e]: writing the changed cells of columns 1..e-1 (index e), with the column of the
  // last of them.
  int before[kCols + 2], last_changed[kCols + 2];
  before[1] = 0;
  last_changed[1] = 0;
  for (int c = 1; c <= kCols; ++c) {
    int cost = before[c], last = last_changed[c];
    if (!looks_alike(t[c - 1], w[c - 1])) {
      cost += glyph_length(w[c - 1].ch) + (last == 0 ? 4 : gap_cost(c - last - 1));
      if (last != 0 && !p.fits(w[c - 1], w[last - 1].attr)) cost += 5;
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
          if (!p.fits(w[next - 1], x.attr)) after += 5;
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

void Encoder::collect_runs(Plan &p, int r, std::vector<Job> &runs) const {
  const Cell *t = term_[r - 1];
  const Cell *w = p.want[r - 1];
  int e = erase_col_[r - 1];
  Cell erased{' ', erase_bg_[r - 1]};
  int last = r == rows_ ? kCols - 1 : kCols;
  bool differs[kCols + 1];
  for (int c = 1; c <= last; ++c) {
    const Cell &base = (e != 0 && c >= e) ? erased : t[c - 1];
    differs[c] = !looks_alike(base, w[c - 1]);
  }
  auto joins = [&](const Job &u, const Cell &x) {
    return u.exact ? p.fits(x, u.attr) : same_bg(x.attr, u.attr);
  };
  int c = 1;
  while (c <= last) {
    if (!differs[c]) {
      ++c;
      continue;
    }
    Job u;
    u.row = r;
    u.first = u.last = c;
    u.exact = !blank(w[c - 1]);
    u.attr = w[c - 1].attr;
    bool after_erase = e != 0 && c >= e;
    ++c;
    for (;;) {
      if (c <= last && differs[c] && joins(u, w[c - 1])) {
        if (!u.exact && !blank(w[c - 1])) {
          u.exact = true;
          u.attr = w[c - 1].attr;
        }
        u.last = c;
        if (e != 0 && c >= e) after_erase = true;
        ++c;
        continue;
      }
      // Up to three cells that already look right are re-sent rather than stepped over,
      // when the run's colour shows them as they are.
      int n = c;
      while (
          n <= last && n - c < 3 && !differs[n] &&
          (u.exact ? p.fits(w[n - 1], u.attr) : blank(w[n - 1]) && same_bg(w[n - 1].attr, u.attr)))
        ++n;
      if (n > c && n <= last && differs[n] && joins(u, w[n - 1])) {
        c = n;
        continue;
      }
      break;
    }
    u.after = after_erase ? 1 : -1;  // marked now, pointed at its erase job once those exist
    runs.push_back(u);
  }
}

void Encoder::plan(const Screen &m, bool utf8, Plan &p, std::string &out) {
  p.rows = rows_;
  p.utf8 = utf8;
  p.rep = rep_;
  const uint8_t *glyph = kShown.glyph[utf8 ? 1 : 0];
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= kCols; ++c) {
      Cell w = m.at(r, c);
      w.ch = glyph[w.ch];
      p.want[r - 1][c - 1] = w;
    }
  // Writing the last cell of the last row scrolls a terminal that wraps at once.
  p.want[rows_ - 1][kCols - 1].ch = ' ';

  erased_screen_ = clear_pending_;
  if (clear_pending_ || !known_) {
    uint8_t attr = clear_attr_;
    if (!clear_pending_) {
      // A repaint from nothing: erase in the commonest background of the blanks.
      int count[8] = {};
      for (int r = 1; r <= rows_; ++r)
        for (int c = 1; c <= kCols; ++c)
          if (blank(p.want[r - 1][c - 1])) ++count[(p.want[r - 1][c - 1].attr >> 4) & 7];
      int best = 0;
      for (int b = 1; b < 8; ++b)
        if (count[b] > count[best]) best = b;
      attr = static_cast<uint8_t>(7 | (best << 4));
    }
    Sink s(out, utf8);
    erase_screen(s, attr);
    plain_colours_ = clear_default_;
    clear_pending_ = false;
    clear_default_ = false;
    known_ = true;
  }

  p.jobs.clear();
  std::vector<Job> erases;
  for (int r = 1; r <= rows_; ++r) {
    encoding::Row &right = p.right[r - 1];
    p.erased_right[r - 1].clear();
    erase_col_[r - 1] = 0;
    // Most rows of a flush are as the terminal has them, byte for byte.
    if (std::memcmp(term_[r - 1], p.want[r - 1], sizeof term_[r - 1]) == 0) {
      right.fill();
      continue;
    }
    right.clear();
    for (int c = 1; c <= kCols; ++c)
      if (looks_alike(term_[r - 1][c - 1], p.want[r - 1][c - 1])) right.put(c, true);
    if (right.all()) continue;
    plan_erase(p, r);
    collect_runs(p, r, p.jobs);
    int e = erase_col_[r - 1];
    if (e == 0) continue;
    Job x;
    x.row = r;
    x.first = e;
    x.last = kCols;
    x.erase = true;
    x.attr = erase_bg_[r - 1];
    erases.push_back(x);
    for (int c = e; c <= kCols; ++c) {
      const Cell &w = p.want[r - 1][c - 1];
      p.erased_right[r - 1].put(c, blank(w) && same_bg(w.attr, x.attr));
    }
  }
  p.runs = p.jobs.size();
  for (Job &u : p.jobs) {
    if (u.after < 0) continue;
    for (size_t k = 0; k < erases.size(); ++k)
      if (erases[k].row == u.row) u.after = static_cast<int>(p.runs + k);
  }
  p.jobs.insert(p.jobs.end(), erases.begin(), erases.end());
  if (m.row <= rows_) {
    p.final_row = m.row;
    p.final_col = m.col > kCols ? kCols : m.col;
  } else {
    p.final_row = p.final_col = 0;
  }
}

void Encoder::flush(const Screen &m, bool utf8, std::string &out) {
  Plan p;
  plan(m, utf8, p, out);

  // A flush that starts where it must end (the cursor at a prompt) may save the cursor first,
  // so that a restore brings it back; the orders are searched with the cursor saved, and the
  // save kept only where it pays.
  bool save = save_restore_ && p.final_row != 0 && !p.jobs.empty() && head_.pos_known &&
              head_.row == p.final_row && head_.col == p.final_col &&
              !(head_.saved && head_.saved_row == head_.row && head_.saved_col == head_.col &&
                head_.saved_attr_known && head_.attr_known && head_.saved_attr == head_.attr);
  const Head from = save ? encoding::saved(head_) : head_;
  std::vector<int> best;
  if (!p.jobs.empty()) {
    // A screen of hundreds of tiny runs (nothing the game draws) gets only the orders that cost
    // no search: the greedy order costs the square of the runs.
    const size_t kMostRunsToSearch = 256;
    std::vector<std::vector<int>> orders;
    if (p.runs <= kMostRunsToSearch) orders.push_back(greedy_order(p, from));
    orders.push_back(reading_order(p));
    orders.push_back(colour_order(p));
    std::vector<std::pair<size_t, size_t>> sizes;  // bytes, order
    for (size_t k = 0; k < orders.size(); ++k) {
      Executor e(p, from);
      Sink counter(utf8);
      e.run_all(counter, orders[k]);
      sizes.push_back({counter.size(), k});
    }
    std::sort(sizes.begin(), sizes.end());
    // Small flushes (a move, a key's echo) are most of a visit: the best list is improved by
    // moving single jobs, within a budget of trials.
    const size_t kMostJobsToImprove = 32;
    size_t improve = p.jobs.size() <= kMostJobsToImprove ? 1 : 0;
    size_t least = SIZE_MAX;
    for (size_t k = 0; k < sizes.size(); ++k) {
      std::vector<int> &o = orders[sizes[k].second];
      size_t n = sizes[k].first;
      if (k < improve) {
        Executor any(p, from);
        Steps steps(p, any);
        move_jobs(p, from, steps, o, n);
      }
      if (n < least) {
        least = n;
        best.swap(o);
      }
    }
  }
  if (save) {
    Executor with(p, from), without(p, head_);
    Sink a(utf8), b(utf8);
    with.run_all(a, best);
    without.run_all(b, best);
    save = 3 + a.size() < b.size();
  }
  Executor e(p, head_);
  e.term = term_;
  Sink s(out, utf8);
  if (save) e.save(s);
  e.run_all(s, best);
  // The terminal's own colours last until another colour goes out.
  const Head &h = e.head();
  bool no_colour = head_.attr_known ? h.attr_known && h.attr == head_.attr : !h.attr_known;
  plain_colours_ = plain_colours_ && no_colour;
  head_ = h;
}

}  // namespace door
