// The Windows side of the platform against the real system calls (under Wine in the test
// command): whole-file locks, replacement, the inherited socket as the caller's line, telling a
// socket handle from others, and a drop file that asks for a serial handle.
#include <gtest/gtest.h>
// Winsock before windows.h, as Winsock asks.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env.h"
#include "link_internal.h"
#include "links.h"
#include "os_files.h"
#include "os_line.h"
#include "os_signals.h"
#include "overlapped.h"
#include "policy.h"

namespace {

using door::os::LockedOpen;
using door::os::LockOutcome;

// Binary mode keeps CR LF pairs as they are on disk, so contents can be compared byte for byte. A
// file that cannot be opened reads as "", the same as an empty one.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch directory that goes with the object. The process id keeps runs apart and the counter
// keeps objects apart: the second one in process 1234 ends in "tandrelle-platform-1234-2". Handles
// on its files must be closed before it goes out of scope, or Windows may refuse the deletions.
class TempDir {
 public:
  TempDir() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    static int n = 0;
    path_ = std::string(base) + "tandrelle-platform-" + std::to_string(GetCurrentProcessId()) +
            "-" + std::to_string(++n);
    for (char &c : path_)
      if (c == '\\') c = '/';
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempDir() {
    // Just the files directly inside are deleted. RemoveDirectoryA takes an empty directory, so a
    // test that makes a subdirectory here would leave the tree behind.
    for (const std::string &name : door::os::list_dir(path_)) {
      std::string f = path_ + "/" + name;
      // DeleteFileA refuses a read-only file, so the attribute is cleared first.
      SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(f.c_str());
    }
    RemoveDirectoryA(path_.c_str());
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// ---- Locks -----------------------------------------------------------------------------------

struct LockCase {
  const char *name;
  // Each flag picks both the kind of lock asked for and the stdio mode, "r+b" for a writer and
  // "rb" for a reader.
  bool first_write, second_write;
  LockOutcome second;
};

TEST(WindowsLocks, SecondOpenMeetsTheFirstOnesLock) {
  const LockCase cases[] = {
      {"two readers share", false, false, LockOutcome::kLocked},
      {"a writer keeps a reader out", true, false, LockOutcome::kHeld},
      {"a reader keeps a writer out", false, true, LockOutcome::kHeld},
      {"two writers exclude each other", true, true, LockOutcome::kHeld},
  };
  for (const LockCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case means the first open has to create the lock file, even when it
    // is a reader.
    TempDir dir;
    std::string path = dir.file("SOLITARE.LCK");
    LockedOpen first{c.first_write, true, true, false, false};
    LockedOpen second{c.second_write, true, true, false, false};
    // Starting from kFailed, which no case expects, shows up an open that returns without setting
    // its outcome.
    LockOutcome o1 = LockOutcome::kFailed, o2 = LockOutcome::kFailed;
    std::FILE *a = door::os::open_locked(path, first, c.first_write ? "r+b" : "rb", &o1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(o1, LockOutcome::kLocked);
    // Another open in the same process is another holder, as another node would be.
    std::FILE *b = door::os::open_locked(path, second, c.second_write ? "r+b" : "rb", &o2);
    EXPECT_EQ(o2, c.second);
    // A stream comes back exactly when the lock was obtained, so a held lock leaves the loser
    // nothing to close.
    EXPECT_EQ(b != nullptr, c.second == LockOutcome::kLocked);
    if (b != nullptr) std::fclose(b);
    std::fclose(a);
    // The lock goes with the close.
    std::FILE *again = door::os::open_locked(path, second, "r+b", &o2);
    EXPECT_EQ(o2, LockOutcome::kLocked);
    if (again != nullptr) std::fclose(again);
  }
}

TEST(WindowsLocks, MissingFileIsAFailureNotAHeldLock) {
  TempDir dir;
  // Starts at the opposite of the expected outcome, so the check below proves that open_locked set
  // it.
  LockOutcome o = LockOutcome::kLocked;
  EXPECT_EQ(door::os::open_locked(dir.file("none"), LockedOpen{}, "rb", &o), nullptr);
  EXPECT_EQ(o, LockOutcome::kFailed);
}

TEST(WindowsLocks, AFileOpenedWithoutSharingIsHeldNotFailed) {
  TempDir dir;
  std::string path = dir.file("SOLITARE.DAT");
  ASSERT_EQ(door::os::replace_file(path, "0123456789", 10), 0);
  // As a virus scanner opens a file it looks at: no sharing at all.
  HANDLE scan = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(scan, INVALID_HANDLE_VALUE);
  LockOutcome o = LockOutcome::kLocked;
  LockedOpen write{true, true, true, false, false};
  EXPECT_EQ(door::os::open_locked(path, write, "r+b", &o), nullptr);
  EXPECT_EQ(o, LockOutcome::kHeld);
  CloseHandle(scan);
  std::FILE *f = door::os::open_locked(path, write, "r+b", &o);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(o, LockOutcome::kLocked);
  std::fclose(f);
  EXPECT_EQ(slurp(path), "0123456789");
}

// The same cutting request is made twice, first against a holder and then after the holder closes.
// Cutting has to follow the lock: if the open itself emptied the file, a refused writer would
// already have destroyed the ten bytes the holder relies on.
TEST(WindowsLocks, TruncateCutsOnlyOnceLocked) {
  TempDir dir;
  std::string path = dir.file("T.DAT");
  ASSERT_EQ(door::os::replace_file(path, "0123456789", 10), 0);
  LockOutcome o;
  std::FILE *holder =
      door::os::open_locked(path, LockedOpen{true, true, false, false, false}, "r+b", &o);
  ASSERT_NE(holder, nullptr);
  // Differs from the holder's request in the last flag alone, the one that asks for the cut.
  LockedOpen cut{true, true, false, false, true};
  EXPECT_EQ(door::os::open_locked(path, cut, "r+b", &o), nullptr);
  EXPECT_EQ(o, LockOutcome::kHeld);
  std::fclose(holder);
  EXPECT_EQ(slurp(path), "0123456789") << "a held file is never cut";
  std::FILE *f = door::os::open_locked(path, cut, "r+b", &o);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(slurp(path), "");
}

// ---- Replacement -----------------------------------------------------------------------------

TEST(WindowsReplace, NewContentAndNoTemporaryFileLeft) {
  TempDir dir;
  std::string path = dir.file("DOOR32.SYS");
  ASSERT_EQ(door::os::replace_file(path, "old\r\n", 5), 0);
  // Zero means success. The length counts the line end too: eight characters of text plus CR and
  // LF make 10.
  ASSERT_EQ(door::os::replace_file(path, "new text\r\n", 10), 0);
  EXPECT_EQ(slurp(path), "new text\r\n");
  // This call names its temporary file, where the two before left the name to replace_file. The
  // exact directory listing below catches a leftover under either kind of name.
  ASSERT_EQ(door::os::replace_file(path, "fixed\r\n", 7, dir.file("DOOR32.NEW")), 0);
  EXPECT_EQ(slurp(path), "fixed\r\n");
  EXPECT_EQ(door::os::list_dir(dir.path()), std::vector<std::string>{"DOOR32.SYS"});
}

// A clock that moves only when the replacement pauses, and lets go of what holds the file
// once its time has come.
class HoldingClock : public door::Clock {
 public:
  HoldingClock(std::function<void()> release, int64_t release_ms)
      : release_(std::move(release)), release_ms_(release_ms) {}
  ~HoldingClock() override { let_go(); }
  int64_t mono_ms() override { return now_; }
  time_t wall() override { return 1767225600 + static_cast<time_t>(now_ / 1000); }
  void sleep_ms(int64_t ms) override {
    now_ += ms;
    ++pauses_;
    if (release_ms_ >= 0 && now_ >= release_ms_) let_go();
  }
  bool wait_readable(const int *, int, int64_t timeout_ms) override {
    sleep_ms(timeout_ms);
    return false;
  }
  int pauses() const { return pauses_; }
  void let_go() {
    if (release_) release_();
    release_ = nullptr;
  }

 private:
  std::function<void()> release_;
  int64_t release_ms_;
  int64_t now_ = 0;
  int pauses_ = 0;
};

struct ClockInstalled {
  explicit ClockInstalled(door::Clock *c) { door::win32::set_replace_clock(c); }
  ~ClockInstalled() { door::win32::set_replace_clock(nullptr); }
};

// Windows does not replace a file another program has open: the replacement is tried again,
// without blocking the door for long, until the holder lets go (a scanner looking at the new
// table, a node reading it), and otherwise fails whole after kReplaceRetryMs.
TEST(WindowsReplace, AHeldTableIsReplacedOnceLetGoAndLeftWholeOtherwise) {
  constexpr int64_t kNever = -1;
  struct Case {
    const char *name;
    bool scanner;  // held as a scanner holds it, else through the door's own reading lock
    int64_t release_ms;
  };
  const Case cases[] = {
      {"a scanner that looks for a moment", true, 300},
      {"a reader that takes its time", false, 1200},
      {"a scan of four seconds", true, 4000},
      {"a scanner that holds on throughout", true, kNever},
      {"a reader that holds on throughout", false, kNever},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("SOLITARE.DAT");
    ASSERT_EQ(door::os::replace_file(path, "first", 5), 0);
    std::function<void()> release;
    if (c.scanner) {
      HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      release = [h] { CloseHandle(h); };
    } else {
      LockOutcome o;
      std::FILE *reader = door::os::open_locked(path, LockedOpen{}, "rb", &o);
      ASSERT_NE(reader, nullptr);
      release = [reader] { std::fclose(reader); };
    }
    HoldingClock clock(release, c.release_ms);
    ClockInstalled installed(&clock);
    int err = door::os::replace_file(path, "second", 6, dir.file("SOLITARE.NEW"));
    const int64_t took = clock.mono_ms();
    clock.let_go();
    if (c.release_ms == kNever) {
      EXPECT_EQ(err, EACCES);
      EXPECT_EQ(took, door::win32::kReplaceRetryMs) << "tried for exactly the retry time";
      EXPECT_EQ(slurp(path), "first");
    } else {
      EXPECT_EQ(err, 0);
      EXPECT_GE(took, c.release_ms);
      EXPECT_LT(took, c.release_ms + 260) << "tried again soon after it was let go";
      EXPECT_EQ(slurp(path), "second");
    }
    EXPECT_GT(clock.pauses(), 0);
    EXPECT_LE(clock.pauses(), 30) << "no busy retrying";
    EXPECT_EQ(door::os::list_dir(dir.path()), std::vector<std::string>{"SOLITARE.DAT"});
  }
}

TEST(WindowsReplace, AFreeTableIsReplacedWithoutWaiting) {
  TempDir dir;
  std::string path = dir.file("SOLITARE.DAT");
  HoldingClock clock(nullptr, -1);
  ClockInstalled installed(&clock);
  ASSERT_EQ(door::os::replace_file(path, "first", 5), 0);
  ASSERT_EQ(door::os::replace_file(path, "second", 6, dir.file("SOLITARE.NEW")), 0);
  EXPECT_EQ(slurp(path), "second");
  EXPECT_EQ(clock.pauses(), 0);
}

TEST(WindowsFiles, KindsTimesAndPaths) {
  TempDir dir;
  std::string path = dir.file("TANDRELL.CFG");
  ASSERT_EQ(door::os::replace_file(path, "x", 1), 0);
  EXPECT_EQ(door::os::file_info(path).kind, door::os::FileKind::kRegular);
  EXPECT_GT(door::os::file_info(path).mtime, 1700000000);
  EXPECT_EQ(door::os::file_info(dir.path()).kind, door::os::FileKind::kDirectory);
  EXPECT_EQ(door::os::file_info(dir.file("none")).kind, door::os::FileKind::kMissing);
  // NUL opens successfully from any directory, so a successful open is not enough: the kind of
  // what was opened has to be checked.
  EXPECT_FALSE(door::os::read_regular_file("NUL", 100).has_value()) << "a device is no file";
  std::optional<std::string> real = door::os::real_path(path);
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->find('\\'), std::string::npos) << *real;
  // Given a null argument, program_path still has to name the running executable. The check below
  // ties this test to the binary name win_platform_tests.exe.
  std::string self = door::os::program_path(nullptr);
  EXPECT_EQ(self.find('\\'), std::string::npos) << self;
  EXPECT_NE(self.find("win_platform_tests.exe"), std::string::npos) << self;
}

// ---- The caller's socket ---------------------------------------------------------------------

// The sockets boards hand over: made for overlapped I/O (socket(), .NET, IOCP servers) or for
// synchronous I/O (WSASocketW without WSA_FLAG_OVERLAPPED), and either kind made non-blocking or
// event-selected by the board.
enum class Kind {
  kOverlapped,
  kSynchronous,
  kNonBlocking,
  kEventSelected,
  kSynchronousNonBlocking,
  kSynchronousEventSelected,
};

struct KindCase {
  Kind kind;
  const char *name;
  bool synchronous;
  bool non_blocking;
  bool event_selected;
};

const KindCase kKinds[] = {
    {Kind::kOverlapped, "Overlapped", false, false, false},
    {Kind::kSynchronous, "Synchronous", true, false, false},
    {Kind::kNonBlocking, "NonBlocking", false, true, false},
    {Kind::kEventSelected, "EventSelected", false, false, true},
    {Kind::kSynchronousNonBlocking, "SynchronousNonBlocking", true, true, false},
    {Kind::kSynchronousEventSelected, "SynchronousEventSelected", true, false, true},
};

void PrintTo(const KindCase &k, std::ostream *os) { *os << k.name; }

// A connected pair on the loopback address: one end the door's (made as the board makes it),
// the other the caller's.
struct SocketPair {
  SOCKET door = INVALID_SOCKET, caller = INVALID_SOCKET;
  HANDLE board_event = nullptr;  // the board's own event, for an event-selected socket
  explicit SocketPair(const KindCase &k = kKinds[0]) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // An accepted socket is made as its listener was.
    SOCKET l = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          k.synchronous ? 0 : WSA_FLAG_OVERLAPPED);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(l, 1);
    getsockname(l, reinterpret_cast<sockaddr *>(&a), &len);
    caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    connect(caller, reinterpret_cast<sockaddr *>(&a), sizeof a);
    door = accept(l, nullptr, nullptr);
    closesocket(l);
    if (k.non_blocking) {
      u_long on = 1;
      ioctlsocket(door, FIONBIO, &on);
    }
    if (k.event_selected) {
      board_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      WSAEventSelect(door, board_event, FD_READ | FD_CLOSE);
    }
  }
  ~SocketPair() {
    if (door != INVALID_SOCKET) closesocket(door);
    if (caller != INVALID_SOCKET) closesocket(caller);
    if (board_event != nullptr) CloseHandle(board_event);
  }
  int slot() const { return static_cast<int>(door); }
  std::string receive(size_t want, int timeout_ms) {
    std::string got;
    DWORD end = GetTickCount() + static_cast<DWORD>(timeout_ms);
    while (got.size() < want && GetTickCount() < end) {
      fd_set r;
      FD_ZERO(&r);
      FD_SET(caller, &r);
      timeval tv = {0, 50000};
      if (select(0, &r, nullptr, nullptr, &tv) != 1) continue;
      char buf[256];
      int n = recv(caller, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Hangs up for the caller, which also ends any call of the door's stuck on the socket.
  void hang_up() {
    if (caller == INVALID_SOCKET) return;
    closesocket(caller);
    caller = INVALID_SOCKET;
  }
};

// Runs step, which must not block; true when it returned within ms. A step stuck on the
// socket is freed by the caller's hang-up, so that a fault fails the test instead of hanging it.
bool returns_within(SocketPair &p, int ms, const std::function<void()> &step) {
  std::packaged_task<void()> task(step);
  std::future<void> done = task.get_future();
  std::thread t(std::move(task));
  bool in_time = done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
  if (!in_time) p.hang_up();
  t.join();
  return in_time;
}

// Waits as the kernel does, on the link's handle, and reads what came.
long wait_and_read(door::Link &link, uint8_t *buf, size_t cap, int timeout_ms) {
  DWORD end = GetTickCount() + static_cast<DWORD>(timeout_ms);
  for (;;) {
    long n = link.read(buf, cap);
    if (n != 0) return n;
    // The unsigned difference turned into an int gives a negative number once the deadline has
    // passed. With end at 1000 and the clock at 1030 it is -30, and the function returns 0. It
    // also holds when the tick counter wraps.
    int left = static_cast<int>(end - GetTickCount());
    if (left <= 0) return 0;
    int slots[1] = {link.fd()};
    door::real_clock(nullptr).wait_readable(slots, 1, left);
  }
}

class WindowsSocketLink : public ::testing::TestWithParam<KindCase> {};

TEST_P(WindowsSocketLink, TheSocketsKindIsToldFromTheSystem) {
  SocketPair p(GetParam());
  ASSERT_NE(p.door, INVALID_SOCKET);
  EXPECT_EQ(door::win32::opened_for_overlapped_io(reinterpret_cast<HANDLE>(p.door)),
            !GetParam().synchronous);
}

// The door's reads never wait for the caller: with nothing sent, the clock runs on.
TEST_P(WindowsSocketLink, WaitingForAKeyLetsTheClockRun) {
  SocketPair p(GetParam());
  std::unique_ptr<door::Link> link = door::open_socket_link(p.slot());
  ASSERT_NE(link, nullptr);
  long first = 99, waited = 99;
  DWORD took = 0;
  const bool read_returned = returns_within(p, 3000, [&] {
    uint8_t buf[16];
    first = link->read(buf, sizeof buf);
    DWORD t0 = GetTickCount();
    waited = wait_and_read(*link, buf, sizeof buf, 300);
    took = GetTickCount() - t0;
  });
  ASSERT_TRUE(read_returned) << "a read waited for the caller";
  EXPECT_EQ(first, 0);
  EXPECT_EQ(waited, 0);
  EXPECT_GE(took, 250u);
  EXPECT_LT(took, 2000u);
  // A write meanwhile is not held up behind a read either.
  const bool write_returned = returns_within(
      p, 3000, [&] { EXPECT_TRUE(link->write(reinterpret_cast<const uint8_t *>("tick"), 4)); });
  ASSERT_TRUE(write_returned) << "a write waited behind a read";
  EXPECT_EQ(p.receive(4, 5000), "tick");
}

TEST_P(WindowsSocketLink, BytesBothWaysThroughTheWaitFunctions) {
  SocketPair p(GetParam());
  ASSERT_NE(p.door, INVALID_SOCKET);
  std::unique_ptr<door::Link> link = door::open_socket_link(p.slot());
  ASSERT_NE(link, nullptr);
  const bool returned = returns_within(p, 20000, [&] {
    uint8_t buf[64];
    EXPECT_EQ(link->read(buf, sizeof buf), 0) << "nothing waits yet";
    ASSERT_TRUE(link->write(reinterpret_cast<const uint8_t *>("\x1B[2Jhello"), 9));
    EXPECT_EQ(p.receive(9, 5000), "\x1B[2Jhello");
    send(p.caller, "abc", 3, 0);
    long n = wait_and_read(*link, buf, sizeof buf, 5000);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "abc");
    // More than one read's worth, taken in small pieces: nothing lost, nothing doubled.
    std::string big(10000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    send(p.caller, big.data(), static_cast<int>(big.size()), 0);
    std::string got;
    while (got.size() < big.size()) {
      long k = wait_and_read(*link, buf, 7, 5000);
      ASSERT_GT(k, 0) << got.size();
      got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(k));
    }
    EXPECT_EQ(got, big);
    // A screen's worth the other way, in one write.
    std::string screen(40000, 'y');
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<char>('A' + i % 26);
    ASSERT_TRUE(link->write(reinterpret_cast<const uint8_t *>(screen.data()), screen.size()));
    EXPECT_EQ(p.receive(screen.size(), 5000), screen);
    EXPECT_TRUE(link->carrier());
  });
  ASSERT_TRUE(returned) << "a call on the socket blocked";
}

TEST_P(WindowsSocketLink, HangUpIsNoticedAtOnce) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "orderly close");
    SocketPair p(GetParam());
    std::unique_ptr<door::Link> link = door::open_socket_link(p.slot());
    ASSERT_NE(link, nullptr);
    uint8_t buf[16];
    const bool returned = returns_within(p, 3000, [&] { link->read(buf, sizeof buf); });
    ASSERT_TRUE(returned);
    if (reset) {
      linger l = {1, 0};
      setsockopt(p.caller, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l), sizeof l);
    }
    p.hang_up();
    DWORD t0 = GetTickCount();
    EXPECT_EQ(wait_and_read(*link, buf, sizeof buf, 5000), -1);
    EXPECT_LT(GetTickCount() - t0, 2000u);
    EXPECT_FALSE(link->carrier());
    EXPECT_FALSE(link->write(reinterpret_cast<const uint8_t *>("x"), 1));
  }
}

TEST_P(WindowsSocketLink, CloseLeavesTheBoardsSocketAsItWas) {
  SocketPair p(GetParam());
  SetHandleInformation(reinterpret_cast<HANDLE>(p.door), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  std::unique_ptr<door::Link> link = door::open_socket_link(p.slot());
  ASSERT_NE(link, nullptr);
  DWORD flags = 0;
  GetHandleInformation(reinterpret_cast<HANDLE>(p.door), &flags);
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "a shell the sysop opens must not get it";
  const bool returned = returns_within(p, 3000, [&] {
    uint8_t buf[8];
    EXPECT_EQ(link->read(buf, sizeof buf), 0);  // the line is being read now
    link->close();
    link->close();
  });
  ASSERT_TRUE(returned);
  GetHandleInformation(reinterpret_cast<HANDLE>(p.door), &flags);
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, static_cast<DWORD>(HANDLE_FLAG_INHERIT));
  if (GetParam().non_blocking) {
    char c = 0;
    EXPECT_EQ(recv(p.door, &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "still non-blocking";
  }
  // The board's socket still works both ways, and what the caller sends now is the board's.
  EXPECT_EQ(send(p.door, "board", 5, 0), 5);
  EXPECT_EQ(p.receive(5, 5000), "board");
  if (p.board_event != nullptr) ResetEvent(p.board_event);
  send(p.caller, "k", 1, 0);
  if (p.board_event != nullptr) {
    EXPECT_EQ(WaitForSingleObject(p.board_event, 5000), WAIT_OBJECT_0) << "still event-selected";
  }
  fd_set r;
  FD_ZERO(&r);
  FD_SET(p.door, &r);
  timeval tv = {5, 0};
  ASSERT_EQ(select(0, &r, nullptr, nullptr, &tv), 1);
  char c = 0;
  EXPECT_EQ(recv(p.door, &c, 1, 0), 1);
  EXPECT_EQ(c, 'k');
}

TEST_P(WindowsSocketLink, ACallerWhoTakesNothingIsDeadAfterTheStallLimit) {
  SocketPair p(GetParam());
  int small = 4096;
  setsockopt(p.caller, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&small), sizeof small);
  setsockopt(p.door, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&small), sizeof small);
  std::unique_ptr<door::Link> link = door::detail::open_socket_link(p.slot(), 500);
  ASSERT_NE(link, nullptr);
  // Far more than the buffers between the two ends hold, and the caller reads none of it.
  std::string screen(64 * 1024 * 1024, 'x');
  DWORD took = 0;
  const bool returned = returns_within(p, 20000, [&] {
    DWORD t0 = GetTickCount();
    EXPECT_FALSE(link->write(reinterpret_cast<const uint8_t *>(screen.data()), screen.size()));
    took = GetTickCount() - t0;
  });
  ASSERT_TRUE(returned) << "the write outlived the stall limit";
  EXPECT_GE(took, 400u) << "gave up before the stall limit";
  EXPECT_LT(took, 10000u);
  EXPECT_FALSE(link->carrier());
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowsSocketLink, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase> &i) {
                           return std::string(i.param.name);
                         });

// A board that serves its socket through an I/O completion port (every .NET board, IOCP
// servers) must get no completion of the door's: they would carry the door's OVERLAPPED
// addresses into the board.
TEST(WindowsCompletionPort, TheBoardsPortGetsNoneOfTheDoorsCompletions) {
  SocketPair p;
  HANDLE port = CreateIoCompletionPort(reinterpret_cast<HANDLE>(p.door), nullptr, 7, 0);
  ASSERT_NE(port, nullptr);
  std::unique_ptr<door::Link> link = door::open_socket_link(p.slot());
  ASSERT_NE(link, nullptr);
  uint8_t buf[64];
  EXPECT_EQ(link->read(buf, sizeof buf), 0);
  ASSERT_TRUE(link->write(reinterpret_cast<const uint8_t *>("hello"), 5));
  EXPECT_EQ(p.receive(5, 5000), "hello");
  send(p.caller, "keys", 4, 0);
  EXPECT_EQ(wait_and_read(*link, buf, sizeof buf, 5000), 4);
  link->close();
  // The board's own call, made after the door's: its completion must be the first and only
  // one (which also shows the port works here).
  OVERLAPPED mine{};
  mine.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(WriteFile(reinterpret_cast<HANDLE>(p.door), "board", 5, nullptr, &mine) ||
              GetLastError() == ERROR_IO_PENDING);
  std::vector<OVERLAPPED *> packets;
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED *ov = nullptr;
    if (!GetQueuedCompletionStatus(port, &bytes, &key, &ov, 1000) && ov == nullptr) break;
    packets.push_back(ov);
  }
  EXPECT_EQ(packets, std::vector<OVERLAPPED *>{&mine});
  CloseHandle(mine.hEvent);
  CloseHandle(port);
}

TEST(WindowsSocketLinkHandles, WhatIsNoSocket) {
  SocketPair p;
  EXPECT_TRUE(door::os::is_inherited_socket(static_cast<long>(p.door)));
  TempDir dir;
  HANDLE file = CreateFileA(dir.file("f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE rd = nullptr, wr = nullptr;
  ASSERT_TRUE(CreatePipe(&rd, &wr, nullptr, 0));
  const long not_sockets[] = {0,
                              -1,
                              3,
                              0x7FFFFFF0,
                              static_cast<long>(reinterpret_cast<intptr_t>(file)),
                              static_cast<long>(reinterpret_cast<intptr_t>(rd))};
  for (long h : not_sockets) EXPECT_FALSE(door::os::is_inherited_socket(h)) << h;
  CloseHandle(file);
  CloseHandle(rd);
  CloseHandle(wr);
  EXPECT_EQ(door::open_socket_link(-1), nullptr);
}

// ---- The program with a drop file that asks for a serial handle -------------------------------

// Runs the program in dir with args; its exit code, and what it printed.
int run_program(const TempDir &dir, const std::string &args, std::string *out) {
  // The program runs from a copy in the test's directory, so the files it keeps there belong to
  // this run alone and go with the directory.
  std::string program = dir.file("tandrell.exe");
  CopyFileA(TANDRELL_BINARY, program.c_str(), FALSE);
  std::ofstream(dir.file("TANDRELL.CFG")) << "SysopName Sam Sysop\n";
  // Standard handles reach the child only if they are inheritable themselves and CreateProcessA is
  // told to pass handles on.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  std::string out_path = dir.file("stdout.txt");
  HANDLE o = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Reading from NUL gives end of file at once, so a program that asks for input cannot hang the
  // test.
  HANDLE in =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = o;
  si.hStdError = o;
  PROCESS_INFORMATION pi{};
  std::string cmd = "\"" + program + "\" " + args;
  if (!CreateProcessA(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      dir.path().c_str(), &si, &pi))
    return -1;
  CloseHandle(pi.hThread);
  // 259 is STILL_ACTIVE, and it is what the caller gets when the program is killed after a minute:
  // the 99 goes to the process and is not read back. A program that could not be started gives -1.
  DWORD code = 259;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &code);
  else
    TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  CloseHandle(o);
  CloseHandle(in);
  *out = slurp(out_path);
  return static_cast<int>(code);
}

TEST(WindowsDropFile, SerialHandleIsRefusedAsAFailedStart) {
  std::string failed_text, serial_text;
  int failed_code, serial_code;
  {
    // The inner block removes this directory before the second run, so the two runs share no
    // files.
    TempDir dir;  // no drop file at all: the failed start to compare with
    failed_code = run_program(dir, "-D \"" + dir.path() + "/\"", &failed_text);
  }
  TempDir dir;
  // Binary mode, or each CR LF written here would become CR CR LF in the file.
  std::ofstream(dir.file("DOOR32.SYS"), std::ios::binary)
      << "1\r\n400\r\n38400\r\nWin Board 1.0\r\n7\r\nNight Owl\r\nNight\r\n30\r\n60\r\n1\r\n1\r\n";
  serial_code = run_program(dir, "-D \"" + dir.path() + "/\"", &serial_text);
  EXPECT_NE(failed_text.find("Unable to read door information (drop) file."), std::string::npos)
      << failed_text;
  // The code is compared with a known failed start and not with a fixed number. The text checks
  // around it rule out a match that comes from neither program having started.
  EXPECT_EQ(serial_code, failed_code);
  EXPECT_NE(serial_text.find("DOOR32.SYS comm type 1"), std::string::npos) << serial_text;
  EXPECT_NE(serial_text.find("telnet socket (comm type 2)"), std::string::npos) << serial_text;
  // The drop file's last line gives node 1, hence this log name. The refusal has to come before a
  // log is created.
  EXPECT_EQ(door::os::file_info(dir.file("SOL_0001.LOG")).kind, door::os::FileKind::kMissing);
}

// ---- Console control events ------------------------------------------------------------------

TEST(WindowsControlEvents, OnlyTheDoorsOwnConsoleEndsAVisitWithCtrlCOrBreak) {
  struct Case {
    DWORD type;
    const char *name;
    bool ends_own, ends_shared;
  };
  const Case cases[] = {
      {CTRL_C_EVENT, "Ctrl+C", true, false},
      {CTRL_BREAK_EVENT, "Ctrl+Break", true, false},
      // The console goes, or the machine: the door is ended within seconds whatever it does.
      {CTRL_CLOSE_EVENT, "console closed", true, true},
      {CTRL_SHUTDOWN_EVENT, "shut-down", true, true},
      // Any user's, for a door under a board that runs as a service: never the caller's.
      {CTRL_LOGOFF_EVENT, "log-off", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(door::win32::control_event_ends_visit(c.type, true), c.ends_own);
    EXPECT_EQ(door::win32::control_event_ends_visit(c.type, false), c.ends_shared);
  }
}

// What the handler does with each event, and what a pending end does to a replacement. Last
// in the file: a request, once made, is remembered for the rest of the process.
TEST(WindowsControlEvents, ALogOffIsTakenAndDroppedAndAnEndCutsARetryShort) {
  door::os::install_end_handlers(nullptr);
  door::os::clear_end_request();
  EXPECT_TRUE(door::win32::take_control_event(CTRL_LOGOFF_EVENT)) << "else the system ends it";
  EXPECT_EQ(door::os::end_requested(), 0);
  EXPECT_EQ(WaitForSingleObject(door::win32::end_event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(door::win32::take_control_event(7)) << "not one of the door's";
  EXPECT_EQ(door::os::end_requested(), 0);

  EXPECT_TRUE(door::win32::take_control_event(CTRL_CLOSE_EVENT));
  EXPECT_NE(door::os::end_requested(), 0);
  EXPECT_EQ(WaitForSingleObject(door::win32::end_event(), 0), WAIT_OBJECT_0) << "waits end";
  // With the end pending, a held file is not waited for: the door has its closing to do.
  TempDir dir;
  std::string path = dir.file("SOLITARE.DAT");
  ASSERT_EQ(door::os::replace_file(path, "first", 5), 0);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HoldingClock clock([h] { CloseHandle(h); }, -1);
  ClockInstalled installed(&clock);
  EXPECT_EQ(door::os::replace_file(path, "second", 6, dir.file("SOLITARE.NEW")), EACCES);
  EXPECT_EQ(clock.pauses(), 0);
  clock.let_go();
  EXPECT_EQ(slurp(path), "first");
  door::os::clear_end_request();
}

// The door on an inherited socket, as a board starts it, in a process group of its own.
struct DoorProcess {
  TempDir dir;
  SocketPair p;
  PROCESS_INFORMATION pi{};
  explicit DoorProcess(DWORD flags) {
    std::string program = dir.file("tandrell.exe");
    CopyFileA(TANDRELL_BINARY, program.c_str(), FALSE);
    std::ofstream(dir.file("TANDRELL.CFG")) << "DEBUGLOGGING\n";
    std::ofstream(dir.file("DOOR32.SYS"), std::ios::binary)
        << "2\r\n"
        << static_cast<unsigned long long>(p.door)
        << "\r\n38400\r\nWin Board 1.0\r\n7\r\nNight Owl\r\nNight\r\n30\r\n60\r\n1\r\n1\r\n";
    SetHandleInformation(reinterpret_cast<HANDLE>(p.door), HANDLE_FLAG_INHERIT,
                         HANDLE_FLAG_INHERIT);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string cmd = "\"" + program + "\" -D \"" + dir.path() + "/\"";
    if (!CreateProcessA(program.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                        flags | CREATE_NEW_PROCESS_GROUP, nullptr, dir.path().c_str(), &si, &pi))
      pi.hProcess = nullptr;
    if (pi.hThread != nullptr) CloseHandle(pi.hThread);
  }
  ~DoorProcess() {
    if (pi.hProcess == nullptr) return;
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hProcess);
  }
  std::string wait_for(const std::string &text, int ms) {
    std::string seen;
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (seen.find(text) == std::string::npos && GetTickCount() < end) seen += p.receive(1, 200);
    return seen;
  }
  // The exit code within ms, 259 while it still runs.
  DWORD ended(int ms) {
    DWORD code = 259;
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(ms)) == WAIT_OBJECT_0)
      GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
};

// The test is the board, and the door shares its console: a Ctrl+Break there was the board's,
// and the door's caller plays on.
TEST(WindowsControlEvents, CtrlBreakAtTheBoardsConsoleLeavesTheVisitAlone) {
  AllocConsole();
  DoorProcess door(0);
  ASSERT_NE(door.pi.hProcess, nullptr);
  std::string seen = door.wait_for("(Y/N)", 20000);
  ASSERT_NE(seen.find("(Y/N)"), std::string::npos) << seen;
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, door.pi.dwProcessId)) {
    DWORD err = GetLastError();
    FreeConsole();
    GTEST_SKIP() << "no console to send the event on (" << err << ")";
  }
  EXPECT_EQ(door.ended(1500), 259u) << "the board's Ctrl+Break ended the door";
  send(door.p.caller, "y", 1, 0);
  seen = door.wait_for("Proudly Present", 20000);
  EXPECT_NE(seen.find("Proudly Present"), std::string::npos) << "the door no longer answers";
  door.p.hang_up();
  EXPECT_EQ(door.ended(10000), 1u);
  FreeConsole();
}

// The door in a console of its own: Ctrl+Break there is the sysop's for the door, and ends the
// visit in order.
TEST(WindowsControlEvents, CtrlBreakAtTheDoorsOwnConsoleEndsTheVisitAsCarrierLoss) {
  FreeConsole();
  DoorProcess door(CREATE_NEW_CONSOLE);
  ASSERT_NE(door.pi.hProcess, nullptr);
  std::string seen = door.wait_for("(Y/N)", 20000);
  ASSERT_NE(seen.find("(Y/N)"), std::string::npos) << seen;
  // The door told its console was its own when it started; the test joins it only to send.
  if (!AttachConsole(door.pi.dwProcessId) ||
      !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, door.pi.dwProcessId)) {
    DWORD err = GetLastError();
    FreeConsole();
    GTEST_SKIP() << "no console to send the event on (" << err << ")";
  }
  DWORD t0 = GetTickCount();
  DWORD code = door.ended(10000);
  DWORD took = GetTickCount() - t0;
  FreeConsole();
  EXPECT_EQ(code, 1u);
  EXPECT_LT(took, 2000u);
  std::string log = slurp(door.dir.file("SOL_0001.LOG"));
  EXPECT_NE(log.find("Carrier lost, exiting door"), std::string::npos) << log;
  // The board's socket is still open: the caller hears from the board again.
  EXPECT_EQ(send(door.p.door, "board", 5, 0), 5);
  EXPECT_NE(door.p.receive(1 << 20, 2000).find("board"), std::string::npos);
}

}  // namespace
