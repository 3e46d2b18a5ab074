// A true lower bound on the bytes any encoder within the common terminal subset must send to
// change one screen into another: the changed glyphs, the cursor moves of an assignment
// relaxation of the tour through them, the colour changes at their least, and the erases that
// cannot be avoided. docs/benchmarks.md proves it.
#ifndef TANDRELLE_BENCH_BOUND_H
#define TANDRELLE_BENCH_BOUND_H

#include <cstddef>

#include "picture.h"

namespace bench {

// The terminal as the previous flush left it. A null picture means it is unknown (first frame,
// or a repaint that trusts nothing): then the screen must be cleared and the first colour
// given whole. Otherwise the colour the terminal has is whatever suited the encoder best.
struct Start {
  const Picture *screen = nullptr;
  bool cursor_known = false;
  int row = 1, col = 1;
};

size_t lower_bound(const Start &start, const Picture &after);

// The least bytes of any sequence of cursor moves (and re-sent cells, a byte each) from
// (r1, c1) to (r2, c2); from an unknown place only an absolute move will do.
size_t least_move(bool from_known, int r1, int c1, int r2, int c2);

}  // namespace bench

#endif
