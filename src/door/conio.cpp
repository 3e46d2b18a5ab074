// The local console calls, on the door's own screen model.
#include "conio.h"

#include <cstdarg>
#include <cstdio>

#include "core.h"

// Positions and colours are read from and written to the current visit's screen model, and move
// takes the row first, so x and y swap.
extern "C" void gotoxy(int x, int y) { door::visit().screen.move(y, x); }

extern "C" int wherex(void) {
  int c = door::visit().screen.col;
  // The model's column can stand beyond kCols; the caller then sees the last column.
  return c > door::kCols ? door::kCols : c;
}

extern "C" int wherey(void) { return door::visit().screen.row; }

extern "C" void textcolor(int nColor) {
  uint8_t &a = door::visit().screen.attr;
  // Bit 7 comes from nColor too, so a plain colour clears it: 0x9C with 7 gives 0x17.
  a = static_cast<uint8_t>((a & 0x70) | (nColor & 0x8F));
}

extern "C" void textbackground(int nColor) {
  uint8_t &a = door::visit().screen.attr;
  // Bit 7 survives and nColor wraps at 8: 0x1F with 12 gives 0x4F.
  a = static_cast<uint8_t>((a & 0x8F) | ((nColor & 7) << 4));
}

extern "C" void window(int left, int top, int right, int bottom) {
  // Only the whole screen exists here; any window leaves positions as they are.
  (void)left;
  (void)top;
  (void)right;
  (void)bottom;
}

extern "C" int cprintf(const char *pszFormat, ...) {
  char buf[door::kWorkBufferSize];
  va_list ap;
  va_start(ap, pszFormat);
  int n = std::vsnprintf(buf, sizeof buf, pszFormat, ap);
  va_end(ap);
  if (n < 0) return 0;
  // vsnprintf returns the untruncated length, so cap it at what buf holds before the terminating
  // null.
  size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  door::out_text_clipped(buf, len);
  return static_cast<int>(len);
}

extern "C" void delay(unsigned int nMilliseconds) { door::sleep_ms(nMilliseconds); }
