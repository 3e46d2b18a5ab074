// Plays the real game on a scripted caller under a virtual clock and keeps the door's screen
// model at every flush, so that encoders can be compared on the very same screens.
#ifndef TANDRELLE_BENCH_RECORD_H
#define TANDRELLE_BENCH_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"

namespace bench {

// One flush of the door's output: the model as it stood, and what the game did to the screen
// since the flush before that an encoder must know of.
struct Frame {
  door::Screen screen;
  bool cleared = false;    // od_clr_scr was called
  uint8_t clear_attr = 7;  // the colour of the last such clear
  bool restored = false;   // od_restore_screen repainted: the door trusts nothing of the caller
  int command = -1;        // the command being typed (-1: before the first key)
  int key = -1;            // the last key delivered, counted over the whole script
  std::string sent;        // the bytes the door's own encoder sent
};

struct Recording {
  std::vector<Frame> frames;
  std::vector<std::string> commands;  // each command's keys, one key per wait
  std::vector<int> first_key;         // index of each command's first key
  bool game_returned = false;         // false: the script ran out first
  std::string error;                  // why the visit ended otherwise, if it did
};

// srand(seed), then SolitPlayGame with the commands typed one key at a time, each key arriving
// think_ms after the door starts waiting (the game clock moves as it would for a person).
// Recording stops when the game returns or the script is used up.
Recording record_game(unsigned seed, const std::vector<std::string> &commands,
                      int64_t think_ms = 1200);

// The frames flushed after key k was delivered and before the next one (k = -1: before the
// first key), as [first, last).
struct Span {
  size_t first = 0, last = 0;
};
Span frames_after_key(const Recording &rec, int k);
// Every frame of command k, from its first key to the next command's.
Span frames_of_command(const Recording &rec, int k);

// What the start-up probe (od_autodetect) sends a terminal of code page 437 that answers every
// cursor-position request, shows nothing for ENQ, has no answerback and proves neither REP nor
// save and restore: the bytes of its requests, tests and erase (the first picture is flushed
// before, so it is not counted), and how many of its writes wait for answers.
struct ProbeCost {
  size_t bytes = 0;
  int round_trips = 0;
};
enum class ProbedCharset { kFindOut, kCp437, kUtf8 };  // none forced, -CP437, -UTF8
ProbeCost probe_cost(ProbedCharset charset, bool ansi_known);

}  // namespace bench

#endif
