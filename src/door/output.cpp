// The output operations: each changes the screen model; the terminals follow at the next flush.
#include <cstring>
#include <string>

#include "core.h"
#include "cp437.h"
#include "door.h"

namespace door {

namespace {

// A caller without ANSI gets the text as a teletype would: no colours, no cursor moves.
void plain(const char *text, size_t len) {
  Visit &d = visit();
  if (d.caller == nullptr || od_control.user_ansi) return;
  for (size_t i = 0; i < len; ++i) {
    uint8_t ch = static_cast<uint8_t>(text[i]);
    if (ch == '\r' || ch == '\n' || ch == '\b') {
      d.caller_plain += static_cast<char>(ch);
    } else if (ch == '\a') {
      continue;
    } else if (od_control.user_utf8) {
      append_utf8(d.caller_plain, shown_glyph(ch, true));
    } else {
      d.caller_plain += static_cast<char>(shown_glyph(ch, false));
    }
  }
}

}  // namespace

void out_text(const char *text, size_t len) {
  visit().painted = true;
  visit().screen.write(text, len);
  plain(text, len);
  flush_after_close();
}

void out_text_clipped(const char *text, size_t len) {
  visit().painted = true;
  visit().screen.write_clipped(text, len);
}

void out_attr(uint8_t attr) {
  Visit &d = visit();
  d.screen.attr = attr;
  if (d.caller != nullptr && !od_control.user_ansi) od_control.od_error = ERR_NOGRAPHICS;
}

void note_last_words(const Screen &before) {
  Visit &d = visit();
  for (int r = 1; r <= kCallerRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      if (d.screen.at(r, c) == before.at(r, c)) continue;
      uint8_t *span = d.last_words[r - 1];
      if (span[0] == 0 || c < span[0]) span[0] = static_cast<uint8_t>(c);
      if (c > span[1]) span[1] = static_cast<uint8_t>(c);
    }
}

namespace {

// The final clear, after the door has closed: the caller's terminal goes back to its own
// colours, cleared, and the last words stand on it again where they stood, in those colours, so
// that they are still there to read when the line closes.
void hand_back_caller() {
  Visit &d = visit();
  note_last_words(d.at_close);
  Screen kept = d.screen;
  d.screen.clear(0x07);
  for (int r = 1; r <= kCallerRows; ++r) {
    int first = d.last_words[r - 1][0], last = d.last_words[r - 1][1];
    while (first != 0 && first <= last && is_blank(kept.at(r, first).ch)) ++first;
    while (first != 0 && last >= first && is_blank(kept.at(r, last).ch)) --last;
    for (int c = first; first != 0 && c <= last; ++c)
      d.screen.at(r, c) = Cell{kept.at(r, c).ch, 0x07};
  }
  std::memset(d.last_words, 0, sizeof d.last_words);
  d.caller_screen.cleared_to_default();
}

}  // namespace

void out_clear() {
  Visit &d = visit();
  if (d.phase == Visit::Phase::kClosed && d.caller != nullptr && !d.caller_dead &&
      od_control.user_ansi) {
    if (d.env.on_clear != nullptr) d.env.on_clear(0x07);
    hand_back_caller();
    flush_after_close();
    return;
  }
  // A whole-screen clear is a frame boundary: what was painted before it is shown first, or a
  // picture painted and cleared before the next wait would never reach a terminal.
  if (d.painted && d.phase == Visit::Phase::kOpen) flush_output();
  if (d.env.on_clear != nullptr) d.env.on_clear(d.screen.attr);
  d.screen.clear(d.screen.attr);
  d.caller_screen.cleared(d.screen.attr);
  d.console_screen.cleared(d.screen.attr);
  if (d.caller != nullptr && !od_control.user_ansi) d.caller_plain += '\f';
  flush_after_close();
}

void out_clear_eol() {
  visit().painted = true;
  visit().screen.clear_to_eol();
  flush_after_close();
}

bool out_move(int row, int col) {
  bool moved = visit().screen.move(row, col);
  flush_after_close();
  return moved;
}

void out_repaint() {
  Visit &d = visit();
  d.painted = true;
  d.caller_screen.forget();
  d.console_screen.forget();
  if (d.env.on_repaint != nullptr) d.env.on_repaint();
  flush_after_close();
}

}  // namespace door
