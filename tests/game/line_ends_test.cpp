// A whole visit through a board that turns every LF the door sends into CR LF on its way to the
// caller: the title, the glyph question, the table, help, the all-time table and the farewell
// must all land where the door put them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_check.h"
#include "visit.h"

// The game's main under another name (the game_entry library).
int SolitProgramMain(int argc, char **argv);

namespace {

bool Shows(const visit::ProgramRun &run, int row, const std::string &text) {
  for (const visit::Snapshot &w : run.waits)
    if (w.text(row).find(text) != std::string::npos) return true;
  return false;
}

TEST(CrLfBoard, EveryScreenOfAVisitMatchesTheModel) {
  visit::ProgramOptions o;
  o.entry = SolitProgramMain;
  o.args = {"-B", "38400", "-P", "1", "-USERNAME", "Night Owl"};
  o.files["TANDRELL.CFG"] = "SysopName Sysop\nSystemName Test Board\n";
  o.caller_terminal = visit::CallerTerminal::kCrLfBoard;
  // Suits, a heap turn, a column move, help's four pages, the all-time table, a refresh, then
  // quit and no new deal.
  o.script = {{"Y"}, {"N"}, {"N"}, {">"}, {">"}, {"H"}, {"x"}, {"x"}, {"x"},
              {"x"}, {"T"}, {"x"}, {"R"}, {"Q"}, {"Y"}, {"x"}, {"N"}};
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.vterm_error, "");
  // The visit went where the script meant it to.
  EXPECT_TRUE(Shows(run, 23, "Choice? (<>01234567NTHRQ):"));
  EXPECT_TRUE(Shows(run, 3, "Game Play - Rules and Regulations"));
  EXPECT_TRUE(Shows(run, 3, "Aborting A Move -oops-"));
  EXPECT_TRUE(Shows(run, 24, "Start a NEW game? (Y/N): "));
  EXPECT_GT(run.waits.size(), 12u);
  // And the board had line feeds to rewrite: a test that sent none would prove nothing.
  EXPECT_NE(run.sent.find('\n'), std::string::npos);
}

}  // namespace
