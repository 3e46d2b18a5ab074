// The log file: header and entry lines byte for byte, lazy opening, closing entries, appending
// runs, DisableLogging and a log that cannot be opened.
#include <ctime>

#include "formats_fixture.h"

namespace {

using formats_test::FormatsTest;
#ifndef _WIN32
using formats_test::run_child;
#endif

// The moment the log believes it is. It stands still until a test assigns it, so entries written
// without an assignment between them carry the same time.
time_t fake_now = 0;
// Same contract as the C library's time(): the value goes through the pointer when there is one
// and is returned as well, so both ways of reading the clock agree.
time_t fake_clock(time_t *out) {
  if (out != nullptr) *out = fake_now;
  return fake_now;
}

// Turns UTC calendar fields into a time_t. std::tm counts years from 1900 and months from zero, so
// at(2026, 3, 1, ...) stores tm_year 126 and tm_mon 2.
time_t at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
#ifdef _WIN32
  // The UTC counterpart of mktime, like timegm below. mktime would read the fields in the local
  // zone and make the result depend on the machine.
  return ::_mkgmtime(&t);
#else
  return ::timegm(&t);
#endif
}

// The reverse of at(). Going through gmtime_r also fills tm_wday, which at() leaves at zero and
// which the header needs for its day name.
std::tm tm_at(time_t when) {
  std::tm t{};
  ::gmtime_r(&when, &t);
  return t;
}

// Pins everything the expected lines depend on: clock, time zone, log name and user name. The
// tests can then compare whole files byte for byte.
class LogTest : public FormatsTest {
 protected:
  void SetUp() override {
    FormatsTest::SetUp();
    const char *tz = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may go stale once set_env changes the
    // variable.
    saved_tz_ = tz != nullptr ? tz : "";
    had_tz_ = tz != nullptr;
    // With a zero offset, local time equals the fields given to at(), whichever conversion the log
    // uses. tzset makes the C library take up the changed variable.
    visit::set_env("TZ", "UTC0");
    ::tzset();
    door::set_log_clock(fake_clock);
    fake_now = at(2026, 3, 1, 9, 5, 7);  // a Sunday
    log_name_ = path("SOL_0001.LOG");
    std::strcpy(od_control.od_logfile_name, log_name_.c_str());
    std::strcpy(od_control.user_name, "Night Owl");
  }
  void TearDown() override {
    od_control.od_logfile_disable = TRUE;  // closes a log a test left open, without an entry
    door::close_log(door::EndReason::kNone, 0);
    door::set_log_clock(nullptr);
    // An unset TZ and an empty one mean different things to the C library, so had_tz_ decides
    // between putting the old value back and removing the variable.
    if (had_tz_)
      visit::set_env("TZ", saved_tz_);
    else
      visit::unset_env("TZ");
    ::tzset();
    FormatsTest::TearDown();
  }
  std::string log_name_;

 private:
  std::string saved_tz_;
  bool had_tz_ = false;
};

// The header for the day SetUp chooses. The year is tm_year as it stands, 2026 - 1900 = 126, and
// the leading newline leaves a blank line when the file already holds text.
const char kHeader[] = "\n----------  Sun 01 Mar 126, Tandrelle\n";

// The year is the count since 1900, not its last two digits: 1996 gives 96 but 2000 gives 100. The
// day of the month keeps its leading zero.
TEST_F(LogTest, HeaderLine) {
  struct Case {
    time_t when;
    const char *line;
  } cases[] = {
      {at(1996, 3, 5, 12, 0, 0), "\n----------  Tue 05 Mar 96, Tandrelle\n"},
      {at(2000, 1, 1, 0, 0, 0), "\n----------  Sat 01 Jan 100, Tandrelle\n"},
      {at(2026, 12, 31, 23, 59, 59), "\n----------  Thu 31 Dec 126, Tandrelle\n"},
      {at(1970, 1, 9, 0, 0, 0), "\n----------  Fri 09 Jan 70, Tandrelle\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(door::log_header(tm_at(c.when)), c.line);
}

// The name tables are indexed like tm_wday and tm_mon, from Sunday and January at zero. 1 March
// 2026 is a Sunday, so slots 0 and 2 are the ones that show.
TEST_F(LogTest, HeaderUsesTheProgramsDayAndMonthNames) {
  std::strcpy(od_control.od_day[0], "Dim");
  std::strcpy(od_control.od_month[2], "Mrz");
  std::strcpy(od_control.od_prog_name, "Anderes");
  EXPECT_EQ(door::log_header(tm_at(at(2026, 3, 1, 0, 0, 0))),
            "\n----------  Dim 01 Mrz 126, Anderes\n");
}

// The hour is padded with a blank, minutes and seconds with zeros: 9:05:07 becomes " 9:05:07", as
// wide as "14:05:07".
TEST_F(LogTest, EntryLinesKeepTheHourRightAligned) {
  struct Case {
    time_t when;
    const char *line;
  } cases[] = {
      {at(2026, 3, 1, 9, 5, 7), ">  9:05:07  text\n"},
      {at(2026, 3, 1, 14, 5, 7), "> 14:05:07  text\n"},
      {at(2026, 3, 1, 0, 0, 0), ">  0:00:00  text\n"},
      {at(2026, 3, 1, 9, 59, 59), ">  9:59:59  text\n"},
      {at(2026, 3, 1, 10, 0, 0), "> 10:00:00  text\n"},
      {at(2026, 3, 1, 23, 59, 59), "> 23:59:59  text\n"},
  };
  for (const Case &c : cases) {
    std::string line = door::log_entry_line(tm_at(c.when), "text");
    EXPECT_EQ(line, c.line);
    // Two characters of "> ", eight of time and two blanks make 12, for one-digit and two-digit
    // hours alike.
    EXPECT_EQ(line.find("text"), 12u) << "the text starts after the first 12 characters";
  }
}

// The first log_entry opens the file and writes the header and the "entering door" line ahead of
// its own text, so that line bears the first entry's time, 9:05:07. Later entries read the clock
// anew.
TEST_F(LogTest, OpensAtTheFirstEntryOnly) {
  door::close_log(door::EndReason::kProcessExit, 0);
  EXPECT_FALSE(exists("SOL_0001.LOG")) << "a run that logs nothing leaves no trace";

  ASSERT_TRUE(door::log_entry("first"));
  fake_now = at(2026, 3, 1, 14, 5, 7);
  ASSERT_TRUE(door::log_entry("second"));
  fake_now = at(2026, 3, 1, 14, 6, 0);
  door::close_log(door::EndReason::kProcessExit, 0);
  EXPECT_EQ(read("SOL_0001.LOG"), std::string(kHeader) +
                                      ">  9:05:07  Night Owl entering door\n"
                                      ">  9:05:07  first\n"
                                      "> 14:05:07  second\n"
                                      "> 14:06:00  Exiting door\n");
}

// The user name is put into a message that is itself a format, and entry texts may hold percent
// signs. Both must come out as data, never be read as formats. The 300 characters show that a long
// text is neither cut nor wrapped.
TEST_F(LogTest, EntryTextsAreWrittenUnchanged) {
  std::strcpy(od_control.user_name, "50%d %s Owl");
  std::string long_text(300, 'x');
  ASSERT_TRUE(door::log_entry("100% %s done"));
  ASSERT_TRUE(door::log_entry(long_text.c_str()));
  door::close_log(door::EndReason::kProcessExit, 0);
  EXPECT_EQ(read("SOL_0001.LOG"), std::string(kHeader) +
                                      ">  9:05:07  50%d %s Owl entering door\n"
                                      ">  9:05:07  100% %s done\n"
                                      ">  9:05:07  " +
                                      long_text +
                                      "\n"
                                      ">  9:05:07  Exiting door\n");
}

// The reason selects the text. The code appears for kExitCall alone: 7 is printed there, while the
// 3 passed with kProcessExit leaves no trace.
TEST_F(LogTest, ClosingEntryByTheWayTheDoorEnded) {
  struct Case {
    door::EndReason reason;
    int code;
    const char *text;
  } cases[] = {
      {door::EndReason::kCarrierLost, 0, "Carrier lost, exiting door"},
      {door::EndReason::kHangup, 0, "System operator terminating call, exiting door"},
      {door::EndReason::kTimeLimit, 0, "User's time limit expired, exiting door"},
      {door::EndReason::kInactivity, 0,
       "User keyboard inactivity time limit exceeded, exiting door"},
      {door::EndReason::kDropToBbs, 0, "System operator returning user to BBS, exiting door"},
      {door::EndReason::kExitCall, 7, "Exiting door with errorlevel 7"},
      {door::EndReason::kProcessExit, 3, "Exiting door"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Runs append, so without this the second case would find the first one's lines still in the
    // file. On the first pass there is nothing to remove, which is no error.
    std::filesystem::remove(log_name_);
    ASSERT_TRUE(door::log_entry("entry"));
    door::close_log(c.reason, c.code);
    EXPECT_EQ(read("SOL_0001.LOG"), std::string(kHeader) +
                                        ">  9:05:07  Night Owl entering door\n"
                                        ">  9:05:07  entry\n"
                                        ">  9:05:07  " +
                                        c.text + "\n");
  }
}

// Each run a forked process of its own that shares the test's directory (Windows has no fork).
#ifndef _WIN32
TEST_F(LogTest, TwoRunsAppendEachWithItsHeader) {
  // Text from before the runs must survive, which shows that opening appends and does not
  // truncate.
  write("SOL_0001.LOG", "kept\n");
  for (int run = 0; run < 2; ++run) {
    formats_test::ChildResult r = run_child([&] {
      // Run 0 starts at 9 and run 1 at 14, so the two blocks can be told apart. The assignment
      // happens in the child and leaves the parent's fake_now alone.
      fake_now = at(2026, 3, 1, 9 + 5 * run, 5, 7);
      door::log_entry(run == 0 ? "run one" : "run two");
      door::close_log(door::EndReason::kProcessExit, 0);
    });
    ASSERT_EQ(r.exit_code, 99);
  }
  EXPECT_EQ(read("SOL_0001.LOG"), "kept\n" + std::string(kHeader) +
                                      ">  9:05:07  Night Owl entering door\n"
                                      ">  9:05:07  run one\n"
                                      ">  9:05:07  Exiting door\n" +
                                      kHeader +
                                      "> 14:05:07  Night Owl entering door\n"
                                      "> 14:05:07  run two\n"
                                      "> 14:05:07  Exiting door\n");
}
#endif

// Closing returns the log to its unopened state: the next entry in the same process opens it
// again, appends, and repeats the header and the "entering door" line.
TEST_F(LogTest, EntriesAfterClosingReopenWithANewHeader) {
  ASSERT_TRUE(door::log_entry("one"));
  door::close_log(door::EndReason::kCarrierLost, 0);
  ASSERT_TRUE(door::log_entry("two"));
  door::close_log(door::EndReason::kProcessExit, 0);
  std::string body = read("SOL_0001.LOG");
  EXPECT_EQ(body, std::string(kHeader) + ">  9:05:07  Night Owl entering door\n>  9:05:07  one\n" +
                      ">  9:05:07  Carrier lost, exiting door\n" + kHeader +
                      ">  9:05:07  Night Owl entering door\n>  9:05:07  two\n" +
                      ">  9:05:07  Exiting door\n");
}

// Logging that is switched off counts as success, so log_entry returns true although nothing is
// written. Events and closing must not create the file either.
TEST_F(LogTest, DisableLoggingWritesNothingAndSucceeds) {
  read_config("DisableLogging\n");
  EXPECT_TRUE(door::log_entry("entry"));
  door::log_event(6);
  door::close_log(door::EndReason::kCarrierLost, 0);
  EXPECT_FALSE(exists("SOL_0001.LOG"));
}

// A failed opening returns false and drops the entry; it is not kept for later, so "lost" is
// missing from the file once the name is good again.
TEST_F(LogTest, UnopenableLogCostsOnlyItsEntries) {
  std::string bad = path("no/such/dir/SOL_0001.LOG");
  std::strcpy(od_control.od_logfile_name, bad.c_str());
  EXPECT_FALSE(door::log_entry("lost"));
  door::close_log(door::EndReason::kProcessExit, 0);  // nothing to close: no harm

  std::strcpy(od_control.od_logfile_name, log_name_.c_str());
  EXPECT_TRUE(door::log_entry("kept")) << "the next entry tries again";
  EXPECT_EQ(read("SOL_0001.LOG"),
            std::string(kHeader) + ">  9:05:07  Night Owl entering door\n>  9:05:07  kept\n");

  // The log is still open here. It is closed first so that the next entry has to open a file
  // again, which cannot work without a name.
  od_control.od_logfile_name[0] = '\0';
  door::close_log(door::EndReason::kProcessExit, 0);
  EXPECT_FALSE(door::log_entry("no name, no log"));
}

// log_event never opens the log itself. The first event 6 is therefore dropped, and the file shows
// a single shell line though the event is raised twice.
TEST_F(LogTest, DoorEventsAreLoggedOnlyOnceTheLogIsOpen) {
  door::log_event(6);
  EXPECT_FALSE(exists("SOL_0001.LOG"));
  ASSERT_TRUE(door::log_entry("entry"));
  door::log_event(6);
  door::log_event(7);
  door::log_event(9);
  door::log_event(10);
  door::log_event(99);  // not an event: ignored
  EXPECT_EQ(read("SOL_0001.LOG"), std::string(kHeader) +
                                      ">  9:05:07  Night Owl entering door\n"
                                      ">  9:05:07  entry\n"
                                      ">  9:05:07  Invoking operating system shell\n"
                                      ">  9:05:07  Returning from operating system shell\n"
                                      ">  9:05:07  Entering sysop chat mode\n"
                                      ">  9:05:07  Terminating sysop chat mode\n");
}

TEST_F(LogTest, ProgramTextsReplaceTheDefaults) {
  // Static because od_control keeps the pointers after the test body has returned, and TearDown
  // still calls close_log.
  static char entering[] = "Eintritt: %s";
  static char leaving[] = "Ende (%d%%)";
  // Slot 11 is formatted with the user name and slot 5 with the exit code. With code 4, "Ende
  // (%d%%)" becomes "Ende (4%)".
  od_control.od_logfile_messages[11] = entering;
  od_control.od_logfile_messages[5] = leaving;
  door::fill_format_defaults();  // must keep what the program set
  ASSERT_TRUE(door::log_entry("x"));
  door::close_log(door::EndReason::kExitCall, 4);
  EXPECT_EQ(read("SOL_0001.LOG"), std::string(kHeader) +
                                      ">  9:05:07  Eintritt: Night Owl\n"
                                      ">  9:05:07  x\n"
                                      ">  9:05:07  Ende (4%)\n");
}

// FIFOs are POSIX's: Windows has none in its file system.
#ifndef _WIN32
TEST_F(LogTest, APipeUnderTheLogsNameDoesNotHoldTheDoor) {
  // Opening a FIFO for writing normally blocks until somebody reads from it, and nobody does here.
  // The entry has to fail at once; a blocking open would hang the test.
  ASSERT_EQ(::mkfifo(log_name_.c_str(), 0600), 0);
  EXPECT_FALSE(door::log_entry("lost"));
}
#endif

// Whole runs of a door program: real start-up, node settled, lazy log, closing entry at exit.
TEST(LogRuns, EachNodeWritesItsOwnFile) {
  // The node number fills the four digits of the file name. These are whole program runs that do
  // not use the fixture's fake_now, so the program's own clock must stand at 10:00:00 on 1 March
  // 2026.
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    visit::ProgramOptions o;
    o.entry = formats_test::door_program;
    o.args = {"-L", "-N", std::to_string(node), "-USERNAME", "Night", "Owl"};
    o.files["TANDRELL.CFG"] = "SysopName Jane\n";
    o.console_is_tty = true;
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
    std::string mine = node == 1 ? "SOL_0001.LOG" : "SOL_0002.LOG";
    std::string other = node == 1 ? "SOL_0002.LOG" : "SOL_0001.LOG";
    EXPECT_EQ(run.read_file(mine), std::string(kHeader) +
                                       "> 10:00:00  Night Owl entering door\n"
                                       "> 10:00:00  in " +
                                       run.dir +
                                       "\n"
                                       "> 10:00:00  Exiting door\n");
    EXPECT_EQ(run.read_file(other), "");
    // read_file gives an empty string for a missing file too, so this tells a file that was never
    // created from one left empty.
    EXPECT_FALSE(std::filesystem::exists(run.dir + "/" + other));
  }
}

// The TASK variable beats the configuration's Node, which beats -N, and 1 is the fallback: 5, 3, 2
// and 1 in the first four cases. Zero is a valid node, a Node without a number counts as 0, and -N
// 10000, too long for four digits, is passed over.
TEST(LogRuns, StartUpSettlesTheNodeBeforeTheLogIsNamed) {
  struct Case {
    std::string task, config;
    std::vector<std::string> args;
    const char *file;
  } cases[] = {
      {"5", "Node 3\n", {"-N", "2"}, "SOL_0005.LOG"}, {"", "Node 3\n", {"-N", "2"}, "SOL_0003.LOG"},
      {"", "", {"-N", "2"}, "SOL_0002.LOG"},          {"", "", {}, "SOL_0001.LOG"},
      {"0", "Node 3\n", {}, "SOL_0000.LOG"},          {"", "Node\n", {"-N", "2"}, "SOL_0000.LOG"},
      {"", "", {"-N", "0"}, "SOL_0000.LOG"},          {"", "", {"-N", "10000"}, "SOL_0001.LOG"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    visit::ProgramOptions o;
    o.entry = formats_test::door_program;
    o.args = {"-L", "-USERNAME", "Night"};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.files["TANDRELL.CFG"] = c.config;
    // An empty task leaves TASK out of the run's environment settings, so the next source decides.
    if (!c.task.empty()) o.env["TASK"] = c.task;
    o.console_is_tty = true;
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
    EXPECT_NE(run.read_file(c.file), "");
  }
}

TEST(LogRuns, DoorDirIsCurrentWhileTheDoorRuns) {
  visit::ProgramOptions o;
  o.entry = formats_test::door_program;
  o.args = {"-L", "-USERNAME", "Night"};
  o.files["TANDRELL.CFG"] = "DoorDir ..\\\n";  // relative to the program's directory
  o.console_is_tty = true;
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
  std::string parent = std::filesystem::path(run.dir).parent_path().string();
  // The newline matters: the parent's path is the beginning of run.dir, so without it the search
  // would also succeed if the directory had never changed.
  EXPECT_NE(run.read_file("SOL_0001.LOG").find("  in " + parent + "\n"), std::string::npos)
      << run.read_file("SOL_0001.LOG");
}

// The same switch as in LogTest, here read by a real start-up and followed by a real exit, whose
// closing entry must not create the file.
TEST(LogRuns, DisableLoggingLeavesNoFile) {
  visit::ProgramOptions o;
  o.entry = formats_test::door_program;
  o.args = {"-L", "-USERNAME", "Night"};
  o.files["TANDRELL.CFG"] = "DisableLogging\n";
  o.console_is_tty = true;
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
  EXPECT_FALSE(std::filesystem::exists(run.dir + "/SOL_0001.LOG"));
}

}  // namespace
