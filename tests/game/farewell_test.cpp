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

}  // namespace
