// The question whether the caller's terminal shows the PC's club character.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "door.h"
#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

// The test looks for byte 5 itself, not a letter standing in for it. The hex escape ends at the
// following ">", which is no hex digit.
const std::string kQuestion = "Can you see the club character <\x05> ? (Y/N): ";

// Keys are queued on the session first, then Run() asks the question inside it, and the screen and
// log are read back afterwards. The debug flag is a global that a test sets before Run() and
// TearDown() clears, so logging does not leak into a later test.
class GlyphTest : public ::testing::Test {
 protected:
  void TearDown() override { gbDebugLogFlg = 0; }
  int Run() {
    // Neither answer gives -1, so it shows that the question never returned.
    int result = -1;
    EXPECT_TRUE(session.run([&] {
      od_set_color(7, 1);
      // Clearing homes the cursor to row 1; the question starts on a new line, hence row 2 in the
      // tests.
      od_clr_scr();
      result = LowASCIITest();
    }));
    return result;
  }
  // The entry texts of the log, without their time stamps.
  std::vector<std::string> LogEntries() {
    std::vector<std::string> out;
    std::istringstream in(session.read_file("SOL_0001.LOG"));
    for (std::string line; std::getline(in, line);) {
      // The first 12 characters of an entry are its prefix. getline() splits at line feeds only,
      // so a logged carriage return stays inside its entry.
      if (line.size() > 12 && line[0] == '>') out.push_back(line.substr(12));
    }
    return out;
  }
  visit::Session session;
};

TEST(GlyphAnswer, EitherCaseEchoedInUpperCase) {
  struct Case {
    const char *key;
    int result;
    const char *echo;
  };
  for (const Case &c :
       {Case{"y", 1, "Y"}, Case{"Y", 1, "Y"}, Case{"n", 0, "N"}, Case{"N", 0, "N"}}) {
    SCOPED_TRACE(c.key);
    // A fresh session for each case keeps keys, screen and log apart. The variable hides the
    // namespace only for plain use: before "::" the compiler still finds the namespace.
    visit::Session visit;
    visit.type(c.key);
    int result = -1;
    ASSERT_TRUE(visit.run([&] {
      od_clr_scr();
      result = LowASCIITest();
    }));
    EXPECT_EQ(result, c.result);
    // The question on a new line, bright white on black, the club sent as itself.
    visit::Snapshot s = visit.screen();
    EXPECT_TRUE(screen::Cells(s, 2, 1, kQuestion + c.echo, 0x0F));
    EXPECT_NE(visit.sent().find('\x05'), std::string::npos);
    EXPECT_EQ(visit.read_file("SOL_0001.LOG"), "") << "no log without debug logging";
  }
}

TEST_F(GlyphTest, TheClubIsSentEvenWhenLettersAreInForce) {
  // The glyph is a global, so it is put back straight after the run, before the screen is checked.
  const char saved = gcClubChar;
  gcClubChar = 'c';
  session.type("y");
  EXPECT_EQ(Run(), 1);
  gcClubChar = saved;
  EXPECT_TRUE(screen::Cells(session.screen(), 2, 1, kQuestion));
}

TEST_F(GlyphTest, KeysTypedAheadDoNotAnswerAndAreLogged) {
  gbDebugLogFlg = 1;
  // Had the early Y counted, the result would be 1; the 0 comes from the later n.
  session.type_now("Y\r");  // typed during an earlier question
  session.type("n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(LogEntries(), (std::vector<std::string>{
                              "Night Owl entering door",
                              "1 LowASCIITest KeyDrain: 89 - <Y>",
                              "2 LowASCIITest KeyDrain: 13 - <\r>",
                              "LowASCIITest ASCII Visable: No",
                          }));
}

TEST_F(GlyphTest, AnyOtherKeyAsksAgainOnANewLine) {
  gbDebugLogFlg = 1;
  // x is refused and not logged; a and b are drained and counted from 0. The next batch starts
  // again at 0, and its 0xE9 is logged as a signed char: 233 - 256 = -23. Two refusals put the
  // third question on row 4.
  session.type("xab");    // the first key answers, the rest arrive with it
  session.type("?\xE9");  // a key above 127 among the drained ones
  session.type("y");
  EXPECT_EQ(Run(), 1);
  visit::Snapshot s = session.screen();
  EXPECT_TRUE(screen::Cells(s, 2, 1, kQuestion));
  EXPECT_TRUE(screen::Cells(s, 3, 1, kQuestion));
  EXPECT_TRUE(screen::Cells(s, 4, 1, kQuestion + "Y"));
  EXPECT_EQ(LogEntries(), (std::vector<std::string>{
                              "Night Owl entering door",
                              "0 LowASCIITest ClearTestElse: 97 - <a>",
                              "1 LowASCIITest ClearTestElse: 98 - <b>",
                              "0 LowASCIITest ClearTestElse: -23 - <\xE9>",
                              "LowASCIITest ASCII Visable: Yes",
                          }));
}

TEST_F(GlyphTest, KeysAfterTheAnswerAreDrainedAndLoggedFromOne) {
  gbDebugLogFlg = 1;
  // Y settles the result, so q and r can only be drained; here the count starts at 1, not 0.
  session.type("Yqr");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(LogEntries(), (std::vector<std::string>{
                              "Night Owl entering door",
                              "1 LowASCIITest ClearTestY: 113 - <q>",
                              "2 LowASCIITest ClearTestY: 114 - <r>",
                              "LowASCIITest ASCII Visable: Yes",
                          }));
}

}  // namespace
