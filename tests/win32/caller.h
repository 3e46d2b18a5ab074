// A telnet caller for the Windows end-to-end tests: a Winsock connection to the test board,
// and the 80x24 screen a plain ANSI terminal would show for what the door sends.
#ifndef TANDRELLE_TESTS_WIN32_CALLER_H
#define TANDRELLE_TESTS_WIN32_CALLER_H

#include <winsock2.h>

#include <functional>
#include <string>

#include "e2e_support.h"

namespace wine_e2e {

int64_t now_ms();

// The screen of a terminal fed the door's bytes (UTF-8 text, the door's cursor, erase and colour
// sequences; colours are not kept). Telnet commands in the stream are dropped.
class Terminal {
 public:
  Terminal();
  void feed(const std::string &bytes);
  const e2e::Screen &screen() const { return screen_; }

 private:
  void put(char32_t ch);
  void csi(char final);
  void newline();

  e2e::Screen screen_;
  int row_ = 1, col_ = 1;
  bool wrap_pending_ = false;
  enum class State { kText, kEsc, kCsi, kIac, kIacOption, kIacSub, kIacSubIac } state_{};
  std::string params_;
  std::string utf8_;
  int utf8_left_ = 0;
};

class Caller {
 public:
  Caller() = default;
  ~Caller();
  Caller(const Caller &) = delete;
  Caller &operator=(const Caller &) = delete;

  bool connect(int port);
  // Reads what has come within wait_ms; false once the connection has ended.
  bool pump(int wait_ms);
  bool wait(const std::function<bool(const e2e::Screen &)> &pred, int timeout_ms);
  bool wait_text(const std::string &text, int timeout_ms);
  void type(const std::string &keys);
  // Hangs up: a reset when hard, else an orderly close.
  void hang_up(bool hard);
  const e2e::Screen &screen() const { return term_.screen(); }
  const std::string &received() const { return received_; }
  bool closed() const { return closed_; }

 private:
  SOCKET s_ = INVALID_SOCKET;
  Terminal term_;
  std::string received_;
  bool closed_ = false;
};

}  // namespace wine_e2e

#endif
