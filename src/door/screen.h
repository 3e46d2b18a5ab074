// The door's one screen model: 80x25 cells of CP437 character and IBM attribute, the cursor and
// the current attribute. Every output operation changes this first; the caller's terminal and
// the console are brought to it afterwards. Rows 1-24 are the caller's; row 25 is the sysop's.
#ifndef TANDRELLE_DOOR_SCREEN_H
#define TANDRELLE_DOOR_SCREEN_H

#include <cstddef>
#include <cstdint>

namespace door {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kCallerRows = 24;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell &o) const { return ch == o.ch && attr == o.attr; }
};

// A blank looks the same whatever its foreground: NUL, space and 255 all show nothing.
constexpr bool is_blank(uint8_t ch) { return ch == 0 || ch == ' ' || ch == 255; }
// True when the two cells look alike on a colour terminal (a blank shows only its background).
inline bool looks_alike(const Cell &a, const Cell &b) {
  if (is_blank(a.ch) && is_blank(b.ch)) return (a.attr & 0x70) == (b.attr & 0x70);
  return a.ch == b.ch && a.attr == b.attr;
}

class Screen {
 public:
  Cell cells[kRows][kCols];
  int row = 1, col = 1;  // 1-based; col 81 after a clipped write that filled the row
  uint8_t attr = 7;
  // Counts clears and scrolls, so that observers can tell the screen moved under them.
  uint32_t scrolls = 0;

  void reset();
  Cell &at(int r, int c) { return cells[r - 1][c - 1]; }
  const Cell &at(int r, int c) const { return cells[r - 1][c - 1]; }

  // Writes text at the cursor: CR, LF and BS move the cursor, BEL is dropped, every other byte
  // is a glyph. Writing column 80 of rows 1-24 wraps at once; a line feed or wrap on row 24
  // scrolls rows 1-24; row 25 never scrolls and clips at column 80.
  void write(const char *text, size_t len);
  // Like write, but stops at column 80 of the cursor's row instead of wrapping (console text).
  void write_clipped(const char *text, size_t len);
  // Fills all 25 rows with blanks in attribute a and homes the cursor.
  void clear(uint8_t a);
  // Blanks from the cursor to column 80 in the current attribute; the cursor stays.
  void clear_to_eol();
  // Refuses (false) a row outside 1..25 or a column outside 1..80.
  bool move(int r, int c);

 private:
  void put(uint8_t ch);
  void line_feed();
};

}  // namespace door

#endif
