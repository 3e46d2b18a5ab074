// The built program run for real, as a sysop and a board run it: at a terminal (tmux, 80x25),
// as a door started by a small board behind an inetd-style listener (socat) with Debian's telnet
// client at the other end, on two nodes at once, on a full disk, and with a caller who vanishes.
// Real time, sped up twenty times by libfaketime so that the title's 50-second pause takes 2.5 s;
// the fast clock starts at a time whose deals the test knows, so the moves it plays are legal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "link_internal.h"

namespace {

using e2e::Card;
using e2e::Deal;
using e2e::Screen;

constexpr int kRate = 20;
constexpr int kStartMs = 20000;  // start-up and the title, generously for sanitizer builds
constexpr int kStepMs = 8000;    // one answer on the screen
// 2026-03-01 10:00:00 UTC, where the search for a usable start time begins.
constexpr time_t kFrom = 1772359200;
// How many seconds of the fast clock a program may take to reach its seed.
constexpr int kSeedWindow = 8;        // a door: the drop file names the caller
constexpr int kLocalSeedWindow = 60;  // a local visit: the sysop types the caller's name first

const char kPrompt[] = "Choice? (<>01234567NTHRQ):";
const char kTarget[] = "Move to? (<>1234567SAH):";
const char kNewGame[] = "Start a NEW game? (Y/N):";
const char kCongrats[] = "Congratulations, you made the all time high score list.";
const char kFarewell[] = "Exiting Quillbrook - Tandrelle";

bool has_ace_below(const Deal &d) {
  for (int c = 1; c <= 7; ++c)
    if (d.bottom(c).rank == 1) return true;
  return false;
}

bool has_move(const Deal &d) {
  e2e::Move m;
  return e2e::first_move(d, false, &m);
}

// Start times whose whole window of seeds deals what the test needs.
time_t door_start() {
  static const time_t t = e2e::find_start(kFrom, kSeedWindow, has_ace_below);
  return t;
}
time_t local_start() {
  static const time_t t = e2e::find_start(kFrom, kLocalSeedWindow, has_move);
  return t;
}

std::string environment_for(const std::string &faketime, time_t start, int rate) {
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  return "env LANG=C.UTF-8 TZ=UTC0 NO_FAKE_STAT=1 LD_PRELOAD=" + faketime + " FAKETIME='" +
         e2e::faketime_setting(start, rate) + "' ASAN_OPTIONS=" + asan;
}

// Skips the test unless the machine has what a sysop's machine would.
#define NEED_TOOLS(...)                                                                     \
  do {                                                                                      \
    for (const char *tool : {__VA_ARGS__})                                                  \
      if (!e2e::on_path(tool)) GTEST_SKIP() << tool << " is not installed";                 \
    if (e2e::faketime_library().empty())                                                    \
      GTEST_SKIP() << "no libfaketime of this build's word size (scripts/install-deps.sh)"; \
  } while (0)

// A caller's view of one visit: the pane, with the deal in play and checks of each step.
class Player {
 public:
  Player(e2e::Tmux &tmux, std::string session) : tmux_(tmux), session_(std::move(session)) {}

  const Screen &screen() const { return last_; }
  const Deal &deal() const { return deal_; }
  int score() const { return score_; }

  bool wait_text(const std::string &text, int timeout_ms = kStepMs) {
    return tmux_.wait_text(session_, text, timeout_ms, &last_);
  }
  bool wait(const std::function<bool(const Screen &)> &pred, int timeout_ms = kStepMs) {
    return tmux_.wait(session_, pred, timeout_ms, &last_);
  }
  void type(const std::string &keys) { tmux_.type(session_, keys); }
  // Types one key once the screen shows `text`.
  bool answer(const std::string &text, const std::string &key, int timeout_ms = kStepMs) {
    if (!wait_text(text, timeout_ms)) return false;
    type(key);
    return true;
  }

  // Waits for the first table and finds which of the expected deals it is.
  bool see_deal(time_t start, int window) {
    if (!wait([](const Screen &s) { return s.text(23).find(kPrompt) != std::string::npos; },
              kStartMs))
      return false;
    return e2e::identify(last_, start, window, &deal_);
  }

  // Plays a first move of the deal and checks that the table shows its outcome.
  void play(const e2e::Move &m) {
    for (int k = 1; k <= m.draws; ++k) {
      type("N");
      Card top = deal_.heap(24 - 3 * k);
      ASSERT_TRUE(wait([&](const Screen &s) {
        return e2e::discard_top(s) == top && s.text(23).find(kPrompt) != std::string::npos;
      })) << "turn "
          << k << " should show " << top.name() << "\n"
          << last_.dump();
    }
    ASSERT_TRUE(answer(kPrompt, std::to_string(m.from))) << last_.dump();
    ASSERT_TRUE(answer(kTarget, m.to == 8 ? "S" : std::to_string(m.to))) << last_.dump();
    // What lies under the moved card: the card turned before it, or the next of its column.
    Card revealed = m.from == 0 ? deal_.heap(25 - 3 * m.draws) : deal_.under(m.from);
    auto moved = [&](const Screen &s) {
      if (s.text(23).find(kPrompt) == std::string::npos) return false;
      bool target = m.to == 8 ? e2e::suit_top(s, m.card.suit) == m.card &&
                                    s.text(1).find("Score: 1") != std::string::npos
                              : e2e::column_bottom(s, m.to) == m.card;
      bool source = m.from == 0   ? e2e::discard_top(s) == revealed
                    : m.from == 1 ? e2e::column_empty(s, 1)
                                  : e2e::column_bottom(s, m.from) == revealed;
      return target && source;
    };
    ASSERT_TRUE(wait(moved)) << m.card.name() << " from " << m.from << " to " << m.to
                             << ", uncovering " << revealed.name() << "\n"
                             << last_.dump();
    if (m.scores()) score_ = 1;
  }

  // Quits the deal, then the game; the high-score table in between when the deal scored.
  void quit_and_leave(const std::string &name) {
    ASSERT_TRUE(answer(kPrompt, "Q")) << last_.dump();
    ASSERT_TRUE(answer("Quit game? (Y/N):", "Y")) << last_.dump();
    if (score_ > 0) {
      ASSERT_TRUE(wait_text(kCongrats)) << last_.dump();
      int row = last_.find_row(name);
      ASSERT_EQ(row, 6) << "rank 1 is the first entry row\n" << last_.dump();
      EXPECT_NE(last_.text(row).find("    1  "), std::string::npos) << last_.text(row);
      type("x");
    }
    ASSERT_TRUE(wait_text(kNewGame)) << last_.dump();
    EXPECT_TRUE(last_.contains(score_ > 0 ? "You've got the idea... Now move all the cards to the "
                                            "suit piles."
                                          : "No cards moved..."))
        << last_.dump();
    type("N");
  }

 private:
  e2e::Tmux &tmux_;
  std::string session_;
  Screen last_;
  Deal deal_;
  int score_ = 0;
};

// One entry of SOLITARE.DAT, as the file holds it.
struct Entry {
  std::string name;
  int score;
  std::string time, date;
};
std::vector<Entry> score_table(const std::string &bytes) {
  std::vector<Entry> out;
  for (size_t i = 0; i + 54 <= bytes.size(); i += 54) {
    const char *r = bytes.data() + i;
    Entry e;
    e.name = std::string(r, strnlen(r, 36));
    e.score =
        static_cast<int16_t>(static_cast<uint8_t>(r[36]) | (static_cast<uint8_t>(r[37]) << 8));
    e.time = std::string(r + 38, strnlen(r + 38, 6));
    e.date = std::string(r + 44, strnlen(r + 44, 10));
    out.push_back(e);
  }
  return out;
}

// The log holds whole entries only: the header after an empty line, then time-stamped lines.
std::string log_header(time_t t);
void expect_log_well_formed(const std::string &log, const std::string &caller, time_t start) {
  std::vector<std::string> lines = e2e::lines_of(log);
  ASSERT_GE(lines.size(), 3u) << log;
  EXPECT_FALSE(log.empty() || log.back() != '\n') << "the last entry is cut off";
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], log_header(start));
  EXPECT_EQ(lines[2].substr(12), caller + " entering door") << lines[2];
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string &l = lines[i];
    EXPECT_TRUE(l.size() > 12 && l[0] == '>' && l[4] == ':' && l[7] == ':' && l[10] == ' ' &&
                l[11] == ' ' && l[12] != ' ')
        << "line " << i + 1 << ": " << l;
  }
}

// ---- At a real terminal ----------------------------------------------------------------------

TEST(Terminal, LocalVisitFromTheNameToTheFarewell) {
  NEED_TOOLS("tmux");
  ASSERT_NE(local_start(), 0) << "no start time deals a move in every second of the window";
  e2e::TempDir dir;
  e2e::install_program(dir.path(), "SysopName Sam Sysop\nSystemName Night Board\n");
  e2e::Tmux tmux(dir.path());
  const std::string raw = dir.path() + "/pane.raw";
  tmux.start("local", dir.path(),
             environment_for(e2e::faketime_library(), local_start(), kRate) + " ./tandrell -L",
             raw);
  Player p(tmux, "local");

  // The local visit asks the sysop for the caller's name, offering the sysop's own.
  ASSERT_TRUE(p.wait_text("Sam Sysop", kStartMs)) << p.screen().dump();
  EXPECT_TRUE(p.screen().contains("Name of the caller")) << p.screen().dump();
  p.type("Night Owl\r");
  ASSERT_TRUE(p.answer("Can you see the club character <\u2663> ? (Y/N):", "y"))
      << p.screen().dump();
  ASSERT_TRUE(p.wait_text("Quillbrook Proudly Present...")) << p.screen().dump();
  ASSERT_TRUE(p.see_deal(local_start(), kLocalSeedWindow))
      << "the first table is none of the deals expected\n"
      << p.screen().dump();
  const Screen first = p.screen();
  EXPECT_NE(first.text(1).find("Quillbrook - Tandrelle - v1.0"), std::string::npos);
  EXPECT_NE(first.text(1).find("Score: 0"), std::string::npos);
  // The sysop's status line: the caller's name and a local visit's speed of 0.
  EXPECT_EQ(first.text(25).substr(0, 31), " Night Owl                     ") << first.dump();
  EXPECT_NE(first.text(25).find("Tandrelle Baud:0     Node:1"), std::string::npos);

  e2e::Move m;
  ASSERT_TRUE(e2e::first_move(p.deal(), false, &m));
  p.play(m);
  if (HasFatalFailure()) return;
  const Screen table = p.screen();

  // Help, four pages, and back to the very same table.
  ASSERT_TRUE(p.answer(kPrompt, "H"));
  ASSERT_TRUE(p.wait_text("Game Play - Rules and Regulations")) << p.screen().dump();
  bool greeted = false;
  int pages = 0;
  for (;;) {
    // A page is whole once it asks for a key; the key is typed only then, since the wait
    // throws away keys typed before it.
    ASSERT_TRUE(p.wait([](const Screen &s) {
      return s.contains("Hit any key to continue.") ||
             s.text(23).find(kPrompt) != std::string::npos;
    })) << p.screen().dump();
    if (p.screen().text(23).find(kPrompt) != std::string::npos) break;
    ASSERT_LT(++pages, 6) << p.screen().dump();
    greeted = greeted || p.screen().contains("Good Luck, Night.");
    const Screen page = p.screen();
    p.type("x");
    ASSERT_TRUE(p.wait([&](const Screen &s) { return s.rows != page.rows; })) << page.dump();
  }
  EXPECT_EQ(pages, 4) << "four pages of rules";
  EXPECT_TRUE(greeted) << "the last page greets the caller by first name";
  // The game clock on row 1 has moved on meanwhile.
  EXPECT_EQ(p.screen().text(1).substr(10), table.text(1).substr(10));
  for (int r = 2; r <= 22; ++r) EXPECT_EQ(p.screen().text(r), table.text(r)) << "row " << r;

  // Top scores: a new board's table of placeholders, dated by the (fast) clock.
  p.type("T");
  ASSERT_TRUE(p.wait_text("Tandrelle - All Time High Scores")) << p.screen().dump();
  EXPECT_EQ(p.screen().text(6), "                    0  99:99   03-01-26  Quillbrook");
  EXPECT_EQ(p.screen().text(20), "                    0  99:99   03-01-26  Quillbrook");
  ASSERT_TRUE(p.answer("Hit any key to continue.", "x"));
  ASSERT_TRUE(p.wait_text(kPrompt)) << p.screen().dump();
  for (int r = 2; r <= 22; ++r) EXPECT_EQ(p.screen().text(r), table.text(r)) << "row " << r;

  p.quit_and_leave("Night Owl");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(p.wait([&](const Screen &) { return tmux.exit_status("local") >= 0; }))
      << p.screen().dump();
  EXPECT_EQ(tmux.exit_status("local"), 0);
  EXPECT_NE(e2e::slurp(raw).find(kFarewell), std::string::npos)
      << "the farewell never reached the terminal";

  std::vector<Entry> table_file = score_table(e2e::slurp(dir.path() + "/SOLITARE.DAT"));
  ASSERT_EQ(table_file.size(), 15u);
  if (p.score() > 0) {
    EXPECT_EQ(table_file[0].name, "Night Owl");
    EXPECT_EQ(table_file[0].score, 1);
    EXPECT_EQ(table_file[0].date, "03-01-26");
  }
  EXPECT_EQ(table_file[14].name, "Quillbrook");
  // Nothing went wrong and nobody asked for debug entries: no log.
  EXPECT_NE(access((dir.path() + "/SOL_0001.LOG").c_str(), F_OK), 0);
}

// ---- As a door on a board ---------------------------------------------------------------------

// The date texts of the day the fast clock starts on.
std::string game_date(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%y", &tm);
  return buf;
}
std::string log_header(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %d %b ", &tm);
  return "----------  " + std::string(buf) + std::to_string(tm.tm_year) + ", Tandrelle";
}

// The DOOR32.SYS that e2e_board writes.
std::string board_drop_file(bool socket, int node, const std::string &user, int minutes) {
  return std::string(socket ? "2\r\n5" : "0\r\n0") + "\r\n38400\r\nE2E Board 1.0\r\n7\r\n" + user +
         "\r\n" + user.substr(0, user.find(' ')) + "\r\n30\r\n" + std::to_string(minutes) +
         "\r\n1\r\n" + std::to_string(node) + "\r\n";
}

// A node of the board: an inetd-style listener that starts e2e_board for one telnet caller.
struct Node {
  int number;
  bool socket;
  std::string user;
  int port = 0;
  std::string dir() const { return "node" + std::to_string(number); }
};

void listen_for(e2e::Children &kids, const std::string &program_dir, Node &n, int rate,
                const std::vector<std::string> &extra_env, const std::string &door_options) {
  n.port = e2e::free_port();
  std::string user = n.user;
  for (char &c : user)
    if (c == ' ') c = '_';
  std::vector<std::string> env = {"E2E_FAKETIME=" + e2e::faketime_setting(door_start(), rate),
                                  "E2E_FAKETIME_LIB=" + e2e::faketime_library()};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  kids.spawn(
      // One caller; a listener left behind by a test that died gives up after a minute.
      {"socat",
       "TCP-LISTEN:" + std::to_string(n.port) + ",bind=127.0.0.1,reuseaddr,listen-timeout=60",
       std::string("EXEC:") + E2E_BOARD + " " + (n.socket ? "socket " : "pty ") + program_dir +
           " " + std::to_string(n.number) + " " + user + " 60" + door_options + ",nofork"},
      env, program_dir + "/socat" + std::to_string(n.number) + ".log");
  ASSERT_TRUE(e2e::wait_listening(n.port, 5000)) << "socat is not listening on " << n.port;
}

std::string board_result(const std::string &program_dir, const Node &n, int timeout_ms) {
  std::string path = program_dir + "/" + n.dir() + "/exit.txt";
  int64_t end = e2e::now_ms() + timeout_ms;
  while (e2e::now_ms() < end) {
    std::string text = e2e::slurp(path);
    if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
    poll(nullptr, 0, 20);
  }
  return "still running";
}

TEST(Door, TwoTelnetCallersOnASocketAndAPtyShareOneProgramDirectory) {
  NEED_TOOLS("tmux", "socat", "telnet");
  ASSERT_NE(door_start(), 0) << "no start time deals an Ace in every second of the window";
  e2e::TempDir dir;
  const std::string &d = dir.path();
  e2e::install_program(d,
                       "SysopName Sam Sysop\nSystemName Night Board\nDEBUGLOGGING\n"
                       "InactivityTimeout 3000\n");
  e2e::Children kids;
  Node nodes[2] = {{1, true, "Night Owl"}, {2, false, "Mossy Fern"}};
  for (Node &n : nodes) {
    listen_for(kids, d, n, kRate, {}, " -UTF8");
    if (HasFatalFailure()) return;
  }
  const int64_t started = e2e::now_ms();
  e2e::Tmux tmux(d);
  std::vector<Player> players;
  for (Node &n : nodes) {
    tmux.start(n.dir(), d, "telnet 127.0.0.1 " + std::to_string(n.port),
               d + "/" + n.dir() + ".raw");
    players.emplace_back(tmux, n.dir());
  }
  auto dump = [&] {
    std::string out;
    for (int i = 0; i < 2; ++i) {
      out += "node " + std::to_string(i + 1) + ":\n" + players[i].screen().dump();
      out += e2e::slurp(d + "/" + nodes[i].dir() + "/stderr.txt");
    }
    return out;
  };

  // Both callers at once, step by step.
  for (Player &p : players)
    ASSERT_TRUE(p.answer("Can you see the club character <\u2663> ? (Y/N):", "y", kStartMs))
        << dump();
  for (Player &p : players)
    ASSERT_TRUE(p.see_deal(door_start(), kSeedWindow)) << "not an expected deal\n" << dump();
  for (Player &p : players) {
    e2e::Move m;
    ASSERT_TRUE(e2e::first_move(p.deal(), true, &m));
    p.play(m);
    if (HasFatalFailure()) return;
  }
  // A minute of the caller's time goes by (the title took 50 seconds of it).
  for (Player &p : players)
    ASSERT_TRUE(
        p.wait([](const Screen &s) { return s.text(1).substr(2, 8) >= "00:00:20"; }, kStartMs))
        << dump();
  for (Player &p : players) ASSERT_TRUE(p.answer(kPrompt, "Q")) << dump();
  for (Player &p : players) ASSERT_TRUE(p.wait_text("Quit game? (Y/N):")) << dump();
  // Both deals end in the same instant: two nodes update the table together.
  for (Player &p : players) p.type("Y");
  bool both_seen = false;
  for (int i = 0; i < 2; ++i) {
    Player &p = players[i];
    ASSERT_TRUE(p.wait_text(kCongrats)) << dump();
    EXPECT_TRUE(p.screen().contains(nodes[i].user)) << p.screen().dump();
    both_seen =
        both_seen || (p.screen().contains(nodes[0].user) && p.screen().contains(nodes[1].user));
    p.type("x");
  }
  EXPECT_TRUE(both_seen) << "the node that wrote last shows both entries";
  for (Player &p : players) ASSERT_TRUE(p.answer(kNewGame, "N")) << dump();
  for (Player &p : players)
    ASSERT_TRUE(p.wait_text("Connection closed by foreign host.")) << dump();
  const double seconds = (e2e::now_ms() - started) / 1000.0;

  std::vector<Entry> table = score_table(e2e::slurp(d + "/SOLITARE.DAT"));
  ASSERT_EQ(table.size(), 15u);
  std::vector<std::string> top = {table[0].name, table[1].name};
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"Mossy Fern", "Night Owl"}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(table[i].score, 1);
    EXPECT_EQ(table[i].date, game_date(door_start()));
  }
  for (int i = 2; i < 15; ++i) EXPECT_EQ(table[i].name, "Quillbrook") << "entry " << i + 1;

  for (const Node &n : nodes) {
    SCOPED_TRACE(n.dir());
    EXPECT_EQ(board_result(d, n, kStepMs), "exit 0");
    std::string log = e2e::slurp(d + "/SOL_000" + std::to_string(n.number) + ".LOG");
    expect_log_well_formed(log, n.user, door_start());
    std::vector<std::string> lines = e2e::lines_of(log);
    EXPECT_EQ(lines.back().substr(12), "Exiting door");
    // Telnet negotiation from the client never reached the game as keys.
    EXPECT_EQ(log.find("KeyDrain"), std::string::npos) << log;
    EXPECT_EQ(log.find("ClearTestElse"), std::string::npos) << log;

    // The time used is handed back in DOOR32.SYS line 9, every other byte as the board wrote.
    std::vector<std::string> back = e2e::lines_of(e2e::slurp(d + "/" + n.dir() + "/DOOR32.SYS"));
    std::vector<std::string> wrote = e2e::lines_of(board_drop_file(n.socket, n.number, n.user, 60));
    ASSERT_EQ(back.size(), wrote.size());
    for (size_t i = 0; i < back.size(); ++i) {
      if (i == 8) continue;
      EXPECT_EQ(back[i], wrote[i]) << "line " << i + 1;
    }
    int used = 60 - std::atoi(back[8].c_str());
    EXPECT_GE(used, 1) << "the visit took more than a minute of the caller's time";
    EXPECT_LE(used, static_cast<int>(seconds * kRate / 60) + 1) << seconds << " s";
  }
  EXPECT_EQ(e2e::slurp(d + "/node1/stdout.txt"), "") << "standard output is not the caller's";
}

// The caller disappears while the door is sending: reset in the middle of the table, or a
// client that simply takes nothing more. Either way the visit ends as a lost carrier.
struct Vanishing {
  const char *name;
  bool reset;
};
void PrintTo(const Vanishing &v, std::ostream *os) { *os << v.name; }
class CallerVanishes : public ::testing::TestWithParam<Vanishing> {};

// The door's end of the connection from port to peer: bytes it has sent that the caller has not
// taken yet.
long unsent(int port, int peer_port) {
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::snprintf(remote, sizeof remote, "0100007F:%04X", peer_port);
  for (const std::string &line : e2e::lines_of(e2e::slurp("/proc/net/tcp"))) {
    std::istringstream f(line);
    std::string sl, l, r, st, queues;
    f >> sl >> l >> r >> st >> queues;
    if (l == local && r == remote) return std::strtol(queues.substr(0, 8).c_str(), nullptr, 16);
  }
  return -1;
}

TEST_P(CallerVanishes, MidScreenEndsTheVisitByItself) {
  NEED_TOOLS("socat");
  ASSERT_NE(door_start(), 0);
  e2e::TempDir dir;
  const std::string &d = dir.path();
  // The inactivity limit a little past the stall limit (15 s and 9 s here).
  const int inactivity_s = door::detail::kWriteStallMs / 1000 + 120;
  e2e::install_program(d, "DEBUGLOGGING\nInactivityTimeout " + std::to_string(inactivity_s) + "\n");
  e2e::Children kids;
  Node n{1, true, "Night Owl"};
  // Small buffers on both ends, so that the table cannot all be in flight at once.
  listen_for(kids, d, n, kRate, {"E2E_SNDBUF=2048"}, " -UTF8");
  if (HasFatalFailure()) return;

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 2048;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(n.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << std::strerror(errno);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  const int my_port = ntohs(a.sin_port);

  std::string seen;
  int64_t end = e2e::now_ms() + kStartMs;
  while (seen.find("(Y/N)") == std::string::npos && e2e::now_ms() < end) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t got = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(got, 0);
    seen.append(buf, static_cast<size_t>(got));
  }
  ASSERT_NE(seen.find("(Y/N)"), std::string::npos) << seen;
  ASSERT_EQ(send(fd, "y", 1, 0), 1);
  end = e2e::now_ms() + kStartMs;
  while (seen.find("Proudly") == std::string::npos && e2e::now_ms() < end) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t got = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(got, 0);
    seen.append(buf, static_cast<size_t>(got));
  }
  ASSERT_NE(seen.find("Proudly"), std::string::npos) << "no title";
  // Typed ahead during the title: trips through the four help pages (the pause after the echo
  // takes a key, each page one more), each page a whole new screen: far more than the buffers
  // between door and caller hold, even with the pictures the door skips for a line behind.
  std::string trips;
  for (int i = 0; i < 8; ++i) trips += "Hxxxxx";
  ASSERT_EQ(send(fd, trips.data(), trips.size(), 0), static_cast<ssize_t>(trips.size()));

  // From now on the caller reads nothing: wait until the door has output it cannot get rid of.
  int stuck = 0;
  end = e2e::now_ms() + kStartMs;
  while (stuck < 5 && e2e::now_ms() < end) {
    poll(nullptr, 0, 50);
    stuck = unsent(n.port, my_port) > 0 ? stuck + 1 : 0;
  }
  ASSERT_EQ(stuck, 5) << "the door never had to wait for the caller";

  const int64_t t0 = e2e::now_ms();
  if (GetParam().reset) {
    struct linger hard = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
    fd = -1;
  }
  // A reset is noticed at once. A caller who reads nothing more is dead once the line has
  // taken nothing for the stall limit (9 s here); but the buffers of the connection may well
  // hold all the door still has to say (it skips the pictures of a line that is behind), and
  // then the inactivity limit ends the visit, as it does while output is stalled.
  const int stall_ms = door::detail::kWriteStallMs / kRate;
  const int inactivity_ms = inactivity_s * 1000 / kRate;
  std::string result = board_result(d, n, GetParam().reset ? 2000 : inactivity_ms + 4000);
  const int64_t took = e2e::now_ms() - t0;
  if (fd >= 0) close(fd);
  std::string log = e2e::slurp(d + "/SOL_0001.LOG");
  expect_log_well_formed(log, n.user, door_start());
  std::string last = e2e::lines_of(log).back().substr(12);
  if (GetParam().reset || result == "exit 1") {
    EXPECT_EQ(result, "exit 1") << "after " << took << " ms";
    EXPECT_EQ(last, "Carrier lost, exiting door") << log;
    if (!GetParam().reset) {
      EXPECT_GE(took, stall_ms / 2) << "gave up on a caller who was only slow";
    }
  } else {
    EXPECT_EQ(result, "exit 4") << "after " << took << " ms";
    EXPECT_EQ(last, "User keyboard inactivity time limit exceeded, exiting door") << log;
  }
}

INSTANTIATE_TEST_SUITE_P(E2E, CallerVanishes,
                         ::testing::Values(Vanishing{"Reset", true}, Vanishing{"Stalled", false}),
                         [](const ::testing::TestParamInfo<Vanishing> &i) { return i.param.name; });

// ---- A full disk ------------------------------------------------------------------------------

// The program directory on a disk with no room left, or under a file-size limit smaller than
// the score table: a deal that enters the table cannot be stored.
struct FullDisk {
  const char *name;
  bool tmpfs;  // a small memory file system filled up; else a file-size limit (ulimit -f)
};
void PrintTo(const FullDisk &f, std::ostream *os) { *os << f.name; }
class DiskFull : public ::testing::TestWithParam<FullDisk> {};

// Unmounts the file system it mounted, before the directory under it goes.
struct Mount {
  std::string path;
  ~Mount() {
    if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
  }
};

// 15 entries of one old caller; a game of one point enters above them.
std::string seeded_table() {
  std::string bytes;
  for (int i = 0; i < 15; ++i) {
    char rec[54] = {};
    std::snprintf(rec, 36, "Old Timer %d", i + 1);
    std::snprintf(rec + 38, 6, "12:34");
    std::snprintf(rec + 44, 10, "01-01-26");
    bytes.append(rec, sizeof rec);
  }
  return bytes;
}

TEST_P(DiskFull, TheGameGoesOnAndTheTableStaysWhole) {
  NEED_TOOLS("tmux");
  ASSERT_NE(door_start(), 0);
  e2e::TempDir dir;
  Mount mount;
  std::string d = dir.path();
  if (GetParam().tmpfs) {
    d += "/disk";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    struct stat st;
    ASSERT_EQ(stat(TANDRELL_BINARY, &st), 0);
    std::string size = "size=" + std::to_string(st.st_size + 256 * 1024);
    if (::mount("tmpfs", d.c_str(), "tmpfs", 0, size.c_str()) != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mount.path = d;
  }
  e2e::install_program(d, "SysopName Sam Sysop\n");
  const std::string table = seeded_table();
  ASSERT_TRUE(e2e::write_file(d + "/SOLITARE.DAT", table));
  std::string limit;
  if (GetParam().tmpfs) {
    // Fill the disk to the last byte.
    std::FILE *f = std::fopen((d + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    ASSERT_FALSE(e2e::write_file(d + "/probe", std::string(8192, 'x'))) << "the disk is not full";
    unlink((d + "/probe").c_str());
  } else {
    // 512 bytes: less than the table's 810, and no signal, only a failed write.
    limit = "trap '' XFSZ; ulimit -f 1; exec ";
  }

  e2e::Tmux tmux(dir.path());
  const std::string raw = dir.path() + "/pane.raw";
  tmux.start("full", d,
             "sh -c \"" + limit + environment_for(e2e::faketime_library(), door_start(), kRate) +
                 " ./tandrell -L -USERNAME Night Owl\"",
             raw);
  Player p(tmux, "full");
  ASSERT_TRUE(p.answer("Can you see the club character <\u2663> ? (Y/N):", "y", kStartMs))
      << p.screen().dump();
  ASSERT_TRUE(p.see_deal(door_start(), kSeedWindow)) << p.screen().dump();
  e2e::Move m;
  ASSERT_TRUE(e2e::first_move(p.deal(), true, &m));
  p.play(m);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(p.answer(kPrompt, "Q"));
  ASSERT_TRUE(p.answer("Quit game? (Y/N):", "Y"));

  // The entry could not be stored: the caller must not be told it was, and is told something.
  bool congratulated = false, told = false;
  ASSERT_TRUE(p.wait([&](const Screen &s) {
    congratulated = congratulated || s.contains(kCongrats);
    told = told || s.contains("SOLITARE.DAT");
    if (s.contains("Hit any key to continue.")) {
      p.type("x");
      poll(nullptr, 0, 100);
    }
    return s.contains(kNewGame);
  })) << p.screen().dump();
  EXPECT_FALSE(congratulated) << "the table claimed an entry that is not on the disk";
  std::string log = e2e::slurp(d + "/SOL_0001.LOG");
  EXPECT_TRUE(told || !log.empty()) << "nobody was told that the score was not stored";

  // The game goes on: a new deal, quit, and a normal end.
  p.type("Y");
  ASSERT_TRUE(p.wait([](const Screen &s) {
    return s.text(23).find(kPrompt) != std::string::npos &&
           s.text(1).find("Score: 0") != std::string::npos;
  })) << p.screen().dump();
  ASSERT_TRUE(p.answer(kPrompt, "Q"));
  ASSERT_TRUE(p.answer("Quit game? (Y/N):", "Y"));
  ASSERT_TRUE(p.answer(kNewGame, "N")) << p.screen().dump();
  ASSERT_TRUE(p.wait([&](const Screen &) { return tmux.exit_status("full") >= 0; }))
      << p.screen().dump();
  EXPECT_EQ(tmux.exit_status("full"), 0);

  EXPECT_EQ(e2e::slurp(d + "/SOLITARE.DAT"), table) << "the stored table changed";
  EXPECT_NE(access((d + "/SOLITARE.NEW").c_str(), F_OK), 0) << "a half-written table was left";
  if (!log.empty())
    expect_log_well_formed(e2e::slurp(d + "/SOL_0001.LOG"), "Night Owl", door_start());
}

INSTANTIATE_TEST_SUITE_P(E2E, DiskFull,
                         ::testing::Values(FullDisk{"Tmpfs", true},
                                           FullDisk{"FileSizeLimit", false}),
                         [](const ::testing::TestParamInfo<FullDisk> &i) { return i.param.name; });

// ---- The guide's own bare-listener set-ups -----------------------------------------------------

// The indented code lines of the sysop's guide, without their indentation.
std::vector<std::string> guide_code() {
  std::vector<std::string> code;
  for (const std::string &l : e2e::lines_of(e2e::slurp(GUIDE_PATH)))
    if (l.compare(0, 4, "    ") == 0) code.push_back(l.substr(4));
  return code;
}

// The first code line of the guide that begins with `start`, or "".
std::string guide_line(const std::string &start) {
  for (const std::string &l : guide_code())
    if (l.compare(0, start.size(), start) == 0) return l;
  return "";
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

const char kGuideDoor[] = "/opt/bbs/doors/tandrelle/tandrell";
const char kGuidePort[] = "2323";
// The guide starts a listener as the door's own user, who does not exist here.
const char kGuideAsUser[] = "runuser -u tandrelle-door -- ";

// How one set-up of the guide is started here: the guide's line with the door's path, the port
// and the user made this test's, the fast clock passed to the door.
struct Listener {
  const char *name;
  const char *tool;  // skipped without it
  std::vector<std::string> (*argv)(const std::string &dir, int port,
                                   const std::vector<std::string> &door_env);
};
void PrintTo(const Listener &l, std::ostream *os) { *os << l.name; }

std::string ours(std::string line, const std::string &dir, int port) {
  line = replace_all(line, kGuideDoor, dir + "/tandrell");
  return replace_all(line, kGuidePort, std::to_string(port));
}

std::vector<std::string> socat_argv(const std::string &dir, int port,
                                    const std::vector<std::string> &) {
  std::string line = guide_line(std::string(kGuideAsUser) + "socat TCP-LISTEN:");
  if (line.empty()) return {};
  return {"sh", "-c", ours(line.substr(std::strlen(kGuideAsUser)), dir, port)};
}

std::vector<std::string> inetd_argv(const std::string &dir, int port,
                                    const std::vector<std::string> &) {
  std::string line = guide_line("127.0.0.1:" + std::string(kGuidePort) + " stream tcp nowait ");
  if (line.empty()) return {};
  // The user field: the guide's own user does not exist here.
  std::istringstream fields(line);
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
  if (f.size() < 7) return {};
  struct passwd *me = getpwuid(getuid());
  f[4] = me != nullptr ? me->pw_name : "root";
  std::string conf;
  for (const std::string &w : f) conf += (conf.empty() ? "" : " ") + w;
  e2e::write_file(dir + "/inetd.conf", ours(conf, dir, port) + "\n");
  // -E: inetd keeps the test's environment (the fast clock) for the door.
  return {"/usr/sbin/inetd", "-d", "-i", "-E", dir + "/inetd.conf"};
}

std::vector<std::string> systemd_argv(const std::string &dir, int port,
                                      const std::vector<std::string> &door_env) {
  std::string line = guide_line(std::string(kGuideAsUser) + "systemd-socket-activate ");
  std::string exec = guide_line("ExecStart=");
  // The units and the line to try them by run the same command, on the same address.
  if (line.empty() || exec.empty() || !line.ends_with(" " + exec.substr(10)) ||
      guide_line("ListenStream=") != "ListenStream=127.0.0.1:" + std::string(kGuidePort) ||
      line.find(std::string(" --listen=127.0.0.1:") + kGuidePort + " ") == std::string::npos)
    return {};
  line = line.substr(std::strlen(kGuideAsUser));
  std::istringstream words(ours(line, dir, port));
  std::vector<std::string> argv{std::istream_iterator<std::string>(words), {}};
  // It passes the door none of its own environment but what it is told to.
  for (const std::string &e : door_env) argv.insert(argv.begin() + 1, "--setenv=" + e);
  return argv;
}

class GuideListener : public ::testing::TestWithParam<Listener> {};

// A stock telnet client at a UTF-8 terminal, with no option added anywhere: the door puts it in
// character mode (every key below goes out without Enter) and finds out that it shows UTF-8 (the
// club and the cards are the Unicode characters).
TEST_P(GuideListener, TelnetPlaysSingleKeysWithTheCardsAsCards) {
  const Listener &l = GetParam();
  NEED_TOOLS("tmux", "telnet");
  if (!std::filesystem::exists(l.tool) && !e2e::on_path(l.tool))
    GTEST_SKIP() << l.tool << " is not installed";
  ASSERT_NE(door_start(), 0);
  e2e::TempDir dir;
  const std::string &d = dir.path();
  e2e::install_program(d, "SysopName Sam Sysop\nSystemName Night Board\nInactivityTimeout 3000\n");
  const int port = e2e::free_port();
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  const std::vector<std::string> door_env = {
      "LANG=C.UTF-8",
      "TZ=UTC0",
      "NO_FAKE_STAT=1",
      "LD_PRELOAD=" + e2e::faketime_library(),
      "FAKETIME=" + e2e::faketime_setting(door_start(), kRate),
      "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
  std::vector<std::string> argv = l.argv(d, port, door_env);
  ASSERT_FALSE(argv.empty()) << "the guide has no such set-up, or it is not as expected";
  e2e::Children kids;
  kids.spawn(argv, door_env, d + "/listener.log");
  ASSERT_TRUE(e2e::wait_listening(port, 5000)) << e2e::slurp(d + "/listener.log");

  e2e::Tmux tmux(d);
  tmux.start("caller", d, "telnet 127.0.0.1 " + std::to_string(port), d + "/caller.raw");
  Player p(tmux, "caller");
  auto dump = [&] { return p.screen().dump() + e2e::slurp(d + "/listener.log"); };
  ASSERT_TRUE(p.answer("Can you see the club character <\u2663> ? (Y/N):", "y", kStartMs))
      << dump();
  ASSERT_TRUE(p.see_deal(door_start(), kSeedWindow)) << "not an expected deal\n" << dump();
  e2e::Move m;
  ASSERT_TRUE(e2e::first_move(p.deal(), false, &m));
  p.play(m);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(p.answer(kPrompt, "Q")) << dump();
  ASSERT_TRUE(p.answer("Quit game? (Y/N):", "Y")) << dump();
  // A score above 0 enters the table, which waits for a key.
  if (m.scores()) {
    ASSERT_TRUE(p.answer(kCongrats, "x")) << dump();
  }
  ASSERT_TRUE(p.answer(kNewGame, "N")) << dump();
  ASSERT_TRUE(p.wait_text("Connection closed by foreign host.")) << dump();
}

// A client that answers no terminal query (nc, a teletype) on the guide's line: the door finds
// no ANSI and asks the caller, instead of sending screens to a terminal that may not show them.
TEST_P(GuideListener, AClientThatAnswersNothingIsAskedAboutAnsi) {
  const Listener &l = GetParam();
  if (!std::filesystem::exists(l.tool) && !e2e::on_path(l.tool))
    GTEST_SKIP() << l.tool << " is not installed";
  e2e::TempDir dir;
  const std::string &d = dir.path();
  e2e::install_program(d, "SysopName Sam Sysop\nSystemName Night Board\n");
  const int port = e2e::free_port();
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  const std::vector<std::string> door_env = {
      "TZ=UTC0", "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
  std::vector<std::string> argv = l.argv(d, port, door_env);
  ASSERT_FALSE(argv.empty()) << "the guide has no such set-up, or it is not as expected";
  e2e::Children kids;
  kids.spawn(argv, door_env, d + "/listener.log");
  ASSERT_TRUE(e2e::wait_listening(port, 5000)) << e2e::slurp(d + "/listener.log");

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  std::string got;
  auto read_until = [&](const std::string &text) {
    for (int64_t end = e2e::now_ms() + kStartMs;
         got.find(text) == std::string::npos && e2e::now_ms() < end;) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got.find(text) != std::string::npos;
  };
  ASSERT_TRUE(read_until("Does your system support ANSI graphics? (Y/N): "))
      << got << e2e::slurp(d + "/listener.log");
  // Until then the terminal was sent the ANSI query and nothing else of ANSI: no screen, and no
  // test character as text.
  EXPECT_EQ(got.find("\x1B[2J"), std::string::npos) << got;
  EXPECT_EQ(got.find("\xC2\xA3"), std::string::npos) << got;
  ASSERT_EQ(write(fd, "y", 1), 1);
  EXPECT_TRUE(read_until("Can you see the club character")) << got;
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Guide, GuideListener,
    ::testing::Values(Listener{"socat", "socat", socat_argv},
                      Listener{"inetd", "/usr/sbin/inetd", inetd_argv},
                      Listener{"systemd", "systemd-socket-activate", systemd_argv}),
    [](const ::testing::TestParamInfo<Listener> &i) { return std::string(i.param.name); });

// The guide's script for Magicka, which hands a door the node number and its socket as
// arguments: started as Magicka starts it, with a socket of the test's standing for the board's.
TEST(Guide, TheMagickaScriptStartsTheDoorOnTheBoardsSocket) {
  if (e2e::faketime_library().empty()) GTEST_SKIP() << "no libfaketime of this build's word size";
  ASSERT_NE(door_start(), 0);
  std::vector<std::string> code = guide_code();
  auto first = std::find(code.begin(), code.end(), "#!/bin/sh");
  ASSERT_NE(first, code.end()) << "the guide has no Magicka script";
  std::string script;
  for (auto l = first; l != code.end(); ++l) {
    script += *l + "\n";
    if (l->compare(0, 5, "exec ") == 0) break;
  }
  ASSERT_NE(script.find("exec "), std::string::npos) << script;
  e2e::TempDir dir;
  const std::string &d = dir.path();
  e2e::install_program(d, "DEBUGLOGGING\nInactivityTimeout 3000\n");
  script = replace_all(replace_all(script, kGuideDoor, d + "/tandrell"), "/opt/bbs/magicka", d);
  ASSERT_TRUE(e2e::write_file(d + "/magicka.sh", script));
  ASSERT_EQ(mkdir((d + "/node7").c_str(), 0755), 0);
  ASSERT_TRUE(e2e::write_file(d + "/node7/door32.sys", board_drop_file(true, 7, "Night Owl", 60)));

  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // The caller's end stays here: a door holding it too would never see the hang-up.
  fcntl(sv[0], F_SETFD, FD_CLOEXEC);
  e2e::Children kids;
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  pid_t door =
      kids.spawn({"sh", d + "/magicka.sh", "7", std::to_string(sv[1])},
                 {"TZ=UTC0", "NO_FAKE_STAT=1", "LD_PRELOAD=" + e2e::faketime_library(),
                  "FAKETIME=" + e2e::faketime_setting(door_start(), kRate),
                  "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"},
                 d + "/door.log");
  close(sv[1]);
  std::string got;
  auto read_until = [&](const std::string &text) {
    int64_t end = e2e::now_ms() + kStartMs;
    while (got.find(text) == std::string::npos && e2e::now_ms() < end) {
      struct pollfd p = {sv[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(sv[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got.find(text) != std::string::npos;
  };
  ASSERT_TRUE(read_until("Can you see the club character")) << got << e2e::slurp(d + "/door.log");
  ASSERT_EQ(write(sv[0], "y", 1), 1);
  ASSERT_TRUE(read_until(kPrompt)) << e2e::slurp(d + "/door.log");
  // The board's connection took no telnet command: the board has negotiated it.
  EXPECT_EQ(got.find('\xff'), std::string::npos);
  close(sv[0]);  // the caller hangs up
  int status = -1;
  for (int64_t end = e2e::now_ms() + kStepMs; e2e::now_ms() < end; poll(nullptr, 0, 20))
    if (waitpid(door, &status, WNOHANG) == door) break;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << "a lost carrier";
  // Node 7 from the first argument, the caller from the node's door32.sys.
  EXPECT_NE(e2e::slurp(d + "/SOL_0007.LOG").find("Night Owl entering door"), std::string::npos);
}

// ---- The guide's ssh set-up ------------------------------------------------------------------

// One ssh client with its standard input and output on a socket of the test's.
struct SshCaller {
  int fd = -1;
  pid_t pid = -1;
  std::string got;
  bool read_until(const std::string &text, int timeout_ms) {
    for (int64_t end = e2e::now_ms() + timeout_ms;
         got.find(text) == std::string::npos && e2e::now_ms() < end;) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got.find(text) != std::string::npos;
  }
  size_t count(const std::string &text) const {
    size_t n = 0;
    for (size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) ++n;
    return n;
  }
  void hang_up() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
    pid = fd = -1;
  }
  ~SshCaller() { hang_up(); }
};

int visit_dirs(const std::string &dir) {
  int n = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.is_directory() && e.path().filename().string().rfind("visit.", 0) == 0) ++n;
  return n;
}

// The guide's sshd lines and wrapper, with OpenSSH's own server on a loopback port (its keys and
// configuration in the test's directory; no system sshd): two connections at once, each a visit
// on a terminal with a drop-file directory of its own, no telnet command sent, the byte 255 a
// key, and the directories gone when the callers hang up.
TEST(Guide, SshRunsOneVisitPerConnectionOnATerminalWithoutTelnet) {
  const char kSshd[] = "/usr/sbin/sshd";
  if (!std::filesystem::exists(kSshd) || !e2e::on_path("ssh") || !e2e::on_path("ssh-keygen"))
    GTEST_SKIP() << "OpenSSH is not installed (scripts/install-deps.sh)";
  std::vector<std::string> code = guide_code();
  auto head =
      std::find(code.begin(), code.end(),
                "# /opt/bbs/doors/tandrelle/ssh-visit.sh: one visit for one ssh connection.");
  ASSERT_NE(head, code.end()) << "the guide has no ssh wrapper";
  ASSERT_NE(head, code.begin());
  std::string wrapper;
  for (auto l = head - 1; l != code.end(); ++l) {
    wrapper += *l + "\n";
    if (l->compare(0, std::strlen(kGuideDoor), kGuideDoor) == 0) break;
  }
  auto match = std::find(code.begin(), code.end(), "Match User tandrelle-ssh");
  ASSERT_NE(match, code.end()) << "the guide has no sshd lines";
  struct passwd *me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::string match_lines = std::string("Match User ") + me->pw_name + "\n";
  for (auto l = match + 1; l != code.end() && l->compare(0, 4, "    ") == 0; ++l)
    match_lines += *l + "\n";
  ASSERT_NE(match_lines.find("ForceCommand"), std::string::npos) << match_lines;

  e2e::TempDir dir;
  const std::string &d = dir.path();
  e2e::install_program(d, "SysopName Sam Sysop\nSystemName Night Board\n");
  wrapper = replace_all(wrapper, "/opt/bbs/doors/tandrelle", d);
  match_lines = replace_all(match_lines, "/opt/bbs/doors/tandrelle", d);
  ASSERT_TRUE(e2e::write_file(d + "/ssh-visit.sh", wrapper));
  ASSERT_EQ(chmod((d + "/ssh-visit.sh").c_str(), 0755), 0);
  int status = -1;
  e2e::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", d + "/host_key"}, &status);
  ASSERT_EQ(status, 0);
  e2e::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", d + "/caller_key"}, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(e2e::write_file(d + "/authorized_keys", e2e::slurp(d + "/caller_key.pub")));
  const int port = e2e::free_port();
  ASSERT_TRUE(e2e::write_file(
      d + "/sshd_config",
      "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + d +
          "/host_key\nPidFile " + d + "/sshd.pid\nAuthorizedKeysFile " + d +
          "/authorized_keys\nStrictModes no\nPermitRootLogin yes\nPubkeyAuthentication yes\n"
          "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
          "LogLevel ERROR\n" +
          match_lines));
  ASSERT_TRUE(e2e::write_file(d + "/ssh_config", ""));
  e2e::Children kids;
  kids.spawn({kSshd, "-D", "-e", "-f", d + "/sshd_config"}, {}, d + "/sshd.log");
  ASSERT_TRUE(e2e::wait_listening(port, 5000)) << e2e::slurp(d + "/sshd.log");

  auto call = [&](SshCaller &c) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::fflush(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      int log = open((d + "/ssh.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      dup2(log, 2);
      setenv("TERM", "xterm", 1);
      execlp("ssh", "ssh", "-tt", "-F", (d + "/ssh_config").c_str(), "-i",
             (d + "/caller_key").c_str(), "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o",
             "StrictHostKeyChecking=no", "-o", ("UserKnownHostsFile=" + d + "/known_hosts").c_str(),
             "-o", "LogLevel=ERROR", "-p", std::to_string(port).c_str(),
             (std::string(me->pw_name) + "@127.0.0.1").c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    c.fd = sv[0];
  };
  const std::string kAnsiQuestion = "Does your system support ANSI graphics? (Y/N): ";
  SshCaller one, two;
  call(one);
  call(two);
  // The callers' terminals answer no query: the door asks, as the guide's -G 0 has it.
  ASSERT_TRUE(one.read_until(kAnsiQuestion, kStartMs)) << one.got << e2e::slurp(d + "/ssh.log");
  ASSERT_TRUE(two.read_until(kAnsiQuestion, kStartMs)) << two.got << e2e::slurp(d + "/ssh.log");
  EXPECT_EQ(visit_dirs(d), 2) << "each connection has a drop-file directory of its own";
  ASSERT_EQ(write(one.fd, "y", 1), 1);
  ASSERT_TRUE(one.read_until("Can you see the club character", kStepMs)) << one.got;
  // The byte 255 is a key that answers neither Y nor N: the question comes again.
  ASSERT_EQ(write(one.fd, "\xff", 1), 1);
  for (int64_t end = e2e::now_ms() + kStepMs;
       one.count("Can you see the club character") < 2 && e2e::now_ms() < end;)
    one.read_until("\x01never", 100);
  EXPECT_EQ(one.count("Can you see the club character"), 2u) << one.got;
  for (const SshCaller *c : {&one, &two})
    EXPECT_EQ(c->got.find('\xff'), std::string::npos) << "a telnet command went to an ssh caller";
  one.hang_up();
  two.hang_up();
  int64_t end = e2e::now_ms() + kStepMs;
  while (visit_dirs(d) > 0 && e2e::now_ms() < end) poll(nullptr, 0, 50);
  EXPECT_EQ(visit_dirs(d), 0) << "a connection's directory was left behind";
}

}  // namespace
