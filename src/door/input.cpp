// The key operations. One queue, fed by the kernel from the caller's line and the console.
#include <cctype>
#include <cstdint>

#include "core.h"
#include "door.h"
#include "start.h"

namespace {

// Returns the byte as 0 to 255, so a typed 0xFF stays distinct from -1, which means the queue is
// empty.
int next_key() {
  door::Visit &d = door::visit();
  if (d.keys.empty()) return -1;
  unsigned char k = d.keys.front();
  d.keys.pop_front();
  return k;
}

}  // namespace

extern "C" char od_get_key(BOOL bWait) {
  if (!door::ensure_started()) return 0;
  door::kernel_pass();
  int k = next_key();
  // A wait can also end because a kernel deadline fell due, so the queue may still be empty
  // afterwards.
  while (k < 0 && bWait) {
    door::wait_for_input(-1);
    door::kernel_pass();
    k = next_key();
  }
  return k < 0 ? 0 : static_cast<char>(k);
}

extern "C" char od_get_answer(const char *pszOptions) {
  if (pszOptions == nullptr || *pszOptions == '\0') return 0;
  for (;;) {
    // Without this test a failed start would make od_get_key return 0 each time and the loop would
    // spin.
    if (!door::ensure_started()) return 0;
    char key = od_get_key(TRUE);
    int up = std::toupper(static_cast<unsigned char>(key));
    // The option's own spelling is returned: with "yN", a typed Y gives 'y'.
    for (const char *o = pszOptions; *o; ++o)
      if (std::toupper(static_cast<unsigned char>(*o)) == up) return *o;
  }
}

extern "C" void od_clear_keybuffer(void) {
  if (!door::ensure_started()) return;
  // The pass comes first so that input already waiting on the line is queued and discarded too.
  door::kernel_pass();
  door::visit().keys.clear();
}

// Leaves the key in the queue. Zero or negative lMilliseconds polls once without waiting.
extern "C" BOOL od_input_wait(long lMilliseconds) {
  if (!door::ensure_started()) return FALSE;
  door::kernel_pass();
  door::Visit &d = door::visit();
  if (!d.keys.empty()) return TRUE;
  door::Clock &c = door::clock();
  int64_t end = c.mono_ms() + (lMilliseconds > 0 ? lMilliseconds : 0);
  for (;;) {
    int64_t left = end - c.mono_ms();
    if (left <= 0) return FALSE;
    door::wait_for_input(left);
    door::kernel_pass();
    if (!d.keys.empty()) return TRUE;
  }
}
