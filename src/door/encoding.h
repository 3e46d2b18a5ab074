// The encoder's internals: the pieces a flush is planned, searched and sent with. Only the
// encoder, the benchmark and the encoder's own tests use them; the door calls encoder.h.
//
// A flush goes in three steps: the plan (what differs: erases to the end of a row, and runs of
// cells that one colour writes), the orderings (each a list of those jobs), and one executor
// that sends a list through one set of senders, or only counts what they would send. The
// shortest list is sent; cost and bytes come from the same code.
#ifndef TANDRELLE_DOOR_ENCODING_H
#define TANDRELLE_DOOR_ENCODING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder.h"
#include "screen.h"

namespace door {

// Bytes of the shortest SGR sequence that takes a terminal from attribute from (unknown when
// !known) to attribute to; 0 when nothing changes. bright: a terminal that takes UTF-8, sent
// bright foregrounds as bold plus the bright colour (send_sgr). short_forms: SGR 0 left out
// where it is a parameter, as the encoder sends it; else every parameter written out.
int sgr_length(bool known, uint8_t from, uint8_t to, bool bright = false, bool short_forms = true);

namespace encoding {

// Where the output goes: appended to a string, or only counted.
class Sink {
 public:
  constexpr explicit Sink(bool utf8) : utf8_(utf8) {}
  Sink(std::string &out, bool utf8) : out_(&out), utf8_(utf8) {}

  constexpr void byte(char c) {
    ++n_;
    if (out_) *out_ += c;
  }
  constexpr void repeat(int n, char c) {
    n_ += static_cast<size_t>(n);
    if (out_) out_->append(static_cast<size_t>(n), c);
  }
  // Only counted, never sent: n bytes whose length a sender gave (glyphs of one byte each on a
  // CP437 terminal, a move or a colour change priced from the senders' own table).
  constexpr void repeat_count(int n) { n_ += static_cast<size_t>(n); }
  constexpr void text(const char *s, size_t n) {
    n_ += n;
    if (out_) out_->append(s, n);
  }
  constexpr void number(int v) {
    if (out_) {
      put_number(v);
    } else {
      for (n_ += 1; v >= 10; v /= 10) ++n_;
    }
  }
  void glyph(uint8_t ch);
  constexpr size_t size() const { return n_; }
  constexpr bool sending() const { return out_ != nullptr; }
  constexpr bool utf8() const { return utf8_; }

 private:
  void put_number(int v);
  std::string *out_ = nullptr;
  bool utf8_;
  size_t n_ = 0;
};

// One piece of work: a run of cells of one row written in one colour, or an erase from a
// column to the row's end in a background.
struct Job {
  int row = 1, first = 1, last = 1;  // an erase: first is where it starts, last is kCols
  bool erase = false;
  bool exact = false;  // a run with glyphs: written in exactly attr; else only its background
  uint8_t attr = 7;
  int after = -1;  // a run reaching into its row's erased part: that erase job goes first
};

// A set of the columns of one row (1 to 80).
class Row {
 public:
  bool has(int c) const { return (w_[(c - 1) >> 6] >> ((c - 1) & 63)) & 1; }
  void put(int c, bool on) {
    uint64_t bit = uint64_t{1} << ((c - 1) & 63);
    if (on) {
      w_[(c - 1) >> 6] |= bit;
    } else {
      w_[(c - 1) >> 6] &= ~bit;
    }
  }
  // Columns first..last in.
  void add(int first, int last) { w_[0] |= span(0, first, last), w_[1] |= span(1, first, last); }
  // Columns from c on as they are in o.
  void take_from(int c, const Row &o) {
    for (int i = 0; i < 2; ++i) {
      uint64_t m = span(i, c, kCols);
      w_[i] = (w_[i] & ~m) | (o.w_[i] & m);
    }
  }
  bool all() const { return w_[0] == ~uint64_t{0} && w_[1] == (uint64_t{1} << (kCols - 64)) - 1; }
  void clear() { w_[0] = w_[1] = 0; }
  void fill() { w_[0] = ~uint64_t{0}, w_[1] = (uint64_t{1} << (kCols - 64)) - 1; }

 private:
  // The bits of word i that columns first..last cover.
  static uint64_t span(int i, int first, int last) {
    int lo = first - 1 - 64 * i, hi = last - 64 * i;  // bits [lo, hi)
    if (lo < 0) lo = 0;
    if (hi > 64) hi = 64;
    if (hi <= lo) return 0;
    uint64_t upto = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
    return upto & ~((uint64_t{1} << lo) - 1);
  }
  uint64_t w_[2] = {0, 0};
};

// What one flush must do.
struct Plan {
  int rows = kCallerRows;
  bool utf8 = false;
  bool rep = false;         // the terminal proved REP (ESC [ n b)
  Cell want[kRows][kCols];  // what the terminal must show
  Row right[kRows];         // cells that already look as wanted
  Row erased_right[kRows];  // cells that the row's planned erase leaves as wanted
  std::vector<Job> jobs;    // the runs in reading order, then the erases by row
  size_t runs = 0;
  int final_row = 0, final_col = 0;  // where the cursor must end (row 0: anywhere known)

  bool fits(const Cell &w, uint8_t attr) const;
};

// Sends jobs (or counts their bytes) from a head, keeping track of the cells made right.
class Executor {
 public:
  Executor(const Plan &plan, const Head &head);

  // A cursor move: its form and length.
  struct Move {
    enum Form { kNone, kCup, kResend, kRelative, kRestore } form = kNone;
    int length = 0;
    bool feeds = false;  // down by CR (unless in column 1), line feeds and CUF, not CUD
    enum class Left { kBackspaces, kCub, kReturn } left = Left::kCub;
  };
  Move choose_move(const Head &h, int r, int c) const;

  // Bytes of the move and colour change that start job j from head h (cells as they are now).
  int start_cost(const Head &h, const Job &j) const;
  int start_cost(const Job &j) const { return start_cost(head_, j); }
  // Bytes of the cheapest move from head h to (r, c), re-sent cells included.
  int move_cost(const Head &h, int r, int c) const;
  // The head after job j, started from h.
  static Head after(const Head &h, const Job &j);

  void run(Sink &s, const Job &j);
  // ESC[s: the cursor (and on some terminals the colour) saved where the head is.
  void save(Sink &s);
  // The last move: to the model's cursor, or anywhere known.
  void finish(Sink &s);
  // Runs a whole list and finishes.
  void run_all(Sink &s, const std::vector<int> &order);

  const Head &head() const { return head_; }
  const Plan &plan() const { return *plan_; }
  // When set, the cells written are kept here (the terminal as the encoder believes it).
  Cell (*term)[kCols] = nullptr;

 private:
  void move(Sink &s, Head &h, int r, int c, Cell (*term)[kCols]) const;
  const Plan *plan_;
  Head head_;
  Row right_[kRows];
};

// The senders: every byte an encoder sends is made by one of these.
// CUP, with the row or both left out where they are 1.
constexpr void send_cup(Sink &s, int r, int c) {
  s.text("\x1B[", 2);
  if (r != 1 || c != 1) s.number(r);
  if (c != 1) {
    s.byte(';');
    s.number(c);
  }
  s.byte('H');
}
// ESC [ n X with n left out for 1.
constexpr void send_counted(Sink &s, int n, char final) {
  s.text("\x1B[", 2);
  if (n != 1) s.number(n);
  s.byte(final);
}
// Whether going from colour from to colour to takes a reset: SGR 0 is the only way to switch
// bold or blink off.
constexpr bool sgr_resets(uint8_t from, uint8_t to) {
  return ((from & 0x08) && !(to & 0x08)) || ((from & 0x80) && !(to & 0x80));
}
// SGR from colour from (unknown when !known) to colour a: the changes alone where that can be
// said, else a reset and both colours. The reset is the parameter left out (ESC[;...m), which
// every terminal reads as 0. Bold means bright on BBS terminals; terminals that take UTF-8
// (VTE's among them) may draw bold without brightening, so there a bright foreground is bold
// plus the bright colour (90-97), which looks the same where bold is bright.
constexpr void send_sgr_from(Sink &s, bool known, uint8_t from, uint8_t a) {
  constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (known && from == a) return;
  const bool bright = s.utf8();
  auto foreground = [&](uint8_t x) {
    return (bright && (x & 0x08) ? 90 : 30) + kAnsiColour[x & 7];
  };
  const uint8_t fg_bits = bright ? 0x0F : 0x07;
  s.text("\x1B[", 2);
  bool first = true;
  auto add = [&](int v) {
    if (!first) s.byte(';');
    s.number(v);
    first = false;
  };
  if (!known || sgr_resets(from, a)) {
    s.byte(';');  // parameter 0, left out
    if (a & 0x08) add(1);
    if (a & 0x80) add(5);
    add(foreground(a));
    add(40 + kAnsiColour[(a >> 4) & 7]);
  } else {
    if ((a & 0x08) && !(from & 0x08)) add(1);
    if ((a & 0x80) && !(from & 0x80)) add(5);
    if ((a & fg_bits) != (from & fg_bits)) add(foreground(a));
    if ((a & 0x70) != (from & 0x70)) add(40 + kAnsiColour[(a >> 4) & 7]);
  }
  s.byte('m');
}
// SGR from the colour the terminal has to a.
constexpr void send_sgr(Sink &s, Head &h, uint8_t a) {
  send_sgr_from(s, h.attr_known, h.attr, a);
  h.set_attr(a);
}
void send_background(Sink &s, Head &h, uint8_t bg);
// The glyphs of columns first..last of a row (w: the row's cells), each run of one glyph
// repeated by REP after its first where rep is set and that is shorter.
void send_glyphs(Sink &s, const Cell *w, int first, int last, bool rep);
// The head after ESC[s.
Head saved(const Head &h);
// The colour send_background gives.
uint8_t with_background(const Head &h, uint8_t bg);

}  // namespace encoding

}  // namespace door

#endif
