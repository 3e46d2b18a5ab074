#include "keys.h"

#include <cctype>
#include <cstdlib>

namespace door {

namespace {

constexpr size_t kMaxParams = 24;

Key char_key(unsigned c) { return Key{Key::kChar, c & 0xFF, 0, 0}; }
// The scan code fills the high byte: Up, 0x48, becomes 0x4800.
Key ext_key(unsigned scan, unsigned ch = 0) { return Key{Key::kExtended, (scan << 8) | ch, 0, 0}; }

}  // namespace

unsigned alt_scan_code(uint8_t ch) {
  // A letter's index plus 0x10 is its scan code, and the zeros pad the gaps between keyboard rows:
  // 'a' sits at index 14 and gives 0x1E.
  static const char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  ch = static_cast<uint8_t>(std::tolower(ch));
  if (ch >= '1' && ch <= '9') return 0x78 + (ch - '1');
  if (ch == '0') return 0x81;
  for (unsigned i = 0; i < sizeof kRows - 1; ++i)
    if (kRows[i] != 0 && static_cast<uint8_t>(kRows[i]) == ch) return 0x10 + i;
  return 0;
}

void KeyDecoder::reset() {
  state_ = State::kGround;
  after_cr_ = false;
  patient_ = false;
  last_ = -1;
  answers_until_ = -1;
  params_.clear();
}

int64_t KeyDecoder::deadline() const {
  if (state_ == State::kGround) return -1;
  int64_t next = last_ + (patient_ ? kAnswerWaitMs : kEscWaitMs);
  int64_t whole = since_ + (patient_ ? kAnswerMaxMs : kSequenceMaxMs);
  return next < whole ? next : whole;
}

void KeyDecoder::tick(int64_t now_ms, std::vector<Key> &out) {
  if (state_ == State::kGround || now_ms < deadline()) return;
  // Only a lone ESC is a key; the pieces of an unfinished sequence are dropped, so that they
  // never arrive as command letters.
  if (state_ == State::kEsc) out.push_back(char_key(27));
  state_ = State::kGround;
  params_.clear();
}

void KeyDecoder::feed(const uint8_t *bytes, size_t n, int64_t now_ms, std::vector<Key> &out) {
  tick(now_ms, out);
  for (size_t i = 0; i < n; ++i) byte(bytes[i], now_ms, out);
  if (n > 0) last_ = now_ms;
}

void KeyDecoder::finish_csi(uint8_t final, std::vector<Key> &out) {
  switch (final) {
    case 'A':
      out.push_back(ext_key(kScanUp));
      return;
    case 'B':
      out.push_back(ext_key(kScanDown));
      return;
    case 'C':
      out.push_back(ext_key(kScanRight));
      return;
    case 'D':
      out.push_back(ext_key(kScanLeft));
      return;
    case 'H':
      out.push_back(ext_key(kScanHome));
      return;
    case 'F':
    case 'K':
      out.push_back(ext_key(kScanEnd));
      return;
    case 'R': {
      // "12;40" gives row 12, column 40; a report without a semicolon is dropped.
      size_t semi = params_.find(';');
      if (semi == std::string::npos ||
          params_.find_first_not_of("0123456789;") != std::string::npos)
        return;
      Key k;
      k.kind = Key::kCursorReport;
      k.row = std::atoi(params_.c_str());
      k.col = std::atoi(params_.c_str() + semi + 1);
      out.push_back(k);
      return;
    }
    case '~': {
      static const unsigned kTilde[] = {0,         kScanHome, kScanIns,  kScanDel, kScanEnd,
                                        kScanPgUp, kScanPgDn, kScanHome, kScanEnd};
      int n = std::atoi(params_.c_str());
      if (n >= 1 && n <= 8) {
        out.push_back(ext_key(kTilde[n]));
      } else if (n >= 11 && n <= 15) {
        out.push_back(ext_key(kScanF1 + (n - 11)));
      } else if (n >= 17 && n <= 21) {
        // The numbering skips 16: 15 gives F5 (0x3F) and 17 gives F6 (0x40).
        out.push_back(ext_key(kScanF1 + 5 + (n - 17)));
      }
      return;
    }
  }
  // Any other complete sequence is swallowed whole.
}

void KeyDecoder::byte(uint8_t b, int64_t now_ms, std::vector<Key> &out) {
  switch (state_) {
    case State::kGround:
      if (after_cr_) {
        after_cr_ = false;
        if (b == '\n' || b == 0) return;
      }
      if (b == 27 || b == 0) {
        state_ = b == 27 ? State::kEsc : State::kNul;
        since_ = now_ms;
        patient_ = answers_until_ >= 0 && now_ms < answers_until_;
      } else if (b == '\r') {
        out.push_back(char_key('\r'));
        after_cr_ = true;
      } else if (b == 127 || b == 8) {
        out.push_back(char_key(8));
      } else {
        out.push_back(char_key(b));
      }
      return;

    case State::kEsc:
      if (b == '[') {
        state_ = State::kCsi;
        params_.clear();
      } else if (b == 'O') {
        state_ = State::kSs3;
      } else if (console_ && alt_scan_code(b) != 0) {
        out.push_back(ext_key(alt_scan_code(b)));
        state_ = State::kGround;
      } else {
        out.push_back(char_key(27));
        state_ = State::kGround;
        byte(b, now_ms, out);
      }
      return;

    case State::kCsi:
      if (b >= 0x40 && b <= 0x7E) {
        finish_csi(b, out);
        state_ = State::kGround;
        params_.clear();
      } else if (b >= 0x20 && b <= 0x3F) {
        // An absurdly long sequence is still swallowed whole; only its start is kept.
        if (params_.size() < kMaxParams) params_ += static_cast<char>(b);
      } else {
        // A control byte inside: the sequence was broken off. Drop it and take the byte.
        state_ = State::kGround;
        params_.clear();
        byte(b, now_ms, out);
      }
      return;

    case State::kSs3:
      state_ = State::kGround;
      if ((b >= 'A' && b <= 'D') || b == 'H' || b == 'F') {
        finish_csi(b, out);
      } else if (b >= 'P' && b <= 'S') {
        out.push_back(ext_key(kScanF1 + (b - 'P')));
      } else if (b == 27) {
        byte(b, now_ms, out);
      }
      return;

    case State::kNul:
      state_ = State::kGround;
      out.push_back(ext_key(b));
      return;
  }
}

}  // namespace door
