// The telnet protocol on the caller's line. Fed bytes as they arrive, in any split, the filter
// returns the data bytes: IAC IAC is the data byte 255; CR LF, CR NUL and a lone CR all become
// one CR; commands and negotiation are taken out.
//
// A board that hands its connection over has negotiated it already: then the filter starts no
// negotiation and answers none. Where the door itself is the telnet server (serve()), it asks
// for what every board asks for (the server echoes, go-ahead suppressed, binary both ways) and
// answers every request of the client, agreeing to those and refusing the rest, without ever
// answering the same state twice (RFC 1143), so that two sides cannot loop.
#ifndef TANDRELLE_DOOR_TELNET_H
#define TANDRELLE_DOOR_TELNET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace door {

class TelnetFilter {
 public:
  // A sub-negotiation is skipped, however long, to its IAC SE or to the next telnet command.
  // One whose IAC SE was lost ends when the line falls silent this long in the middle of it:
  // a client sends a sub-negotiation at once, a caller types after a pause.
  static constexpr int64_t kLostSeMs = 2000;

  // Appends the data bytes found in in[0..n) to out, and the answers owed to the client (only
  // while serving) to replies. quiet_ms: how long the line had been silent, while the door
  // watched it, before these bytes came.
  void feed(const uint8_t *in, size_t n, int64_t quiet_ms, std::string &out, std::string &replies);
  void feed(const uint8_t *in, size_t n, std::string &out, std::string &replies) {
    feed(in, n, 0, out, replies);
  }
  void feed(const uint8_t *in, size_t n, std::string &out) {
    std::string ignored;
    feed(in, n, 0, out, ignored);
  }
  // Makes the door the telnet server: appends its requests for character mode to out.
  void serve(std::string &out);
  bool serving() const { return serving_; }
  // Makes bytes safe to send as data while serving: 255 doubled and, until the client takes
  // binary, a NUL after every CR not followed by LF. Does nothing otherwise.
  void escape(std::string &bytes) const;
  // The client has agreed that the door's data is binary.
  bool binary_out() const;
  void reset();

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac, kCr };
  // One side of one option (RFC 1143, without the queue: the door never changes its mind).
  enum class Q : uint8_t { kNo, kYes, kWantNo, kWantYes };
  void negotiate(uint8_t verb, uint8_t option, std::string &replies);

  State state_ = State::kData;
  State resume_ = State::kData;  // where a command leaves off: a CR before it may still take its LF
  uint8_t verb_ = 0;             // WILL, WONT, DO or DONT waiting for its option
  bool serving_ = false;
  Q us_[256] = {};   // the door's side: WILL and WONT
  Q him_[256] = {};  // the client's side: DO and DONT
};

// The answers owed to the client and not sent yet. While the client's line is behind, answers
// wait here instead of in the line's outbox, one per option and side: a later answer about the
// same option replaces the earlier (only the door's latest state counts), so however much a
// client asks without reading, at most 512 answers of 3 bytes wait.
class TelnetAnswers {
 public:
  // Takes answers as TelnetFilter::feed gives them: IAC, a verb, an option.
  void add(const std::string &answers);
  // Appends what is owed, in the order first owed, and owes nothing more.
  void take(std::string &out);
  bool empty() const { return order_.empty(); }

 private:
  uint8_t verb_[2][256] = {};    // 0: nothing owed; [0] the door's side, [1] the client's
  std::vector<uint16_t> order_;  // side * 256 + option, each once
};

}  // namespace door

#endif
