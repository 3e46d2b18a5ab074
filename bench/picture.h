// What the caller's terminal must show after a flush: rows 1 to 24 of the model as any encoder
// may send them (glyphs a terminal would act on shown as blanks, the last cell of the last row
// never written), and where the cursor must stand.
#ifndef TANDRELLE_BENCH_PICTURE_H
#define TANDRELLE_BENCH_PICTURE_H

#include <cstdint>

#include "encoder.h"
#include "screen.h"

namespace bench {

constexpr int kRows = door::kCallerRows;
constexpr int kCols = door::kCols;

struct Picture {
  door::Cell cell[kRows][kCols];
  int row = 1, col = 1;  // the cursor; row 0 when the model's cursor is on row 25
  uint8_t attr = 7;      // the model's current colour

  const door::Cell &at(int r, int c) const { return cell[r - 1][c - 1]; }
};

inline Picture picture_of(const door::Screen &s) {
  Picture p;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      door::Cell x = s.at(r, c);
      x.ch = door::shown_glyph(x.ch, false);
      if (r == kRows && c == kCols) x.ch = ' ';
      p.cell[r - 1][c - 1] = x;
    }
  if (s.row <= kRows) {
    p.row = s.row;
    p.col = s.col > kCols ? kCols : s.col;
  } else {
    p.row = 0;
  }
  p.attr = s.attr;
  return p;
}

}  // namespace bench

#endif
