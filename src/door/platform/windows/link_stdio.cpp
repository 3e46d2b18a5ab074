// The caller on standard input and output. A console there is read as the console is; a pipe
// cannot be read without blocking, so a thread of its own reads it and the door waits on that
// thread's event.
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "console.h"
#include "links.h"
#include "overlapped.h"
#include "win32.h"

namespace door {

namespace {

// What the reading thread fills; shared with it, as it may outlive the line.
struct Incoming {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::mutex mutex;
  uint8_t data[8192];
  size_t have = 0;
  bool ended = false;
};

void pump(HANDLE in, std::shared_ptr<Incoming> s) {
  for (;;) {
    uint8_t chunk[1024];
    DWORD n = 0;
    BOOL ok = ReadFile(in, chunk, sizeof chunk, &n, nullptr);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!ok || n == 0) {
      s->ended = true;
      SetEvent(s->ready);
      return;
    }
    // A caller who types faster than the door reads loses only what overflows.
    size_t room = sizeof s->data - s->have;
    if (n > room) n = static_cast<DWORD>(room);
    std::memcpy(s->data + s->have, chunk, n);
    s->have += n;
    SetEvent(s->ready);
  }
}

class PipeLink : public Link {
 public:
  PipeLink(HANDLE in, HANDLE out) : out_(out), in_(std::make_shared<Incoming>()) {
    // Detached: it may sit in a read until the process ends.
    std::thread(pump, in, in_).detach();
  }

  long read(uint8_t *buf, size_t cap) override {
    Incoming &s = *in_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.have > 0) {
      size_t n = s.have < cap ? s.have : cap;
      std::memcpy(buf, s.data, n);
      std::memmove(s.data, s.data + n, s.have - n);
      s.have -= n;
      if (s.have == 0 && !s.ended) ResetEvent(s.ready);
      return static_cast<long>(n);
    }
    return s.ended ? -1 : 0;
  }

  bool write(const uint8_t *data, size_t len) override {
    if (dead_) return false;
    while (len > 0) {
      DWORD n = 0;
      if (!WriteFile(out_, data, static_cast<DWORD>(len > 0x8000 ? 0x8000 : len), &n, nullptr) ||
          n == 0) {
        dead_ = true;
        return false;
      }
      data += n;
      len -= n;
    }
    return true;
  }

  int fd() const override { return win32::to_slot(in_->ready); }
  bool carrier() override {
    std::lock_guard<std::mutex> lock(in_->mutex);
    return !dead_ && !(in_->ended && in_->have == 0);
  }
  void close() override {}

 private:
  HANDLE out_;
  std::shared_ptr<Incoming> in_;
  bool dead_ = false;
};

}  // namespace

std::unique_ptr<Link> open_stdio_link() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode)) return open_console_link();
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<PipeLink>(in, out);
}

}  // namespace door
