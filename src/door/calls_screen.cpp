// The od_* calls that paint: printing, colours, the cursor, clearing, saving and restoring.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core.h"
#include "door.h"
#include "markup.h"
#include "start.h"

namespace door {
namespace {

// What save and restore keep after the 4000 bytes of cells.
constexpr size_t kCellBytes = kRows * kCols * 2;
constexpr uint8_t kSavedMark = 0xA5;

}  // namespace
}  // namespace door

// Formats into the visit's one work buffer and passes the result to print_markup. Each call
// overwrites that buffer, so no argument may point into it.
extern "C" void od_printf(const char *pszFormat, ...) {
  door::ensure_started();
  char *work = door::visit().work;
  va_list ap;
  va_start(ap, pszFormat);
  int n = std::vsnprintf(work, door::kWorkBufferSize, pszFormat, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the length the whole text needed, not the length stored. A text of
  // kWorkBufferSize characters or more is cut to kWorkBufferSize - 1, since the last byte holds
  // the NUL.
  size_t len = static_cast<size_t>(n) < door::kWorkBufferSize ? static_cast<size_t>(n)
                                                              : door::kWorkBufferSize - 1;
  door::print_markup(work, len);
}

extern "C" void od_disp_str(const char *pszText) {
  door::ensure_started();
  if (pszText == nullptr) return;
  door::out_text(pszText, std::strlen(pszText));
}

// Foreground 14 on background 1 becomes the attribute 14 + 16 * 1 = 30.
extern "C" void od_set_color(int nForeground, int nBackground) {
  od_set_attrib(nForeground + 16 * nBackground);
}

// -1 leaves the colour as it is; other values keep just their low byte, so 256 becomes 0.
extern "C" void od_set_attrib(int nAttribute) {
  door::ensure_started();
  if (nAttribute == -1) return;
  door::out_attr(static_cast<uint8_t>(nAttribute));
}

extern "C" unsigned char od_color_config(char *pszColorDesc) {
  if (pszColorDesc == nullptr) return 7;
  return door::parse_color(pszColorDesc, std::strlen(pszColorDesc), 0, nullptr);
}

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
  const door::Screen &s = door::visit().screen;
  // The caller must provide all 4004 bytes; the size cannot be checked from here.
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
  // The tail is checked before a cell is touched, so a refused buffer leaves the screen as it was.
  // Column kCols + 1 is accepted because the cursor can rest just past the last cell.
  const uint8_t *tail = p + door::kCellBytes;
  if (tail[3] != door::kSavedMark || tail[0] < 1 || tail[0] > door::kRows || tail[1] < 1 ||
      tail[1] > door::kCols + 1)
    return FALSE;
  door::Screen &s = door::visit().screen;
  for (int r = 0; r < door::kRows; ++r)
    for (int c = 0; c < door::kCols; ++c) {
      s.cells[r][c].ch = *p++;
      s.cells[r][c].attr = *p++;
    }
  s.row = tail[0];
  s.col = tail[1];
  s.attr = tail[2];
  // The cells were set directly in the model, so the repaint comes once they and the cursor are in
  // place.
  door::out_repaint();
  return TRUE;
}
