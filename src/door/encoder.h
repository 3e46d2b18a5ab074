// Turns the screen model into ANSI bytes for one terminal, sending only what differs from what
// the terminal is known to show, in as few bytes as it can find.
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

// Bytes of the shortest SGR sequence that takes a terminal from attribute from (unknown when
// !known) to attribute to; 0 when nothing changes.
int sgr_length(bool known, uint8_t from, uint8_t to);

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
  // Appends to out what brings the terminal to the model, and ends with the cursor where the
  // model has it (when that row is shown).
  void flush(const Screen &model, bool utf8, std::string &out);

  int rows() const { return rows_; }

 private:
  // Changed cells of one row that one colour can write: glyphs of exactly `attr`, blanks of its
  // background, and up to three unchanged cells between them that this colour shows as they
  // are. A run of blanks only (exact false) needs the background alone.
  struct Run {
    int row, first, last;
    bool exact;
    uint8_t attr;
    bool after_erase;  // reaches into the part of the row that its planned erase clears first
  };
  // The orders in which a flush may send its runs and erases; each is tried, the shortest sent.
  enum class Order {
    kCheapestNext,       // always the job cheapest to start from where the terminal stands
    kCheapestFinalLast,  // the same, keeping for last the job that ends nearest the cursor
    kPlainFirst,         // the same, but bright and blinking runs after the plain ones
    kLookAhead,          // cheapest next job counting the cheapest one after it
    kReading,            // row by row, left to right
    kByColour,           // erases first, then colour by colour (plain first), as they read
  };

  Cell want(const Screen &m, int r, int c, bool utf8) const;
  int glyph_length(uint8_t ch) const;
  bool fits(const Cell &w, uint8_t attr) const;
  void plan_erase(int r);
  void collect_runs(int r, std::vector<Run> &runs) const;
  void emit(const std::vector<Run> &runs, Order order, const Screen &m);

  int move_length(int r, int c) const;
  int colour_length(bool exact, uint8_t attr) const;
  void move_to(int r, int c);
  void set_attr(uint8_t a);
  void set_background(uint8_t a);
  void put(int r, int c);
  void erase_screen(uint8_t attr);
  void erase_to_eol(int r, int c, uint8_t bg);

  int rows_;
  Cell term_[kRows][kCols];  // what the terminal shows
  bool known_ = false;
  bool clear_pending_ = false;
  uint8_t clear_attr_ = 7;
  int row_ = 1, col_ = 1;
  bool pos_known_ = false;
  uint8_t attr_ = 7;
  bool attr_known_ = false;

  // During one flush.
  Cell want_[kRows][kCols];    // what it must show
  int erase_col_[kRows] = {};  // the planned erase of each row (0: none)
  uint8_t erase_bg_[kRows] = {};
  bool utf8_ = false;
  std::string *out_ = nullptr;
};

}  // namespace door

#endif
