// A lower bound on the bytes any encoder within the common terminal subset must send to change
// one screen into another: one byte per changed cell that an erase cannot cover, the cheapest
// cursor move to each group of changed cells (and to the final cursor), an erase where it
// covers a blank tail, and the shortest SGR for each distinct attribute needed.
#ifndef TANDRELLE_BENCH_BOUND_H
#define TANDRELLE_BENCH_BOUND_H

#include <cstddef>

#include "picture.h"

namespace bench {

// The terminal as the previous flush left it. A null picture means it is unknown (first frame,
// or a repaint that trusts nothing): then only a clear of the whole screen is allowed.
struct Start {
  const Picture *screen = nullptr;
  bool cursor_known = false;
  int row = 1, col = 1;
  bool attr_known = false;
  uint8_t attr = 7;
};

size_t lower_bound(const Start &start, const Picture &after);

// Byte lengths of the vocabulary's sequences, shared with the checks of the figures.
size_t sgr_length(bool from_known, uint8_t from, uint8_t to);
size_t move_length(bool from_known, int r1, int c1, int r2, int c2);

}  // namespace bench

#endif
