// A terminal with an answerback replies to every ENQ (byte 5, which is the club of CP437 and
// goes out as such) with its answerback text, "PuTTY" or "This is fqterm." for example. Those
// replies are not the caller's keys and must not become commands.
//
// The rule: only within the reply window after output that
// held ENQ (the line's measured round trip and less than a human's reaction time beyond it, so
// before anyone could answer what the output showed), only a read that is the reply whole (once it
// is known, its pieces too), and only as many replies as ENQs went out. The first such reply, two
// printable characters or more in one read (a typist's keys arrive one read each), is taken as the
// terminal's answerback; afterwards only a read starting with that same text is a reply, or one
// ending in a first piece of it, two bytes or more, that the line cut off: the reads that follow in
// the window then go on with its rest. Whatever else arrives is the caller's. Its limit: on a
// terminal without an answerback, two or more keys that reach the door in one read inside the
// first window (a paste, keys the network batched) are taken for the answerback.
#ifndef TANDRELLE_DOOR_ANSWERBACK_H
#define TANDRELLE_DOOR_ANSWERBACK_H

#include <cstdint>
#include <string>

namespace door {

// Beyond the round trip: shorter than anyone reacts to what the output showed.
constexpr int64_t kReplyMarginMs = 100;

class AnswerbackFilter {
 public:
  // n ENQ bytes went to the caller at now_ms; their replies are looked for until
  // now_ms + window_ms.
  void sent(int n, int64_t now_ms, int64_t window_ms);
  // Takes the replies out of data, one read's bytes that arrived at now_ms.
  void feed(std::string &data, int64_t now_ms);
  // The terminal's answerback as learnt; "" while none is known.
  const std::string &answerback() const { return known_; }

 private:
  std::string known_;
  int pending_ = 0;     // ENQs sent whose replies have not come
  size_t partial_ = 0;  // bytes of a cut reply taken so far; its rest is still to come
  int64_t until_ = -1;
};

}  // namespace door

#endif
