// The telnet filter on the caller's input: every stream is fed whole, in every split into two
// reads and a byte at a time, and must give the same keys each way.
#include "telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string run(door::TelnetFilter &f, const std::string &in, const std::vector<size_t> &cuts) {
  std::string out;
  size_t from = 0;
  for (size_t cut : cuts) {
    f.feed(reinterpret_cast<const uint8_t *>(in.data()) + from, cut - from, out);
    from = cut;
  }
  f.feed(reinterpret_cast<const uint8_t *>(in.data()) + from, in.size() - from, out);
  return out;
}

const std::string IAC = "\xff";

TEST(TelnetFilter, StreamsInEverySplit) {
  struct Case {
    const char *what;
    std::string in, out;
  } cases[] = {
      {"plain keys", "ab3S", "ab3S"},
      {"IAC IAC is the byte 255", "a" + IAC + IAC + "b",
       "a\xff"
       "b"},
      {"option negotiation",
       IAC + "\xfb\x01" + "x" + IAC + "\xfd\x03" + IAC + "\xfc\x18" + IAC +
           "\xfe\x1f"
           "y",
       "xy"},
      {"an option byte of 255 is no data", IAC + "\xfb" + IAC + "z", "z"},
      {"two-byte commands", IAC + "\xf1" + "a" + IAC + "\xf6" + IAC + "\xf9" + "b", "ab"},
      {"stray SE",
       IAC + "\xf0"
             "k",
       "k"},
      {"sub-negotiation",
       "q" + IAC +
           "\xfa\x18\x00"
           "ANSI"s +
           IAC +
           "\xf0"
           "r",
       "qr"},
      {"255 escaped inside a sub-negotiation",
       IAC + "\xfa\x1f\x00\x50"s + IAC + IAC + "\x18" + IAC +
           "\xf0"
           "s",
       "s"},
      {"CR LF is one Enter", "a\r\nb", "a\rb"},
      {"CR NUL is one Enter", std::string("a\r\0b", 4), "a\rb"},
      {"a lone CR is one Enter", "a\rb\r", "a\rb\r"},
      {"two Enters", "\r\r\n\r\n", "\r\r\r"},
      {"LF alone is a key", "\n", "\n"},
      {"NUL outside a line end is a key", std::string("\0x", 2), std::string("\0x", 2)},
      {"CR then 255", "\r" + IAC + IAC, "\r\xff"},
      {"a command between CR and LF",
       "\r" + IAC +
           "\xf1"
           "\n"
           "a",
       "\ra"},
      {"a negotiation between CR and NUL", "\r" + IAC + "\xfd\x01" + std::string(1, '\0') + "a",
       "\ra"},
      {"a lost SE: the next command ends the sub-negotiation",
       IAC + "\xfa\x18junk" + IAC +
           "\xfb\x01"
           "t",
       "t"},
      {"escape sequences pass", "\x1b[A\x1bOB", "\x1b[A\x1bOB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    door::TelnetFilter whole;
    EXPECT_EQ(run(whole, c.in, {}), c.out);
    for (size_t cut = 1; cut < c.in.size(); ++cut) {
      door::TelnetFilter split;
      EXPECT_EQ(run(split, c.in, {cut}), c.out) << "split at " << cut;
    }
    std::vector<size_t> every;
    for (size_t i = 1; i < c.in.size(); ++i) every.push_back(i);
    door::TelnetFilter bytewise;
    EXPECT_EQ(run(bytewise, c.in, every), c.out);
  }
}

TEST(TelnetFilter, ASubNegotiationThatNeverEndsDoesNotEatTheKeyboard) {
  door::TelnetFilter f;
  std::string out;
  std::string in = IAC + "\xfa\x18" + std::string(5000, 'x') + "keys";
  out = run(f, in, {3, 2000});
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 4), "keys");
  EXPECT_LT(out.size(), 5000u);  // most of it was taken as negotiation
}

TEST(TelnetFilter, ResetForgetsAHalfCommand) {
  door::TelnetFilter f;
  std::string out;
  run(f, IAC + "\xfa\x18", {});
  f.reset();
  EXPECT_EQ(run(f, "ok", {}), "ok");
  run(f, "\r", {});
  f.reset();
  EXPECT_EQ(run(f, "\n", {}), "\n");
}

}  // namespace
