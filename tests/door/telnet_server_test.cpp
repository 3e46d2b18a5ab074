// Where the door is the telnet server (a listener started it on the connection, no board and no
// drop file) it puts the client in character mode itself; on a board's connection it sends no
// telnet command at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_program.h"
#include "visit.h"

namespace {

using namespace std::string_literals;

const std::string IAC = "\xff";
const std::string kRequests = IAC + "\xfb\x01"s + IAC + "\xfb\x03"s + IAC + "\xfb\x00"s + IAC +
                              "\xfd\x03"s + IAC + "\xfd\x00"s;
// What Debian's telnet answers, and a request for line mode on top.
const std::string kClientAgrees = IAC + "\xfd\x01"s + IAC + "\xfd\x03"s + IAC + "\xfd\x00"s + IAC +
                                  "\xfb\x03"s + IAC + "\xfb\x00"s + IAC + "\xfd\x22"s;
const std::string kRefuseLinemode = IAC + "\xfc\x22";

const char kDoor32[] =
    "2\r\n5\r\n38400\r\nNight Board 1.0\r\n7\r\nNight Owl\r\nOwl\r\n30\r\n60\r\n1\r\n1\r\n";

visit::ProgramRun Visit(const std::vector<std::string> &args, bool drop_file, int socket = -1,
                        std::vector<visit::Input> script = {}) {
  visit::ProgramOptions o;
  o.entry = door_program::main;
  o.args = args;
  o.files["TANDRELL.CFG"] = "";
  if (drop_file) o.files["DOOR32.SYS"] = kDoor32;
  o.script = script.empty() ? std::vector<visit::Input>{{kClientAgrees + "a"}, {"q"}} : script;
  o.caller_socket = socket;
  return visit::run_program(o);
}

TEST(TelnetServer, WithoutABoardTheDoorAsksForCharacterModeFirst) {
  // A listener's connection: -SOCKET 0, or -STDIO where standard input is the socket (inetd).
  for (const char *line : {"-SOCKET", "-STDIO"}) {
    SCOPED_TRACE(line);
    std::vector<std::string> args = {line, "-B", "38400", "-P", "0", "-USERNAME", "Guest"};
    if (std::string(line) == "-SOCKET") args.insert(args.begin() + 1, "0");
    visit::ProgramRun run = Visit(args, false, 1);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_GE(run.sent.size(), kRequests.size());
    EXPECT_EQ(run.sent.substr(0, kRequests.size()), kRequests) << "the very first bytes";
    // Agreement is not answered again; line mode is refused, once.
    EXPECT_EQ(run.sent.find(IAC, kRequests.size()), run.sent.find(kRefuseLinemode));
    EXPECT_EQ(run.sent.find(kRefuseLinemode), run.sent.rfind(kRefuseLinemode));
    // The negotiation never reached the program as keys.
    EXPECT_EQ(run.final_screen.trimmed(2), "keys aq");
    EXPECT_EQ(run.vterm_error, "");
  }
}

TEST(TelnetServer, ABoardsConnectionGetsNoTelnetCommandButIsFiltered) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
  } cases[] = {
      {"a board's socket", {"-SOCKET", "0"}},
      {"a board's socket named by DOOR32.SYS", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    visit::ProgramRun run = Visit(c.args, true, 1);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.sent.find(IAC), std::string::npos) << "byte 255 went out";
    EXPECT_EQ(run.final_screen.trimmed(2), "keys aq");
  }
}

TEST(TelnetServer, OnAPipeOrTerminalEveryByteIsTheCallers) {
  // ssh (ForceCommand with -STDIO), a board's pipe or pty, a serial line: no negotiation goes out
  // and what the caller sends is data, the byte 255 and what looks like telnet included. Each
  // byte the program does not print shows as '.'.
  struct Case {
    const char *what;
    std::vector<std::string> args;
    bool drop_file;
  } cases[] = {
      {"ssh: standard I/O on a pty, no drop file",
       {"-STDIO", "-B", "38400", "-P", "0", "-USERNAME", "Guest"},
       false},
      {"a board's pipe with a drop file", {"-STDIO"}, true},
      {"a serial line without a drop file", {"-B", "38400", "-P", "1"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    visit::ProgramRun run =
        Visit(c.args, c.drop_file, -1, {{"a" + IAC + IAC + "\xfb\x01"s + "b"}, {"q"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.sent.find(IAC), std::string::npos) << "byte 255 went out";
    EXPECT_EQ(run.final_screen.trimmed(2), "keys a....bq");
    EXPECT_EQ(run.vterm_error, "");
  }
}

}  // namespace
