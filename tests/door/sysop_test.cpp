// The sysop's keys, pressed at the console of a whole visit under the virtual clock; and the
// same bytes sent by the caller, which must do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "door.h"
#include "door_program.h"
#include "visit.h"

namespace {

using door_program::last_line;

// The tests below lean on three values in this drop file: the name Night Owl, the security level
// 20 and the 60 minutes, which come back as "name Night Owl", "security 20" and "left 60". A
// change here changes those expectations too.
const char kDoor32[] =
    "0\r\n-1\r\n38400\r\nMossfern BBS 2.1\r\n7\r\nNight Owl\r\nOwl\r\n20\r\n60\r\n1\r\n1\r\n";

// Input typed at the sysop's console, marked by the console flag. Without a time it carries
// kOnWait; with one, at is a moment of the virtual clock in milliseconds, as with the 600000 that
// ends the chat test.
visit::Input sysop(const std::string &bytes, int64_t at = visit::Input::kOnWait) {
  visit::Input in;
  in.bytes = bytes;
  in.at_ms = at;
  in.console = true;
  return in;
}

// The same input with the console flag left alone, so the bytes come over the caller's line. Tests
// compare the two sides by sending equal bytes through sysop() and caller().
visit::Input caller(const std::string &bytes, int64_t at = visit::Input::kOnWait) {
  visit::Input in;
  in.bytes = bytes;
  in.at_ms = at;
  return in;
}

// A remote caller from a DOOR32.SYS, the sysop at the console.
visit::ProgramRun remote_visit(const std::vector<visit::Input> &script,
                               std::vector<std::string> args = {},
                               std::map<std::string, std::string> files = {}) {
  visit::ProgramOptions o;
  o.entry = door_program::main;
  o.args = std::move(args);
  o.files = std::move(files);
  // emplace leaves an existing entry alone, so a test that passes its own DOOR32.SYS or
  // TANDRELL.CFG keeps it and the others get these defaults. Assigning with [] here would
  // overwrite the test's file.
  o.files.emplace("DOOR32.SYS", kDoor32);
  o.files.emplace("TANDRELL.CFG", "");
  o.console_is_tty = true;
  o.script = script;
  return visit::run_program(o);
}

std::string log_of(const visit::ProgramRun &run) { return run.read_file("SOL_0001.LOG"); }

// Each case plays an ordinary key, the ending key and then a q that must never be read. The
// literals are split after \x1b because a hex escape takes in every hex digit that follows:
// "\x1bd" would be one oversized character instead of ESC and d. The NUL case needs an explicit
// length, since a string built from a plain pointer stops at the NUL.
TEST(SysopKeys, EndingKeysGiveTheirExitCodeAndLogEntry) {
  const std::string kHangup = "System operator terminating call, exiting door";
  struct Case {
    std::string bytes;
    int code;
    std::string entry;
    unsigned security;
  } cases[] = {
      {"\x1b"
       "h",
       2, kHangup, 20},
      {std::string("\0\x23", 2), 2, kHangup, 20},  // a console that sends NUL and the scan code
      {"\x1b"
       "l",
       2, kHangup, 0},  // locked out: no access left
      {"\x1b"
       "d",
       5, "System operator returning user to BBS, exiting door", 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    visit::ProgramRun run = remote_visit({caller("a"), sysop(c.bytes), caller("q")});
    EXPECT_EQ(run.exit_code, c.code);
    // Kept whole because after.txt must repeat the line with its prefix, while the entry check
    // skips the first 12 characters. A last line shorter than 12 characters makes substr throw,
    // which fails the test as well.
    std::string last = last_line(log_of(run));
    EXPECT_EQ(last.substr(12), c.entry);
    // The program's own exit handler ran after the door had closed.
    EXPECT_EQ(run.read_file("after.txt"),
              "security " + std::to_string(c.security) + "\nleft 60\nlast " + last + "\n");
    // Only the a was taken. Had the ending key been ignored, the q would show here and the exit
    // code would be 0.
    EXPECT_EQ(run.final_screen.trimmed(2), "keys a");
    EXPECT_EQ(run.vterm_error, "");
  }
}

// Four ESC and letter pairs give ".h.c.d.j", a dot standing for each ESC, and the closing q gives
// the last letter. The scan code strings are four bytes each, two NUL and code pairs, and add
// nothing to the row.
TEST(SysopKeys, TheSameBytesFromTheCallerDoNothing) {
  // Alt+H, Alt+C, Alt+D, Alt+J as a console sends them, and the scan codes of hang-up and chat.
  visit::ProgramRun run = remote_visit({caller("\x1b"
                                               "h"
                                               "\x1b"
                                               "c"),
                                        caller("\x1b"
                                               "d"),
                                        caller("\x1b"
                                               "j"),
                                        caller(std::string("\0\x23\0\x2E", 4)),
                                        caller(std::string("\0\x20\0\x24", 4)), caller("q")});
  EXPECT_EQ(run.exit_code, 0);
  std::string log = log_of(run);
  EXPECT_EQ(last_line(log).substr(12), "Exiting door");
  // Fragments are enough to prove absence: "chat" covers both the entering and the terminating
  // entry, and "shell" both shell entries.
  for (const char *entry : {"terminating call", "returning user", "chat", "shell"})
    EXPECT_EQ(log.find(entry), std::string::npos) << entry << "\n" << log;
  // The caller's ESC and letters are plain keys; the scan codes are no keys at all.
  EXPECT_EQ(run.final_screen.trimmed(2), "keys .h.c.d.jq");
}

// Every sysop key is tried in one visit, since none may have an effect. A working hang-up or
// return key would end it with code 2 or 5, and a working up arrow would leave 61 minutes instead
// of 60.
TEST(SysopKeys, AKeySetToZeroIsOffAsInALocalVisit) {
  visit::ProgramRun run = remote_visit({caller("a"),
                                        sysop("\x1b"
                                              "h"),
                                        sysop("\x1b"
                                              "d"),
                                        sysop("\x1b"
                                              "c"),
                                        sysop("\x1b"
                                              "l"),
                                        sysop("\x1b[A"), caller("q")},
                                       {"+local-keys"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(last_line(log_of(run)).substr(12), "Exiting door");
  EXPECT_EQ(run.final_screen.trimmed(1), "left 60 name Night Owl");
}

// The b and c arrive between the two switches and are dropped, not held back: a queue would
// release them after the second switch and they would show up in the row beside a, d and q.
TEST(SysopKeys, KeyboardOffDropsTheCallersKeysUntilSwitchedOn) {
  visit::ProgramRun run = remote_visit({caller("a"),
                                        sysop("\x1b"
                                              "k"),
                                        caller("b"), caller("c"),
                                        sysop("\x1b"
                                              "k"),
                                        caller("d"), caller("q")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.final_screen.trimmed(2), "keys adq");
}

// Three up arrows and one down arrow: 60 + 3 - 1 = 62. The visit ends before a minute of the clock
// passes, so the keys alone account for the change.
TEST(SysopKeys, MoreAndLessTimeChangeTheMinutesLeft) {
  visit::ProgramRun run = remote_visit(
      {sysop("\x1b[A"), sysop("\x1b[A"), sysop("\x1b[A"), sysop("\x1b[B"), caller("q")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.final_screen.trimmed(1), "left 62 name Night Owl");
}

TEST(SysopKeys, TakingTheLastMinuteUsesTheTimeUp) {
  std::string door32 = kDoor32;
  // The line breaks on both sides make the match a whole line, so a 60 inside another value can't
  // be hit. All 6 characters are replaced, leaving a line that reads 2.
  door32.replace(door32.find("\r\n60\r\n"), 6, "\r\n2\r\n");
  visit::ProgramRun run =
      remote_visit({sysop("\x1b[B"), sysop("\x1b[B"), caller("q")}, {}, {{"DOOR32.SYS", door32}});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(last_line(log_of(run)).substr(12), "User's time limit expired, exiting door");
  // Two minutes less two key presses is zero, and the visit ends there. An end before the first
  // full minute shows that the keys used up the time, not the clock; the q is never needed.
  EXPECT_LT(run.final_screen.t_ms, 60000);
}

// The script types "hi" and "yo" onto row 1, and the sysop's Enter moves to row 2. There "ok", a
// Backspace and "!" leave "o!". The second chat key waits for 600000 ms, and the q then reaches
// the program again.
TEST(SysopKeys, ChatShowsBothSidesInTheirColoursAndGivesTheScreenBack) {
  // Ten minutes of chat, longer than the inactivity time-out: the caller's clock stands still.
  visit::ProgramRun run = remote_visit({caller("a"),
                                        sysop("\x1b"
                                              "c"),
                                        sysop("hi"), caller("yo"), sysop("\r"), caller("ok\b!"),
                                        sysop("\x1b"
                                              "c",
                                              600000),
                                        caller("q")},
                                       {}, {{"TANDRELL.CFG", "ChatSysopColour bright green\n"}});
  EXPECT_EQ(run.exit_code, 0);
  std::string log = log_of(run);
  size_t in = log.find("Entering sysop chat mode");
  size_t out = log.find("Terminating sysop chat mode");
  ASSERT_NE(in, std::string::npos) << log;
  ASSERT_NE(out, std::string::npos) << log;
  EXPECT_LT(in, out);

  // Points into run.waits, which must stay unchanged while it is used. The loop runs on after a
  // match, so the latest wait showing both finished rows is the one examined.
  const visit::Snapshot *chat = nullptr;
  for (const visit::Snapshot &s : run.waits)
    if (s.trimmed(1) == "hiyo" && s.trimmed(2) == "o!") chat = &s;
  ASSERT_NE(chat, nullptr) << "no wait showed the whole chat";
  EXPECT_EQ(chat->at(1, 1), 0x0A);  // the sysop's ChatSysopColour
  EXPECT_EQ(chat->at(1, 3), 0x0F);  // the caller's default ChatUserColour
  EXPECT_EQ(chat->at(2, 2), 0x0F);

  // Still 60 minutes after ten minutes of chat, so the time limit stood still along with the
  // inactivity clock. The next row shows that the chat's text, "yo" included, never reached the
  // program as keys.
  EXPECT_EQ(run.final_screen.trimmed(1), "left 60 name Night Owl");
  EXPECT_EQ(run.final_screen.trimmed(2), "keys aq");
  EXPECT_EQ(run.vterm_error, "");
}

TEST(SysopKeys, ShellRunsOnTheConsoleAndTheCallerSeesNothingOfIt) {
#ifdef _WIN32
  const std::map<std::string, std::string> shell = {};  // win32/win_shell.cpp
#else
  // The script stands in for an interactive shell: it records its working directory in a file and
  // returns at once, so the test can tell that it ran, and where.
  const std::map<std::string, std::string> shell = {
      {"shell.sh", "#!/bin/sh\necho \"ran in $(pwd)\" > shell-ran.txt\n"}};
#endif
  visit::ProgramRun run = remote_visit({caller("a"),
                                        sysop("\x1b"
                                              "j"),
                                        caller("q")},
                                       {"+shell"}, shell);
  EXPECT_EQ(run.exit_code, 0);
#ifdef _WIN32
  // A copy with backslashes, the form in which Windows prints a path; the echo there also ends its
  // line with CR LF, hence the different ending expected.
  std::string here = run.dir;
  std::replace(here.begin(), here.end(), '/', '\\');
  EXPECT_EQ(run.read_file("shell-ran.txt"), "ran in " + here + "\r\n");
#else
  EXPECT_EQ(run.read_file("shell-ran.txt"), "ran in " + run.dir + "\n");
#endif
  std::string log = log_of(run);
  size_t in = log.find("Invoking operating system shell");
  size_t out = log.find("Returning from operating system shell");
  ASSERT_NE(in, std::string::npos) << log;
  ASSERT_NE(out, std::string::npos) << log;
  EXPECT_LT(in, out);
  // The console and the caller's line are captured apart, so the hint must be found in
  // console_sent, and no "exit" in sent.
  EXPECT_NE(run.console_sent.find("Type exit to return to the door."), std::string::npos);
  EXPECT_EQ(run.sent.find("exit"), std::string::npos);
  // The console's terminal was cleared for the shell; at the next wait it matched the model.
  EXPECT_EQ(run.vterm_error, "");
  EXPECT_EQ(run.final_screen.trimmed(2), "keys aq");
}

// No drop file is given, so the name has to come from the question. For "x\b\bZed\r" the x
// replaces the whole offer, the first Backspace empties the field, the second finds nothing to
// delete, and Zed is then typed.
TEST(LocalVisit, AsksForTheCallersNameOfferingTheSysops) {
  struct Case {
    const char *typed;
    const char *name;
  } cases[] = {
      {"\r", "Ada Lovelace"},         // the offer taken
      {"Bob\r", "Bob"},               // typing replaces it
      {"\b\r", "Ada Lovelac"},        // or edits it
      {"x\b\bZed\r", "Zed"},          // Backspace on an empty field does nothing
      {"   \r", "Ada Lovelace"},      // blanks are no name
      {"Bob\x1b\r", "Ada Lovelace"},  // ESC brings the offer back
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    visit::ProgramOptions o;
    o.entry = door_program::main;
    o.args = {"-L"};
    o.files = {{"TANDRELL.CFG", "SysopName Ada Lovelace\n"}};
    o.console_is_tty = true;
    // Two separate inputs: the first answers the name question, the second is the program's own
    // key. That gives the two waits relied on below, the question in the first and the program's
    // screen in the last.
    o.script = {sysop(c.typed), sysop("q")};
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_FALSE(run.waits.empty());
    EXPECT_NE(run.waits.front().text(11).find("Name of the caller"), std::string::npos);
    // The console is handed back cleared at the end: what the visit showed is read at its
    // last wait, before the q.
    ASSERT_GE(run.waits.size(), 2u);
    EXPECT_EQ(run.waits.back().trimmed(1), std::string("left 60 name ") + c.name);
    EXPECT_EQ(run.waits.back().trimmed(11), "") << "the name window was left on the screen";
    EXPECT_EQ(run.waits.back().trimmed(2), "keys");
  }
}

// The console must receive the hand-back sequence twice, once when the door closes and once at the
// very end, with the farewell between them. The name on the command line spares the question, so a
// single q is enough.
TEST(LocalVisit, TheFarewellShowsOnTheConsoleWhichIsThenHandedBackAgain) {
  visit::ProgramOptions o;
  o.entry = door_program::main;
  o.args = {"-L", "-USERNAME", "Night", "Owl"};
  o.files = {{"TANDRELL.CFG", ""}};
  o.console_is_tty = true;
  o.script = {sysop("q")};
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, 0);
  // Resets the attributes, clears the screen and puts the cursor in the top left corner.
  const std::string kHandBack = "\x1B[0m\x1B[2J\x1B[H";
  const std::string &out = run.console_sent;
  // find takes the first hand-back and rfind the last "bye", so the comparison below holds only if
  // a hand-back came before the farewell.
  size_t closed = out.find(kHandBack);
  size_t bye = out.rfind("bye");
  ASSERT_NE(closed, std::string::npos);
  ASSERT_NE(bye, std::string::npos) << "the program's farewell never reached the console";
  EXPECT_LT(closed, bye);
  // Guards the subtraction below: sizes are unsigned, so with a shorter output it would wrap round
  // and substr would throw.
  ASSERT_GT(out.size(), kHandBack.size());
  EXPECT_EQ(out.substr(out.size() - kHandBack.size()), kHandBack);
}

// SysopName is set on purpose, so there is a name to offer and the question is absent only because
// of -USERNAME. The one wait is for the q; a question would have added another.
TEST(LocalVisit, NoQuestionWithANameOnTheCommandLine) {
  visit::ProgramOptions o;
  o.entry = door_program::main;
  o.args = {"-L", "-USERNAME", "Night", "Owl"};
  o.files = {{"TANDRELL.CFG", "SysopName Ada Lovelace\n"}};
  o.console_is_tty = true;
  o.script = {sysop("q")};
  visit::ProgramRun run = visit::run_program(o);
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.waits.size(), 1u) << "a question was asked before the first key";
  EXPECT_EQ(run.waits.back().trimmed(1), "left 60 name Night Owl");
  EXPECT_EQ(run.waits.back().trimmed(2), "keys");
}

// The board's name is what counts, from SystemName or -BBSNAME. -LOCATION does not supply it:
// Springfield loses to Mossfern BBS in the first case, and in the last, with no board name at all,
// the result is "Unknown Location" and still not Springfield.
TEST(LocalVisit, TheCallerIsFromTheBoard) {
  struct Case {
    std::vector<std::string> args;
    const char *config;
    const char *from;
  } cases[] = {
      {{"-LOCATION", "Springfield"}, "SystemName Mossfern BBS\n", "Mossfern BBS"},
      {{"-BBSNAME", "Night", "Board"}, "", "Night Board"},
      {{"-LOCATION", "Springfield"}, "", "Unknown Location"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    visit::ProgramOptions o;
    o.entry = door_program::main;
    o.args = {"-L", "-USERNAME", "Night", "Owl"};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.files = {{"TANDRELL.CFG", c.config}};
    o.console_is_tty = true;
    o.script = {sysop("q")};
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_FALSE(run.waits.empty());
    // Read at the last wait, as the console is cleared when the visit ends.
    EXPECT_EQ(run.waits.back().trimmed(3), std::string("from ") + c.from);
  }
}

}  // namespace
