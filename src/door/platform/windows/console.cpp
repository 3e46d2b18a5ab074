// The sysop's console on Windows: key events read from the console's input and turned into the
// bytes a terminal would send, and the screen drawn with the console's own terminal sequences
// in code page 437.
#include "console.h"

#include <cstring>
#include <memory>
#include <string>

#include "tty.h"
#include "win32.h"

namespace door {

namespace {

// The sequences of keys that send no character, as the key decoder reads them.
const char *key_sequence(WORD vk) {
  switch (vk) {
    case VK_UP:
      return "\x1B[A";
    case VK_DOWN:
      return "\x1B[B";
    case VK_RIGHT:
      return "\x1B[C";
    case VK_LEFT:
      return "\x1B[D";
    case VK_HOME:
      return "\x1B[H";
    case VK_END:
      return "\x1B[F";
    case VK_INSERT:
      return "\x1B[2~";
    case VK_DELETE:
      return "\x1B[3~";
    case VK_PRIOR:
      return "\x1B[5~";
    case VK_NEXT:
      return "\x1B[6~";
    case VK_F1:
      return "\x1B[11~";
    case VK_F2:
      return "\x1B[12~";
    case VK_F3:
      return "\x1B[13~";
    case VK_F4:
      return "\x1B[14~";
    case VK_F5:
      return "\x1B[15~";
    case VK_F6:
      return "\x1B[17~";
    case VK_F7:
      return "\x1B[18~";
    case VK_F8:
      return "\x1B[19~";
    case VK_F9:
      return "\x1B[20~";
    case VK_F10:
      return "\x1B[21~";
  }
  return nullptr;
}

class ConsoleLink : public Link {
 public:
  ConsoleLink(HANDLE in, HANDLE out, DWORD out_mode, UINT out_cp, UINT in_cp)
      : in_(in), out_(out), out_mode_(out_mode), out_cp_(out_cp), in_cp_(in_cp) {
    raw_ = enter_raw_mode(win32::to_slot(in_));
  }
  ~ConsoleLink() override { close(); }

  long read(uint8_t *buf, size_t cap) override {
    if (dead_) return -1;
    std::string bytes;
    while (bytes.size() + 8 <= cap) {
      DWORD waiting = 0;
      if (!GetNumberOfConsoleInputEvents(in_, &waiting)) {
        dead_ = true;
        return -1;
      }
      if (waiting == 0) break;
      INPUT_RECORD rec[16];
      DWORD got = 0;
      if (!ReadConsoleInputW(in_, rec, 16, &got)) {
        dead_ = true;
        return -1;
      }
      for (DWORD i = 0; i < got; ++i) take(rec[i], bytes);
      if (got < 16) break;
    }
    size_t n = bytes.size() < cap ? bytes.size() : cap;
    std::memcpy(buf, bytes.data(), n);
    return static_cast<long>(n);
  }

  bool write(const uint8_t *data, size_t len) override {
    if (dead_) return false;
    while (len > 0) {
      DWORD n = 0;
      DWORD chunk = len > 0x8000 ? 0x8000 : static_cast<DWORD>(len);
      if (!WriteFile(out_, data, chunk, &n, nullptr) || n == 0) {
        dead_ = true;
        return false;
      }
      data += n;
      len -= n;
    }
    return true;
  }

  int fd() const override { return win32::to_slot(in_); }
  bool carrier() override { return !dead_; }

  void close() override {
    if (closed_) return;
    closed_ = true;
    if (raw_) leave_raw_mode(win32::to_slot(in_));
    SetConsoleMode(out_, out_mode_);
    SetConsoleOutputCP(out_cp_);
    SetConsoleCP(in_cp_);
  }

 private:
  // One key press as the bytes of a terminal: the character in code page 437, a sequence for a
  // cursor or function key, ESC before the character of an Alt key.
  void take(const INPUT_RECORD &rec, std::string &bytes) {
    if (rec.EventType != KEY_EVENT || !rec.Event.KeyEvent.bKeyDown) return;
    const KEY_EVENT_RECORD &k = rec.Event.KeyEvent;
    int repeat = k.wRepeatCount > 0 ? k.wRepeatCount : 1;
    if (repeat > 4) repeat = 4;
    std::string one;
    if (const char *seq = key_sequence(k.wVirtualKeyCode)) {
      one = seq;
    } else if (k.uChar.UnicodeChar != 0) {
      char ch = 0;
      BOOL lost = FALSE;
      wchar_t w = k.uChar.UnicodeChar;
      int n = WideCharToMultiByte(437, 0, &w, 1, &ch, 1, nullptr, &lost);
      if (n != 1 || lost) return;
      if (k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) one += '\x1B';
      one += ch;
    }
    for (int i = 0; i < repeat; ++i) bytes += one;
  }

  HANDLE in_, out_;
  DWORD out_mode_;
  UINT out_cp_, in_cp_;
  bool raw_ = false;
  bool dead_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<Link> open_console_link() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD in_mode = 0, out_mode = 0;
  if (!GetConsoleMode(in, &in_mode) || !GetConsoleMode(out, &out_mode)) return nullptr;
  UINT out_cp = GetConsoleOutputCP(), in_cp = GetConsoleCP();
  // The screen is drawn with terminal sequences; a console too old for them cannot show it.
  if (!SetConsoleMode(out, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                               DISABLE_NEWLINE_AUTO_RETURN) &&
      !SetConsoleMode(out, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return nullptr;
  SetConsoleOutputCP(437);
  SetConsoleCP(437);
  return std::make_unique<ConsoleLink>(in, out, out_mode, out_cp, in_cp);
}

// The console shows code page 437 itself.
bool locale_is_utf8() { return false; }

}  // namespace door
