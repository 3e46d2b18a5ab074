/*
 * Feeds a byte stream through a small terminal emulator and checks the resulting screen against
 * the door's own model. Bytes pass through a parser whose state outlives the call, so a sequence
 * or UTF-8 character may be split between two feeds. Text ends up in the cell grid with the
 * current pen, and finished sequences move the cursor, erase or change that pen. A fault is
 * recorded without stopping the emulation. The comparison is a separate step, made after feeding,
 * and reads the grid, pen colours and cursor the bytes left behind.
 */
#include "wrapterm.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cp437.h"
#include "encoder.h"

namespace visit {

namespace {

// Indexed by the ANSI colour digit, this swaps the red and blue bits: 31 gives index 1 and so IBM
// 4, 34 gives index 4 and so IBM 1.
const int kIbmFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Controls such a terminal acts on that the door must never send (BEL, TAB, VT, FF, SO, SI,
// CAN, SUB, NUL) and telnet's IAC; the others show as CP437 glyphs.
bool forbidden(uint32_t b) {
  switch (b) {
    case 0:
    case 7:
    case 9:
    case 11:
    case 12:
    case 14:
    case 15:
    case 24:
    case 26:
    case 255:
      return true;
  }
  return false;
}

}  // namespace

// rows must lie between 1 and door::kRows, as it indexes the fixed grid unchecked. Cells start
// with a default background, so even a blank one matches no model cell until it has been written
// or erased with a background set.
WrapTerm::WrapTerm(int rows, bool utf8) : rows_(rows), utf8_(utf8) {}

void WrapTerm::fault(const std::string &what) {
  if (!strict_ || !error_.empty()) return;
  char where[48];
  // The count already includes the byte being handled, so the first byte is 1; bytes fed with
  // strict off count too.
  std::snprintf(where, sizeof where, " (byte %llu)", static_cast<unsigned long long>(fed_));
  error_ = what + where;
}

// The column is left alone, so a bare LF goes straight down. A scroll is still carried out after
// its fault, which keeps the row within the grid.
void WrapTerm::line_feed() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  fault("the screen scrolled");
  for (int r = 1; r < rows_; ++r)
    for (int c = 0; c < door::kCols; ++c) cells_[r - 1][c] = cells_[r][c];
  for (Glyph &g : cells_[rows_ - 1]) g = Glyph{' ', pen_};
}

void WrapTerm::glyph(uint8_t ch) {
  cells_[row_ - 1][col_ - 1] = Glyph{ch, pen_};
  last_glyph_ = ch;
  // The column never rests past the last one, so the next write always has a valid cell.
  if (++col_ > door::kCols) {
    // Wraps at once; on the last row that scrolls.
    col_ = 1;
    line_feed();
  }
}

// Missing parameters are kept as -1 to tell them from a written 0: "5;" gives 5 and -1, while no
// parameters at all give an empty list.
void WrapTerm::sequence(char final) {
  std::vector<int> p;
  bool empty_param = false;
  {
    int v = -1;
    for (char ch : params_) {
      if (ch == ';') {
        empty_param = empty_param || v < 0;
        p.push_back(v);
        v = -1;
      } else {
        v = (v < 0 ? 0 : v * 10) + (ch - '0');
        // The cap keeps a long run of digits from overflowing the int.
        if (v > 9999) v = 9999;
      }
    }
    if (!params_.empty()) {
      empty_param = empty_param || v < 0;
      p.push_back(v);
    }
  }
  std::string seq = "ESC[" + params_ + final;
  // A missing or zero count means 1.
  auto count = [&]() { return p.empty() || p[0] <= 0 ? 1 : p[0]; };
  // Cleared before the switch so that any sequence, even a faulty one, separates REP from the
  // glyph before it; REP itself works from this copy.
  int repeated = last_glyph_;
  last_glyph_ = -1;
  switch (final) {
    case 'b': {
      if (p.size() > 1 || empty_param) return fault("outside the vocabulary: " + seq);
      if (!knows_rep_) return;
      if (repeated < 0) return fault("REP not straight after a glyph: " + seq);
      for (int n = count(); n > 0; --n) glyph(static_cast<uint8_t>(repeated));
      // glyph() has just set it again; without this a second REP in a row would be accepted.
      last_glyph_ = -1;
      return;
    }
    case 'H': {
      if (p.size() > 2 || empty_param) return fault("outside the vocabulary: " + seq);
      int r = p.size() > 0 ? p[0] : 1, c = p.size() > 1 ? p[1] : 1;
      // Positions outside the screen are clamped without a fault: with 24 rows, ESC[30;90H lands
      // on row 24, column 80.
      row_ = r < 1 ? 1 : r > rows_ ? rows_ : r;
      col_ = c < 1 ? 1 : c > door::kCols ? door::kCols : c;
      return;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
      if (p.size() > 1 || empty_param) return fault("outside the vocabulary: " + seq);
      int n = count();
      // Cursor moves stop at the edges; unlike a line feed or a glyph, they never wrap or scroll.
      if (final == 'A') row_ = row_ - n < 1 ? 1 : row_ - n;
      if (final == 'B') row_ = row_ + n > rows_ ? rows_ : row_ + n;
      if (final == 'C') col_ = col_ + n > door::kCols ? door::kCols : col_ + n;
      if (final == 'D') col_ = col_ - n < 1 ? 1 : col_ - n;
      return;
    }
    case 'K':
      if (!p.empty()) return fault("outside the vocabulary: " + seq);
      for (int c = col_; c <= door::kCols; ++c) cells_[row_ - 1][c - 1] = Glyph{' ', pen_};
      return;
    case 'J':
      if (p.size() != 1 || p[0] != 2) return fault("outside the vocabulary: " + seq);
      for (int r = 0; r < rows_; ++r)
        for (Glyph &g : cells_[r]) g = Glyph{' ', pen_};
      row_ = col_ = 1;
      return;
    case 'n':
      // The cursor position query: answered, the screen unchanged.
      if (p.size() != 1 || p[0] != 6) return fault("outside the vocabulary: " + seq);
      return;
    case 's':
    case 'u':
      // As ANSI.SYS: the cursor alone is restored, not the colour (unless told otherwise).
      if (!p.empty()) return fault("outside the vocabulary: " + seq);
      if (!knows_save_restore_) {
        if (final == 's') row_ = col_ = 1;
        return;
      }
      if (final == 's') {
        saved_row_ = row_;
        saved_col_ = col_;
        saved_pen_ = pen_;
      } else {
        // Without an earlier ESC[s this goes to row 1, column 1, the initial saved position.
        row_ = saved_row_;
        col_ = saved_col_;
        if (restores_colour_) pen_ = saved_pen_;
      }
      return;
    case 'm':
      // A parameter left out at the start is 0.
      if (p.empty() || (empty_param && !(p[0] < 0 && std::count(p.begin(), p.end(), -1) == 1)))
        return fault("outside the vocabulary: " + seq);
      // Parameters apply from left to right, so a 0 wipes what came before it. "0;1;33;44" ends as
      // foreground 6, bold and background 1, which is attribute 0x1E. Those ahead of an unknown
      // one stay applied.
      for (int v : p) {
        if (v <= 0) {
          pen_ = Pen{};
        } else if (v == 1) {
          pen_.bold = true;
        } else if (v == 5) {
          pen_.blink = true;
        } else if (v >= 30 && v <= 37) {
          pen_.fg = kIbmFromAnsi[v - 30];
          pen_.bright = false;
        } else if (v >= 40 && v <= 47) {
          pen_.bg = kIbmFromAnsi[v - 40];
        } else if (v >= 90 && v <= 97 && utf8_) {
          // Only a terminal that takes UTF-8 is sent the bright colours, always beside bold.
          pen_.fg = kIbmFromAnsi[v - 90];
          pen_.bright = true;
        } else {
          return fault("outside the vocabulary: " + seq);
        }
      }
      // Checked after the whole list, so bold may come before or after the bright colour in one
      // sequence.
      if (pen_.bright && !pen_.bold) fault("a bright colour without bold: " + seq);
      return;
  }
  fault("outside the vocabulary: " + seq);
}

void WrapTerm::feed(const std::string &bytes, bool strict) {
  strict_ = strict;
  for (unsigned char b : bytes) {
    ++fed_;
    if (state_ == State::kEsc) {
      if (b != '[') {
        fault("ESC not followed by [");
        state_ = State::kText;
        continue;
      }
      state_ = State::kCsi;
      params_.clear();
      continue;
    }
    if (state_ == State::kCsi) {
      if ((b >= '0' && b <= '9') || b == ';') {
        params_ += static_cast<char>(b);
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = State::kText;
        sequence(static_cast<char>(b));
      } else {
        fault("outside the vocabulary: a sequence with byte " + std::to_string(b));
        state_ = State::kText;
      }
      continue;
    }
    uint32_t cp = b;
    if (utf8_ && b >= 0x80) {
      if (b >= 0xC0) {
        // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For E2
        // 96 88 two follow, the value starts as 2, becomes 0x96 and ends as 0x2588.
        utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        utf8_cp_ = b & (0x3F >> utf8_left_);
        continue;
      }
      if (utf8_left_ == 0) {
        fault("a stray UTF-8 continuation byte");
        continue;
      }
      utf8_cp_ = (utf8_cp_ << 6) | (b & 0x3F);
      if (--utf8_left_ > 0) continue;
      int ch = door::cp437_from_unicode(utf8_cp_);
      if (ch < 0) {
        fault("a character outside CP437");
        continue;
      }
      glyph(static_cast<uint8_t>(ch));
      continue;
    }
    if (utf8_ && utf8_left_ > 0) {
      fault("an unfinished UTF-8 character");
      // The broken character is dropped, but the byte that interrupted it is still handled below.
      utf8_left_ = 0;
    }
    if (b == 27) {
      state_ = State::kEsc;
    } else if (b == '\r') {
      col_ = 1;
      last_glyph_ = -1;
    } else if (b == '\n') {
      line_feed();
      last_glyph_ = -1;
    } else if (b == '\b') {
      // Backspace stops at column 1 and erases nothing.
      if (col_ > 1) --col_;
      last_glyph_ = -1;
    } else if (forbidden(cp)) {
      char what[48];
      std::snprintf(what, sizeof what, "byte %u, which the terminal acts on", cp);
      fault(what);
    } else if (utf8_ && cp < 32) {
      // A UTF-8 terminal shows no glyph for the other controls either.
      fault("a control byte sent to a UTF-8 terminal");
    } else {
      glyph(static_cast<uint8_t>(cp));
    }
  }
}

// Either colour at its default makes the whole attribute -1. The bright flag is left out, since
// bold already supplies the intensity bit.
int WrapTerm::attr_of(const Pen &p) const {
  if (p.fg < 0 || p.bg < 0) return -1;
  return p.fg | (p.bold ? 0x08 : 0) | (p.bg << 4) | (p.blink ? 0x80 : 0);
}

// Both positions count from 1 and are not range-checked.
WrapTerm::Shown WrapTerm::at(int row, int col) const {
  const Glyph &g = cells_[row - 1][col - 1];
  return Shown{g.ch, attr_of(g.pen)};
}

std::string WrapTerm::compare(const door::Screen &m, const char *who) const {
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= door::kCols; ++c) {
      door::Cell want = m.at(r, c);
      // The model's glyph is first turned into what this kind of terminal would show; the message
      // below prints the model's untranslated one.
      want.ch = door::shown_glyph(want.ch, utf8_);
      if (r == rows_ && c == door::kCols) want.ch = ' ';  // never written: it would scroll
      const Glyph &g = cells_[r - 1][c - 1];
      bool same;
      if (door::is_blank(g.ch) && door::is_blank(want.ch)) {
        // Only the background counts for blanks: background 1 gives 0x10, which matches a model
        // attribute of 0x1E as well as 0x17.
        same = g.pen.bg >= 0 && (g.pen.bg << 4) == (want.attr & 0x70);
      } else {
        same = g.ch == want.ch && attr_of(g.pen) == want.attr;
      }
      if (!same) {
        char buf[200];
        int a = attr_of(g.pen);
        std::snprintf(buf, sizeof buf,
                      "%s wrapping terminal differs from the model at row %d, column %d: it "
                      "shows 0x%02X attr %s%02X, the model has 0x%02X attr %02X",
                      who, r, c, g.ch, a < 0 ? "default/" : "", a < 0 ? 0 : a, m.at(r, c).ch,
                      m.at(r, c).attr);
        return buf;
      }
    }
  }
  // A model cursor below this terminal's last row has no counterpart here, so it is not compared.
  if (m.row <= rows_) {
    // The model's column can stand past the last one after a full row; the terminal is then
    // expected on the last column.
    int want_col = m.col > door::kCols ? door::kCols : m.col;
    if (row_ != m.row || col_ != want_col) {
      char buf[160];
      std::snprintf(buf, sizeof buf,
                    "%s wrapping terminal's cursor is at row %d, column %d; the model's at row "
                    "%d, column %d",
                    who, row_, col_, m.row, want_col);
      return buf;
    }
  }
  return "";
}

}  // namespace visit
