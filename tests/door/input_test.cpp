// Keys: the decoder of terminal bytes, and the key operations on the one queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door.h"
#include "isolate.h"
#include "keys.h"
#include "telnet.h"
#include "visit.h"

namespace {

// Keys rendered as text: a character as itself (control characters as ^X), an extended key as
// {scan}, a cursor report as @row,col.
std::string render(const std::vector<door::Key> &keys) {
  std::string s;
  char b[24];
  for (const door::Key &k : keys) {
    if (k.kind == door::Key::kChar) {
      if (k.code < 32 || k.code == 127) {
        snprintf(b, sizeof b, "^%c", static_cast<char>(k.code + 64));
      } else {
        snprintf(b, sizeof b, "%c", static_cast<char>(k.code));
      }
    } else if (k.kind == door::Key::kExtended) {
      snprintf(b, sizeof b, "{%02X%02X}", k.code >> 8, k.code & 0xFF);
    } else {
      snprintf(b, sizeof b, "@%d,%d", k.row, k.col);
    }
    s += b;
  }
  return s;
}

std::string decode(const std::string &bytes, bool console = false) {
  door::KeyDecoder d(console);
  std::vector<door::Key> keys;
  d.feed(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0, keys);
  return render(keys);
}

struct DecodeCase {
  std::string bytes;
  const char *keys;
};

TEST(KeyDecoder, WholeSequencesAndLineEnds) {
  const DecodeCase cases[] = {
      {"\r", "^M"},
      {"\r\n", "^M"},
      {std::string("\r\0", 2), "^M"},
      {"\r\r\n", "^M^M"},
      {"\n", "^J"},  // a line feed on its own is a key
      {"\b\x7F", "^H^H"},
      {"\x1B[A\x1B[B\x1B[C\x1B[D", "{4800}{5000}{4D00}{4B00}"},
      {"\x1BOA\x1BOD", "{4800}{4B00}"},
      {"\x1B[5~\x1B[11~", "{4900}{3B00}"},
      {"a\x1B[Bb", "a{5000}b"},
      {"\x1B[12;40R", "@12,40"},  // a cursor report is no key
      {"\x1B[?1;2c", ""},         // other answers are swallowed whole
      {"\x1B[1;5A", "{4800}"},    // modifiers do not break the sequence
      {std::string("\0\x48", 2), "{4800}"},
      {"\x1B[" + std::string(40, '1') + "A3", "{4800}3"},  // too long: still one key
      {"\x1B[1\r", "^M"},                                  // broken off by a control byte
      {"\x1Bj", "^[j"},  // from a caller, ESC and a letter stay two keys
  };
  for (const DecodeCase &c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.keys;
}

TEST(KeyDecoder, AtTheConsoleEscAndALetterIsAlt) {
  EXPECT_EQ(decode("\x1Bj", true), "{2400}");
  EXPECT_EQ(decode("\x1Bq\x1Bm\x1B"
                   "1",
                   true),
            "{1000}{3200}{7800}");
  EXPECT_EQ(decode("\x1B[A", true), "{4800}");
  EXPECT_EQ(decode("\x1B!", true), "^[!");
}

TEST(KeyDecoder, ALoneEscIsDecidedByTime) {
  door::KeyDecoder d;
  std::vector<door::Key> keys;
  const uint8_t esc = 27, bracket = '[', a = 'A';
  d.feed(&esc, 1, 1000, keys);
  EXPECT_EQ(d.deadline(), 1000 + door::KeyDecoder::kEscWaitMs);
  d.tick(1000 + door::KeyDecoder::kEscWaitMs - 1, keys);
  EXPECT_EQ(render(keys), "");
  // The rest of a sequence arriving in time completes it.
  d.feed(&bracket, 1, 1300, keys);
  d.feed(&a, 1, 1400, keys);
  EXPECT_EQ(render(keys), "{4800}");
  keys.clear();
  d.feed(&esc, 1, 2000, keys);
  d.tick(2000 + door::KeyDecoder::kEscWaitMs, keys);
  EXPECT_EQ(render(keys), "^[");
  EXPECT_EQ(d.deadline(), -1);
  // An unfinished sequence that times out leaves nothing behind.
  keys.clear();
  d.feed(&esc, 1, 5000, keys);
  d.feed(&bracket, 1, 5001, keys);
  d.tick(6000, keys);
  d.feed(&a, 1, 6001, keys);
  EXPECT_EQ(render(keys), "A");
}

// The patience runs from the last byte of a sequence, within a bound for the whole: a relay
// that passes a terminal's bytes one at a time is still understood. While answers are expected
// a sequence may come slower still; what a timeout cuts off is dropped (a lone ESC is a key).
TEST(KeyDecoder, ASequenceIsWaitedForFromItsLastByte) {
  struct Case {
    const char *what;
    std::string bytes;
    int64_t gap_ms;    // between bytes
    bool answer;       // answers expected when it began
    const char *keys;  // once everything has settled
  } cases[] = {
      {"a cursor key at 400 ms a byte", "\x1B[A", 400, false, "{4800}"},
      {"a report at 250 ms a byte", "\x1B[10;23R", 250, false, "@10,23"},
      {"a gap longer than the patience", "\x1B[1;1R", 600, false, "^[[1;1R"},
      {"a sequence longer than its bound", "\x1B[1;23R", 499, false, "3R"},
      {"an answer at 600 ms a byte", "\x1B[10;23R", 600, true, "@10,23"},
      {"an answer at 1.5 s a byte", "\x1B[1;2R", 1500, true, "@1,2"},
      {"an answer stopped short", "\x1B[1;", 600, true, ""},
      {"a lone ESC while answers are expected", "\x1B", 0, true, "^["},
      {"ESC and a letter while answers are expected", "\x1Bk", 600, true, "^[k"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    door::KeyDecoder d;
    if (c.answer) d.expect_answers(1);
    std::vector<door::Key> keys;
    int64_t t = 0;
    for (char ch : c.bytes) {
      const uint8_t b = static_cast<uint8_t>(ch);
      d.tick(t, keys);
      d.feed(&b, 1, t, keys);
      t += c.gap_ms;
    }
    for (int64_t until = t + door::KeyDecoder::kAnswerMaxMs; d.deadline() >= 0 && t < until;) {
      t = d.deadline();
      d.tick(t, keys);
    }
    EXPECT_EQ(render(keys), c.keys);
    EXPECT_EQ(d.deadline(), -1);
  }
}

TEST(Keys, GetKeyWithoutWaitingReturnsZeroAtOnce) {
  visit::Session s;
  char k = 'x';
  ASSERT_TRUE(s.run([&] { k = od_get_key(FALSE); }));
  EXPECT_EQ(k, 0);
  EXPECT_EQ(s.now_ms(), 0);
  EXPECT_TRUE(s.waits().empty());
}

TEST(Keys, EnterArrivesAsCarriageReturnWhateverTheTerminalSends) {
  for (std::string enter : {std::string("\r"), std::string("\r\n"), std::string("\r\0", 2)}) {
    visit::Session s;
    s.type(enter + "x");
    std::string got;
    ASSERT_TRUE(s.run([&] {
      got += od_get_key(TRUE);
      got += od_get_key(TRUE);
      got += static_cast<char>('0' + od_get_key(FALSE));
    }));
    EXPECT_EQ(got, "\rx0") << enter.size();
  }
}

TEST(Keys, CursorKeysNeverArriveAsCommandKeys) {
  visit::Session s;
  // Split across deliveries, too, as a slow line would.
  s.type("\x1B[A\x1BOB\x1B[");
  s.type("C\x1B[5~");
  s.type("7");
  char k = 0;
  ASSERT_TRUE(s.run([&] { k = od_get_key(TRUE); }));
  EXPECT_EQ(k, '7');
}

TEST(Keys, ALoneEscArrivesOnceItsWaitIsOver) {
  visit::Session s;
  s.type("\x1B");
  char k = 0;
  ASSERT_TRUE(s.run([&] { k = od_get_key(TRUE); }));
  EXPECT_EQ(k, 27);
  EXPECT_EQ(s.now_ms(), door::KeyDecoder::kEscWaitMs);
}

// A client's sub-negotiation, however long, is no keys (it holds the letters of the game's
// commands here); one whose IAC SE is lost ends when the line falls silent in its middle for
// long enough, and keys come again.
TEST(Keys, SubNegotiationsAreNoKeysWhateverTheirLength) {
  const std::string iac = "\xff";
  std::string body;
  for (int i = 0; i < 103; ++i) body += "QHqh13S<> ";
  {
    visit::SessionOptions o;
    o.socket = true;
    visit::Session s(o);
    s.type(iac + "\xfa\x27" + body + "Q" + iac + "\xf0" + "k");
    std::string got;
    ASSERT_TRUE(s.run([&] { got += od_get_key(TRUE); }));
    EXPECT_EQ(got, "k");
  }
  {
    visit::SessionOptions o;
    o.when_exhausted = visit::WhenExhausted::kLetTimePass;
    o.socket = true;
    visit::Session s(o);
    const int64_t kLost = door::TelnetFilter::kLostSeMs;
    s.type_at(0, iac + "\xfa\x18" + "junk");
    s.type_at(kLost - 100, "Q");  // still inside: the silence was too short
    s.type_at(3 * kLost, "ab");   // after a long silence: keys again
    std::string got;
    ASSERT_TRUE(s.run([&] {
      got += od_get_key(TRUE);
      got += od_get_key(TRUE);
    }));
    EXPECT_EQ(got, "ab");
    EXPECT_EQ(s.now_ms(), 3 * kLost);
  }
}

TEST(Keys, GetAnswerTakesEitherCaseAndReturnsTheListedForm) {
  visit::Session s;
  s.type("x");
  s.type("\x1B[B");
  s.type("y");
  s.type("N");
  char first = 0, second = 0;
  ASSERT_TRUE(s.run([&] {
    first = od_get_answer("YN");
    second = od_get_answer("yn");
  }));
  EXPECT_EQ(first, 'Y');
  EXPECT_EQ(second, 'n');
}

TEST(Keys, ClearKeyBufferDropsKeysTypedAhead) {
  visit::Session s;
  s.type_now("abc");
  char k = 'x';
  ASSERT_TRUE(s.run([&] {
    od_clear_keybuffer();
    k = od_get_key(FALSE);
  }));
  EXPECT_EQ(k, 0);
}

TEST(Keys, InputWaitEndsWhenAKeyArrivesAndLeavesItQueued) {
  visit::SessionOptions o;
  o.when_exhausted = visit::WhenExhausted::kLetTimePass;
  visit::Session s(o);
  s.type_at(700, "k");
  BOOL first = FALSE, second = TRUE;
  char k = 0;
  ASSERT_TRUE(s.run([&] {
    first = od_input_wait(2000);
    k = od_get_key(FALSE);
  }));
  EXPECT_EQ(first, TRUE);
  EXPECT_EQ(k, 'k');
  EXPECT_EQ(s.now_ms(), 700);
  ASSERT_TRUE(s.run([&] { second = od_input_wait(2000); }));
  EXPECT_EQ(second, FALSE);
  EXPECT_EQ(s.now_ms(), 2700);
}

TEST(Keys, SleepReadsNoKeysAndKeysTypedMeanwhileStay) {
  visit::Session s;
  s.type_at(1000, "z");
  char k = 0;
  ASSERT_TRUE(s.run([&] {
    od_sleep(50000);
    k = od_get_key(FALSE);
  }));
  EXPECT_EQ(s.now_ms(), 50000);
  EXPECT_TRUE(s.waits().empty());
  EXPECT_EQ(k, 'z');
}

TEST(Keys, SysopKeysAreNotKeysAndComeOnlyFromTheConsole) {
  visit::SessionOptions o;
  o.local = true;
  visit::Session local(o);
  local.console("\x1Bj");  // Alt+J, the shell key
  local.console("x");
  int shells = visit::stand_in_shell_starts();
  char k = 0;
  ASSERT_TRUE(local.run([&] { k = od_get_key(TRUE); }));
  EXPECT_EQ(k, 'x');
  // The key started the sysop's shell (the suites' stand-in, which ends at once).
  if (shells >= 0) {
    EXPECT_EQ(visit::stand_in_shell_starts(), shells + 1);
  }
}

}  // namespace
