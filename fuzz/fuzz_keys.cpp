// The key decoder on arbitrary bytes with arbitrary timing: whatever the split into reads, the
// same keys come out, and no more keys than bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "keys.h"

namespace {

bool same(const std::vector<door::Key> &a, const std::vector<door::Key> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].code != b[i].code || a[i].row != b[i].row ||
        a[i].col != b[i].col)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  bool console = data[0] & 1;
  const uint8_t *in = data + 1;
  size_t n = size - 1;

  // All at one instant, then byte by byte at the same instant: the same keys.
  door::KeyDecoder whole(console), bytewise(console);
  std::vector<door::Key> a, b;
  whole.feed(in, n, 0, a);
  for (size_t i = 0; i < n; ++i) bytewise.feed(in + i, 1, 0, b);
  whole.tick(door::KeyDecoder::kEscWaitMs, a);
  bytewise.tick(door::KeyDecoder::kEscWaitMs, b);
  if (!same(a, b) || a.size() > n) std::abort();
  if (whole.deadline() != -1) std::abort();

  // With time passing between bytes (each byte's value as milliseconds), nothing is left
  // pending at the end and no key is invented.
  door::KeyDecoder timed(console);
  std::vector<door::Key> c;
  int64_t now = 0;
  for (size_t i = 0; i < n; ++i) {
    now += in[i] * 4;
    timed.feed(in + i, 1, now, c);
  }
  timed.tick(now + door::KeyDecoder::kEscWaitMs, c);
  if (c.size() > n || timed.deadline() != -1) std::abort();

  // The same while answers are expected for the first half of that time: sequences wait longer,
  // within their bound, and still nothing is left pending or invented.
  door::KeyDecoder patient(console);
  std::vector<door::Key> p;
  patient.expect_answers(now / 2);
  now = 0;
  for (size_t i = 0; i < n; ++i) {
    now += in[i] * 4;
    patient.feed(in + i, 1, now, p);
  }
  patient.tick(now + door::KeyDecoder::kAnswerMaxMs, p);
  if (p.size() > n || patient.deadline() != -1) std::abort();
  return 0;
}
