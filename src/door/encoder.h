// Turns the screen model into ANSI bytes for one terminal, sending only what differs from what
// the terminal is known to show, in as few bytes as it can find. How it searches, and the
// pieces it searches with, are in encoding.h.
#ifndef TANDRELLE_DOOR_ENCODER_H
#define TANDRELLE_DOOR_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"

namespace door {

// The character a terminal is sent for a model character: blanks and the control bytes that a
// CP437 terminal would act on (BEL, BS, TAB, LF, VT, FF, CR, SO, SI, CAN, SUB, ESC) show as a
// blank unless the terminal takes UTF-8, where every CP437 glyph has its own character.
uint8_t shown_glyph(uint8_t ch, bool utf8);

namespace encoding {

// What the encoder knows of the terminal's cursor, colour and saved cursor.
struct Head {
  int row = 1, col = 1;
  bool pos_known = false;
  uint8_t attr = 7;
  bool attr_known = false;
  // The cursor saved with ESC[s, and the colour then: some terminals restore it with the
  // cursor, so a restore is sent only while the colour is the one saved.
  bool saved = false;
  int saved_row = 1, saved_col = 1;
  uint8_t saved_attr = 7;
  bool saved_attr_known = false;

  constexpr void set_attr(uint8_t a) {
    attr = a;
    attr_known = true;
  }
};

struct Plan;
struct Job;
class Sink;

}  // namespace encoding

class Encoder {
 public:
  // rows: how many model rows the terminal shows (24 for the caller, 25 for the console).
  explicit Encoder(int rows = kCallerRows);

  // Trusts nothing of the terminal (screen, cursor, colours): the next flush clears and
  // repaints it.
  void forget();
  // The model was cleared to blanks in attr: the next flush starts with a real erase in attr
  // (colours set afresh, as the caller may be clearing a scrambled screen) and sends only what
  // differs from a screen cleared in attr.
  void cleared(uint8_t attr);
  // The model was cleared to blanks in the terminal's own colours (attribute 7 stands for them):
  // the next flush starts with SGR 0 and a real erase.
  void cleared_to_default();
  // The terminal drew ch at (row, col) by itself (a control it shows as a glyph, such as ENQ
  // as the club) and its cursor now stands right of it: the next flush puts that cell right.
  void drawn_by_terminal(int row, int col, uint8_t ch);
  // Appends to out what brings the terminal to the model, and ends with the cursor where the
  // model has it (when that row is shown).
  void flush(const Screen &model, bool utf8, std::string &out);

  // The terminal goes back to whoever had it before the door.
  enum class HandBack {
    kColours,  // default colours only (SGR 0), the screen left as it is
    kClear,    // default colours, screen erased, cursor home
    kBelow,    // default colours, cursor on a fresh line below the screen
  };
  void hand_back(HandBack how, std::string &out);
  // A shell is started on this terminal: default colours, a clear, and a line of text.
  void hand_to_shell(const char *text, std::string &out);
  // Asks the terminal where its cursor is (only an ANSI terminal answers).
  void ask_cursor_position(std::string &out);

  // Whether the terminal proved that ESC[s and ESC[u save and restore its cursor (some read
  // ESC[s as setting margins, which homes the cursor): only then are they sent.
  void use_save_restore(bool on) { save_restore_ = on; }
  // Whether the terminal proved that ESC[nb repeats the last glyph n times (terminals of the
  // ANSI.SYS kind do not have it): only then is it sent.
  void use_rep(bool on) { rep_ = on; }

  int rows() const { return rows_; }
  // The last flush erased the whole screen because the model was cleared.
  bool erased_screen() const { return erased_screen_; }

  // The first step of a flush: the erase of the whole screen when one is due (its bytes
  // appended to out), then the plan of the rest. A flush is this, then the best order sent.
  // For the benchmark and the encoder's tests, with encoding.h.
  void plan(const Screen &model, bool utf8, encoding::Plan &plan, std::string &out);
  const encoding::Head &head() const { return head_; }

 private:
  void plan_erase(const encoding::Plan &p, int r);
  void collect_runs(encoding::Plan &p, int r, std::vector<encoding::Job> &runs) const;
  void erase_screen(encoding::Sink &s, uint8_t attr);

  int rows_;
  Cell term_[kRows][kCols];  // what the terminal shows
  bool known_ = false;
  bool clear_pending_ = false;
  bool clear_default_ = false;  // the pending erase is in the terminal's own colours
  uint8_t clear_attr_ = 7;
  encoding::Head head_;
  bool plain_colours_ = false;  // SGR 0 was the last colour sent
  bool erased_screen_ = false;
  bool save_restore_ = false;
  bool rep_ = false;

  // During one flush: the planned erase of each row (0: none).
  int erase_col_[kRows] = {};
  uint8_t erase_bg_[kRows] = {};
};

}  // namespace door

#endif
