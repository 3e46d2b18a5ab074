// A true lower bound on the bytes any encoder within a list of sequences must send to change
// one screen into another: the changed glyphs, the cursor moves of an assignment relaxation of
// the tour through them, the colour changes at their least, and the erases that cannot be
// avoided. docs/benchmarks.md proves it.
#ifndef TANDRELLE_BENCH_BOUND_H
#define TANDRELLE_BENCH_BOUND_H

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The sequences the bound allows an encoder. The narrow list: glyphs, CUP, CUU, CUD, CUF,
// CUB, CR, LF, BS, EL, ED and SGR with every parameter written out. bbs: also what every BBS
// terminal has besides: save and restore of the cursor (ESC[s, ESC[u) and SGR's parameter 0
// left out. utf8: glyphs are sent as UTF-8.
struct Vocabulary {
  bool bbs = false;
  bool utf8 = false;
};

// One flush's bound, and what chaining flushes needs of it: each way of doing the flush (from
// the screen before, or after a clear in some background) as its bytes other than colour
// changes and the colours it must show.
struct FlushBound {
  size_t bound = 0;
  bool colour_unknown = false;  // the flush starts from an unknown colour
  struct Option {
    size_t rest = 0;
    std::vector<uint8_t> attrs, backs;
  };
  std::vector<Option> options;
};
FlushBound flush_bound(const Start &start, const Picture &after, Vocabulary v = {});
size_t lower_bound(const Start &start, const Picture &after, Vocabulary v = {});

// The bound of flushes [first, last) in a row: each flush's colours start where the flush
// before left them, which the bounds of single flushes leave free.
size_t chained_bound(const std::vector<FlushBound> &flushes, size_t first, size_t last,
                     Vocabulary v = {});

// The least bytes of any sequence of cursor moves (and re-sent cells, a byte each) from
// (r1, c1) to (r2, c2); from an unknown place only an absolute move will do. restore: a
// restore of a saved cursor is allowed too.
size_t least_move(bool from_known, int r1, int c1, int r2, int c2, bool restore = false);

}  // namespace bench

#endif
