// A terminal with an answerback replies to every club drawn in CP437 (byte 5, ENQ): the replies
// are no keys, at the glyph question or on the table, whatever letters they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
