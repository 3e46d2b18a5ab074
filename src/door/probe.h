// Asking the caller's terminal what it is, in one round trip. A cursor-position request comes
// first: only an ANSI terminal answers it. When the character set is to be found out, one
// character follows in UTF-8, then a second request: a terminal that shows UTF-8 moves one
// column for it, one that shows bytes (a CP437 terminal, or a board that translates CP437 for
// its callers byte by byte) moves two. Anything else, no answer included, counts as CP437.
#ifndef TANDRELLE_DOOR_PROBE_H
#define TANDRELLE_DOOR_PROBE_H

#include <cstdint>
#include <string>
#include <vector>

namespace door::probe {

// How long the question waits: until the terminal has been silent this long since the question
// or since its last byte (a terminal behind a slow relay answers a byte at a time), and never
// longer than kLongestMs.
constexpr int64_t kQuietMs = 3000;
constexpr int64_t kLongestMs = 12000;

struct Report {
  int row = 0, col = 0;
};

struct Finding {
  bool ansi = false;  // the terminal answered
  bool utf8 = false;  // it showed the test character in one column
};

// The bytes to send, around the terminal's cursor-position request ask; charset: find out the
// character set too.
std::string query(const std::string &ask, bool charset);
// How many answers a terminal that understands the query sends.
size_t answers_wanted(bool charset);
// What the answers received (in order, possibly fewer than wanted) tell.
Finding read(const std::vector<Report> &answers, bool charset);
// What takes the test character off the screen again and leaves the cursor where the query
// found it; "" when nothing was written, or when the answers give no place to go back to.
std::string erase(const std::vector<Report> &answers, bool charset);
// Without a place: backspaces over the columns a terminal that shows bytes gave the character,
// blanks, and back again; for a terminal driven as plain text, which any terminal follows.
std::string back_over();

}  // namespace door::probe

#endif
