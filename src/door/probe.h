// Asking the caller's terminal what it is. A cursor-position request comes first: only an ANSI
// terminal answers it, and the answer is where the cursor stood. When the character set is to
// be found out, and only for a terminal whose ANSI is known or has just answered, the cursor is
// homed, one character follows in UTF-8, then a second request: a terminal that shows UTF-8
// stands in column 2 after it, one that shows bytes (a CP437 terminal, or a board that
// translates CP437 for its callers byte by byte) in column 3. At home no wrap can hide the
// movement, as a cursor in column 80 would (a terminal that wraps late reports column 80 before
// and after). Anything else, no answer included, counts as CP437.
//
// Right after the second request goes ENQ: whatever the terminal sends between the second answer
// and the third is its answerback (the answerback filter learns it there); a terminal that draws
// the byte (the club of CP437) draws it right of the test character, and the erase blanks it.
//
// In the same write, two more questions, each ending in a request: a blank at (1, 4) and
// ESC[3b, after which a terminal that repeats (REP) stands in column 8, one that does not in
// column 5; then ESC[s at (1, 10), a move to (1, 12) and ESC[u, after which a terminal that
// saves and restores its cursor stands in column 10 (one that reads ESC[s as setting margins
// homes the cursor there instead). Only these exact answers prove the sequence; nothing drawn
// shows once the test character and the club are erased.
//
// A caller whose character set the sysop forced is asked nothing of it; but where that is CP437
// its clubs go out as ENQ all the same, so its terminal is asked for the answerback alone, and
// again only where its ANSI is known or it has just answered: a request, ENQ and one more
// request in one write; what comes between their answers is the answerback. Sent before the
// first picture, a club it drew is taken off by that picture's erase; sent later, the two
// answers tell whether the terminal drew the club (one column on) or nothing (in place).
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
  bool ansi = false;          // the terminal answered
  bool utf8 = false;          // it showed the test character in one column
  bool rep = false;           // ESC[nb repeated the last glyph
  bool save_restore = false;  // ESC[u went back to where ESC[s was
};

// The test of the character set, around the terminal's cursor-position request ask: sent after
// ask itself has been sent (in the same write where the terminal is known to be ANSI).
std::string charset_test(const std::string &ask);
// How many answers a terminal that understands the query sends: 1 for ask, 4 with the test.
size_t answers_wanted(bool charset);
// The answerback's test alone, sent right after ask has been sent: ENQ, then ask again.
std::string answerback_test(const std::string &ask);
// What the ENQ of answerback_test did to the terminal's screen, as its two answers from
// answers[first] on tell.
enum class EnqTrace {
  kNone,     // both came, in one place: nothing drawn
  kClub,     // the second one column right of the first: the club drawn where the first was
  kUnknown,  // anything else (an answer missing, a wrap, a scroll)
};
EnqTrace enq_trace(const std::vector<Report> &answers, size_t first);
// What the answers received (in order, possibly fewer than wanted) tell.
Finding read(const std::vector<Report> &answers, bool charset);
// What takes the test character (and the club) off the screen again and puts the cursor back where
// the first answer found it; "" when the answers give no place to go back to.
std::string erase(const std::vector<Report> &answers);

}  // namespace door::probe

#endif
