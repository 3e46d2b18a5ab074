// A trial version of the door's encoder, measured beside it by the benchmark.
#ifndef TANDRELLE_BENCH_PROTO_ENCODER_H
#define TANDRELLE_BENCH_PROTO_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"

namespace proto {

class Encoder {
 public:
  explicit Encoder(int rows = door::kCallerRows);

  void forget();
  void cleared(uint8_t attr);
  void flush(const door::Screen &model, bool utf8, std::string &out);
  int rows() const { return rows_; }

 private:
  // Changed cells of one row that one attribute can write: glyphs of exactly `attr`, blanks of
  // its background. A run of blanks only (exact false) needs the background alone.
  struct Run {
    int row, first, last;
    bool exact;
    uint8_t attr;
    bool after_erase;  // lies in the part of the row its planned erase clears first
  };

  enum class Order { kCheapestFinalLast, kCheapest, kReading, kPlainFirst, kLookahead };
  void emit(const std::vector<Run> &runs, Order order, const door::Screen &m);

  int glyph_length(uint8_t ch) const;
  bool fits(const door::Cell &w, uint8_t attr) const;
  void plan_erase(int r);
  void collect_runs(int r, std::vector<Run> &runs) const;

  int move_length(int r, int c) const;
  int colour_length(bool exact, uint8_t attr) const;
  void move_to(int r, int c);
  void set_attr(uint8_t a);
  void set_background(uint8_t a);
  void put(int r, int c);
  void erase_screen(uint8_t attr);
  void erase_to_eol(int r, int c, uint8_t bg);

  int rows_;
  door::Cell term_[door::kRows][door::kCols];
  bool known_ = false;
  bool clear_pending_ = false;
  uint8_t clear_attr_ = 7;
  int row_ = 1, col_ = 1;
  bool pos_known_ = false;
  uint8_t attr_ = 7;
  bool attr_known_ = false;

  // For one flush.
  door::Cell want_[door::kRows][door::kCols];
  int erase_col_[door::kRows];  // 0: no erase planned for the row
  uint8_t erase_bg_[door::kRows];
  bool utf8_ = false;
  std::string *out_ = nullptr;
};

}  // namespace proto

#endif
