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
  Door &d = state();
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

// What save and restore keep after the 4000 bytes of cells.
constexpr size_t kCellBytes = kRows * kCols * 2;
constexpr uint8_t kSavedMark = 0xA5;

}  // namespace

void out_text(const char *text, size_t len) {
  state().painted = true;
  state().screen.write(text, len);
  plain(text, len);
  flush_after_close();
}

void out_text_clipped(const char *text, size_t len) {
  state().painted = true;
  state().screen.write_clipped(text, len);
}

void out_attr(uint8_t attr) {
  Door &d = state();
  d.screen.attr = attr;
  if (d.caller != nullptr && !od_control.user_ansi) od_control.od_error = ERR_NOGRAPHICS;
}

void out_clear() {
  Door &d = state();
  // A whole-screen clear is a frame boundary: what was painted before it is shown first, or a
  // picture painted and cleared before the next wait would never reach a terminal.
  if (d.painted && d.phase == Door::Phase::kOpen) flush_output();
  d.screen.clear(d.screen.attr);
  d.caller_screen.cleared(d.screen.attr);
  d.console_screen.cleared(d.screen.attr);
  if (d.caller != nullptr && !od_control.user_ansi) d.caller_plain += '\f';
  flush_after_close();
}

void out_clear_eol() {
  state().painted = true;
  state().screen.clear_to_eol();
  flush_after_close();
}

bool out_move(int row, int col) {
  bool moved = state().screen.move(row, col);
  flush_after_close();
  return moved;
}

void out_repaint() {
  state().painted = true;
  state().caller_screen.forget();
  state().console_screen.forget();
  flush_after_close();
}

}  // namespace door

extern "C" BOOL od_set_cursor(int nRow, int nColumn) {
  door::ensure_started();
  return door::out_move(nRow, nColumn) ? TRUE : FALSE;
}

extern "C" void od_clr_scr(void) {
  door::ensure_started();
  door::out_clear();
}

extern "C" void od_clr_line(void) {
  door::ensure_started();
  door::out_clear_eol();
}

// Layout of the 4004 bytes: rows 1-25 of character and attribute pairs, then the cursor's row
// and column, the current attribute, and a mark that tells a saved screen from stray bytes.
extern "C" BOOL od_save_screen(void *pBuffer) {
  if (pBuffer == nullptr) return FALSE;
  door::ensure_started();
  const door::Screen &s = door::state().screen;
  uint8_t *p = static_cast<uint8_t *>(pBuffer);
  for (int r = 0; r < door::kRows; ++r)
    for (int c = 0; c < door::kCols; ++c) {
      *p++ = s.cells[r][c].ch;
      *p++ = s.cells[r][c].attr;
    }
  *p++ = static_cast<uint8_t>(s.row);
  *p++ = static_cast<uint8_t>(s.col);
  *p++ = s.attr;
  *p = door::kSavedMark;
  return TRUE;
}

extern "C" BOOL od_restore_screen(void *pBuffer) {
  if (pBuffer == nullptr) return FALSE;
  door::ensure_started();
  const uint8_t *p = static_cast<const uint8_t *>(pBuffer);
  const uint8_t *tail = p + door::kCellBytes;
  if (tail[3] != door::kSavedMark || tail[0] < 1 || tail[0] > door::kRows || tail[1] < 1 ||
      tail[1] > door::kCols + 1)
    return FALSE;
  door::Screen &s = door::state().screen;
  for (int r = 0; r < door::kRows; ++r)
    for (int c = 0; c < door::kCols; ++c) {
      s.cells[r][c].ch = *p++;
      s.cells[r][c].attr = *p++;
    }
  s.row = tail[0];
  s.col = tail[1];
  s.attr = tail[2];
  door::out_repaint();
  return TRUE;
}
