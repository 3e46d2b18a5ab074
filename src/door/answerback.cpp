#include "answerback.h"

#include <algorithm>

namespace door {

namespace {

bool printable(const std::string &s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// True when s is r copies of its first s.size() / r bytes.
bool repeats(const std::string &s, int r) {
  size_t n = s.size() / static_cast<size_t>(r);
  if (n == 0 || n * static_cast<size_t>(r) != s.size()) return false;
  for (size_t i = n; i < s.size(); ++i)
    if (s[i] != s[i - n]) return false;
  return true;
}

}  // namespace

void AnswerbackFilter::sent(int n, int64_t now_ms, int64_t window_ms) {
  if (n <= 0) return;
  if (until_ < now_ms) {
    pending_ = 0;
    partial_ = 0;
  }
  pending_ += n;
  until_ = now_ms + window_ms;
}

void AnswerbackFilter::feed(std::string &data, int64_t now_ms) {
  if ((pending_ == 0 && partial_ == 0) || data.empty()) return;
  if (now_ms > until_) {
    pending_ = 0;
    partial_ = 0;
    return;
  }
  if (known_.empty()) {
    if (data.size() < 2 || !printable(data)) return;
    // The replies to several ENQs may come in one read: the same text each time.
    for (int r = pending_; r >= 1; --r) {
      if (!repeats(data, r)) continue;
      known_ = data.substr(0, data.size() / static_cast<size_t>(r));
      pending_ -= r;
      data.clear();
      return;
    }
    return;
  }
  size_t at = 0;
  if (partial_ > 0) {
    // The rest of a reply that an earlier read began.
    size_t n = std::min(known_.size() - partial_, data.size());
    bool goes_on = data.compare(0, n, known_, partial_, n) == 0;
    partial_ = goes_on ? partial_ + n : 0;
    if (goes_on) at = n;
    if (partial_ == known_.size()) partial_ = 0;
    if (partial_ > 0) {
      data.clear();
      return;
    }
  }
  while (pending_ > 0 && data.compare(at, known_.size(), known_) == 0) {
    at += known_.size();
    --pending_;
  }
  // A reply the line cut off: its first piece ends the read.
  size_t rest = data.size() - at;
  if (pending_ > 0 && rest >= 2 && rest < known_.size() &&
      data.compare(at, rest, known_, 0, rest) == 0) {
    partial_ = rest;
    --pending_;
    at = data.size();
  }
  data.erase(0, at);
}

}  // namespace door
