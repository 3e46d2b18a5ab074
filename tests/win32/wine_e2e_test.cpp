// The Windows program run for real as a door: the test's own Windows board takes a telnet
// caller on the loopback address, writes DOOR32.SYS and starts tandrell.exe with the caller's
// socket inherited, as Windows boards do. Real time: the title's 50-second pause is waited out.
#include <gtest/gtest.h>
// Winsock before windows.h, as Winsock asks.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "caller.h"
#include "e2e_support.h"

namespace {

using e2e::Deal;
using e2e::Screen;
using wine_e2e::Caller;
using wine_e2e::now_ms;

constexpr int kStartMs = 120000;  // start-up and the title's pause, under a busy Wine
constexpr int kStepMs = 20000;    // one answer on the screen
// Seconds between the test's connection and the program's reading of the clock for its deal.
constexpr int kSeedWindow = 30;

const char kPrompt[] = "Choice? (<>01234567NTHRQ):";
const char kTarget[] = "Move to? (<>1234567SAH):";
const char kNewGame[] = "Start a NEW game? (Y/N):";
const char kQuit[] = "Quit game? (Y/N):";
const char kCongrats[] = "Congratulations, you made the all time high score list.";

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A program directory as a Windows sysop sets one up: tandrell.exe and its configuration.
class ProgramDir {
 public:
  explicit ProgramDir(const std::string &config) {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    path_ = std::string(base) + "tandrelle-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(now_ms());
    CreateDirectoryA(path_.c_str(), nullptr);
    CopyFileA(TANDRELL_BINARY, (path_ + "\\tandrell.exe").c_str(), FALSE);
    spill(path_ + "\\TANDRELL.CFG", config);
  }
  ~ProgramDir() { remove_tree(path_); }
  const std::string &path() const { return path_; }

 private:
  static void remove_tree(const std::string &dir) {
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::string name = f.cFileName;
        if (name == "." || name == "..") continue;
        std::string full = dir + "\\" + name;
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove_tree(full);
        } else {
          DeleteFileA(full.c_str());
        }
      } while (FindNextFileA(h, &f));
      FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
  }
  std::string path_;
};

// A node of the board, with its caller.
struct Node {
  Node(int number_, std::string user_) : number(number_), user(std::move(user_)) {}
  int number;
  std::string user;
  HANDLE board = nullptr;
  int port = 0;
  time_t connected = 0;
  Caller caller;
  Deal deal;
  int games = 0;

  std::string dir(const ProgramDir &p) const {
    return p.path() + "\\node" + std::to_string(number);
  }
  ~Node() {
    if (board != nullptr) {
      if (WaitForSingleObject(board, 0) == WAIT_TIMEOUT) TerminateProcess(board, 9);
      CloseHandle(board);
    }
  }
};

// Starts the board for one caller and connects to it; socket is how the board makes the
// caller's socket (win_board's --socket).
void start_node(const ProgramDir &p, Node &n, const std::string &socket = "overlapped") {
  std::string user = n.user;
  std::replace(user.begin(), user.end(), ' ', '_');
  std::string port_file = p.path() + "\\port" + std::to_string(n.number) + ".txt";
  std::string cmd = std::string("\"") + WIN_BOARD + "\" --socket=" + socket + " \"" + p.path() +
                    "\" " + std::to_string(n.number) + " " + user + " 60 \"" + port_file +
                    "\" -UTF8";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(
      CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  CloseHandle(pi.hThread);
  n.board = pi.hProcess;
  int64_t end = now_ms() + 30000;
  std::string text;
  while ((text = slurp(port_file)).empty() && now_ms() < end) Sleep(20);
  ASSERT_FALSE(text.empty()) << "the board never listened";
  n.port = std::atoi(text.c_str());
  n.connected = std::time(nullptr);
  ASSERT_TRUE(n.caller.connect(n.port)) << "port " << n.port;
}

// What the board wrote when the door ended, or "still running" after timeout_ms.
std::string board_result(const ProgramDir &p, const Node &n, int timeout_ms) {
  std::string path = n.dir(p) + "\\exit.txt";
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    std::string text = slurp(path);
    if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
    if (now_ms() >= end) return "still running";
    Sleep(10);
  }
}

std::vector<std::string> lines_of(const std::string &text) { return e2e::lines_of(text); }

// The first deal of the program's seed, then the ones after it: each new game shuffles on
// from where the last left the generator.
Deal nth_deal(unsigned seed, int n) {
  Deal d;
  srand(seed);
  for (int i = 0; i <= n; ++i) {
    std::memset(d.deck, 0, sizeof d.deck);
    std::memset(d.columns, 0, sizeof d.columns);
    ShuffleCards(d.deck);
    SolitDealCards(d.deck, d.columns);
  }
  d.seed = seed;
  return d;
}

bool shows(const Screen &s, const Deal &d) {
  for (int c = 1; c <= 7; ++c)
    if (!(e2e::column_bottom(s, c) == d.bottom(c))) return false;
  return true;
}

// Answers the club question and waits out the title to the first table, which it identifies.
void reach_table(Node &n) {
  ASSERT_TRUE(n.caller.wait_text("Can you see the club character", kStepMs))
      << n.caller.screen().dump();
  n.caller.type("y");
  ASSERT_TRUE(n.caller.wait_text("Quillbrook Proudly Present...", kStepMs))
      << n.caller.screen().dump();
  ASSERT_TRUE(n.caller.wait(
      [](const Screen &s) { return s.text(23).find(kPrompt) != std::string::npos; }, kStartMs))
      << n.caller.screen().dump();
  ASSERT_TRUE(e2e::identify(n.caller.screen(), n.connected - 2, kSeedWindow, &n.deal))
      << "the first table is none of the deals of its start\n"
      << n.caller.screen().dump();
}

bool answer(Caller &c, const std::string &text, const std::string &key) {
  if (!c.wait_text(text, kStepMs)) return false;
  c.type(key);
  return true;
}

// Plays a first move and waits for the table to show it.
void play(Node &n, const e2e::Move &m) {
  Caller &c = n.caller;
  for (int k = 1; k <= m.draws; ++k) {
    c.type("N");
    e2e::Card top = n.deal.heap(24 - 3 * k);
    ASSERT_TRUE(c.wait(
        [&](const Screen &s) {
          return e2e::discard_top(s) == top && s.text(23).find(kPrompt) != std::string::npos;
        },
        kStepMs))
        << "turn " << k << " should show " << top.name() << "\n"
        << c.screen().dump();
  }
  ASSERT_TRUE(answer(c, kPrompt, std::to_string(m.from))) << c.screen().dump();
  ASSERT_TRUE(answer(c, kTarget, m.to == 8 ? "S" : std::to_string(m.to))) << c.screen().dump();
  ASSERT_TRUE(c.wait(
      [&](const Screen &s) {
        return s.text(23).find(kPrompt) != std::string::npos &&
               (m.to == 8 ? e2e::suit_top(s, m.card.suit) == m.card
                          : e2e::column_bottom(s, m.to) == m.card);
      },
      kStepMs))
      << m.card.name() << " from " << m.from << " to " << m.to << "\n"
      << c.screen().dump();
}

// Deals until one has a scoring first move, and plays it.
void score_one_point(Node &n) {
  e2e::Move m;
  while (!e2e::first_move(n.deal, true, &m)) {
    ASSERT_LT(n.games, 8) << "eight deals without an Ace in sight";
    ASSERT_TRUE(answer(n.caller, kPrompt, "Q")) << n.caller.screen().dump();
    ASSERT_TRUE(answer(n.caller, kQuit, "Y")) << n.caller.screen().dump();
    ASSERT_TRUE(answer(n.caller, kNewGame, "Y")) << n.caller.screen().dump();
    ++n.games;
    n.deal = nth_deal(n.deal.seed, n.games);
    ASSERT_TRUE(n.caller.wait(
        [&](const Screen &s) {
          return s.text(23).find(kPrompt) != std::string::npos && shows(s, n.deal);
        },
        kStepMs))
        << "deal " << n.games + 1 << " of seed " << n.deal.seed << "\n"
        << n.caller.screen().dump();
  }
  play(n, m);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(n.caller.wait(
      [](const Screen &s) { return s.text(1).find("Score: 1") != std::string::npos; }, kStepMs))
      << n.caller.screen().dump();
}

struct Entry {
  std::string name;
  int score;
};
std::vector<Entry> score_table(const std::string &bytes) {
  std::vector<Entry> out;
  for (size_t i = 0; i + 54 <= bytes.size(); i += 54) {
    const char *r = bytes.data() + i;
    out.push_back(
        {std::string(r, strnlen(r, 36)),
         static_cast<int16_t>(static_cast<uint8_t>(r[36]) | (static_cast<uint8_t>(r[37]) << 8))});
  }
  return out;
}

// The DOOR32.SYS as written back: every line as the board wrote it but the minutes left.
void expect_written_back(const ProgramDir &p, const Node &n, int most_used) {
  std::vector<std::string> back = lines_of(slurp(n.dir(p) + "\\DOOR32.SYS"));
  ASSERT_EQ(back.size(), 11u);
  EXPECT_EQ(back[0], "2");
  EXPECT_GT(std::atoll(back[1].c_str()), 0) << "the socket handle as the board gave it";
  EXPECT_EQ(back[2], "38400");
  EXPECT_EQ(back[3], "Win Board 1.0");
  EXPECT_EQ(back[5], n.user);
  EXPECT_EQ(back[10], std::to_string(n.number));
  int used = 60 - std::atoi(back[8].c_str());
  EXPECT_GE(used, 0) << back[8];
  EXPECT_LE(used, most_used) << back[8];
}

TEST(WineBoard, CallerHangsUpMidGameAndTheVisitEndsAsCarrierLoss) {
  ProgramDir p("SysopName Sam Sysop\nSystemName Night Board\nDEBUGLOGGING\n");
  Node n{1, "Night Owl"};
  start_node(p, n);
  if (HasFatalFailure()) return;
  // Telnet negotiation from the caller's client, before and amid the keys: never keys itself.
  static const char kNegotiation[] = "\xFF\xFD\x01\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0";
  n.caller.type(std::string(kNegotiation, sizeof kNegotiation - 1));
  reach_table(n);
  if (HasFatalFailure()) return;
  e2e::Move m;
  if (e2e::first_move(n.deal, false, &m)) {
    n.caller.type("\xFF\xFB\x18");
    play(n, m);
    if (HasFatalFailure()) return;
  }
  const int64_t t0 = now_ms();
  n.caller.hang_up(true);
  std::string result = board_result(p, n, 2000);
  const int64_t took = now_ms() - t0;
  EXPECT_EQ(result, "exit 1") << "after " << took << " ms";
  if (result == "still running") result = board_result(p, n, 30000);

  std::string log = slurp(p.path() + "\\SOL_0001.LOG");
  std::vector<std::string> lines = lines_of(log);
  ASSERT_GE(lines.size(), 3u) << log;
  EXPECT_EQ(lines[2].substr(12), "Night Owl entering door") << log;
  EXPECT_EQ(lines.back().substr(12), "Carrier lost, exiting door") << log;
  EXPECT_EQ(log.find("KeyDrain"), std::string::npos) << log;
  expect_written_back(p, n, 3);
  EXPECT_EQ(slurp(n.dir(p) + "\\stdout.txt"), "") << "standard output is not the caller's";
}

TEST(WineBoard, TwoNodesFinishingAtOnceKeepBothHighScores) {
  ProgramDir p(
      "SysopName Sam Sysop\nSystemName Night Board\nDEBUGLOGGING\nInactivityTimeout 3000\n");
  Node nodes[2] = {{1, "Night Owl"}, {2, "Mossy Fern"}};
  for (Node &n : nodes) {
    start_node(p, n);
    if (HasFatalFailure()) return;
  }
  for (Node &n : nodes) {
    reach_table(n);
    if (HasFatalFailure()) return;
  }
  for (Node &n : nodes) {
    score_one_point(n);
    if (HasFatalFailure()) return;
  }
  for (Node &n : nodes) ASSERT_TRUE(answer(n.caller, kPrompt, "Q")) << n.caller.screen().dump();
  for (Node &n : nodes) ASSERT_TRUE(n.caller.wait_text(kQuit, kStepMs)) << n.caller.screen().dump();
  // Both deals end in the same instant: two nodes update the table together.
  for (Node &n : nodes) n.caller.type("Y");
  for (Node &n : nodes) {
    ASSERT_TRUE(n.caller.wait_text(kCongrats, kStepMs)) << n.caller.screen().dump();
    EXPECT_TRUE(n.caller.screen().contains(n.user)) << n.caller.screen().dump();
    n.caller.type("x");
  }
  for (Node &n : nodes) ASSERT_TRUE(answer(n.caller, kNewGame, "N")) << n.caller.screen().dump();
  for (Node &n : nodes) {
    EXPECT_TRUE(n.caller.wait_text("Back at the board.", kStepMs)) << n.caller.screen().dump();
    EXPECT_EQ(board_result(p, n, kStepMs), "exit 0");
    std::vector<std::string> lines =
        lines_of(slurp(p.path() + "\\SOL_000" + std::to_string(n.number) + ".LOG"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(12), "Exiting door");
    expect_written_back(p, n, 3);
  }
  std::vector<Entry> table = score_table(slurp(p.path() + "\\SOLITARE.DAT"));
  ASSERT_EQ(table.size(), 15u);
  std::vector<std::string> top = {table[0].name, table[1].name};
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"Mossy Fern", "Night Owl"}));
  EXPECT_EQ(table[0].score, 1);
  EXPECT_EQ(table[1].score, 1);
  for (int i = 2; i < 15; ++i) EXPECT_EQ(table[i].name, "Quillbrook") << "entry " << i + 1;
}

// Every kind of socket a board makes: the visit runs on it as on any other. Between keys the
// door's clock runs (the title's pause ends by itself, the game clock moves with no key sent),
// keys are answered, and the visit ends in order. A board serving its socket through a
// completion port receives its own completion and none of the door's.
class WineBoardSockets : public ::testing::TestWithParam<const char *> {};

TEST_P(WineBoardSockets, AVisitRunsWithTheClockGoingBetweenKeys) {
  const std::string kind = GetParam();
  ProgramDir p("SysopName Sam Sysop\nSystemName Night Board\nDEBUGLOGGING\n");
  Node n{1, "Night Owl"};
  start_node(p, n, kind);
  if (HasFatalFailure()) return;
  reach_table(n);
  if (HasFatalFailure()) return;
  // Nothing typed: only the clock on the title row can change it, which the prompt redraws
  // about every 12 seconds.
  const std::string before = n.caller.screen().text(1);
  EXPECT_TRUE(n.caller.wait([&](const Screen &s) { return s.text(1) != before; }, kStepMs))
      << "the clock stood still between keys: " << before;
  e2e::Move m;
  if (e2e::first_move(n.deal, false, &m)) {
    play(n, m);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(answer(n.caller, kPrompt, "Q")) << n.caller.screen().dump();
  ASSERT_TRUE(answer(n.caller, kQuit, "Y")) << n.caller.screen().dump();
  ASSERT_TRUE(n.caller.wait(
      [](const Screen &s) { return s.contains(kCongrats) || s.contains(kNewGame); }, kStepMs))
      << n.caller.screen().dump();
  if (n.caller.screen().contains(kCongrats)) n.caller.type("x");
  ASSERT_TRUE(answer(n.caller, kNewGame, "N")) << n.caller.screen().dump();
  EXPECT_TRUE(n.caller.wait_text("Back at the board.", kStepMs)) << n.caller.screen().dump();
  EXPECT_EQ(board_result(p, n, kStepMs), "exit 0");
  std::vector<std::string> lines = lines_of(slurp(p.path() + "\\SOL_0001.LOG"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(12), "Exiting door");
  expect_written_back(p, n, 3);
  if (kind == "completionport") {
    std::string ports = slurp(n.dir(p) + "\\ports.txt");
    EXPECT_EQ(ports, "own 1 foreign 0\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WineBoardSockets,
                         ::testing::Values("overlapped", "synchronous", "nonblocking",
                                           "eventselect", "completionport"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param);
                         });

}  // namespace
