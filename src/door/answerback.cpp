/*
 * Strips a terminal's automatic ENQ replies from the input and leaves the other bytes in their
 * order. Each read goes through feed, which gathers the answerback while learning is on, then
 * removes exact copies of it as long as the count kept by sent is above zero. Bytes held at the
 * end of a read come out through a later feed or through release.
 */
#include "answerback.h"

#include <cctype>

namespace door {

namespace {

constexpr int kMostPending = 1 << 20;

}  // namespace

void AnswerbackFilter::learn(int after) {
  tried_ = true;
  before_ = after;
  capturing_ = after == 0;
  captured_ = false;
  report_.clear();
  report_state_ = 0;
  got_.clear();
}

std::string AnswerbackFilter::learnt() {
  std::string back;
  if (captured_) {
    known_ = got_;
  } else {
    // got_ arrived before the unfinished report_, so this keeps arrival order.
    back = got_ + report_;
  }
  before_ = -1;
  capturing_ = captured_ = false;
  report_.clear();
  report_state_ = 0;
  got_.clear();
  return back;
}

void AnswerbackFilter::sent(int n, int64_t now_ms, int64_t window_ms) {
  if (n <= 0 || known_.empty()) return;
  // ENQs whose window has run out must not swell the new count.
  if (until_ < now_ms) pending_ = 0;
  pending_ = pending_ + n > kMostPending ? kMostPending : pending_ + n;
  until_ = now_ms + window_ms;
}

// Counts the answers ESC [ digits ; digits R as they pass; between the two that delimit the
// answerback, every byte is the answerback's, and a possible answer is held until it is one.
void AnswerbackFilter::learn_from(std::string &data) {
  std::string out;
  for (char ch : data) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (before_ < 0) {
      out += ch;
      continue;
    }
    // 0 is outside an answer, 1 after ESC, 2 after ESC [; kept between calls, so a split answer
    // still counts.
    int st = report_state_;
    if ((st == 0 && b == 27) || (st == 1 && b == '[') ||
        (st == 2 && (std::isdigit(b) != 0 || b == ';'))) {
      report_state_ = st < 2 ? st + 1 : 2;
      (capturing_ ? report_ : out) += ch;
      continue;
    }
    report_state_ = 0;
    if (st == 2 && b == 'R') {
      if (capturing_) {
        out += report_ + ch;
        report_.clear();
        capturing_ = false;
        captured_ = true;
        before_ = -1;
      } else {
        out += ch;
        // After learn(1), the first answer takes before_ from 1 to 0, and the bytes up to the next
        // answer collect in got_.
        if (before_ > 0 && --before_ == 0) capturing_ = true;
      }
      continue;
    }
    // No answer after all: its bytes are what they are.
    if (capturing_) {
      got_ += report_;
      report_.clear();
    }
    // An ESC that breaks off one sequence may start another.
    if (b == 27) {
      report_state_ = 1;
      (capturing_ ? report_ : out) += ch;
      continue;
    }
    (capturing_ ? got_ : out) += ch;
  }
  data.swap(out);
}

void AnswerbackFilter::take(std::string &data, int64_t now_ms) {
  if (known_.empty()) return;
  if (pending_ > 0 && now_ms > until_) pending_ = 0;
  std::string out;
  // Overdue bytes go out first, unmatched, ahead of the new data.
  if (!held_.empty() && now_ms >= held_until_) {
    out.swap(held_);
    held_.clear();
  }
  std::string buf = held_ + data;
  held_.clear();
  size_t i = 0;
  while (i < buf.size()) {
    if (pending_ > 0 && buf.compare(i, known_.size(), known_) == 0) {
      i += known_.size();
      --pending_;
      continue;
    }
    size_t rest = buf.size() - i;
    // With PuTTY known, a read ending in PuT is held; TY completes the reply, while x releases all
    // four bytes.
    if (pending_ > 0 && rest < known_.size() && buf.compare(i, rest, known_, 0, rest) == 0) {
      // The line may have cut the reply: its rest decides.
      held_ = buf.substr(i);
      held_until_ = now_ms + kPieceWaitMs;
      break;
    }
    out += buf[i++];
  }
  data.swap(out);
}

void AnswerbackFilter::feed(std::string &data, int64_t now_ms) {
  if (before_ >= 0) learn_from(data);
  take(data, now_ms);
}

std::string AnswerbackFilter::release(int64_t now_ms, bool forced) {
  std::string back;
  if (held_.empty() || (!forced && now_ms < held_until_)) return back;
  back.swap(held_);
  return back;
}

}  // namespace door
