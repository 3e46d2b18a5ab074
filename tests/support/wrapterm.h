// A strict model of the terminals that wrap at once (ANSI.SYS, SyncTERM): writing column 80
// moves the cursor to the next row straight away, writing the last cell of the last row
// scrolls, ESC[2J homes the cursor, erases fill with the current background, SGR 0 leaves
// colours that nobody can rely on, and ESC[u restores the cursor saved by ESC[s but not the
// colour, unless told to restore the colour too (as xterm and PuTTY do). Only when told it has
// them does it act on ESC[s and ESC[u, and on REP (ESC[nb: the glyph just written n times
// more), as a terminal that proved them to the door's probe does; else it does what terminals
// without them do: REP is ignored, ESC[s homes the cursor (read as setting margins, as libvterm
// does) and ESC[u is ignored. It understands only the door's vocabulary (and the cursor position
// query ESC[6n, which a terminal answers without changing its screen); anything else, any scroll
// and byte 255 are faults, the first one kept as the error.
#ifndef TANDRELLE_TESTS_WRAPTERM_H
#define TANDRELLE_TESTS_WRAPTERM_H

#include <cstdint>
#include <string>

#include "screen.h"

namespace visit {

class WrapTerm {
 public:
  // rows: 24 for a caller, 25 for the console. utf8: glyphs arrive as UTF-8 (CP437 otherwise).
  WrapTerm(int rows, bool utf8);

  // As xterm and PuTTY: ESC[u restores the colour saved with the cursor too.
  void restore_colour_too(bool on) { restores_colour_ = on; }
  // What the terminal has beyond the vocabulary every terminal has (neither, at first).
  void has(bool rep, bool save_restore) {
    knows_rep_ = rep;
    knows_save_restore_ = save_restore;
  }

  // strict false: nothing counts as a fault (text for a caller not yet driven as a screen).
  void feed(const std::string &bytes, bool strict = true);

  // The first cell or cursor that differs from the model, as a message naming `who`; "" when
  // the screen shows what the model holds. A blank equals any blank of the same background;
  // a colour left to the terminal's default after a reset equals nothing.
  std::string compare(const door::Screen &m, const char *who) const;

  // The first fault in the byte stream, or "".
  const std::string &error() const { return error_; }

  // What one cell shows: the CP437 glyph, and the colour as an IBM attribute (-1: a colour
  // was left to the terminal's default).
  struct Shown {
    uint8_t ch;
    int attr;
  };
  Shown at(int row, int col) const;
  int row() const { return row_; }
  int col() const { return col_; }

 private:
  struct Pen {
    int fg = -1, bg = -1;  // 0-7 in IBM order, -1 the terminal's default
    bool bold = false, blink = false;
    bool bright = false;  // the foreground was given as a bright colour (90-97)
  };
  struct Glyph {
    uint8_t ch = ' ';
    Pen pen;
  };

  void fault(const std::string &what);
  void glyph(uint8_t ch);
  void line_feed();
  void sequence(char final);
  int attr_of(const Pen &p) const;

  int rows_;
  bool utf8_;
  Glyph cells_[door::kRows][door::kCols];
  int row_ = 1, col_ = 1;
  int saved_row_ = 1, saved_col_ = 1;  // ESC[s
  Pen pen_, saved_pen_;
  bool restores_colour_ = false;
  bool knows_rep_ = false, knows_save_restore_ = false;
  int last_glyph_ = -1;  // the glyph just written, which REP repeats; -1 after anything else
  std::string error_;
  uint64_t fed_ = 0;  // bytes seen, for the messages
  bool strict_ = true;

  // Parser state.
  enum class State { kText, kEsc, kCsi } state_ = State::kText;
  std::string params_;
  uint32_t utf8_cp_ = 0;
  int utf8_left_ = 0;
};

}  // namespace visit

#endif
