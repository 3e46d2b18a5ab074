// Telnet input filtering: a byte-at-a-time state machine, so any split of the input across reads
// gives the same data. Commands may come between a CR and its LF or NUL; the pair still counts
// as one Enter.
#include "telnet.h"

namespace door {
namespace {

constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;
constexpr uint8_t kIac = 255;
// A sub-negotiation whose IAC SE never comes must not swallow the caller's keys for good.
constexpr size_t kMaxSub = 1024;

}  // namespace

void TelnetFilter::feed(const uint8_t *in, size_t n, std::string &out) {
  // The byte after IAC, outside or (when the SE was lost) inside a sub-negotiation.
  auto command = [this, &out](uint8_t b) {
    if (b == kIac) {
      out.push_back(static_cast<char>(kIac));
      state_ = State::kData;
    } else if (b == kSb) {
      state_ = State::kSub;
      sub_len_ = 0;
    } else if (b >= kWill && b <= kDont) {
      state_ = State::kOption;
    } else {
      state_ = resume_;  // NOP, GA, AYT, SE out of place and the rest: no data
    }
  };
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == '\n' || b == 0) break;
        if (b == kIac) {
          resume_ = State::kCr;
          state_ = State::kIac;
          break;
        }
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          resume_ = State::kData;
          state_ = State::kIac;
        } else {
          out.push_back(static_cast<char>(b));
          if (b == '\r') state_ = State::kCr;
        }
        break;
      case State::kIac:
        command(b);
        break;
      case State::kOption:
        state_ = resume_;
        break;
      case State::kSub:
        if (b == kIac)
          state_ = State::kSubIac;
        else if (++sub_len_ > kMaxSub)
          state_ = State::kData;
        break;
      case State::kSubIac:
        if (b == kSe) {
          state_ = resume_;
        } else if (b == kIac) {
          state_ = ++sub_len_ > kMaxSub ? State::kData : State::kSub;
        } else {
          command(b);
        }
        break;
    }
  }
}

void TelnetFilter::reset() {
  state_ = State::kData;
  resume_ = State::kData;
  sub_len_ = 0;
}

}  // namespace door
