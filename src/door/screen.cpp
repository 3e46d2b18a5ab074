/*
 * Turns output bytes into changes of the cell grid. write sends each byte through put, which obeys
 * the control characters, wraps, and has line_feed scroll; write_clipped uses put for control
 * characters alone and lays down glyphs itself, so a full row never wraps. Both share the cursor,
 * where col 81 means a filled row, so col must be tested before it indexes cells.
 */
#include "screen.h"

namespace door {

void Screen::reset() {
  for (auto &r : cells)
    for (auto &c : r) c = Cell{};
  row = col = 1;
  attr = 7;
  scrolls = 0;
}

void Screen::line_feed() {
  if (row < kCallerRows) {
    ++row;
  } else if (row == kCallerRows) {
    for (int r = 1; r < kCallerRows; ++r)
      for (int c = 0; c < kCols; ++c) cells[r - 1][c] = cells[r][c];
    for (auto &c : cells[kCallerRows - 1]) c = Cell{' ', attr};
    ++scrolls;
  }
  // Row 25 stays where it is: the sysop's row never scrolls.
}

void Screen::put(uint8_t ch) {
  switch (ch) {
    case '\r':
      col = 1;
      return;
    case '\n':
      line_feed();
      return;
    case '\b':
      if (col > 1) col = col > kCols ? kCols : col - 1;
      return;
    case '\a':
      return;
  }
  if (col > kCols) {  // after a clipped console write
    // Row 25 has no row to wrap to: glyphs are dropped until the cursor is moved back.
    if (row == kRows) return;
    col = 1;
    line_feed();
  }
  cells[row - 1][col - 1] = Cell{ch, attr};
  if (col < kCols) {
    ++col;
  } else if (row == kRows) {
    col = kCols + 1;
  } else {
    col = 1;
    line_feed();
  }
}

void Screen::write(const char *text, size_t len) {
  for (size_t i = 0; i < len; ++i) put(static_cast<uint8_t>(text[i]));
}

void Screen::write_clipped(const char *text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t ch = static_cast<uint8_t>(text[i]);
    if (ch == '\r' || ch == '\n' || ch == '\b' || ch == '\a') {
      put(ch);
      continue;
    }
    // Goes on through the text instead of returning, since a later CR or BS can bring the cursor
    // back into the row.
    if (col > kCols) continue;
    cells[row - 1][col - 1] = Cell{ch, attr};
    ++col;
  }
}

void Screen::clear(uint8_t a) {
  for (auto &r : cells)
    for (auto &c : r) c = Cell{' ', a};
  row = col = 1;
  ++scrolls;
}

void Screen::clear_to_eol() {
  if (col > kCols) return;
  for (int c = col; c <= kCols; ++c) cells[row - 1][c - 1] = Cell{' ', attr};
}

bool Screen::move(int r, int c) {
  if (r < 1 || r > kRows || c < 1 || c > kCols) return false;
  row = r;
  col = c;
  return true;
}

}  // namespace door
