// The built program run for real as a door: started by a "board" with a DOOR32.SYS in its own
// directory, the caller on a socket pair, on pipes or on a pty. These run in real time, so every
// wait is bounded and each visit ends during the title screen, the first long pause.
#include "process_fixture.h"
#include "wrapterm.h"

namespace {

using namespace door_process;

TEST_F(DoorProcess, SocketCallerWithTelnetBytesAndPeerClosing) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int kHandle = 7;
  std::string drop = door32(2, kHandle);
  int flags = fcntl(sv[1], F_GETFL);
  Child child;
  std::string out_path = dir_ + "/stdout.txt";
  start(child, [&] {
    hand_over(sv[1], kHandle);
    stdin_at_end();
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
  });

  std::string seen;
  ASSERT_TRUE(read_until(sv[0], seen, kQuestion)) << seen;
  // A client's negotiation (WILL ECHO, DO SGA, terminal type) then IAC IAC, the byte 255: a key
  // that answers neither Y nor N, so the question comes again.
  static const char kNegotiation[] =
      "\xFF\xFB\x01\xFF\xFD\x03\xFF\xFA\x18\x00xterm\xFF\xF0\xFF\xFF";
  send_all(sv[0], std::string(kNegotiation, sizeof kNegotiation - 1));
  ASSERT_TRUE(read_until(sv[0], seen, kQuestion, 2)) << seen;
  send_all(sv[0], "y");
  ASSERT_TRUE(read_until(sv[0], seen, kTitle)) << seen;
  EXPECT_EQ(count(seen, kQuestion), 2u);
  EXPECT_EQ(seen.find('\xFF'), std::string::npos) << "byte 255 went to the caller";

  int64_t t0 = now_ms();
  close(sv[0]);
  expect_carrier_loss(child, t0, drop);
  std::string text = log();
  EXPECT_NE(text.find("LowASCIITest ASCII Visable: Yes"), std::string::npos) << text;
  // With a telnet byte let through, the key after the 255 would have drained it into the log.
  EXPECT_EQ(text.find("ClearTestElse"), std::string::npos) << text;
  EXPECT_EQ(fcntl(sv[1], F_GETFL), flags);
  EXPECT_EQ(slurp(out_path), "") << "standard output is not the caller's on a socket";
  close(sv[1]);
}

TEST_F(DoorProcess, SocketCallerOnSigtermKeepsTheBoardsSocketUsable) {
  const int kHandle = 9;
  // The socket named by the drop file, or by -SOCKET against a drop file that says stdio (where
  // the door would find standard input at its end and end at once).
  struct Way {
    int comm_type, handle;
    std::vector<std::string> args;
  } ways[] = {{2, kHandle, {}}, {0, -1, {"-SOCKET", std::to_string(kHandle)}}};
  for (const Way &w : ways) {
    SCOPED_TRACE(w.comm_type);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string drop = door32(w.comm_type, w.handle);
    int flags = fcntl(sv[1], F_GETFL);
    Child child;
    start(
        child, [&] { caller_on_socket(sv[1], kHandle); }, w.args);
    std::string seen;
    play_to_title(sv[0], sv[0], seen);
    if (HasFatalFailure()) return;

    int64_t t0 = now_ms();
    kill(child.pid(), SIGTERM);
    expect_carrier_loss(child, t0, drop);
    EXPECT_EQ(fcntl(sv[1], F_GETFL), flags);
    // Not shut down: the board's copy still carries bytes both ways.
    ASSERT_EQ(send(sv[1], "up", 2, MSG_NOSIGNAL), 2) << std::strerror(errno);
    std::string back;
    EXPECT_TRUE(read_until(sv[0], back, "up", 1, 1000));
    ASSERT_EQ(send(sv[0], "ok", 2, MSG_NOSIGNAL), 2) << std::strerror(errno);
    std::string got;
    EXPECT_TRUE(read_until(sv[1], got, "ok", 1, 1000));
    close(sv[0]);
    close(sv[1]);
  }
}

// Told to stop while the caller's line is still up: the caller's screen is handed back cleared
// in the terminal's own colours, with the farewell left on it.
TEST_F(DoorProcess, ACallerStillOnTheLineIsHandedBackTheScreenWithTheFarewell) {
  const int kHandle = 9;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::string drop = door32(2, kHandle);
  Child child;
  start(child, [&] { caller_on_socket(sv[1], kHandle); });
  std::string seen;
  play_to_title(sv[0], sv[0], seen);
  if (HasFatalFailure()) return;
  int64_t t0 = now_ms();
  kill(child.pid(), SIGTERM);
  expect_carrier_loss(child, t0, drop);
  close(sv[1]);
  read_until(sv[0], seen, "\x01never", 1, 500);  // all that is left on the line
  close(sv[0]);
  visit::WrapTerm term(24, false);
  term.feed(seen);
  EXPECT_EQ(term.error(), "");
  std::string row2;
  for (int c = 1; c <= 80; ++c) row2 += static_cast<char>(term.at(2, c).ch);
  EXPECT_NE(row2.find("Exiting Quillbrook - Tandrelle"), std::string::npos) << row2;
  for (int r = 1; r <= 24; ++r)
    for (int c = 1; c <= 80; ++c)
      ASSERT_EQ(term.at(r, c).attr, -1) << "row " << r << ", column " << c << " keeps a colour";
}

TEST_F(DoorProcess, TimeUsedIsWrittenBackWhenTheLineDrops) {
  // Thirty times faster through libfaketime: the title's pause takes under two seconds and a
  // minute of the caller's time two more.
  if (access(faketime_library(), R_OK) != 0)
    GTEST_SKIP() << "needs libfaketime for a program of this build: " << faketime_library();
#ifdef TANDRELL_STATIC_PROGRAM
  GTEST_SKIP() << "the program is linked statically: libfaketime cannot reach its clock";
#endif
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const int kHandle = 5;
  std::string drop = door32(2, kHandle);
  drop.replace(drop.find("\r\n60\r\n"), 6, "\r\n4\r\n");
  write("DOOR32.SYS", drop);
  Child child;
  start(child, [&] {
    caller_on_socket(sv[1], kHandle);
    run_fast(30);
  });
  std::string seen;
  play_to_title(sv[0], sv[0], seen);
  if (HasFatalFailure()) return;
  // The first minute's tick leaves 3 minutes, and the game shows the warning it is handed.
  ASSERT_TRUE(read_until(sv[0], seen, "minute(s)")) << seen;
  int64_t t0 = now_ms();
  close(sv[0]);
  std::string back = drop;
  back.replace(back.find("\r\n4\r\n"), 5, "\r\n3\r\n");
  expect_carrier_loss(child, t0, back);
  close(sv[1]);
}

TEST_F(PipeCaller, EndOfInputIsCarrierLossAndThePipesAreLeftAlone) {
  Child child;
  start_on_pipes(child);
  std::string seen;
  play_to_title(from_door_[0], to_door_[1], seen);
  if (HasFatalFailure()) return;
  EXPECT_EQ(seen.substr(0, 2), "\x1B[") << "standard output carries only the caller's screen";

  int64_t t0 = now_ms();
  close(to_door_[1]);
  to_door_[1] = -1;
  expect_carrier_loss(child, t0, drop_);
  EXPECT_EQ(fcntl(to_door_[0], F_GETFL), in_flags_);
}

TEST_F(PipeCaller, ABrokenOutputPipeIsCarrierLossAtOnce) {
  Child child;
  start_on_pipes(child);
  std::string seen;
  play_to_title(from_door_[0], to_door_[1], seen);
  if (HasFatalFailure()) return;
  // The reader goes away while the door pauses and writes nothing: the output pipe's error is
  // noticed without waiting for the next write.
  close(from_door_[0]);
  from_door_[0] = -1;
  int64_t t0 = now_ms();
  expect_carrier_loss(child, t0, drop_);
}

TEST_F(PipeCaller, Utf8CallerGetsTheScreenInUtf8) {
  Child child;
  start_on_pipes(child, {"-UTF8"});
  std::string seen;
  play_to_title(from_door_[0], to_door_[1], seen);
  if (HasFatalFailure()) return;
  // The title's box corner and shading, as UTF-8 and never as CP437 bytes.
  EXPECT_NE(seen.find("\xE2\x94\x8C"), std::string::npos);
  EXPECT_NE(seen.find("\xE2\x96\x93"), std::string::npos);
  EXPECT_EQ(seen.find('\xDA'), std::string::npos);
  EXPECT_EQ(seen.find('\xB2'), std::string::npos);
  int64_t t0 = now_ms();
  close(to_door_[1]);
  to_door_[1] = -1;
  expect_carrier_loss(child, t0, drop_);
}

TEST_F(PtyCaller, HangupSignalEndsTheVisitAndTheTerminalIsLeftAsFound) {
  Child child;
  start_on_pty(child, true);
  if (HasFatalFailure()) return;
  std::string seen;
  play_to_title(master_, master_, seen);
  if (HasFatalFailure()) return;
  struct termios during;
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the caller's terminal was not made raw";

  int64_t t0 = now_ms();
  kill(child.pid(), SIGHUP);
  expect_carrier_loss(child, t0, drop_);
  expect_terminal_as_found();
}

TEST_F(PtyCaller, ClosedMasterIsCarrierLoss) {
  Child child;
  // Not its controlling terminal: no SIGHUP comes, only the dead line (EIO) tells.
  start_on_pty(child, false);
  if (HasFatalFailure()) return;
  std::string seen;
  play_to_title(master_, master_, seen);
  if (HasFatalFailure()) return;

  int64_t t0 = now_ms();
  close(master_);
  master_ = -1;
  expect_carrier_loss(child, t0, drop_);
}

TEST_F(PtyCaller, SysopShellRunsCookedOnTheConsoleWhileTheCallerIsOnASocket) {
  // The sysop's console is the pty; the caller is on a socket.
  write("shell.sh", "#!/bin/sh\nstty -a > stty.txt\necho shell-done\n");
  ASSERT_EQ(chmod((dir_ + "/shell.sh").c_str(), 0755), 0);
  std::string shell = dir_ + "/shell.sh";
  Child child;
  start_with_console(child, [&] { setenv("SHELL", shell.c_str(), 1); });
  if (HasFatalFailure()) return;
  std::string seen, console;
  play_to_title(sv_[0], sv_[0], seen);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(read_until(master_, console, kTitle))
      << "the console does not show the caller's screen";

  send_all(master_,
           "\x1b"
           "j");  // Alt+J
  ASSERT_TRUE(read_until(master_, console, "shell-done")) << console;
  std::string modes = slurp(dir_ + "/stty.txt");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  // Back from the shell, the console shows the caller's screen again, raw once more.
  size_t after = console.find("shell-done");
  ASSERT_TRUE(read_until(master_, console, kTitle, count(console.substr(0, after), kTitle) + 1))
      << console.substr(after);
  struct termios now;
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);

  int64_t t0 = now_ms();
  kill(child.pid(), SIGTERM);
  expect_carrier_loss(child, t0, drop_);
  expect_terminal_as_found();
  // The caller got nothing for the shell: the next thing after the title was the farewell.
  std::string rest = drain(sv_[0]);
  EXPECT_EQ(rest.find("\x1B[2H"), 0u) << rest;
  EXPECT_NE(rest.find("Exiting Quillbrook - Tandrelle"), std::string::npos) << rest;
  std::string text = log();
  size_t in = text.find("Invoking operating system shell");
  size_t out = text.find("Returning from operating system shell");
  EXPECT_NE(in, std::string::npos) << text;
  EXPECT_NE(out, std::string::npos) << text;
  EXPECT_LT(in, out);
}

TEST_F(PtyCaller, SilentModeLeavesTheConsoleAlone) {
  Child child;
  start_with_console(child, [] {}, {"-SILENT"});
  if (HasFatalFailure()) return;
  std::string seen;
  play_to_title(sv_[0], sv_[0], seen);
  if (HasFatalFailure()) return;
  struct termios during;
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_NE(during.c_lflag & ICANON, 0u) << "the console was made raw";

  int64_t t0 = now_ms();
  kill(child.pid(), SIGTERM);
  expect_carrier_loss(child, t0, drop_);
  EXPECT_EQ(drain(master_), "") << "the console was written to";
}

}  // namespace
