// The farewell reaches the caller: the program's exit handler runs after the door has closed,
// and what it shows still goes out on a line that is up, before the final clear.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "solitare.h"
#include "visit.h"
#include "wrapterm.h"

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
  size_t clear = run.sent.rfind("\x1B[2J");
  ASSERT_NE(clear, std::string::npos);
  size_t at = run.sent.rfind(kFarewell, clear);
  ASSERT_NE(at, std::string::npos) << "the farewell never left before the final clear";
  EXPECT_EQ(RowBefore(run.sent, at), 2);
  EXPECT_EQ(run.vterm_error, "");
}

// The caller's terminal after the line closed, from every byte the door sent it.
struct Handed {
  visit::WrapTerm term{24, false};
  explicit Handed(const std::string &sent) { term.feed(sent); }
  std::string row(int r) const {
    std::string t;
    for (int c = 1; c <= 80; ++c) t += static_cast<char>(term.at(r, c).ch);
    return t;
  }
  // The first cell not in the terminal's own colours, as "row,col", or "".
  std::string coloured() const {
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c)
        if (term.at(r, c).attr != -1) return std::to_string(r) + "," + std::to_string(c);
    return "";
  }
};

TEST(FarewellOnTheLine, EveryEndLeavesTheLastWordsInTheTerminalsOwnColours) {
  visit::Input hang_up;
  hang_up.bytes =
      "\x1b"
      "h";  // Alt+H at the console
  hang_up.console = true;
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::vector<visit::Input> script;
    int exit_code;
    const char *reason;  // the door's message for an end of its own, on row 22; "" none
  } cases[] = {
      {"the caller quits", {}, {{"Y"}, {"Q"}, {"Y"}, {"x"}, {"N"}}, 0, ""},
      {"inactivity",
       {},
       {{"Y"}},
       4,
       "Maximum user inactivity time has elapsed, please call again."},
      {"time used up",
       {"-TIMELEFT", "1"},
       {{"Y"}},
       3,
       "Sorry, you have used up of your time for this session."},
      {"the sysop hangs up", {}, {{"Y"}, hang_up}, 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    visit::ProgramOptions o;
    o.entry = SolitProgramMain;
    o.args = {"-B", "38400", "-P", "1", "-USERNAME", "Night Owl"};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.files["TANDRELL.CFG"] = "SysopName Sysop\nSystemName Test Board\n";
    o.script = c.script;
    o.when_exhausted = visit::WhenExhausted::kLetTimePass;
    o.console_is_tty = true;
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.vterm_error, "");
    Handed h(run.sent);
    EXPECT_EQ(h.term.error(), "");
    EXPECT_EQ(h.coloured(), "") << "a cell left in the door's colours";
    EXPECT_NE(h.row(2).find(kFarewell), std::string::npos) << h.row(2);
    if (*c.reason != '\0') {
      EXPECT_NE(h.row(22).find(c.reason), std::string::npos) << h.row(22);
    }
    // Nothing else stands on the handed-back screen.
    for (int r = 1; r <= 24; ++r) {
      if (r == 2 || (r == 22 && *c.reason != '\0')) continue;
      EXPECT_EQ(h.row(r), std::string(80, ' ')) << "row " << r;
    }
    // The reset comes before the final clear, and no colour after it.
    size_t clear = run.sent.rfind("\x1B[2J");
    ASSERT_NE(clear, std::string::npos);
    EXPECT_EQ(run.sent.rfind("\x1B[0m", clear), clear - 4);
    std::string tail = run.sent.substr(clear);
    EXPECT_FALSE(std::regex_search(tail, std::regex("\x1B\\[[0-9;]*m"))) << tail;
  }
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
