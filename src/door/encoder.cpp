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
#include "encoder.h"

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

std::string csi_count(int n, char final) {
  std::string s = "\x1B[";
  if (n != 1) s += std::to_string(n);
  s += final;
  return s;
}

std::string cup(int r, int c) {
  if (r == 1 && c == 1) return "\x1B[H";
  if (c == 1) return "\x1B[" + std::to_string(r) + "H";
  return "\x1B[" + std::to_string(r) + ";" + std::to_string(c) + "H";
}

std::string horizontal(int from, int to) {
  if (to == from) return "";
  if (to > from) return csi_count(to - from, 'C');
  if (from - to <= 3) return std::string(static_cast<size_t>(from - to), '\b');
  return csi_count(from - to, 'D');
}

// The shortest way along a row from column `from` to `to`, including a carriage return.
std::string best_horizontal(int from, int to) {
  std::string a = horizontal(from, to);
  if (to < from) {
    std::string b = "\r" + horizontal(1, to);
    if (b.size() < a.size()) return b;
  }
  return a;
}

}  // namespace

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
}

Cell Encoder::want(const Screen &m, int r, int c, bool utf8) const {
  Cell w = m.at(r, c);
  w.ch = shown_glyph(w.ch, utf8);
  if (r == rows_ && c == kCols) w.ch = ' ';
  return w;
}

void Encoder::set_attr(uint8_t a) {
  if (attr_known_ && attr_ == a) return;
  std::string p;
  auto add = [&p](int v) {
    if (!p.empty()) p += ';';
    p += std::to_string(v);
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
    if (((a >> 4) & 7) != ((attr_ >> 4) & 7)) add(40 + kAnsiColour[(a >> 4) & 7]);
  }
  *out_ += "\x1B[" + p + "m";
  attr_ = a;
  attr_known_ = true;
}

void Encoder::set_background(uint8_t a) {
  if (attr_known_) {
    set_attr(static_cast<uint8_t>((attr_ & 0x8F) | (a & 0x70)));
  } else {
    set_attr(a);
  }
}

void Encoder::move_to(int r, int c) {
  if (pos_known_ && r == row_ && c == col_) return;
  std::string best = cup(r, c);
  if (pos_known_) {
    std::string vertical;
    if (r > row_) {
      std::string lf(static_cast<size_t>(r - row_), '\n');
      std::string cud = csi_count(r - row_, 'B');
      vertical = lf.size() <= cud.size() ? lf : cud;
    } else if (r < row_) {
      vertical = csi_count(row_ - r, 'A');
    }
    std::string rel = vertical + best_horizontal(col_, c);
    if (rel.size() < best.size()) best = rel;
    // A few cells to the right are cheaper rewritten, when they need no colour change.
    if (r == row_ && c > col_ && static_cast<size_t>(c - col_) < best.size() && attr_known_ &&
        model_ != nullptr) {
      bool plain = true;
      for (int k = col_; plain && k < c; ++k) {
        Cell w = want(*model_, r, k, utf8_);
        plain = is_blank(w.ch) ? (w.attr & 0x70) == (attr_ & 0x70) : w.attr == attr_;
      }
      if (plain) {
        while (col_ < c) {
          Cell w = want(*model_, r, col_, utf8_);
          put(w.ch, w.attr, utf8_);
        }
        return;
      }
    }
  }
  *out_ += best;
  row_ = r;
  col_ = c;
  pos_known_ = true;
}

void Encoder::put(uint8_t shown, uint8_t attr, bool utf8) {
  if (is_blank(shown) && attr_known_ && (attr_ & 0x70) == (attr & 0x70)) {
    // A blank needs only its background.
  } else if (is_blank(shown)) {
    set_background(attr);
  } else {
    set_attr(attr);
  }
  if (utf8) {
    append_utf8(*out_, shown);
  } else {
    *out_ += static_cast<char>(shown);
  }
  term_[row_ - 1][col_ - 1] = Cell{shown, attr_};
  if (col_ == kCols) {
    pos_known_ = false;
  } else {
    ++col_;
  }
}

void Encoder::erase_screen(uint8_t attr) {
  set_background(attr);
  *out_ += "\x1B[2J";
  for (auto &row : term_)
    for (auto &cell : row) cell = Cell{' ', attr_};
  pos_known_ = false;
}

void Encoder::erase_to_eol(uint8_t attr) {
  set_background(attr);
  *out_ += "\x1B[K";
  for (int c = col_; c <= kCols; ++c) term_[row_ - 1][c - 1] = Cell{' ', attr_};
}

void Encoder::flush(const Screen &m, bool utf8, std::string &out) {
  out_ = &out;
  model_ = &m;
  utf8_ = utf8;
  if (clear_pending_ || !known_) {
    uint8_t attr = clear_attr_;
    if (!clear_pending_) {
      // A repaint from nothing: erase in the commonest background, so most blanks come free.
      int count[8] = {};
      for (int r = 1; r <= rows_; ++r)
        for (int c = 1; c <= kCols; ++c) ++count[(m.at(r, c).attr >> 4) & 7];
      int best = 0;
      for (int b = 1; b < 8; ++b)
        if (count[b] > count[best]) best = b;
      attr = static_cast<uint8_t>(7 | (best << 4));
    }
    erase_screen(attr);
    clear_pending_ = false;
    known_ = true;
  }

  for (int r = 1; r <= rows_; ++r) {
    Cell w[kCols];
    int first = 0, last = 0;
    for (int c = 1; c <= kCols; ++c) {
      w[c - 1] = want(m, r, c, utf8);
      if (!looks_alike(term_[r - 1][c - 1], w[c - 1])) {
        if (!first) first = c;
        last = c;
      }
    }
    if (!first) continue;
    auto differs = [&](int c) { return !looks_alike(term_[r - 1][c - 1], w[c - 1]); };

    // A blank tail of one background is cheaper to erase than to write, and erasing is the
    // only safe way to change the last cell of the last row.
    int erase_from = kCols + 1;
    if (is_blank(w[kCols - 1].ch)) {
      uint8_t bg = w[kCols - 1].attr & 0x70;
      int tail = kCols;
      while (tail > 1 && is_blank(w[tail - 2].ch) && (w[tail - 2].attr & 0x70) == bg) --tail;
      if (tail <= last) {
        int d = tail;
        while (d <= kCols && !differs(d)) ++d;
        int changed = 0;
        for (int c = d; c <= kCols; ++c) changed += differs(c);
        if (changed > 3 || (r == rows_ && differs(kCols))) erase_from = d;
      }
    }

    int end = erase_from <= kCols ? erase_from - 1 : last;
    int c = first;
    while (c <= end) {
      if (!differs(c)) {
        ++c;
        continue;
      }
      move_to(r, c);
      while (c <= end) {
        if (differs(c)) {
          put(w[c - 1].ch, w[c - 1].attr, utf8);
          ++c;
          continue;
        }
        // A short stretch that already looks right is rewritten when that needs no colour
        // change and costs less than a cursor move.
        int g = c;
        while (g <= end && !differs(g)) ++g;
        if (g > end || g - c > 3) break;
        bool plain = attr_known_;
        for (int k = c; plain && k < g; ++k) {
          const Cell &x = w[k - 1];
          plain = is_blank(x.ch) ? (x.attr & 0x70) == (attr_ & 0x70) : x.attr == attr_;
        }
        if (!plain) break;
        for (; c < g; ++c) put(w[c - 1].ch, w[c - 1].attr, utf8);
      }
    }
    if (erase_from <= kCols) {
      move_to(r, erase_from);
      erase_to_eol(w[erase_from - 1].attr);
    }
  }

  if (m.row <= rows_) {
    move_to(m.row, m.col > kCols ? kCols : m.col);
  } else if (!pos_known_) {
    move_to(1, 1);
  }
  out_ = nullptr;
  model_ = nullptr;
}

}  // namespace door
