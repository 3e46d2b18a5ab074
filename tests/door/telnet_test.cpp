// The telnet filter on the caller's input: every stream is fed whole, in every split into two
// reads and a byte at a time, and must give the same keys each way.
#include "telnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Feeds byte streams to the telnet filter and compares the keys, answers and escaped output with
// what each case expects. The filter carries state from one feed to the next, so nearly every
// check starts with a fresh one. The first tests go through run, which slices the input at the
// given offsets and collects only keys. The server tests call serve first, then feed with an extra
// string for the answers, and then escape where outgoing data is checked, because what the client
// replied decides how that data is escaped.
std::string run(door::TelnetFilter &f, const std::string &in, const std::vector<size_t> &cuts) {
  std::string out;
  size_t from = 0;
  for (size_t cut : cuts) {
    // Cuts must ascend and stay within the input: the length is unsigned, so a cut below the
    // previous one would wrap to a huge count.
    f.feed(reinterpret_cast<const uint8_t *>(in.data()) + from, cut - from, out);
    from = cut;
  }
  // Whatever follows the last cut; with no cuts this is the whole stream in one read.
  f.feed(reinterpret_cast<const uint8_t *>(in.data()) + from, in.size() - from, out);
  return out;
}

const std::string IAC = "\xff";

// Literals are broken after a hex escape when a hex digit follows, since "\xffb" would be read as
// one escape. The s suffix keeps NUL bytes that a plain literal would end at.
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
    // Both reads hold at least one byte. For "a\r\nb" the cuts are 1, 2 and 3; cut 2 falls between
    // CR and LF, so the filter must remember the CR to drop the LF in the next read.
    for (size_t cut = 1; cut < c.in.size(); ++cut) {
      door::TelnetFilter split;
      EXPECT_EQ(run(split, c.in, {cut}), c.out) << "split at " << cut;
    }
    std::vector<size_t> every;
    // Cuts at 1 to size - 1 make every read one byte long, the last one coming from the final feed
    // in run.
    for (size_t i = 1; i < c.in.size(); ++i) every.push_back(i);
    door::TelnetFilter bytewise;
    EXPECT_EQ(run(bytewise, c.in, every), c.out);
  }
}

// However long, a sub-negotiation is no keys: the 1,030 bytes here hold the letters of the
// game's commands. Fed whole, in two reads at every cut, and a byte at a time.
TEST(TelnetFilter, ALongSubNegotiationIsSkippedToItsEnd) {
  std::string body;
  for (int i = 0; i < 103; ++i) body += "QHqh13S<> ";
  for (const std::string &end : {IAC + "\xf0", IAC + "\xfb\x01"}) {
    std::string in = IAC + "\xfa\x27" + body + "Q" + IAC + IAC + "H" + end + "k";
    for (size_t cut = 0; cut < in.size(); cut += 1) {
      door::TelnetFilter f;
      EXPECT_EQ(run(f, in, {cut}), "k") << "split at " << cut;
    }
    std::vector<size_t> every;
    for (size_t i = 1; i < in.size(); ++i) every.push_back(i);
    door::TelnetFilter bytewise;
    EXPECT_EQ(run(bytewise, in, every), "k");
  }
}

// An IAC SE that never comes: what the caller types after the line fell silent long enough in
// the middle of the sub-negotiation is data again; a shorter pause, or silence outside a
// sub-negotiation, changes nothing.
TEST(TelnetFilter, ASubNegotiationWhoseEndIsLostGivesWayAfterASilence) {
  const int64_t kLost = door::TelnetFilter::kLostSeMs;
  struct Case {
    const char *what;
    std::string before;
    int64_t quiet_ms;
    std::string after, out;
  } cases[] = {
      {"lost end, long silence", IAC + "\xfa\x18" + std::string(5000, 'x'), kLost, "keys", "keys"},
      {"lost end right after an IAC", IAC + "\xfa\x18junk" + IAC, kLost, "ab", "ab"},
      {"a pause inside, shorter than the bound", IAC + "\xfa\x18junk", kLost - 1,
       "more" + IAC + "\xf0" + "ab", "ab"},
      {"silence outside a sub-negotiation", "x", 10 * kLost, IAC + "\xfa\x18" + "junk", "x"},
      {"a lost end after a CR: the LF still pairs", "\r" + IAC + "\xfa\x18junk", kLost, "\na",
       "\ra"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    door::TelnetFilter f;
    std::string out, answers;
    f.feed(reinterpret_cast<const uint8_t *>(c.before.data()), c.before.size(), 0, out, answers);
    f.feed(reinterpret_cast<const uint8_t *>(c.after.data()), c.after.size(), c.quiet_ms, out,
           answers);
    EXPECT_EQ(out, c.out);
  }
}

TEST(TelnetFilter, ResetForgetsAHalfCommand) {
  door::TelnetFilter f;
  std::string out;
  // Leaves the filter inside an open sub-negotiation, which would swallow "ok" if reset kept it.
  run(f, IAC + "\xfa\x18", {});
  f.reset();
  EXPECT_EQ(run(f, "ok", {}), "ok");
  // The CR is already delivered, but the filter still waits for its LF or NUL; without the reset
  // the next "\n" would be dropped as part of the same Enter.
  run(f, "\r", {});
  f.reset();
  EXPECT_EQ(run(f, "\n", {}), "\n");
}

// ---- The door as the telnet server ---------------------------------------------------------

const std::string WILL = IAC + "\xfb", WONT = IAC + "\xfc", DO = IAC + "\xfd", DONT = IAC + "\xfe";
// Without the s suffix the NUL would end the literal and kBinary would hold no byte at all.
const std::string kBinary = "\x00"s, kEcho = "\x01", kSga = "\x03", kTtype = "\x18", kNaws = "\x1f",
                  kLinemode = "\x22";

std::string Requests() {
  door::TelnetFilter f;
  std::string out;
  f.serve(out);
  return out;
}

TEST(TelnetServer, AsksForCharacterModeAsBoardsDo) {
  // String equality also fixes the order of the requests.
  EXPECT_EQ(Requests(), WILL + kEcho + WILL + kSga + WILL + kBinary + DO + kSga + DO + kBinary);
}

// What the client sends after the door's requests, and what the door answers: each request is
// answered once, agreement to the door's own request is not answered again, and what the door
// does not want is refused.
TEST(TelnetServer, AnswersTheClientOnceAndRefusesWhatItDoesNotUse) {
  // In DO ECHO, DONT ECHO the first only agrees to the WILL ECHO sent by serve, so it gets
  // silence; the second changes the agreed state and draws a single WONT ECHO.
  struct Case {
    const char *what;
    std::string from_client, answers, data;
  } cases[] = {
      {"Debian's telnet agrees to everything",
       DO + kEcho + DO + kSga + DO + kBinary + WILL + kSga + WILL + kBinary, "", ""},
      {"agreement repeated: no answer", DO + kEcho + DO + kEcho + WILL + kSga + WILL + kSga, "",
       ""},
      {"a refusal is not argued with", DONT + kEcho + WONT + kBinary, "", ""},
      {"the client offers what the door did not ask for", WILL + kTtype + WILL + kNaws,
       DONT + kTtype + DONT + kNaws, ""},
      {"the client asks the door for line mode", DO + kLinemode, WONT + kLinemode, ""},
      {"asked twice for what it refuses: refused twice (no state to keep)",
       DO + kLinemode + DO + kLinemode, WONT + kLinemode + WONT + kLinemode, ""},
      {"echo agreed, then switched off by the client", DO + kEcho + DONT + kEcho, WONT + kEcho, ""},
      {"switched off and on again", DO + kEcho + DONT + kEcho + DO + kEcho,
       WONT + kEcho + WILL + kEcho, ""},
      {"the client's binary agreed, then withdrawn", WILL + kBinary + WONT + kBinary,
       DONT + kBinary, ""},
      {"keys between negotiations", "a" + DO + kEcho + "b" + WILL + kNaws + "c\r\n", DONT + kNaws,
       "abc\r"},
      {"a window size sent unasked is skipped",
       IAC + "\xfa\x1f\x00\x50\x00\x18" + IAC + "\xf0" + "k", "", "k"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t step : {c.from_client.size(), size_t{1}}) {
      door::TelnetFilter f;
      std::string requests, data, answers;
      // Has to precede feed, as a filter that has not served answers nothing. The requests go to
      // their own string so that answers holds replies alone.
      f.serve(requests);
      for (size_t i = 0; i < c.from_client.size(); i += step)
        f.feed(reinterpret_cast<const uint8_t *>(c.from_client.data()) + i,
               std::min(step, c.from_client.size() - i), data, answers);
      EXPECT_EQ(answers, c.answers) << "fed " << step << " at a time";
      EXPECT_EQ(data, c.data);
    }
  }
}

// Answers that wait for a line that is behind: one per option and side, the latest, in the
// order first owed; however many requests came, at most 512.
TEST(TelnetServer, AnswersWaitingForTheLineAreMergedPerOption) {
  struct Case {
    const char *what;
    std::vector<std::string> added;
    std::string taken;
  } cases[] = {
      {"nothing owed", {}, ""},
      {"switched off and on again: the latest state", {WONT + kEcho, WILL + kEcho}, WILL + kEcho},
      {"the same refusal a thousand times", std::vector<std::string>(1000, DONT + kNaws),
       DONT + kNaws},
      {"both sides of one option are two answers",
       {WILL + kBinary, DO + kBinary, WONT + kBinary},
       WONT + kBinary + DO + kBinary},
      {"in the order first owed",
       {DONT + kNaws + WONT + kLinemode, DONT + kTtype + DONT + kNaws},
       DONT + kNaws + WONT + kLinemode + DONT + kTtype},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    door::TelnetAnswers owed;
    for (const std::string &a : c.added) owed.add(a);
    std::string taken;
    owed.take(taken);
    EXPECT_EQ(taken, c.taken);
    EXPECT_TRUE(owed.empty());
  }
  door::TelnetAnswers owed;
  for (int round = 0; round < 3; ++round)
    for (int option = 0; option < 256; ++option)
      for (const std::string &verb : {WILL, DONT})
        owed.add(verb + std::string(1, static_cast<char>(option)));
  std::string taken;
  owed.take(taken);
  EXPECT_EQ(taken.size(), 512u * 3);
  taken.clear();
  owed.add(DO + kEcho);
  owed.take(taken);
  EXPECT_EQ(taken, DO + kEcho) << "owes anew after a take";
}

TEST(TelnetServer, ABoardsConnectionGetsNoAnswers) {
  // serve is not called here, which is what keeps answers empty; the negotiation is still taken
  // out of the keys.
  door::TelnetFilter f;
  std::string data, answers;
  const std::string in = DO + kEcho + WILL + kNaws + DO + kLinemode + "x";
  f.feed(reinterpret_cast<const uint8_t *>(in.data()), in.size(), data, answers);
  EXPECT_EQ(answers, "");
  EXPECT_EQ(data, "x");
  std::string out = "a\rb\xff";
  f.escape(out);
  EXPECT_EQ(out, "a\rb\xff") << "nothing is escaped on a board's line";
}

// Data from the server: 255 doubled; a CR that is no CR LF takes a NUL until the client has
// agreed that the door's data is binary.
TEST(TelnetServer, EscapesDataUntilTheClientTakesBinary) {
  // In the first case the CR before ESC gains a NUL, the CR LF pair stays as it is, and the final
  // CR gains one too because no LF follows it in the buffer.
  struct Case {
    const char *what;
    std::string from_client, in, out;
  } cases[] = {
      {"no answer yet", "", "\r\x1b[5C\r\nx\r", "\r\0\x1b[5C\r\nx\r\0"s},
      {"binary refused", DONT + kBinary, "a\rb", "a\r\0b"s},
      {"binary agreed", DO + kBinary, "a\rb\r", "a\rb\r"},
      {"255 is always doubled", DO + kBinary, "\xff", "\xff\xff"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    door::TelnetFilter f;
    std::string requests, data, answers;
    f.serve(requests);
    // An empty from_client feeds nothing, so the door's offer of binary is still unanswered when
    // escape runs.
    f.feed(reinterpret_cast<const uint8_t *>(c.from_client.data()), c.from_client.size(), data,
           answers);
    std::string out = c.in;
    f.escape(out);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
