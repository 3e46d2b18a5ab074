// The telnet input filter on arbitrary bytes: whatever the split into reads, the data (and, when
// the door is the server, its answers) are the same, and neither grows beyond the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t cut = data[0] % size;
  const uint8_t *in = data + 1;
  size_t n = size - 1;
  cut = cut > n ? n : cut;

  door::TelnetFilter whole;
  std::string a;
  whole.feed(in, n, a);

  door::TelnetFilter split;
  std::string b;
  split.feed(in, cut, b);
  split.feed(in + cut, n - cut, b);

  door::TelnetFilter bytewise;
  std::string c;
  for (size_t i = 0; i < n; ++i) bytewise.feed(in + i, 1, c);

  if (a != b || a != c || a.size() > n) std::abort();

  // Serving: the same data, and the same answers whatever the split; never more answers than
  // three bytes per request received.
  door::TelnetFilter serving_whole, serving_bytewise;
  std::string requests, d, e, answers_whole, answers_bytewise;
  serving_whole.serve(requests);
  serving_bytewise.serve(requests);
  serving_whole.feed(in, n, d, answers_whole);
  for (size_t i = 0; i < n; ++i) serving_bytewise.feed(in + i, 1, e, answers_bytewise);
  if (d != a || e != a || answers_whole != answers_bytewise || answers_whole.size() > n)
    std::abort();
  // Merged while the line is behind: never more than the answers, nor than one per option
  // and side.
  door::TelnetAnswers owed;
  owed.add(answers_whole);
  std::string merged;
  owed.take(merged);
  if (merged.size() > answers_whole.size() || merged.size() > 512 * 3 || !owed.empty())
    std::abort();
  return 0;
}
