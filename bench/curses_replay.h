// The same pictures rendered by ncurses, for comparison: newterm on a file with a terminfo entry
// for the subset BBS terminals share (with bce), compiled with tic into a temporary directory.
// Several set-ups are offered; the benchmark takes the best.
#ifndef TANDRELLE_BENCH_CURSES_REPLAY_H
#define TANDRELLE_BENCH_CURSES_REPLAY_H

#include <cstddef>
#include <string>
#include <vector>

#include "picture.h"

namespace bench {

struct CursesRun {
  std::vector<size_t> bytes;        // per picture; every glyph counted as its one CP437 byte
  std::vector<size_t> utf8_bytes;   // per picture, as written (glyphs in UTF-8)
  std::vector<std::string> output;  // per picture, as ncurses wrote it (UTF-8 glyphs)
  std::string error;                // empty when ncurses ran
  double seconds = 0;               // processor time spent drawing and refreshing the pictures
};

// How the ncurses program is set up: its terminfo entry and how blanks are handed over.
struct CursesSetup {
  // pairs: colours through one combined sequence per colour pair (scp, ESC[3f;4bm) instead
  // of setaf and setab apart.
  bool pairs = false;
  // fair: blanks that lie in the window's background colour are handed to ncurses as the
  // window's own blank, as an ncurses program that knows blanks would draw them (so that
  // ncurses may erase them); otherwise every blank keeps the game's drawing colours,
  // foreground and all.
  bool fair = true;
  const char *name() const;
};

// Renders pics in order. trust_nothing[i]: picture i is a repaint that may not rely on what
// the terminal shows (ncurses's clearok), as the door's restore of a saved screen is.
// cleared[i] >= 0: the game cleared the screen in that attribute before picture i, which
// becomes the window's background (what ncurses erases with), as an ncurses program would set.
// Under callgrind, only the refreshes are counted (the rest of the drawing is left out).
CursesRun curses_bytes(const std::vector<Picture> &pics, const std::vector<bool> &trust_nothing,
                       const std::vector<int> &cleared, CursesSetup setup);

// The terminfo source used, for the documentation.
const char *curses_terminfo(bool pairs);

}  // namespace bench

#endif
