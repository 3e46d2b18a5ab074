/*
 * Plays a remote caller over a real loopback TCP connection and keeps the text of the screen that
 * caller would see. Caller reads the socket in pump, which stores the raw bytes and feeds them to
 * Terminal; Terminal strips telnet commands, decodes UTF-8 and applies cursor and erase sequences.
 * Nothing is read in the background, so the screen advances only while pump or one of the waits is
 * running.
 */
#include "caller.h"

// Winsock before windows.h, as Winsock asks.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <ws2tcpip.h>

#include <cstdlib>

namespace wine_e2e {

// Milliseconds since system start, so a change of the wall clock cannot stretch or cut a timeout.
int64_t now_ms() { return static_cast<int64_t>(GetTickCount64()); }

Terminal::Terminal() { screen_.rows.assign(25, std::u32string(80, U' ')); }

// Only rows 1 to 24 scroll. Erasing the first row moves row 25 up to index 23, and inserting a
// blank there pushes it back to its place unchanged.
void Terminal::newline() {
  if (row_ < 24) {
    ++row_;
    return;
  }
  screen_.rows.erase(screen_.rows.begin());
  screen_.rows.insert(screen_.rows.begin() + 23, std::u32string(80, U' '));
}

// Wrapping is deferred: a character in column 80 leaves the cursor there, and the next one moves
// to a new row first. Filling the last cell of row 24 therefore does not scroll by itself.
void Terminal::put(char32_t ch) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 1;
    newline();
  }
  screen_.rows[row_ - 1][col_ - 1] = ch;
  if (col_ < 80) {
    ++col_;
  } else {
    wrap_pending_ = true;
  }
}

// Missing parameters read as 0, and positions and counts then take 1 instead. Parameters after the
// fourth are ignored.
void Terminal::csi(char final) {
  int p[4] = {0, 0, 0, 0};
  int n = 0;
  const char *s = params_.c_str();
  while (*s != '\0' && n < 4) {
    p[n++] = std::atoi(s);
    while (*s != '\0' && *s != ';') ++s;
    if (*s == ';') ++s;
  }
  int a = p[0] > 0 ? p[0] : 1;
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  // A sequence drops a deferred wrap, so moves start from column 80 itself: ESC[3D there lands on
  // 77.
  wrap_pending_ = false;
  switch (final) {
    case 'H':
    case 'f':
      row_ = clamp(p[0] > 0 ? p[0] : 1, 1, 24);
      col_ = clamp(p[1] > 0 ? p[1] : 1, 1, 80);
      break;
    case 'A':
      row_ = clamp(row_ - a, 1, 24);
      break;
    case 'B':
      row_ = clamp(row_ + a, 1, 24);
      break;
    case 'C':
      col_ = clamp(col_ + a, 1, 80);
      break;
    case 'D':
      col_ = clamp(col_ - a, 1, 80);
      break;
    case 'J':
      // The cursor stays where it was; row 25 is not erased.
      if (p[0] == 2)
        for (int r = 0; r < 24; ++r) screen_.rows[r].assign(80, U' ');
      break;
    case 'K':
      for (int c = col_; c <= 80; ++c) screen_.rows[row_ - 1][c - 1] = U' ';
      break;
    default:
      break;  // colours and the rest change no character
  }
}

// Every state is kept between calls, because a recv may end inside a telnet command, an escape
// sequence or a character.
void Terminal::feed(const std::string &bytes) {
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kIac:
        // 250 opens a subnegotiation, skipped until 255 240; 251 to 254 take one option byte; any
        // other command ends here. No reply is sent.
        state_ = b == 250               ? State::kIacSub
                 : b >= 251 && b <= 254 ? State::kIacOption
                                        : State::kText;
        continue;
      case State::kIacOption:
        state_ = State::kText;
        continue;
      case State::kIacSub:
        if (b == 255) state_ = State::kIacSubIac;
        continue;
      case State::kIacSubIac:
        state_ = b == 240 ? State::kText : State::kIacSub;
        continue;
      case State::kEsc:
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
        } else {
          state_ = State::kText;
        }
        continue;
      case State::kCsi:
        if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
          params_ += static_cast<char>(b);
        } else {
          csi(static_cast<char>(b));
          state_ = State::kText;
        }
        continue;
      case State::kText:
        break;
    }
    if (utf8_left_ > 0 && (b & 0xC0) == 0x80) {
      utf8_ += static_cast<char>(b);
      if (--utf8_left_ == 0) {
        char32_t cp = 0;
        unsigned char lead = static_cast<unsigned char>(utf8_[0]);
        int n = static_cast<int>(utf8_.size());
        // The mask fits the sequence length: for three bytes 0x7F >> 3 is 0x0F, so lead E2
        // contributes 2.
        cp = lead & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (utf8_[k] & 0x3F);
        put(cp);
      }
      continue;
    }
    // A character cut short is discarded without a mark, and this byte is read afresh.
    utf8_left_ = 0;
    if (b == 255) {
      state_ = State::kIac;
    } else if (b == 0x1B) {
      state_ = State::kEsc;
    } else if (b == '\r') {
      col_ = 1;
      wrap_pending_ = false;
    } else if (b == '\n') {
      wrap_pending_ = false;
      newline();
    } else if (b == '\b') {
      if (col_ > 1) --col_;
      wrap_pending_ = false;
    } else if (b >= 0xC0 && b < 0xF8) {
      utf8_.assign(1, static_cast<char>(b));
      utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    } else if (b >= 0x20 && b < 0x7F) {
      put(b);
    } else if (b >= 0x80) {
      put(U'?');  // not UTF-8: a byte this terminal cannot show
    }
  }
}

Caller::~Caller() {
  if (s_ != INVALID_SOCKET) closesocket(s_);
}

bool Caller::connect(int port) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(s_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

// Does at most one recv. True means the line is still usable, even if nothing arrived within
// wait_ms; false means it is closed or was never opened.
bool Caller::pump(int wait_ms) {
  if (closed_ || s_ == INVALID_SOCKET) return false;
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s_, &r);
  timeval tv = {wait_ms / 1000, (wait_ms % 1000) * 1000};
  if (select(0, &r, nullptr, nullptr, &tv) != 1) return true;
  char buf[4096];
  int n = recv(s_, buf, sizeof buf, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  std::string bytes(buf, static_cast<size_t>(n));
  received_ += bytes;
  term_.feed(bytes);
  return true;
}

// The screen is tested before the clock, so a zero timeout still gets one look. Reading in 50 ms
// slices keeps the deadline check frequent, and a closed line ends the wait early.
bool Caller::wait(const std::function<bool(const e2e::Screen &)> &pred, int timeout_ms) {
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    if (pred(term_.screen())) return true;
    if (now_ms() >= end) return false;
    if (!pump(50) && !pred(term_.screen())) return false;
  }
}

bool Caller::wait_text(const std::string &text, int timeout_ms) {
  return wait([&](const e2e::Screen &s) { return s.contains(text); }, timeout_ms);
}

void Caller::type(const std::string &keys) {
  send(s_, keys.data(), static_cast<int>(keys.size()), 0);
}

void Caller::hang_up(bool hard) {
  if (s_ == INVALID_SOCKET) return;
  if (hard) {
    // Linger on with zero seconds makes closesocket reset the connection and discard unsent data,
    // where a plain close shuts it down in order.
    linger l = {1, 0};
    setsockopt(s_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l), sizeof l);
  }
  closesocket(s_);
  // Clearing the handle makes a second hang-up and the destructor do nothing.
  s_ = INVALID_SOCKET;
  closed_ = true;
}

}  // namespace wine_e2e
