// The harness itself: virtual time, scripted input, snapshots, and the terminal check.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "door.h"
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
  EXPECT_EQ(run.exit_code, 0);  // od_errorlevel[1], unchanged by this program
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
