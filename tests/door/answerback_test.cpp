// The answerback rule on its own and in a visit: a terminal's replies to ENQ are taken out, a
// typist's keys never are, however fast or whatever they spell.
#include "answerback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door.h"
#include "formats.h"
#include "visit.h"

namespace {

// The probe's answers as a terminal sends them: the first two, then (where it has one) its
// answerback, then the other two.
const char kFirstAnswers[] = "\x1B[1;1R\x1B[1;3R";
const char kLastAnswers[] = "\x1B[1;8R\x1B[1;1R";

TEST(AnswerbackFilter, LearnsOnlyBetweenTheProbesAnswers) {
  struct Case {
    const char *what;
    std::vector<std::string> reads;  // during the probe, each one read
    std::string answerback;          // learnt
    std::string passed;              // what went on to the key decoder
    std::string given_back;          // what the probe's end gave back as the caller's
  } cases[] = {
      {"whole",
       {std::string(kFirstAnswers) + "PuTTY" + kLastAnswers},
       "PuTTY",
       std::string(kFirstAnswers) + kLastAnswers,
       ""},
      {"a byte at a time",
       {kFirstAnswers, "T", "h", "i", "s", " ", "i", "s", " ", "f", "q", "t", "e", "r", "m", ".",
        kLastAnswers},
       "This is fqterm.",
       std::string(kFirstAnswers) + kLastAnswers,
       ""},
      {"with controls",
       {std::string(kFirstAnswers) + "Term\r", std::string("\n\x1B") + "[1;8R"},
       "Term\r\n",
       std::string(kFirstAnswers) + std::string(kLastAnswers).substr(0, 6),
       ""},
      {"an answer cut in the middle",
       {std::string(kFirstAnswers) + "PuTTY\x1B[1", ";8R\x1B[1;1R"},
       "PuTTY",
       std::string(kFirstAnswers) + kLastAnswers,
       ""},
      {"an escape that is no answer is the answerback's",
       {std::string(kFirstAnswers) + "A\x1B[2J", kLastAnswers},
       "A\x1B[2J",
       std::string(kFirstAnswers) + kLastAnswers,
       ""},
      {"nothing between the answers: none",
       {kFirstAnswers, kLastAnswers},
       "",
       std::string(kFirstAnswers) + kLastAnswers,
       ""},
      {"keys before the answers are keys",
       {"ab\x1B[1;1R", "c\x1B[1;3R", kLastAnswers},
       "",
       std::string("ab\x1B[1;1Rc\x1B[1;3R") + kLastAnswers,
       ""},
      {"keys after them too",
       {std::string(kFirstAnswers) + "PuTTY" + kLastAnswers + "xy"},
       "PuTTY",
       std::string(kFirstAnswers) + kLastAnswers + "xy",
       ""},
      {"the closing answer never came: the bytes were the caller's",
       {kFirstAnswers, "q", "\x1B[1"},
       "",
       kFirstAnswers,
       "q\x1B[1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    door::AnswerbackFilter f;
    f.learn(2);
    std::string passed;
    for (const std::string &r : c.reads) {
      std::string data = r;
      f.feed(data, 0);
      passed += data;
    }
    EXPECT_EQ(f.learnt(), c.given_back);
    EXPECT_EQ(f.answerback(), c.answerback);
    EXPECT_EQ(passed, c.passed);
    EXPECT_TRUE(f.tried());
  }
}

TEST(AnswerbackFilter, TakesOnlyTheLearntTextWhileEnqsAreUnanswered) {
  struct Step {
    int64_t at;
    int enqs;          // sent at `at` (0: none)
    std::string read;  // arrives at `at`, after what was sent
    std::string keys;  // what stays for the caller at once
  };
  struct Case {
    const char *what;
    std::string answerback;  // learnt at start-up
    std::vector<Step> steps;
    std::string late;  // what the held bytes turn out to be at the end
  } cases[] = {
      {"taken every time", "PuTTY", {{5000, 1, "PuTTY", ""}, {9000, 3, "PuTTYPuTTYPuTTY", ""}}, ""},
      {"no more replies than ENQs", "PuTTY", {{10, 1, "PuTTYPuTTY", "PuTTY"}}, ""},
      {"keys around a reply stay", "PuTTY", {{50, 1, "aPuTTYq", "aq"}}, ""},
      {"a slow line: the reply long after",
       "PuTTY",
       {{0, 2, "", ""},
        {4000, 0, "PuTTY", ""},
        {9000, 0, "PuTTY", ""},
        {9500, 0, "PuTTY", "PuTTY"}},
       ""},
      {"beyond the bound every byte is a key",
       "PuTTY",
       {{0, 1, "", ""}, {door::kReplyBoundMs + 1, 0, "PuTTY", "PuTTY"}},
       ""},
      {"no ENQ, no reply", "PuTTY", {{0, 0, "PuTTY", "PuTTY"}}, ""},
      {"a reply a byte at a time",
       "PuTTY",
       {{0, 1, "P", ""}, {3, 0, "u", ""}, {6, 0, "T", ""}, {9, 0, "T", ""}, {12, 0, "Yq", "q"}},
       ""},
      {"a reply cut in three, a key after it",
       "This is fqterm.",
       {{5000, 1, "This", ""}, {5003, 0, " is fq", ""}, {5006, 0, "term.q", "q"}},
       ""},
      {"a whole reply, then one cut", "PuTTY", {{10, 2, "PuTTYPu", ""}, {15, 0, "TTY", ""}}, ""},
      {"what does not go on with the piece is the caller's, all of it",
       "PuTTY",
       {{5000, 1, "PuT", ""}, {5005, 0, "xTY", "PuTxTY"}},
       ""},
      {"a typist's key before the reply comes back before it",
       "PuTTY",
       {{0, 1, "P", ""}, {10, 0, "PuTTY", "P"}},
       ""},
      {"a piece whose rest never comes", "PuTTY", {{0, 1, "Pu", ""}}, "Pu"},
      {"a control in the answerback", "Term\r", {{0, 2, "Term\rTe", ""}, {4, 0, "rm\rx", "x"}}, ""},
      // Once the reply is in, the same letters typed are keys, one a read or all at once.
      {"a typist spelling it after the reply",
       "PuTTY",
       {{0, 1, "PuTTY", ""},
        {1000, 0, "P", "P"},
        {1020, 0, "u", "u"},
        {1040, 0, "T", "T"},
        {1060, 0, "T", "T"},
        {1080, 0, "Y", "Y"},
        {1100, 0, "PuTTY", "PuTTY"}},
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    door::AnswerbackFilter f;
    f.learn(2);
    std::string probe = std::string(kFirstAnswers) + c.answerback + kLastAnswers;
    f.feed(probe, 0);
    ASSERT_EQ(f.learnt(), "");
    ASSERT_EQ(f.answerback(), c.answerback);
    for (const Step &s : c.steps) {
      f.sent(s.enqs, s.at, door::kReplyBoundMs);
      std::string data = s.read;
      f.feed(data, s.at);
      data = f.release(s.at) + data;
      EXPECT_EQ(data, s.keys) << "at " << s.at;
    }
    if (c.late.empty()) {
      EXPECT_EQ(f.deadline(), -1);
    } else {
      ASSERT_GE(f.deadline(), 0);
      EXPECT_EQ(f.release(f.deadline() - 1), "") << "held until its time";
      EXPECT_EQ(f.release(f.deadline()), c.late);
    }
  }
}

// Without an answerback learnt, nothing is ever taken, whatever comes after ENQs.
TEST(AnswerbackFilter, ATerminalThatAnsweredNothingLosesNothing) {
  door::AnswerbackFilter f;
  f.learn(2);
  std::string probe = std::string(kFirstAnswers) + kLastAnswers;
  f.feed(probe, 0);
  EXPECT_EQ(f.learnt(), "");
  for (const char *read : {"PuTTY", "ab", "P", "This is fqterm.", "\x1B[A"}) {
    f.sent(3, 100, door::kReplyBoundMs);
    std::string data = read;
    f.feed(data, 100);
    EXPECT_EQ(data, read);
    EXPECT_EQ(f.deadline(), -1);
  }
}

// The door draws a club and reads what comes: the terminal's reply is gone, a typist's keys
// typed right after (each its own read, within the window) all arrive.
TEST(AnswerbackInAVisit, AFastTypistKeepsEveryKey) {
  visit::SessionOptions o;
  o.answerback = "PuTTY";
  visit::Session s(o);
  for (int i = 0; i < 5; ++i) s.type_at(20 * (i + 1), std::string(1, "PuTTY"[i]));
  s.type_at(2000, "x");
  s.type_at(5000, "PuTTY");  // later, as one read: typed, not replied
  std::string got;
  ASSERT_TRUE(s.run([&] {
    od_autodetect(0);  // the round trip the replies are timed by
    od_printf("\x05");
    for (int i = 0; i < 11; ++i) got += static_cast<char>(od_get_key(TRUE));
  }));
  // The terminal's reply to the club came first, and is gone.
  EXPECT_EQ(got, "PuTTYxPuTTY");
  EXPECT_NE(s.sent().find('\x05'), std::string::npos) << "the club goes out as it is";
}

// Where the sysop forced CP437 the probe asks for the answerback alone; keys typed before it
// and a typist right after a club keep every key, whether ANSI was known or found out.
TEST(AnswerbackInAVisit, AForcedCp437CallersFastTypistKeepsEveryKey) {
  for (bool ansi_known : {true, false}) {
    SCOPED_TRACE(ansi_known ? "ANSI known" : "ANSI found out");
    visit::SessionOptions o;
    o.answerback = "PuTTY";
    o.ansi = ansi_known;
    visit::Session s(o);
    s.type_now("Pu");  // typed before the probe asks
    for (int i = 0; i < 5; ++i) s.type_at(20 * (i + 1), std::string(1, "PuTTY"[i]));
    s.type_at(2000, "x");
    s.type_at(5000, "PuTTY");
    std::string got;
    ASSERT_TRUE(s.run([&] {
      door::command_line().charset = door::CallerCharset::kCp437;
      od_autodetect(0);
      EXPECT_EQ(od_control.user_ansi, 1);
      EXPECT_EQ(od_control.user_utf8, 0);
      od_printf("\x05");
      for (int i = 0; i < 13; ++i) got += static_cast<char>(od_get_key(TRUE));
    }));
    EXPECT_EQ(got, "PuPuTTYxPuTTY");
    EXPECT_EQ(std::count(s.sent().begin(), s.sent().end(), '\x05'), 2) << "the probe's and a club";
    EXPECT_EQ(s.sent().find("\xC2\xA3"), std::string::npos) << "no character-set test";
  }
}

// Asked after the screen was painted, the exchange leaves it as the model has it: the club a
// terminal drew where its cursor stood is put right alone; where the answers do not tell, the
// whole screen is painted again.
TEST(AnswerbackInAVisit, AClubTheExchangeDrewOnAPaintedScreenIsPutRight) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the terminal answers" : "the terminal is silent");
    visit::SessionOptions o;
    o.terminal_answers = answers;
    visit::Session s(o);
    s.type("k");
    size_t painted = 0;
    ASSERT_TRUE(s.run([&] {
      door::command_line().charset = door::CallerCharset::kCp437;
      od_set_color(14, 1);
      od_clr_scr();
      od_set_cursor(5, 10);
      od_printf("abc");
      od_sleep(0);
      painted = s.sent().size();
      od_autodetect(0);
      EXPECT_EQ(od_get_key(TRUE), 'k');
    }));
    std::string after = s.sent().substr(painted);
    ASSERT_EQ(after.substr(0, 9), "\x1B[6n\x05\x1B[6n");
    EXPECT_EQ(after.find("\x1B[2J") != std::string::npos, !answers) << after;
  }
}

TEST(AnswerbackInAVisit, AUtf8CallerIsSentNoEnqAndLosesNothing) {
  visit::SessionOptions o;
  o.utf8 = true;
  o.answerback = "PuTTY";
  visit::Session s(o);
  s.type_at(0, "PuTTY");
  std::string got;
  ASSERT_TRUE(s.run([&] {
    od_autodetect(0);
    od_printf("\x05");
    for (int i = 0; i < 5; ++i) got += static_cast<char>(od_get_key(TRUE));
  }));
  EXPECT_EQ(got, "PuTTY");
  EXPECT_EQ(s.sent().find('\x05'), std::string::npos);
}

// A terminal played by the script: the probe's answers at 0 ms, its answerback between them in
// the pieces given, one read each.
void AnswerTheProbe(visit::Session &s, const std::vector<std::string> &pieces) {
  int64_t t = 0;
  s.type_at(t, kFirstAnswers);
  for (const std::string &p : pieces) s.type_at(++t, p);
  s.type_at(++t, kLastAnswers);
}

visit::SessionOptions ScriptedTerminal() {
  visit::SessionOptions o;
  o.terminal_answers = false;
  return o;
}

// However the line cuts the answerback, at start-up or later, and whatever it holds, it is
// learnt and its replies are no keys.
TEST(AnswerbackInAVisit, AReplyCutIntoPiecesOrHoldingAControlIsLearntAndTaken) {
  struct Case {
    const char *what;
    std::vector<std::string> at_start;       // the answerback's pieces during the probe
    std::vector<std::string> first, second;  // the replies to two clubs
  } cases[] = {
      {"a byte at a time", {"P", "u", "T", "T", "Y"}, {"PuTTY"}, {"P", "u", "T", "T", "Y"}},
      {"in three", {"This", " is fq", "term."}, {"This is fqterm."}, {"Th", "is is fqterm."}},
      {"with a return", {"Term\r"}, {"Te", "rm\r"}, {"Term\r"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    visit::Session s(ScriptedTerminal());
    AnswerTheProbe(s, c.at_start);
    int64_t t = 1000;
    for (const std::string &p : c.first) s.type_at(t++, p);
    s.type_at(2000, "x");
    t = 3000;
    for (const std::string &p : c.second) s.type_at(t++, p);
    s.type_at(4000, "y");
    std::string got;
    ASSERT_TRUE(s.run([&] {
      od_autodetect(0);
      for (int i = 0; i < 2; ++i) {
        od_printf("\x05");
        got += static_cast<char>(od_get_key(TRUE));
      }
    }));
    EXPECT_EQ(got, "xy");
  }
}

// A line slower than the round trip: the replies come seconds after the clubs went out.
TEST(AnswerbackInAVisit, RepliesLateOnASlowLineAreTakenToo) {
  visit::Session s(ScriptedTerminal());
  AnswerTheProbe(s, {"PuTTY"});
  for (int64_t t : {1500, 4000, 8000}) s.type_at(t, "PuTTY");
  s.type_at(9000, "x");
  s.type_at(9500, "PuTTY");  // typed: every club has had its reply
  std::string got;
  ASSERT_TRUE(s.run([&] {
    od_autodetect(0);
    od_printf("\x05\x05\x05");
    for (int i = 0; i < 6; ++i) got += static_cast<char>(od_get_key(TRUE));
  }));
  EXPECT_EQ(got, "xPuTTY");
}

// A terminal without an answerback: a paste and a fast typist right after clubs lose nothing.
TEST(AnswerbackInAVisit, WithoutAnAnswerbackAPasteAndAFastTypistLoseNothing) {
  visit::Session s;
  s.type_at(1, "PuTTY");
  const std::string typed = "This is fqterm.";
  for (size_t i = 0; i < typed.size(); ++i)
    s.type_at(2 + static_cast<int64_t>(i), std::string(1, typed[i]));
  s.type_at(30, "Term\rab");
  std::string got;
  ASSERT_TRUE(s.run([&] {
    od_autodetect(0);
    EXPECT_EQ(od_control.user_utf8, 0);
    od_printf("\x05\x05");
    for (int i = 0; i < 5; ++i) got += static_cast<char>(od_get_key(TRUE));
    od_printf("\x05");
    for (size_t i = 0; i < typed.size() + 7; ++i) got += static_cast<char>(od_get_key(TRUE));
  }));
  EXPECT_EQ(got, "PuTTY" + typed + "Term\rab");
  EXPECT_EQ(std::count(s.sent().begin(), s.sent().end(), '\x05'), 4) << "the probe's and 3 clubs";
}

}  // namespace
