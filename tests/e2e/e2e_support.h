// What the end-to-end tests share: temporary program directories, child processes, a tmux
// terminal to read screens from, the fast clock, and the deals the program will make.
#ifndef TANDRELLE_TESTS_E2E_SUPPORT_H
#define TANDRELLE_TESTS_E2E_SUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "solitare.h"

namespace e2e {

int64_t now_ms();
std::string slurp(const std::string &path);
bool write_file(const std::string &path, const std::string &text);
bool on_path(const std::string &tool);
// The lines of a text without their line ends.
std::vector<std::string> lines_of(const std::string &text);

// A directory removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// A program directory as a sysop sets one up: the built program copied in (the program finds
// its files beside its own executable) and its configuration file.
void install_program(const std::string &dir, const std::string &config);

// Child processes, each in a process group of its own; whatever is still running at the end is
// killed, group by group.
class Children {
 public:
  ~Children();
  // argv[0] is looked up on PATH; env holds NAME=value settings added to the test's own.
  // Standard input is /dev/null, output and errors go to log.
  pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
              const std::string &log);
  void kill_all();

 private:
  std::vector<pid_t> groups_;
};

// Runs a command to its end and returns what it wrote on standard output (when capture is set).
std::string run(const std::vector<std::string> &argv, int *status = nullptr, bool capture = true);

// The libfaketime to preload into the built program (the one of its own word size), or "" when
// this machine has none.
std::string faketime_library();
// A libfaketime time setting: the clock starts at `start` (UTC) and runs `rate` times fast.
std::string faketime_setting(time_t start, int rate);

// A TCP port on 127.0.0.1 that nothing listens on now, and a wait until something does.
int free_port();
bool wait_listening(int port, int timeout_ms);

// The screen of a terminal, one string of code points per row, 80 cells each.
struct Screen {
  std::vector<std::u32string> rows;  // rows[0] is row 1
  char32_t at(int row, int col) const;
  std::string text(int row) const;  // UTF-8, trailing blanks dropped
  bool contains(const std::string &utf8) const;
  int find_row(const std::string &utf8) const;  // first row holding it, or 0
  std::string dump() const;
};
Screen screen_of(const std::string &utf8_capture);

// A private tmux server with 80x25 panes and no status line. A pane shows its program's last
// screen for a while after the program has ended; the program is killed if it runs too long.
class Tmux {
 public:
  explicit Tmux(const std::string &dir);
  ~Tmux();
  Tmux(const Tmux &) = delete;
  Tmux &operator=(const Tmux &) = delete;
  // Starts `command` (shell words: a program and its arguments) in `cwd` in a new session;
  // everything its terminal receives is also appended to `raw_log`, from the first byte.
  void start(const std::string &session, const std::string &cwd, const std::string &command,
             const std::string &raw_log);
  void type(const std::string &session, const std::string &text);
  Screen screen(const std::string &session);
  // Polls the screen until pred holds or the time is up; the last screen read goes to *last.
  bool wait(const std::string &session, const std::function<bool(const Screen &)> &pred,
            int timeout_ms, Screen *last);
  bool wait_text(const std::string &session, const std::string &text, int timeout_ms, Screen *last);
  // -1 while the pane's program runs, else its exit status.
  int exit_status(const std::string &session);

 private:
  std::vector<std::string> cmd(std::vector<std::string> args) const;
  std::string dir_;
  std::string socket_;
  std::string conf_;
  std::map<std::string, std::string> status_;
};

// ---- Cards ---------------------------------------------------------------------------------

struct Card {
  int rank = 0;   // 1 Ace .. 13 King; 0 none
  int suit = -1;  // 0 hearts, 1 diamonds, 2 clubs, 3 spades
  bool operator==(const Card &o) const { return rank == o.rank && suit == o.suit; }
  bool red() const { return suit < 2; }
  std::string name() const;
};

// A deal as the program makes it from a seed: the game's own shuffle and deal.
struct Deal {
  unsigned seed = 0;
  tCards deck[DECK_SLOTS];
  tCards columns[PILE_SLOTS * COLUMN_COUNT];
  Card bottom(int column) const;  // last card of a tableau column as dealt
  Card under(int column) const;   // the card below it, turned up when it leaves
  Card heap(int slot) const;
};
Deal deal_of(unsigned seed);
// The seed the program takes at start-up, at a given time().
unsigned seed_at(time_t t);

// The first start time from `from` on at which a program that takes its seed within `window`
// seconds deals a table that `wanted` accepts, whichever second it is; the deals of the window
// can be told apart by their seven face-up cards.
time_t find_start(time_t from, int window, const std::function<bool(const Deal &)> &wanted);

// Card faces on the table screen (UTF-8 glyphs).
Card card_at(const Screen &s, int row, int col);  // a card's top row starting there
Card column_bottom(const Screen &s, int column);  // last card of tableau column 1..7
Card discard_top(const Screen &s);
bool column_empty(const Screen &s, int column);
Card suit_top(const Screen &s, int pile);

// Of the deals of seeds seed_at(start) .. seed_at(start + window - 1), the one on the screen.
bool identify(const Screen &s, time_t start, int window, Deal *found);

// A first move a player can see on a fresh deal: onto the suit piles when possible, else
// between columns, after `draws` turns of the heap when needed.
struct Move {
  int draws = 0;  // heap turns first
  int from = 0;   // 0 discard pile, 1 to 7
  int to = 0;     // 1 to 7, or 8 for the suit piles
  Card card;
  bool scores() const { return to == 8; }
};
bool first_move(const Deal &d, bool must_score, Move *m);

}  // namespace e2e

#endif
