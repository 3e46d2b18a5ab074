// A terminal with an answerback replies to every ENQ (byte 5, which is the club of CP437 and
// goes out as such) with its answerback text, "PuTTY" or "This is fqterm." for example. Those
// replies are not the caller's keys and must not become commands.
//
// The rule: the answerback is learnt once, at start-up, from an ENQ of the start-up probe's own,
// sent between two of its cursor-position requests: whatever bytes arrive between those two
// answers are the answerback, controls included, however the line cut them. Nothing else is ever
// learnt; a terminal that sent nothing there has no answerback, and then nothing is taken out.
// Afterwards, while ENQs the door sent are unanswered (within kReplyBoundMs, since how long a
// slow line holds the bytes cannot be known), each arrival of that exact text is one reply and
// is taken out. A terminal sends its reply when it takes the ENQ, before anything the caller
// types after seeing it, so the count cannot take a key typed in answer to the screen. A piece
// of the text at the end of a read is held until the next read, or kPieceWaitMs: the rest of the
// reply makes it one, anything else gives the held bytes back as keys, late but whole.
// Its limits: an answerback of one byte cannot be told from that key, so that key typed while an
// ENQ is unanswered is taken; and a key that arrives exactly between the two answers at start-up
// is taken for the answerback.
#ifndef TANDRELLE_DOOR_ANSWERBACK_H
#define TANDRELLE_DOOR_ANSWERBACK_H

#include <cstdint>
#include <string>

namespace door {

// How long after an ENQ went out its reply is still awaited, beyond the line's round trip.
constexpr int64_t kReplyBoundMs = 30000;
// How long a piece of a reply waits for its rest.
constexpr int64_t kPieceWaitMs = 500;

class AnswerbackFilter {
 public:
  // The probe is about to send requests whose answers arrive from now on; what arrives between
  // the after-th of them and the next is the answerback.
  void learn(int after);
  // Whether the probe has learnt already (or tried to): it is done once.
  bool tried() const { return tried_; }
  // The probe has ended: the answerback is known if both answers came. Returns the bytes taken
  // for it when the second answer never came: they were the caller's.
  std::string learnt();
  // n ENQ bytes went to the caller at now_ms; their replies are awaited until now_ms + window_ms.
  void sent(int n, int64_t now_ms, int64_t window_ms);
  // Takes the replies out of data, one read's bytes that arrived at now_ms (and, while
  // learning, the answerback).
  void feed(std::string &data, int64_t now_ms);
  // When held bytes are due back (-1: none held).
  int64_t deadline() const { return held_.empty() ? -1 : held_until_; }
  // The held bytes, once their time has come (or now, when forced): the caller's.
  std::string release(int64_t now_ms, bool forced = false);
  // The terminal's answerback as learnt; "" while none is known.
  const std::string &answerback() const { return known_; }

 private:
  void learn_from(std::string &data);
  void take(std::string &data, int64_t now_ms);

  std::string known_;
  bool tried_ = false;
  // Learning: -1 off; else the answers still to come before the answerback.
  int before_ = -1;
  bool capturing_ = false, captured_ = false;
  std::string report_;  // a possible answer begun, while capturing
  int report_state_ = 0;
  std::string got_;
  // Filtering.
  int pending_ = 0;  // ENQs sent whose replies have not come
  int64_t until_ = -1;
  std::string held_;  // a piece of a reply that ended a read
  int64_t held_until_ = -1;
};

}  // namespace door

#endif
