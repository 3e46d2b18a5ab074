// Filters telnet commands out of the caller's input. Fed bytes as they arrive, in any split;
// returns the data bytes. IAC IAC is the data byte 255; CR LF, CR NUL and a lone CR all become
// one CR. Starts no negotiation and answers none.
#ifndef TANDRELLE_DOOR_TELNET_H
#define TANDRELLE_DOOR_TELNET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace door {

class TelnetFilter {
 public:
  // Appends the data bytes found in in[0..n) to out.
  void feed(const uint8_t *in, size_t n, std::string &out);
  void reset();

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac, kCr };
  State state_ = State::kData;
  State resume_ = State::kData;  // where a command leaves off: a CR before it may still take its LF
  size_t sub_len_ = 0;  // bytes of the current sub-negotiation, bounded in case its end is lost
};

}  // namespace door

#endif
