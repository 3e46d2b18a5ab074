// The program frame: its directory and file names, start-up's questions and settings, the
// configuration keyword, and the farewell on every way out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door.h"
#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

int SolitProgramMain(int argc, char **argv);

namespace {

const char kConfig[] = "SysopName Sysop\nSystemName Test Board\n";

TEST(ProgramDir, TheDirectoryOfTheExecutableWithItsSlash) {
  struct Case {
    std::string path;
    int result;
    std::string dir;
  };
  const std::string deep = "/" + std::string(497, 'd') + "/";  // 499 with its slashes
  const std::vector<Case> cases = {
      {"/opt/doors/cards/tandrell", 1, "/opt/doors/cards/"},
      {"/opt/doors/cards/TANDRELL.EXE", 1, "/opt/doors/cards/"},
      {"/tandrell", 1, "/"},
      {"./bin/tandrell", 1, "./bin/"},
      {"tandrell", 1, ""},  // no directory: names relative to the current one
      {"/opt/doors/cards/", 1, "/opt/doors/cards/"},
      // Room is left for the longest name built on it (12 characters and the end).
      {deep + "tandrell", 1, deep},
      {"/" + deep + "tandrell", 0, ""},
  };
  for (const Case &c : cases) {
    char dir[512];
    std::snprintf(dir, sizeof dir, "junk");
    EXPECT_EQ(SolitProgramDir(c.path.c_str(), dir, sizeof dir), c.result) << c.path.size();
    EXPECT_EQ(std::string(dir), c.dir) << c.path.size();
  }
}

TEST(ConfigKeyword, DebugLoggingByItsFirstTwelveCharacters) {
  struct Case {
    const char *keyword;
    const char *options;
    char flag;
  };
  const Case cases[] = {
      {"DEBUGLOGGING", "", 1},
      {"DEBUGLOGGING", "No", 1},
      {"DEBUGLOGGINGPLEASE", "", 1},
      {"DEBUGLOGGIN", "", 0},
      {"debuglogging", "", 0},  // the door has upper-cased every keyword already
      {"NODE", "3", 0},
      {"", "", 0},
  };
  for (const Case &c : cases) {
    gbDebugLogFlg = 0;
    std::string keyword = c.keyword, options = c.options;
    SolitConfigEntries(keyword.data(), options.data());
    EXPECT_EQ(gbDebugLogFlg, c.flag) << c.keyword << " " << c.options;
  }
  gbDebugLogFlg = 0;
}

// What start-up left behind, written to standard output once every other exit handler ran.
void DumpAtExit() {
  const tODControl &o = od_control;
  std::printf("config=%s\nscore=%s\nlog=%s\n", o.od_config_filename ? o.od_config_filename : "",
              gszScoreFile, o.od_logfile_name);
  std::printf("logoff=%d\n", o.od_logfile_disable);
  std::printf("prog=%s|%s|%s\n", o.od_prog_name, o.od_prog_version, o.od_prog_copyright);
  std::printf("ansi=%d clear=%d length=%u inactivity=%d timelimit=%d\n", o.user_ansi,
              o.od_clear_on_exit, o.user_screen_length, o.od_inactivity, o.user_timelimit);
  unsigned keys = o.key_chat | o.key_hangup | o.key_keyboardoff | o.key_lesstime | o.key_moretime |
                  o.key_lockout | o.key_sysopnext | o.key_drop2bbs | o.od_num_keys;
  for (unsigned k : o.key_status) keys |= k;
  std::printf("otherkeys=%u dosshell=%04X\n", keys, o.key_dosshell);
  std::printf("glyphs=%d%d%d%d debug=%d\n", gcHeartChar, gcDiamondChar, gcClubChar, gcSpadeChar,
              gbDebugLogFlg);
  std::fflush(stdout);
}

// The program as installed in /opt/doors/cards/ (there is no such file: the path stays as
// given). The configuration file is then found under its bare name in the current directory.
int InstalledInOpt(int argc, char **argv) {
  static char path[] = "/opt/doors/cards/tandrell";
  std::atexit(DumpAtExit);
  argv[0] = path;
  return SolitProgramMain(argc, argv);
}

// Installed in a directory whose name takes kDirLength characters with its slashes.
template <size_t kDirLength>
int InstalledDeep(int argc, char **argv) {
  static std::string path;
  path = "/" + std::string(kDirLength - 2, 'p') + "/tandrell";
  std::atexit(DumpAtExit);
  argv[0] = path.data();
  return SolitProgramMain(argc, argv);
}

int Dumping(int argc, char **argv) {
  std::atexit(DumpAtExit);
  return SolitProgramMain(argc, argv);
}

visit::ProgramRun Local(int (*entry)(int, char **), std::vector<visit::Input> script,
                        const std::string &config = kConfig) {
  visit::ProgramOptions o;
  o.entry = entry;
  o.args = {"-L", "-USERNAME", "Sysop", "-N", "7"};
  o.files["TANDRELL.CFG"] = config;
  o.console_is_tty = true;
  o.script = std::move(script);
  return visit::run_program(o);
}

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(StartUp, FileNamesAreBuiltOnTheProgramDirectory) {
  visit::ProgramRun run = Local(InstalledInOpt, {{"Y"}});
  const std::string &out = run.stdout_text;
  EXPECT_TRUE(Has(out, "config=/opt/doors/cards/TANDRELL.CFG\n")) << out;
  EXPECT_TRUE(Has(out, "score=/opt/doors/cards/SOLITARE.DAT\n")) << out;
  EXPECT_TRUE(Has(out, "log=/opt/doors/cards/SOL_0007.LOG\n")) << out;
  EXPECT_TRUE(Has(out, "prog=Tandrelle|v1.0|")) << out;
}

TEST(StartUp, ALocalVisitHasADayOfTimeAndOnlyTheShellKey) {
  visit::ProgramRun run = Local(Dumping, {{"Y"}});
  const std::string &out = run.stdout_text;
  EXPECT_TRUE(Has(out, "ansi=1 clear=1 length=25 inactivity=0 timelimit=1440\n")) << out;
  EXPECT_TRUE(Has(out, "otherkeys=0 dosshell=2400\n")) << out;
  EXPECT_TRUE(Has(out, "glyphs=3456 debug=0\n")) << out;
  // No ANSI question at the console: the first thing asked is the glyph question.
  ASSERT_FALSE(run.waits.empty());
  EXPECT_TRUE(screen::Cells(run.waits[0], 2, 1, "Can you see the club character"));
}

TEST(StartUp, TheFilesLandInTheProgramDirectory) {
  // The log is written only with debug logging; its entries show where the files went.
  visit::ProgramRun on = Local(Dumping, {{"Y"}}, std::string(kConfig) + "DebugLogging No\n");
  EXPECT_TRUE(Has(on.stdout_text, "log=" + on.dir + "/SOL_0007.LOG\n")) << on.stdout_text;
  EXPECT_TRUE(Has(on.stdout_text, "score=" + on.dir + "/SOLITARE.DAT\n")) << on.stdout_text;
  EXPECT_TRUE(Has(on.read_file("SOL_0007.LOG"), "  LowASCIITest ASCII Visable: Yes\n"));
  EXPECT_TRUE(Has(on.stdout_text, "debug=1")) << on.stdout_text;

  visit::ProgramRun off = Local(Dumping, {{"Y"}});
  EXPECT_EQ(off.read_file("SOL_0007.LOG"), "");
}

// Installed in a directory of the run's own, whose name makes the log's name 12 characters longer
// than od_logfile_name holds: the program is moved there, configuration and all, before it starts.
const std::string kLongDir = std::string(80, 'q');
int InstalledLong(int argc, char **argv) {
  static std::string path;
  std::string here(argv[0]);
  std::string dir = here.substr(0, here.rfind('/')) + "/" + kLongDir;
  std::error_code ec;
  if (!std::filesystem::create_directory(dir, ec)) return 99;
  std::filesystem::rename(here.substr(0, here.rfind('/')) + "/TANDRELL.CFG", dir + "/TANDRELL.CFG",
                          ec);
  if (ec) return 98;
  path = dir + "/tandrell";
  std::atexit(DumpAtExit);
  argv[0] = path.data();
  return SolitProgramMain(argc, argv);
}

TEST(StartUp, ALogNameLongerThanItsFieldIsKeptWhole) {
  const std::string config = std::string(kConfig) + "DEBUGLOGGING\n";
  // 67 characters of directory and SOL_0007.LOG make the 79 that the name holds.
  visit::ProgramRun fits = Local(InstalledDeep<67>, {{"Y"}}, config);
  const std::string name = "/" + std::string(65, 'p') + "/SOL_0007.LOG";
  ASSERT_EQ(name.size(), 79u);
  EXPECT_TRUE(Has(fits.stdout_text, "log=" + name + "\nlogoff=0\n")) << fits.stdout_text;

  visit::ProgramRun over = Local(InstalledLong, {{"Y"}}, config);
  EXPECT_TRUE(Has(over.stdout_text, "logoff=0\n")) << over.stdout_text;
  std::string log = over.read_file(kLongDir + "/SOL_0007.LOG");
  EXPECT_TRUE(Has(log, "  Sysop entering door\n")) << log;
  EXPECT_TRUE(Has(log, "  LowASCIITest ASCII Visable: Yes\n")) << log;
  // Nothing under the cut name, which would be another file of the run's directory.
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(over.dir))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{kLongDir});
}

TEST(StartUp, ALocalVisitIsNeverTimedOutForInactivity) {
  visit::ProgramOptions o;
  o.entry = SolitProgramMain;
  o.args = {"-L", "-USERNAME", "Sysop"};
  o.files["TANDRELL.CFG"] = kConfig;
  o.console_is_tty = true;
  o.script = {{"Y"}};
  o.when_exhausted = visit::WhenExhausted::kLetTimePass;
  o.max_virtual_ms = 15 * 60 * 1000;
  visit::ProgramRun run = visit::run_program(o);
  ASSERT_FALSE(run.waits.empty());
  EXPECT_GE(run.waits.back().t_ms, 14 * 60 * 1000) << "still at the prompt after 14 minutes";
  for (const visit::Snapshot &s : run.waits) {
    ASSERT_FALSE(Has(s.text(22), "nactivity")) << "at " << s.t_ms << " ms";
  }
}

TEST(StartUp, AnswerNoToTheGlyphQuestionAndTheCardsUseLetters) {
  visit::ProgramRun run = Local(Dumping, {{"n"}});
  EXPECT_TRUE(Has(run.stdout_text, "glyphs=10410099115 ")) << run.stdout_text;  // h d c s
}

// A caller whose drop file did not report ANSI.
visit::ProgramRun NoAnsiCaller(std::vector<visit::Input> script, bool terminalAnswers = false) {
  visit::ProgramOptions o;
  o.entry = SolitProgramMain;
  o.args = {"-B", "38400", "-P", "1", "-G", "0", "-USERNAME", "Night Owl"};
  o.files["TANDRELL.CFG"] = kConfig;
  o.terminal_answers = terminalAnswers;
  o.script = std::move(script);
  return visit::run_program(o);
}

const char kAnsiQuestion[] = "Does your system support ANSI graphics? (Y/N): ";

// The farewell's last steps: the screen cleared in white on green, the cursor on row 24.
::testing::AssertionResult SaidGoodbye(const visit::Snapshot &s) {
  for (int row = 1; row <= 25; row++) {
    for (int col = 1; col <= 80; col++) {
      if (s.ch(row, col) != ' ' || s.at(row, col) != 0x2F)
        return ::testing::AssertionFailure() << "row " << row << " col " << col << " not cleared";
    }
  }
  if (s.row != 24 || s.col != 1)
    return ::testing::AssertionFailure() << "cursor at " << s.row << "," << s.col;
  return ::testing::AssertionSuccess();
}

TEST(AnsiQuestion, RefusedTheProgramExplainsAndEnds) {
  visit::ProgramRun run = NoAnsiCaller({{"n"}, {"x"}});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.waits.size(), 2u);
  EXPECT_TRUE(screen::Cells(run.waits[0], 1, 1, kAnsiQuestion));
  EXPECT_TRUE(screen::Cells(run.waits[1], 2, 1,
                            "Sorry, but to play this game, you must have ANSI enabled."));
  EXPECT_TRUE(screen::Cells(run.waits[1], 24, 28, "Hit any key to continue.", 0x1F));
  // The caller had no ANSI: the texts went as plain lines.
  EXPECT_TRUE(Has(run.sent, kAnsiQuestion));
  EXPECT_TRUE(Has(run.sent, "\n\rSorry, but to play this game, you must have ANSI enabled.\n\r"));
  EXPECT_TRUE(SaidGoodbye(run.final_screen));
}

TEST(AnsiQuestion, AcceptedInLowerCaseTheGlyphQuestionFollows) {
  visit::ProgramRun run = NoAnsiCaller({{"y"}, {"Y"}});
  ASSERT_GE(run.waits.size(), 2u);
  EXPECT_TRUE(screen::Cells(run.waits[0], 1, 1, kAnsiQuestion));
  EXPECT_TRUE(screen::Cells(run.waits[1], 2, 1, "Can you see the club character <\x05> ? (Y/N): "));
  EXPECT_TRUE(Has(run.sent, "\x1B[")) << "from the answer on the caller gets ANSI";
  EXPECT_EQ(run.vterm_error, "");
}

TEST(AnsiQuestion, NeverAskedWhenTheTerminalAnswersTheQuery) {
  visit::ProgramRun run = NoAnsiCaller({{"Y"}}, true);
  ASSERT_FALSE(run.waits.empty());
  for (const visit::Snapshot &s : run.waits) EXPECT_FALSE(Has(s.text(1), "ANSI graphics"));
  EXPECT_TRUE(screen::Cells(run.waits[0], 2, 1, "Can you see the club character"));
}

TEST(Farewell, AfterAGameTheCallerDeclined) {
  visit::ProgramRun run = Local(Dumping, {{"Y"}, {"Q"}, {"Y"}, {"x"}, {"N"}});
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
  EXPECT_TRUE(SaidGoodbye(run.final_screen));
  EXPECT_EQ(run.vterm_error, "");
}

TEST(Farewell, WhenTheDoorEndsTheVisit) {
  // The line drops at the first prompt.
  visit::ProgramRun run = NoAnsiCaller({{"Y"}, {"Y"}});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_TRUE(SaidGoodbye(run.final_screen));
}

TEST(StartUp, TheTitleComesBeforeTheFirstDeal) {
  visit::ProgramRun run = Local(Dumping, {{"Y"}});
  ASSERT_GE(run.waits.size(), 2u);
  // The glyph answer at 0 s; the first prompt after the 50-second title.
  EXPECT_GE(run.waits[1].t_ms, 50000);
  EXPECT_TRUE(Has(run.console_sent, "Quillbrook Proudly Present..."));
}

}  // namespace
