// The answerback rule on its own and in a visit: a terminal's replies to ENQ are taken out, a
// typist's keys never are, however fast or whatever they spell.
#include "answerback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door.h"
#include "visit.h"

namespace {

TEST(AnswerbackFilter, TakesOnlyWholeRepliesInTheWindowAfterAnEnq) {
  struct Step {
    int64_t at;
    int enqs;          // sent at `at` (0: none)
    std::string read;  // arrives at `at`, after what was sent
    std::string keys;  // what stays for the caller
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"learnt from the first reply, then taken every time",
       {{0, 1, "PuTTY", ""}, {5000, 1, "PuTTY", ""}, {9000, 3, "PuTTYPuTTYPuTTY", ""}}},
      {"several replies learnt at once", {{0, 4, "This is fqterm.This is fqterm.", ""}}},
      {"no more replies than ENQs", {{0, 1, "PuTTY", ""}, {10, 1, "PuTTYPuTTY", "PuTTY"}}},
      {"keys after a reply in the same read stay", {{0, 1, "PuTTY", ""}, {50, 1, "PuTTYq", "q"}}},
      {"after the window every byte is a key",
       {{0, 1, "PuTTY", ""}, {50, 1, "", ""}, {500, 0, "PuTTY", "PuTTY"}}},
      {"no ENQ, no reply", {{0, 0, "PuTTY", "PuTTY"}}},
      // The line may cut a reply anywhere: its pieces are taken while they go on with it.
      {"a reply cut in two", {{0, 1, "PuTTY", ""}, {5000, 1, "PuT", ""}, {5005, 0, "TY", ""}}},
      {"a reply cut in three, a key after it",
       {{0, 1, "This is fqterm.", ""},
        {5000, 1, "This", ""},
        {5003, 0, " is fq", ""},
        {5006, 0, "term.q", "q"}}},
      {"a whole reply, then one cut",
       {{0, 1, "PuTTY", ""}, {10, 2, "PuTTYPu", ""}, {15, 0, "TTY", ""}}},
      {"what does not go on with the piece is the caller's",
       {{0, 1, "PuTTY", ""}, {5000, 1, "PuT", ""}, {5005, 0, "xTY", "xTY"}}},
      {"a piece needs two bytes",
       {{0, 1, "PuTTY", ""}, {5000, 1, "P", "P"}, {5005, 0, "uTTY", "uTTY"}}},
      {"the rest after the window is the caller's",
       {{0, 1, "PuTTY", ""}, {5000, 1, "PuT", ""}, {5500, 0, "TY", "TY"}}},
      {"a single key is never learnt", {{0, 1, "T", "T"}, {20, 0, "PuTTY", ""}}},
      {"nor a control", {{0, 1, "\x1B[A", "\x1B[A"}}},
      // A fast typist: one key a read, within the window, spelling the answerback.
      {"a typist spelling it",
       {{0, 1, "PuTTY", ""},
        {1000, 1, "P", "P"},
        {1020, 0, "u", "u"},
        {1040, 0, "T", "T"},
        {1060, 0, "T", "T"},
        {1080, 0, "Y", "Y"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    door::AnswerbackFilter f;
    for (const Step &s : c.steps) {
      f.sent(s.enqs, s.at, 200);
      std::string data = s.read;
      f.feed(data, s.at);
      EXPECT_EQ(data, s.keys) << "at " << s.at;
    }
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

}  // namespace
