// The farewell reaches the caller: the program's exit handler runs after the door has closed,
// and what it shows still goes out on a line that is up, before the final clear.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "solitare.h"
#include "visit.h"

// The game's main under another name (the game_entry library).
int SolitProgramMain(int argc, char **argv);

namespace {

const char kFarewell[] = "Exiting Quillbrook - Tandrelle";

visit::ProgramRun Remote(std::vector<std::string> args, std::vector<visit::Input> script,
                         bool answers) {
  visit::ProgramOptions o;
  o.entry = SolitProgramMain;
  o.args = {"-B", "38400", "-P", "1", "-USERNAME", "Night Owl"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.files["TANDRELL.CFG"] = "SysopName Sysop\nSystemName Test Board\n";
  o.terminal_answers = answers;
  o.script = std::move(script);
  return visit::run_program(o);
}

// The row of the last cursor position sent before `at`, or 0 when there is none.
int RowBefore(const std::string &sent, size_t at) {
  static const std::regex kCup("\x1B\\[(\\d*)(;\\d*)?H");
  std::string before = sent.substr(0, at);
  int row = 0;
  for (auto it = std::sregex_iterator(before.begin(), before.end(), kCup);
       it != std::sregex_iterator(); ++it)
    row = (*it)[1].length() == 0 ? 1 : std::stoi((*it)[1]);
  return row;
}

TEST(FarewellOnTheLine, TheCallerSeesItOnRowTwoBeforeTheFinalClear) {
  // Glyph answer, quit the deal and confirm, any key, no new deal.
  visit::ProgramRun run = Remote({}, {{"Y"}, {"Q"}, {"Y"}, {"x"}, {"N"}}, true);
  EXPECT_EQ(run.exit_code, 0);
  size_t at = run.sent.rfind(kFarewell);
  ASSERT_NE(at, std::string::npos) << "the farewell never left";
  EXPECT_EQ(RowBefore(run.sent, at), 2);
  size_t clear = run.sent.rfind("\x1B[2J");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_GT(clear, at) << "the final clear must come after the farewell";
  EXPECT_EQ(run.vterm_error, "");
}

TEST(FarewellOnTheLine, TheFinalClearLeavesTheCallerInDefaultColours) {
  visit::ProgramRun run = Remote({}, {{"Y"}, {"Q"}, {"Y"}, {"x"}, {"N"}}, true);
  EXPECT_EQ(run.exit_code, 0);
  size_t clear = run.sent.rfind("\x1B[2J");
  ASSERT_NE(clear, std::string::npos);
  std::string tail = run.sent.substr(clear);
  // A reset comes after the clear, and no colour after the reset.
  size_t reset = tail.find("\x1B[0m");
  ASSERT_NE(reset, std::string::npos) << tail;
  EXPECT_EQ(tail.find('m', reset + 4), std::string::npos) << tail;
  EXPECT_EQ(run.vterm_error, "");
}

TEST(FarewellOnTheLine, ACallerWhoRefusedAnsiGetsItAsPlainText) {
  visit::ProgramRun run = Remote({"-G", "0"}, {{"n"}, {"x"}}, false);
  EXPECT_EQ(run.exit_code, 0);
  size_t sorry = run.sent.find("Sorry, but to play this game, you must have ANSI enabled.");
  size_t at = run.sent.rfind(kFarewell);
  ASSERT_NE(sorry, std::string::npos);
  ASSERT_NE(at, std::string::npos) << "the farewell never left";
  EXPECT_LT(sorry, at);
  // The clear of a plain terminal is a form feed, and it comes last.
  EXPECT_EQ(run.sent.find('\f', at), run.sent.size() - 1) << run.sent.substr(at);
  EXPECT_EQ(run.sent.find("\x1B", sorry), std::string::npos) << "escape codes to a plain caller";
}

// At the console the door hands the terminal back cleared; the program's farewell then goes
// over that cleared screen, and the last table is not painted again in between.
TEST(FarewellAtTheConsole, ShowsOverTheClearedScreenWithoutTheTable) {
  visit::ProgramOptions o;
  o.entry = SolitProgramMain;
  o.args = {"-L", "-USERNAME", "Sysop"};
  o.files["TANDRELL.CFG"] = "SysopName Sysop\nSystemName Test Board\n";
  o.console_is_tty = true;
  // Glyph answer, quit the deal and confirm, any key, no new deal.
  o.script = {{"Y"}, {"Q"}, {"Y"}, {"x"}, {"N"}};
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, 0);
  const std::string &out = run.console_sent;
  const std::string handBack = "\x1B[0m\x1B[2J\x1B[H";
  const size_t closed = out.find(handBack);
  ASSERT_NE(closed, std::string::npos) << "the door never handed the console back";
  const size_t at = out.find(kFarewell, closed);
  ASSERT_NE(at, std::string::npos) << "no farewell after the door closed";
  const std::string between = out.substr(closed + handBack.size(), at - closed - handBack.size());
  // The table's title line and prompt, or any card glyph, would mean the table came back.
  EXPECT_EQ(between.find("Tandrelle"), std::string::npos) << between;
  EXPECT_EQ(between.find("Choice?"), std::string::npos) << between;
  EXPECT_LT(between.size(), 40u) << "more than a move and a colour: " << between;
  EXPECT_EQ(RowBefore(out, at), 2);
  // The farewell is cleared away and the terminal handed back last.
  EXPECT_EQ(out.rfind(handBack) + handBack.size(), out.size());
  EXPECT_GT(out.rfind(handBack), at);
}

}  // namespace
