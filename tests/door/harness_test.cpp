// The harness itself: virtual time, scripted input, snapshots, and the terminal check.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "door.h"
#include "endwatch.h"
#include "formats_fixture.h"
#include "tempdir.h"
#include "testing.h"
#include "visit.h"

namespace {

TEST(Harness, ScriptedKeyArrivesAtTheWaitAndTheScreenIsSnapshotted) {
  visit::Session s;
  char key = 0;
  EXPECT_TRUE(s.run([&] {
    od_set_color(15, 1);
    od_clr_scr();
    od_printf("`bright yellow red`Hello");
    s.type("x");
    key = od_get_key(TRUE);
  }));
  EXPECT_EQ(key, 'x');
  ASSERT_EQ(s.waits().size(), 1u);
  const visit::Snapshot &w = s.waits()[0];
  EXPECT_EQ(w.trimmed(1), "Hello");
  EXPECT_EQ(w.at(1, 1), 0x4E);
  EXPECT_EQ(w.at(2, 1), 0x1F);
  EXPECT_EQ(w.col, 6);
  EXPECT_EQ(s.now_ms(), 0);
}

TEST(Harness, ExhaustedScriptThrowsInsteadOfWaitingForever) {
  visit::Session s;
  EXPECT_FALSE(s.run([] { od_get_key(TRUE); }));
  EXPECT_TRUE(s.out_of_input());
  EXPECT_EQ(s.exit_code(), -1);
}

TEST(Harness, BytesSentBehindTheEncodersBackAreCaught) {
  visit::Session s;
  s.type("a");
  s.type("b");
  EXPECT_NONFATAL_FAILURE(s.run([] {
    od_printf("ok");
    od_get_key(TRUE);
    // A stray character at the cursor: the terminal now differs from the model.
    door::testing::send_behind_encoder("Z");
    od_get_key(TRUE);
  }),
                          "differs from the model at row 1, column 3");
}

}  // namespace

// ---- Whole programs in a child process -------------------------------------------------------

namespace {

// A small program on the door: greets, waits for a key, says which, waits again.
int GreeterMain(int argc, char **argv) {
  od_parse_cmd_line(argc, argv);
  od_set_color(15, 1);
  od_clr_scr();
  od_printf("Hello %s", od_control.user_name);
  char k = od_get_key(TRUE);
  od_set_cursor(2, 1);
  od_printf("got %c", k);
  od_get_key(TRUE);
  return 0;
}

// Sends a stray byte behind the encoder's back: the terminal check must notice in a child too.
int StrayMain(int argc, char **argv) {
  od_parse_cmd_line(argc, argv);
  od_clr_scr();
  od_printf("ok");
  door::testing::send_behind_encoder("Z");
  od_get_key(TRUE);
  return 0;
}

const char kDoor32[] = "0\n0\n38400\nTest BBS\n1\nNight Owl\nOwl\n100\n30\n1\n1\n";

TEST(RunProgram, LocalVisitAtTheScriptedConsole) {
  visit::ProgramOptions o;
  o.entry = GreeterMain;
  o.args = {"-L", "-USERNAME", "Ada"};
  o.console_is_tty = true;
  o.script = {{"q"}, {"x"}};
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.vterm_error, "");
  ASSERT_GE(run.waits.size(), 2u);
  EXPECT_EQ(run.waits[0].trimmed(1), "Hello Ada");
  EXPECT_EQ(run.waits[1].trimmed(2), "got q");
  // The door hands the console back cleared, and the model follows what it shows.
  EXPECT_EQ(run.final_screen.trimmed(2), "");
  EXPECT_TRUE(run.sent.empty());
  EXPECT_NE(run.console_sent.find("got q"), std::string::npos);
}

TEST(RunProgram, RemoteCallerFromADropFileAndHangUpAtTheEnd) {
  visit::ProgramOptions o;
  o.entry = GreeterMain;
  o.files = {{"DOOR32.SYS", kDoor32}};
  o.script = {{"q"}};  // then the line drops while the program waits again
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.vterm_error, "");
  ASSERT_GE(run.waits.size(), 2u);
  EXPECT_EQ(run.waits[0].trimmed(1), "Hello Night Owl");
  EXPECT_EQ(run.waits[0].at(1, 1), 0x1F);
  EXPECT_NE(run.sent.find("got q"), std::string::npos);
  EXPECT_TRUE(run.console_sent.empty());
}

TEST(RunProgram, WithoutADropFileTheStartFailsWithTheMessage) {
  visit::ProgramOptions o;
  o.entry = GreeterMain;
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, visit::kFailedStartCode);  // od_errorlevel[1], as the fixture sets it
  EXPECT_NE(run.stdout_text.find("Unable to read door information (drop) file."), std::string::npos)
      << run.stdout_text;
  EXPECT_TRUE(run.sent.empty());
}

TEST(RunProgram, TheTerminalCheckBitesInAChildToo) {
  visit::ProgramOptions o;
  o.entry = StrayMain;
  o.files = {{"DOOR32.SYS", kDoor32}};
  o.script = {{"q"}};
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_NE(run.vterm_error.find("differs from the model at row 1, column 3"), std::string::npos)
      << run.vterm_error;
}

}  // namespace

// ---- A test ends by its assertions ------------------------------------------------------------

namespace {

// Run only by HarnessEnd.AnExitInTheMiddleFailsTheTest, in a child of its own: each ends the
// process half-way, one without saying so, one after saying it expects the end.
TEST(HarnessEndChild, DISABLED_ExitsInTheMiddle) {
  std::exit(0);
  ADD_FAILURE() << "not reached";
}

TEST(HarnessEndChild, DISABLED_ExitsAsItSaid) {
  visit::expect_exit();
  std::exit(0);
}

#if !defined(_WIN32) || defined(_UCRT)
TEST(HarnessEndChild, DISABLED_QuickExitsInTheMiddle) { quick_exit(0); }
#endif

struct Ran {
  int code = -1;
  std::string out;
};

// This test program again, running the one test `name`, its standard output read back.
Ran run_one_test(const std::string &name) {
  Ran ran;
  std::string dir = visit::make_temp_dir("tandrelle-harness");
  if (dir.empty()) return ran;
  std::string out = dir + "/out";
#ifdef _WIN32
  std::string args = "--gtest_also_run_disabled_tests --gtest_filter=" + name;
  // The one test is the whole run, not one shard's part of it.
  ran.code =
      formats_test::run_self(args, {{"GTEST_TOTAL_SHARDS", ""}, {"GTEST_SHARD_INDEX", ""}}, out);
  ran.out = formats_test::read_text(out);
#else
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in[2];
    if (pipe(in) != 0) _exit(125);
    close(in[1]);
    dup2(in[0], 0);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(125);
    dup2(fd, 1);
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    char self[] = "/proc/self/exe";
    std::string also = "--gtest_also_run_disabled_tests", filter = "--gtest_filter=" + name;
    char *argv[] = {self, also.data(), filter.data(), nullptr};
    execv(self, argv);
    _exit(126);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(out, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ran.out = text.str();
#endif
  visit::remove_tree(dir);
  return ran;
}

TEST(HarnessEnd, AnExitInTheMiddleFailsTheTest) {
  struct Case {
    const char *test;
    bool fails;
  } cases[] = {
    {"HarnessEndChild.DISABLED_ExitsInTheMiddle", true},
#if !defined(_WIN32) || defined(_UCRT)
    {"HarnessEndChild.DISABLED_QuickExitsInTheMiddle", true},
#endif
    {"HarnessEndChild.DISABLED_ExitsAsItSaid", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.test);
    Ran ran = run_one_test(c.test);
    if (c.fails) {
      EXPECT_EQ(ran.code, 1) << ran.out;
      EXPECT_NE(ran.out.find(std::string(c.test) + " tried to end the process"), std::string::npos)
          << ran.out;
    } else {
      EXPECT_EQ(ran.code, 0) << ran.out;
      EXPECT_EQ(ran.out.find("tried to end"), std::string::npos) << ran.out;
    }
  }
}

}  // namespace
