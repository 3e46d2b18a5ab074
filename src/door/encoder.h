// Turns the screen model into ANSI bytes for one terminal, sending only what differs from what
// the terminal is known to show.
#ifndef TANDRELLE_DOOR_ENCODER_H
#define TANDRELLE_DOOR_ENCODER_H

#include <cstdint>
#include <string>

#include "screen.h"

namespace door {

// The character a terminal is sent for a model character: blanks and the control bytes that a
// CP437 terminal would act on (BEL, BS, TAB, LF, VT, FF, CR, SO, SI, CAN, SUB, ESC) show as a
// blank unless the terminal takes UTF-8, where every CP437 glyph has its own character.
uint8_t shown_glyph(uint8_t ch, bool utf8);

class Encoder {
 public:
  // rows: how many model rows the terminal shows (24 for the caller, 25 for the console).
  explicit Encoder(int rows = kCallerRows);

  // Trusts nothing of the terminal: the next flush clears and repaints it.
  void forget();
  // The model was cleared to blanks in attr: the next flush starts with a real erase in attr.
  void cleared(uint8_t attr);
  // Appends to out what brings the terminal to the model, and ends with the cursor where the
  // model has it (when that row is shown).
  void flush(const Screen &model, bool utf8, std::string &out);

  int rows() const { return rows_; }

 private:
  Cell want(const Screen &m, int r, int c, bool utf8) const;
  void erase_screen(uint8_t attr);
  void set_attr(uint8_t a);
  void set_background(uint8_t a);
  void move_to(int r, int c);
  void put(uint8_t shown, uint8_t attr, bool utf8);
  void erase_to_eol(uint8_t attr);

  int rows_;
  Cell term_[kRows][kCols];
  bool known_ = false;
  bool clear_pending_ = false;
  uint8_t clear_attr_ = 7;
  int row_ = 1, col_ = 1;
  bool pos_known_ = false;
  uint8_t attr_ = 7;
  bool attr_known_ = false;
  std::string *out_ = nullptr;
  const Screen *model_ = nullptr;  // during a flush
  bool utf8_ = false;
};

}  // namespace door

#endif
