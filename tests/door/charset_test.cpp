// The caller's character set found out at start, in the same round trip as the ANSI question:
// a UTF-8 terminal, a terminal that takes bytes, a board that translates CP437 byte by byte for
// its callers, and a terminal that never answers; and the settings that force one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door.h"
#include "screen.h"
#include "visit.h"
#include "wrapterm.h"

namespace {

using visit::CallerTerminal;

// Where the cursor is; then, at home, the test character and where the cursor is now; ENQ; a
// blank and REP, and where the cursor is; a save, a move and a restore, and where the cursor is.
const char kProbe[] =
    "\x1B[6n\x1B[H\xC2\xA3\x1B[6n\x05\x1B[1;4H \x1B[3b\x1B[6n\x1B[1;10H\x1B[s\x1B[1;12H\x1B[u"
    "\x1B[6n";

size_t Count(const std::string &s, const std::string &part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

struct Case {
  const char *what;
  CallerTerminal terminal;
  bool ansi_from_drop_file;
  bool answers;
  bool ansi, utf8;  // found
};

class FindingOut : public ::testing::TestWithParam<Case> {};

// Written before the question and after it, in CP437 where the terminal can show it: what the
// door found out must show as the model holds it (the harness compares at the wait).
TEST_P(FindingOut, OneRoundTripAndTheTestCharacterErased) {
  const Case &c = GetParam();
  visit::SessionOptions o;
  o.ansi = c.ansi_from_drop_file;
  o.terminal_answers = c.answers;
  o.caller_terminal = c.terminal;
  visit::Session s(o);
  s.type("k");
  ASSERT_TRUE(s.run([&] {
    if (c.ansi_from_drop_file) {
      // Somewhere else than home, so that the erase has a place to go back to.
      od_set_color(7, 0);
      od_set_cursor(10, 20);
      od_printf("abc");
    }
    od_autodetect(0);
    od_printf("XY");
    // Card and box characters where the terminal has a way to show them: not in byte mode, and
    // not on a silent UTF-8 terminal, which gets CP437 as every silent terminal does. A relay
    // translates only the bytes above 127; the suit glyphs below are the glyph test's business.
    bool shown = od_control.user_ansi && c.terminal != CallerTerminal::kBytes &&
                 (c.terminal == CallerTerminal::kUtf8) == (od_control.user_utf8 != 0);
    if (shown) od_printf("\n\r`bright white blue`\xDA\xC4\xBF \x9C\xB0\xDB");
    if (shown && c.terminal != CallerTerminal::kCp437Relay) od_printf(" \x03\x04\x05\x06");
    od_get_key(TRUE);
  }));
  EXPECT_EQ(od_control.user_ansi, c.ansi ? 1 : 0);
  EXPECT_EQ(od_control.user_utf8, c.utf8 ? 1 : 0);
  if (!c.ansi_from_drop_file && !c.answers) {
    // Not known to be ANSI and silent: the ANSI question alone, no test character as text.
    EXPECT_EQ(s.sent().substr(0, 4), "\x1B[6n");
    EXPECT_EQ(Count(s.sent(), "\x1B[6n"), 1u) << s.sent();
    EXPECT_EQ(s.sent().find("\xC2\xA3"), std::string::npos) << s.sent();
  } else {
    // One question: the probe went out once and whole.
    EXPECT_EQ(Count(s.sent(), kProbe), 1u) << s.sent();
  }
  EXPECT_EQ(s.now_ms(), c.answers ? 0 : 3000) << "waited for the answer, not longer";
  if (c.answers) {
    // Over the columns the terminal gave the character at home and the club's right of it, then
    // back to where the probe began.
    std::string at = c.ansi_from_drop_file ? "\x1B[10;23H" : "\x1B[1;1H";
    std::string erase = "\x1B[1;1H" + std::string(c.utf8 ? 2 : 3, ' ') + at;
    EXPECT_NE(s.sent().find(std::string(kProbe) + erase), std::string::npos) << s.sent();
  }
  if (c.ansi_from_drop_file) {
    EXPECT_EQ(s.screen().text(10, 20, 5), "abcXY");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FindingOut,
    ::testing::Values(
        Case{"Utf8Terminal", CallerTerminal::kUtf8, false, true, true, true},
        Case{"Utf8TerminalAnsiFromTheDropFile", CallerTerminal::kUtf8, true, true, true, true},
        Case{"ByteModeTerminal", CallerTerminal::kBytes, false, true, true, false},
        Case{"ByteModeTerminalAnsiFromTheDropFile", CallerTerminal::kBytes, true, true, true,
             false},
        Case{"Cp437TranslatingRelay", CallerTerminal::kCp437Relay, false, true, true, false},
        Case{"Cp437TranslatingRelayAnsiFromTheDropFile", CallerTerminal::kCp437Relay, true, true,
             true, false},
        Case{"Cp437Terminal", CallerTerminal::kDeclared, true, true, true, false},
        Case{"SilentUtf8Terminal", CallerTerminal::kUtf8, false, false, false, false},
        Case{"SilentTerminalAnsiFromTheDropFile", CallerTerminal::kUtf8, true, false, true, false}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.what); });

// Answers that make no sense (a caller typing them, a terminal gone wrong) give CP437, and the
// door's erase stays on the screen.
TEST(FindingOutFails, AnswersThatMakeNoSenseMeanCp437) {
  struct Odd {
    const char *what;
    std::string answers;
    std::string erase;
  } cases[] = {
      {"back at home", "\x1B[5;9R\x1B[1;1R", "\x1B[1;1H   \x1B[5;9H"},
      {"another row", "\x1B[5;80R\x1B[2;2R", "\x1B[1;1H   \x1B[5;80H"},
      {"three columns", "\x1B[2;2R\x1B[1;4R", "\x1B[1;1H    \x1B[2;2H"},
      // Nowhere to go back to: the next flush paints the whole screen afresh.
      {"off the screen", "\x1B[999;999R\x1B[999;1000R", ""},
      {"one answer only", "\x1B[3;3R", "\x1B[1;1H   \x1B[3;3H"},
  };
  for (const Odd &c : cases) {
    SCOPED_TRACE(c.what);
    visit::SessionOptions o;
    o.terminal_answers = false;
    o.vterm_check = false;
    visit::Session s(o);
    s.type_at(0, c.answers);
    ASSERT_TRUE(s.run([] { od_autodetect(0); }));
    EXPECT_EQ(od_control.user_utf8, 0);
    size_t at = s.sent().find(kProbe);
    ASSERT_NE(at, std::string::npos) << s.sent();
    EXPECT_EQ(s.sent().substr(at), kProbe + c.erase);
  }
}

// REP and save/restore are used only for a terminal whose answers proved them: the REP test's
// answer in column 8 (not 5), the restore's in column 10 (not 12). The flushes after the probe
// must show right on a terminal that has exactly what was proved.
TEST(FindingOut, RepAndSaveRestoreAreUsedOnlyWhereTheAnswersProvedThem) {
  struct Answer {
    const char *what;
    std::string answers;
    bool rep, save_restore;
  } cases[] = {
      {"proves both", "\x1B[5;9R\x1B[1;3R\x1B[1;8R\x1B[1;10R", true, true},
      {"proves REP; ESC[s homes the cursor, as libvterm", "\x1B[5;9R\x1B[1;3R\x1B[1;8R\x1B[1;12R",
       true, false},
      {"proves save and restore alone", "\x1B[5;9R\x1B[1;3R\x1B[1;5R\x1B[1;10R", false, true},
      {"proves nothing", "\x1B[5;9R\x1B[1;3R\x1B[1;5R\x1B[1;12R", false, false},
      {"home after the first", "\x1B[5;9R\x1B[1;1R\x1B[1;1R\x1B[1;1R", false, false},
      {"the right columns on the wrong row", "\x1B[5;9R\x1B[1;3R\x1B[2;8R\x1B[2;10R", false, false},
      {"the last two unanswered", "\x1B[5;9R\x1B[1;3R", false, false},
  };
  for (const Answer &c : cases) {
    SCOPED_TRACE(c.what);
    visit::SessionOptions o;
    o.terminal_answers = false;
    o.vterm_check = false;  // libvterm reads ESC[s otherwise; the model below judges
    visit::Session s(o);
    s.type_at(0, c.answers);
    s.type_at(20000, "a");
    s.type_at(40000, "b");
    ASSERT_TRUE(s.run([] {
      od_set_color(7, 0);
      od_set_cursor(5, 9);
      od_autodetect(0);
      // A line of one glyph, then a prompt; then one cell far from the prompt and back.
      od_set_color(10, 2);
      od_set_cursor(5, 10);
      od_printf("%s", std::string(20, '\xC4').c_str());
      od_set_cursor(23, 3);
      od_get_key(TRUE);
      od_set_cursor(5, 40);
      od_printf("x");
      od_set_cursor(23, 3);
      od_get_key(TRUE);
    }));
    size_t at = s.sent().find(kProbe);
    ASSERT_NE(at, std::string::npos) << s.sent();
    std::string after = s.sent().substr(at + std::strlen(kProbe));
    EXPECT_EQ(after.find("\x1B[19b") != std::string::npos, c.rep) << after;
    EXPECT_EQ(after.find("\x1B[s") != std::string::npos, c.save_restore) << after;
    visit::WrapTerm term(24, false);
    term.has(c.rep, c.save_restore);
    term.feed(s.sent());
    EXPECT_EQ(term.error(), "");
    door::Screen m;
    m.reset();
    visit::Snapshot now = s.screen();
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) m.at(r, col) = door::Cell{now.ch(r, col), now.at(r, col)};
    m.row = now.row;
    m.col = now.col;
    EXPECT_EQ(term.compare(m, "the caller's"), "");
  }
}

TEST(FindingOut, AUtf8TerminalWithItsCursorInColumn80IsJudgedUtf8) {
  // A terminal that wraps late reports column 80 before and after a character written there:
  // the test is made at home, where nothing can hide the column it takes.
  for (int col : {79, 80}) {
    SCOPED_TRACE(col);
    visit::SessionOptions o;
    o.caller_terminal = CallerTerminal::kUtf8;
    visit::Session s(o);
    s.type("k");
    ASSERT_TRUE(s.run([&] {
      od_set_color(7, 0);
      od_set_cursor(12, col);
      od_autodetect(0);
      od_printf("\xDA\xC4\xBF");
      od_get_key(TRUE);
    }));
    EXPECT_EQ(od_control.user_utf8, 1);
    EXPECT_NE(s.sent().find("\x1B[1;1H  \x1B[12;" + std::to_string(col) + "H"), std::string::npos)
        << s.sent();
  }
}

TEST(FindingOut, ACallerNotKnownToBeAnsiIsAskedTheCharacterSetOnlyOnceAnsiAnswered) {
  visit::SessionOptions o;
  o.ansi = false;
  o.caller_terminal = CallerTerminal::kUtf8;
  visit::Session s(o);
  ASSERT_TRUE(s.run([] { od_autodetect(0); }));
  EXPECT_EQ(od_control.user_ansi, 1);
  EXPECT_EQ(od_control.user_utf8, 1);
  EXPECT_EQ(s.sent().substr(0, std::strlen(kProbe)), kProbe);
}

// ---- Forcing a character set: whole start-ups ----------------------------------------------

// Starts the door as the game does, with the configuration beside the program, and asks the
// terminal.
void StartAndAsk(int argc, char **argv) {
  static char config[512];
  std::string dir = argv[0];
  dir.resize(dir.rfind('/') + 1);
  std::snprintf(config, sizeof config, "%sTANDRELL.CFG", dir.c_str());
  od_control.od_config_file = ODConfigInit;
  od_control.od_config_filename = config;
  od_parse_cmd_line(argc, argv);
  od_init();
  od_autodetect(0);
}

// Starts the door as the game does, asks the terminal, and tells what it found.
int ProbeMain(int argc, char **argv) {
  StartAndAsk(argc, argv);
  std::printf("ansi=%d utf8=%d\n", od_control.user_ansi, od_control.user_utf8);
  return 0;
}

// Starts the door, asks the terminal, and tells what it found and which keys came after,
// until a '.'.
int SlowAnswerMain(int argc, char **argv) {
  StartAndAsk(argc, argv);
  std::string keys;
  for (char k = od_get_key(TRUE); k != '.'; k = od_get_key(TRUE)) keys += k;
  std::printf("ansi=%d utf8=%d keys=%s\n", od_control.user_ansi, od_control.user_utf8,
              keys.c_str());
  return 0;
}

// A terminal behind a relay that passes its bytes one at a time, slowly: a UTF-8 terminal's two
// answers, each byte `gap_ms` after the last, the first `first_ms` after the question. Answers
// that come in time are understood; those that come after the question gave up are no keys.
TEST(SlowAnswers, ATerminalBehindAByteByByteRelayIsJudgedRightAndItsAnswersAreNoKeys) {
  struct Slow {
    const char *what;
    int64_t first_ms, gap_ms;
    const char *found;
  } cases[] = {
      {"100 ms a byte", 0, 100, "utf8=1"},
      {"600 ms a byte", 0, 600, "utf8=1"},
      // The second answer would end after the longest wait: only the first counts, and
      // without the second the terminal counts as CP437.
      {"1.5 s a byte", 0, 1500, "utf8=0"},
      // Silent for longer than the question waits: asked in vain, and the answers that come
      // later are dropped.
      {"late, 600 ms a byte", 3500, 600, "utf8=0"},
      {"late, 100 ms a byte", 3500, 100, "utf8=0"},
  };
  const std::string answers = "\x1B[1;1R\x1B[1;2R";
  for (const Slow &c : cases) {
    SCOPED_TRACE(c.what);
    visit::ProgramOptions o;
    o.entry = SlowAnswerMain;
    o.args = {"-B", "38400", "-P", "1", "-G"};  // ANSI known: the character set is asked
    o.files["TANDRELL.CFG"] = "";
    o.caller_terminal = CallerTerminal::kUtf8;
    o.terminal_answers = false;
    int64_t t = c.first_ms;
    for (char ch : answers) {
      visit::Input in;
      in.bytes = std::string(1, ch);
      in.at_ms = t;
      o.script.push_back(in);
      t += c.gap_ms;
    }
    visit::Input keys;
    keys.bytes = "k.";
    keys.at_ms = t + 20000;
    o.script.push_back(keys);
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.stdout_text, "ansi=1 " + std::string(c.found) + " keys=k\n");
    EXPECT_EQ(Count(run.sent, kProbe), 1u);
    EXPECT_EQ(run.vterm_error, "");
  }
}

TEST(ForcedCharset, OptionsAndKeywordsSkipTheQuestion) {
  struct Forced {
    std::vector<std::string> args;
    const char *config;
    const char *found;
    bool probed;
  } cases[] = {
      {{}, "", "ansi=1 utf8=1", true},  // the harness's terminal here takes UTF-8
      {{"-UTF8"}, "", "ansi=1 utf8=1", false},
      {{"-CP437"}, "", "ansi=1 utf8=0", false},
      {{}, "CallerUTF8\n", "ansi=1 utf8=1", false},
      {{}, "callercp437\n", "ansi=1 utf8=0", false},
      // The configuration file is read after the command line and wins.
      {{"-UTF8"}, "CallerCP437\n", "ansi=1 utf8=0", false},
      {{"-CP437"}, "CallerUTF8\n", "ansi=1 utf8=1", false},
      // The last option wins.
      {{"-UTF8", "-CP437"}, "", "ansi=1 utf8=0", false},
  };
  for (const Forced &c : cases) {
    std::string args;
    for (const std::string &a : c.args) args += a + " ";
    SCOPED_TRACE(args + "/ " + c.config);
    visit::ProgramOptions o;
    o.entry = ProbeMain;
    o.args = {"-B", "38400", "-P", "1", "-G"};  // ANSI known: only the character set is asked
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.files["TANDRELL.CFG"] = c.config;
    o.caller_terminal = CallerTerminal::kUtf8;
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.stdout_text, std::string(c.found) + "\n");
    EXPECT_EQ(run.sent.find("\xC2\xA3") != std::string::npos, c.probed) << run.sent;
  }
}

}  // namespace
