// Telnet input filtering and, where the door is the server, negotiation: a byte-at-a-time state
// machine, so any split of the input across reads gives the same data and the same answers.
// Commands may come between a CR and its LF or NUL; the pair still counts as one Enter.
#include "telnet.h"

namespace door {
namespace {

constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kIac = 255;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;

// What the door agrees to do itself, and what it lets the client do. Everything else, from
// line mode to window sizes, is refused: the game needs none of it.
bool door_does(uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}
bool client_may(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

void put(std::string &out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

void TelnetFilter::serve(std::string &out) {
  serving_ = true;
  for (uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
    us_[option] = Q::kWantYes;
    put(out, kWill, option);
  }
  for (uint8_t option : {kSuppressGoAhead, kBinary}) {
    him_[option] = Q::kWantYes;
    put(out, kDo, option);
  }
}

bool TelnetFilter::binary_out() const { return us_[kBinary] == Q::kYes; }

void TelnetFilter::escape(std::string &bytes) const {
  if (!serving_) return;
  bool binary = binary_out();
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    out.push_back(static_cast<char>(b));
    if (b == kIac) out.push_back(static_cast<char>(kIac));
    if (b == '\r' && !binary && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
      out.push_back('\0');
  }
  bytes.swap(out);
}

void TelnetFilter::negotiate(uint8_t verb, uint8_t option, std::string &replies) {
  if (!serving_) return;
  bool about_us = verb == kDo || verb == kDont;
  bool wants_yes = verb == kWill || verb == kDo;
  Q &q = about_us ? us_[option] : him_[option];
  bool agree = about_us ? door_does(option) : client_may(option);
  uint8_t yes = about_us ? kWill : kDo;
  uint8_t no = about_us ? kWont : kDont;
  if (wants_yes) {
    switch (q) {
      case Q::kNo:
        q = agree ? Q::kYes : Q::kNo;
        put(replies, agree ? yes : no, option);
        break;
      case Q::kYes:
        break;
      case Q::kWantNo:  // an agreement to what the door asked to end: it stays off
        q = Q::kNo;
        break;
      case Q::kWantYes:  // the answer to the door's own request
        q = Q::kYes;
        break;
    }
  } else {
    switch (q) {
      case Q::kNo:
        break;
      case Q::kYes:
        q = Q::kNo;
        put(replies, no, option);
        break;
      case Q::kWantNo:
      case Q::kWantYes:  // refused: the door asks no more
        q = Q::kNo;
        break;
    }
  }
}

void TelnetFilter::feed(const uint8_t *in, size_t n, int64_t quiet_ms, std::string &out,
                        std::string &replies) {
  // Its IAC SE was lost: what comes after the silence is the caller's again.
  if (n > 0 && quiet_ms >= kLostSeMs && (state_ == State::kSub || state_ == State::kSubIac))
    state_ = resume_;
  // The byte after IAC, outside or (when the SE was lost) inside a sub-negotiation.
  auto command = [this, &out](uint8_t b) {
    if (b == kIac) {
      out.push_back(static_cast<char>(kIac));
      state_ = State::kData;
    } else if (b == kSb) {
      state_ = State::kSub;
    } else if (b >= kWill && b <= kDont) {
      verb_ = b;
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
        negotiate(verb_, b, replies);
        state_ = resume_;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        if (b == kSe) {
          state_ = resume_;
        } else if (b == kIac) {
          state_ = State::kSub;
        } else {
          command(b);
        }
        break;
    }
  }
}

void TelnetFilter::reset() { *this = TelnetFilter{}; }

void TelnetAnswers::add(const std::string &answers) {
  for (size_t i = 0; i + 2 < answers.size(); i += 3) {
    uint8_t verb = static_cast<uint8_t>(answers[i + 1]);
    uint8_t option = static_cast<uint8_t>(answers[i + 2]);
    if (verb < kWill || verb > kDont) continue;
    int side = verb == kWill || verb == kWont ? 0 : 1;
    if (verb_[side][option] == 0) order_.push_back(static_cast<uint16_t>(side * 256 + option));
    verb_[side][option] = verb;
  }
}

void TelnetAnswers::take(std::string &out) {
  for (uint16_t key : order_) {
    uint8_t &verb = verb_[key / 256][key % 256];
    put(out, verb, static_cast<uint8_t>(key % 256));
    verb = 0;
  }
  order_.clear();
}

}  // namespace door
