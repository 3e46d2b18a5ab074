// A terminal with an answerback replies to every club drawn in CP437 (byte 5, ENQ): the replies
// are no keys, at the glyph question or on the table, whatever letters they hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door.h"
#include "formats.h"
#include "solitare.h"
#include "visit.h"

// The game's main under another name (the game_entry library).
int SolitProgramMain(int argc, char **argv);

namespace {

size_t Count(const std::string &s, const std::string &part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(Answerback, NoReplyToAClubTurnsIntoAKey) {
  // The T in each would open the all-time table; the glyph question takes any other key as a
  // reason to ask again.
  for (const char *answerback : {"PuTTY", "This is fqterm."}) {
    SCOPED_TRACE(answerback);
    visit::ProgramOptions o;
    o.entry = SolitProgramMain;
    o.args = {"-B", "38400", "-P", "1", "-USERNAME", "Night Owl"};
    o.files["TANDRELL.CFG"] = "SysopName Sysop\nSystemName Test Board\n";
    o.answerback = answerback;
    // The caller sees the club, then leaves the keyboard alone.
    o.script = {{"Y"}};
    o.when_exhausted = visit::WhenExhausted::kLetTimePass;
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.exit_code, 4) << "the visit ends for inactivity: no reply was activity either";
    EXPECT_EQ(run.vterm_error, "");
    EXPECT_EQ(Count(run.sent, "Can you see the club character"), 1u);
    EXPECT_EQ(run.sent.find("All Time High Scores"), std::string::npos)
        << "the table opened by itself";
    // The caller still gets the club as CP437 draws it, on the question and on the cards.
    EXPECT_GE(Count(run.sent, "\x05"), 2u);
    ASSERT_FALSE(run.waits.empty());
    EXPECT_GE(run.waits.back().t_ms, 190000) << "idle at the table until the warning";
  }
}

// Where the sysop forces CP437 the character set is not asked, but the clubs are ENQs all the
// same: the terminal is asked for its answerback alone, its replies are no keys either, and its
// visit is byte for byte that of a terminal without an answerback.
TEST(Answerback, ACallerForcedToCp437HasNoReplyTurnedIntoAKeyEither) {
  const std::string ask = "\x1B[6n";
  const std::string answerback_test = ask + "\x05" + ask;
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *config;
    bool door32;        // a DOOR32.SYS in the program directory (it says ANSI)
    std::string probe;  // the first bytes the caller gets
  } cases[] = {
      {"-CP437, ANSI found out",
       {"-B", "38400", "-P", "1", "-USERNAME", "Night Owl", "-CP437", "-G", "0"},
       "",
       false,
       ask + answerback_test},
      {"CallerCP437, ANSI known",
       {"-B", "38400", "-P", "1", "-USERNAME", "Night Owl"},
       "CallerCP437\n",
       false,
       answerback_test},
      {"the guide's ENiGMA entry for BBS terminals",
       {"-STDIO", "-CP437"},
       "",
       true,
       answerback_test},
  };
  for (const Case &c : cases) {
    // The first terminal has no answerback: the others must get its visit, byte for byte.
    std::string without;
    for (const char *answerback : {"", "PuTTY", "This is fqterm."}) {
      SCOPED_TRACE(std::string(c.what) + ", answerback \"" + answerback + "\"");
      visit::ProgramOptions o;
      o.entry = SolitProgramMain;
      o.args = c.args;
      o.files["TANDRELL.CFG"] = std::string("SysopName Sysop\nSystemName Test Board\n") + c.config;
      if (c.door32)
        o.files["DOOR32.SYS"] =
            "2\r\n5\r\n38400\r\nNight Board 1.0\r\n7\r\nNight Owl\r\nOwl\r\n30\r\n60\r\n1\r\n1\r\n";
      o.answerback = answerback;
      o.script = {{"Y"}};
      o.when_exhausted = visit::WhenExhausted::kLetTimePass;
      visit::ProgramRun run = visit::run_program(o);
      EXPECT_EQ(run.exit_code, 4);
      EXPECT_EQ(run.vterm_error, "");
      EXPECT_EQ(run.sent.substr(0, c.probe.size()), c.probe);
      EXPECT_EQ(Count(run.sent, "\xC2\xA3"), 0u) << "no character-set test";
      EXPECT_EQ(Count(run.sent, "Can you see the club character"), 1u);
      EXPECT_EQ(run.sent.find("All Time High Scores"), std::string::npos)
          << "the table opened by itself";
      EXPECT_GE(Count(run.sent, "\x05"), 3u) << "the probe's ENQ, the question's, the cards'";
      ASSERT_FALSE(run.waits.empty());
      EXPECT_GE(run.waits.back().t_ms, 190000) << "idle at the table until the warning";
      if (*answerback == '\0')
        without = run.sent;
      else
        EXPECT_EQ(run.sent, without);
    }
  }
}

// A terminal that shows nothing for ENQ and has no answerback: the exchange costs it the query
// and nothing else. Before the exchange existed the probe sent such a caller (ANSI known, CP437
// forced) nothing at all, which a visit that never calls it reproduces.
TEST(Answerback, AForcedCp437TerminalWithoutAnAnswerbackGetsItsVisitInTheSameBytes) {
  const std::string kQuery = "\x1B[6n\x05\x1B[6n";
  auto visit = [](bool probed) {
    visit::SessionOptions o;
    o.terminal_answers = false;  // played by the script: it answers, and draws no club
    // libvterm draws every byte 5 as the club, which this terminal does not.
    o.vterm_check = false;
    visit::Session s(o);
    if (probed) s.type_at(0, "\x1B[1;1R\x1B[1;1R");
    // The glyph question, the title, a heap turn, the table and back, quit, the table after
    // the deal, no more deals: a key a second, so that no pause takes one.
    int64_t t = 1000;
    for (char k : std::string("YzNTxQYxN")) s.type_at(t += 1000, std::string(1, k));
    EXPECT_TRUE(s.run([&] {
      std::snprintf(gszScoreFile, sizeof gszScoreFile, "%s/SOLITARE.DAT", s.dir().c_str());
      door::command_line().charset = door::CallerCharset::kCp437;
      od_control.user_utf8 = 0;
      if (probed) od_autodetect(0);
      EXPECT_EQ(LowASCIITest(), 1);
      SolitDisplaySplashScrn();
      srand(3);
      SolitPlayGame();
    }));
    EXPECT_FALSE(s.out_of_input());
    return s.sent();
  };
  const std::string before = visit(false);
  const std::string sent = visit(true);
  size_t at = sent.find(kQuery);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(sent.substr(0, at) + sent.substr(at + kQuery.size()), before);
  EXPECT_EQ(Count(sent, "Can you see the club character"), 1u);
}

}  // namespace
