// A caller at a board's telnet port, for the real-board stage (tests/boards/stage.py): a telnet
// client and a libvterm terminal, 80 columns by 25 rows, driven one command a line on standard
// input, one answer a line on standard output ("ok ...", or "fail ..." with the reason).
//
//   connect PORT TERMTYPE cp437|utf8   the terminal type the client gives, and how it shows bytes
//   expect SECONDS TEXT                until the screen holds TEXT (UTF-8)
//   expect_any SECONDS TEXT|TEXT...    until the screen holds one of them; answers its index
//   send TEXT                          bytes, with \r \n \e \xHH escapes
//   quiet MS SECONDS                   until nothing has arrived for MS (at most SECONDS)
//   dump FILE                          the screen as JSON: cells [code point, attribute], cursor
//   hangup                             the connection closed (the caller hangs up)
//   closed SECONDS                     until the board closes the connection
//
// The terminal answers cursor-position reports, as the door's and the board's probes need. A
// CP437 terminal shows every byte but ESC, CR, LF, BS and NUL as its CP437 glyph.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cp437.h"

namespace {

constexpr int kRows = 25, kCols = 80;
const int kIbmFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class Caller {
 public:
  Caller() {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Caller::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Caller() {
    if (fd_ >= 0) close(fd_);
    vterm_free(vt_);
  }

  std::string connect_to(int port, const std::string &ttype, bool utf8) {
    ttype_ = ttype;
    utf8_ = utf8;
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      return std::string("fail connect: ") + std::strerror(errno);
    return "ok";
  }

  // Reads what has arrived within wait_ms; false once the connection is closed.
  bool pump(int wait_ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return true;
    unsigned char buf[8192];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    last_byte_ms_ = now_ms();
    for (ssize_t i = 0; i < n; ++i) telnet_byte(buf[i]);
    flush_replies();
    return true;
  }

  bool has(const std::string &utf8) const { return text().find(utf8) != std::string::npos; }

  std::string text() const {
    std::string all;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        uint32_t cp = cell.chars[0] == 0 ? ' ' : cell.chars[0];
        put_utf8(all, cp);
      }
      all += '\n';
    }
    return all;
  }

  std::string dump() const {
    std::ostringstream o;
    o << "{\"rows\": [";
    for (int r = 0; r < kRows; ++r) {
      o << (r ? ",\n" : "\n") << "[";
      for (int c = 0; c < kCols; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        uint32_t cp = cell.chars[0] == 0 ? ' ' : cell.chars[0];
        o << (c ? "," : "") << "[" << cp << "," << attr_of(cell) << "]";
      }
      o << "]";
    }
    VTermPos cur;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cur);
    o << "],\n\"cursor\": [" << cur.row + 1 << "," << cur.col + 1 << "]}\n";
    return o.str();
  }

  void send(const std::string &bytes) {
    std::string out;
    for (char b : bytes) {
      out += b;
      if (static_cast<unsigned char>(b) == 255) out += b;
    }
    write_all(out);
  }

  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool open() const { return fd_ >= 0; }
  int64_t last_byte_ms() const { return last_byte_ms_; }

 private:
  static void on_output(const char *s, size_t len, void *user) {
    static_cast<Caller *>(user)->replies_.append(s, len);
  }
  static void put_utf8(std::string &s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  static int attr_of(const VTermScreenCell &cell) {
    bool bg = VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx < 8 &&
              !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    bool fg = VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx < 8 &&
              !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
    if (!bg || !fg) return -1;
    return kIbmFromAnsi[cell.fg.indexed.idx] | (kIbmFromAnsi[cell.bg.indexed.idx] << 4) |
           (cell.attrs.bold ? 0x08 : 0) | (cell.attrs.blink ? 0x80 : 0);
  }

  void write_all(const std::string &s) {
    size_t at = 0;
    while (fd_ >= 0 && at < s.size()) {
      ssize_t n = write(fd_, s.data() + at, s.size() - at);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  void flush_replies() {
    if (replies_.empty()) return;
    std::string r;
    r.swap(replies_);
    send(r);
  }

  // Telnet: the terminal type and window size are given when asked; binary and the server's
  // echo and go-ahead suppression are taken; everything else is refused.
  void telnet_byte(unsigned char b) {
    enum { kData, kIac, kOption, kSub, kSubIac };
    switch (state_) {
      case kData:
        if (b == 255) {
          state_ = kIac;
        } else {
          data_byte(b);
        }
        return;
      case kIac:
        if (b == 255) {
          data_byte(b);
          state_ = kData;
        } else if (b >= 251 && b <= 254) {
          verb_ = b;
          state_ = kOption;
        } else if (b == 250) {
          sub_.clear();
          state_ = kSub;
        } else {
          state_ = kData;
        }
        return;
      case kOption:
        option(verb_, b);
        state_ = kData;
        return;
      case kSub:
        if (b == 255) {
          state_ = kSubIac;
        } else {
          sub_ += static_cast<char>(b);
        }
        return;
      case kSubIac:
        if (b == 240) {
          subnegotiation();
          state_ = kData;
        } else {
          sub_ += static_cast<char>(b);
          state_ = kSub;
        }
        return;
    }
  }

  void option(unsigned char verb, unsigned char opt) {
    const unsigned char kWill = 251, kWont = 252, kDo = 253, kDont = 254;
    const unsigned char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
    std::string r;
    auto reply = [&](unsigned char v) {
      r += '\xFF';
      r += static_cast<char>(v);
      r += static_cast<char>(opt);
    };
    // An option already in the state asked for is not acknowledged again: a board that
    // answers every DO with WILL (WWIV does) would otherwise loop with us for ever.
    const bool yes = verb == kWill || verb == kDo;
    auto &state = verb == kWill || verb == kWont ? his_ : mine_;
    if (state[opt] == (yes ? 1 : 2)) return;
    if (verb == kDo) {
      if (opt == kTtype || opt == kNaws || opt == kBinary || opt == kSga) {
        reply(kWill);
        if (opt == kNaws) r += std::string("\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0", 9);
      } else {
        reply(kWont);
      }
    } else if (verb == kWill) {
      reply(opt == kEcho || opt == kSga || opt == kBinary ? kDo : kDont);
    } else {
      state[opt] = 2;
      return;  // WONT and DONT need no answer here
    }
    const unsigned char answer = static_cast<unsigned char>(r[1]);
    state[opt] = answer == kWill || answer == kDo ? 1 : 2;
    write_all(r);
  }

  void subnegotiation() {
    if (sub_.size() >= 2 && static_cast<unsigned char>(sub_[0]) == 24 && sub_[1] == 1) {
      std::string r = std::string("\xFF\xFA\x18\x00", 4) + ttype_ + "\xFF\xF0";
      write_all(r);
    }
  }

  void data_byte(unsigned char b) {
    if (utf8_) {
      vterm_input_write(vt_, reinterpret_cast<const char *>(&b), 1);
      return;
    }
    std::string t;
    if (esc_ == 1) {
      t += static_cast<char>(b);
      esc_ = b == '[' ? 2 : 0;
    } else if (esc_ == 2) {
      t += static_cast<char>(b);
      if (b >= 0x40 && b <= 0x7E) esc_ = 0;
    } else if (b == 27) {
      esc_ = 1;
      t += static_cast<char>(b);
    } else if (b == '\r' || b == '\n' || b == '\b' || b == 0 || b == 7) {
      t += static_cast<char>(b);
    } else if (b < 32 || b >= 127) {
      door::append_utf8(t, b);
    } else {
      t += static_cast<char>(b);
    }
    vterm_input_write(vt_, t.data(), t.size());
  }

  VTerm *vt_;
  VTermScreen *screen_;
  int fd_ = -1;
  std::string ttype_;
  bool utf8_ = false;
  int esc_ = 0;
  int state_ = 0;
  unsigned char verb_ = 0;
  std::string sub_, replies_;
  // Each telnet option's state, his and mine: 0 not negotiated, 1 on, 2 off.
  std::array<unsigned char, 256> his_{}, mine_{};
  int64_t last_byte_ms_ = 0;
};

std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char n = s[++i];
    if (n == 'r') {
      out += '\r';
    } else if (n == 'n') {
      out += '\n';
    } else if (n == 'e') {
      out += '\x1B';
    } else if (n == 's') {
      out += ' ';
    } else if (n == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += n;
    }
  }
  return out;
}

// Waits, reading, until done() holds or the time is up.
template <class F>
bool wait_for(Caller &c, double seconds, F done) {
  int64_t end = now_ms() + static_cast<int64_t>(seconds * 1000);
  for (;;) {
    if (done()) return true;
    int64_t left = end - now_ms();
    if (left <= 0) return false;
    if (!c.pump(static_cast<int>(left < 50 ? left : 50)) && !done()) return false;
  }
}

std::string one_line(std::string s) {
  for (char &ch : s)
    if (ch == '\n') ch = '|';
  return s;
}

}  // namespace

int main() {
  Caller c;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string answer = "ok";
    if (cmd == "connect") {
      int port = 0;
      std::string ttype, charset;
      in >> port >> ttype >> charset;
      answer = c.connect_to(port, ttype, charset == "utf8");
    } else if (cmd == "expect" || cmd == "expect_any") {
      double seconds = 0;
      in >> seconds;
      std::string rest;
      std::getline(in, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      std::vector<std::string> texts;
      if (cmd == "expect") {
        texts.push_back(unescape(rest));
      } else {
        std::istringstream alts(rest);
        for (std::string t; std::getline(alts, t, '|');) texts.push_back(unescape(t));
      }
      size_t found = 0;
      bool ok = wait_for(c, seconds, [&] {
        for (size_t i = 0; i < texts.size(); ++i)
          if (c.has(texts[i])) {
            found = i;
            return true;
          }
        return false;
      });
      answer = ok ? "ok " + std::to_string(found)
                  : "fail not seen: " + rest + (c.open() ? "" : " (connection closed)") +
                        " screen: " + one_line(c.text());
    } else if (cmd == "send") {
      std::string rest;
      std::getline(in, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      c.pump(0);
      c.send(unescape(rest));
    } else if (cmd == "quiet") {
      int ms = 0;
      double seconds = 0;
      in >> ms >> seconds;
      int64_t start = now_ms();
      bool ok = wait_for(c, seconds, [&] {
        int64_t since = now_ms() - (c.last_byte_ms() > start ? c.last_byte_ms() : start);
        return since >= ms;
      });
      answer = ok ? "ok" : "fail never quiet";
    } else if (cmd == "dump") {
      std::string file;
      in >> file;
      std::ofstream(file) << c.dump();
    } else if (cmd == "hangup") {
      c.hang_up();
    } else if (cmd == "closed") {
      double seconds = 0;
      in >> seconds;
      bool ok = wait_for(c, seconds, [&] { return !c.open(); });
      answer = ok ? "ok" : "fail still open";
    } else {
      answer = "fail unknown command " + cmd;
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
