// The league between boards, carried by binkd: a hub and two member boards on loopback, each
// with its program directory (the built program and its configuration), its league directory,
// its binkd outbound, inbounds and configuration with session passwords, on ports chosen now.
// Callers score on each board (visits under the virtual clock, with the board's configuration),
// the league command and binkd's polls run for real, and the league pages are read from a
// terminal's screen. Then what a network does to a league: a file received twice, nodes that are
// not members, malformed files, and a league command killed anywhere in its merge.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "network.h"
#include "solitare.h"
#include "solver.h"
#include "tempdir.h"
#include "visit.h"

// The game's main under another name (the game_entry library).
int SolitProgramMain(int argc, char **argv);

namespace {

using league::Board;
using league::Ended;

constexpr int kRunMs = 20000;  // one league command or one poll, generously for sanitizer builds
const char kLeagueKey[] = "L";  // on the all-time table: the league page

// A deal the solver wins, found once for the whole run; its moves put cards on the suit piles.
const solver::Found &Winnable() {
  static const solver::Found found = solver::find_winnable(1, 80, 50000);
  return found;
}

// The program seeds its deal from the clock at start-up: a virtual start on a second whose low
// sixteen bits are the seed deals the winnable table.
time_t StartFor(unsigned seed) {
  time_t t0 = visit::default_start_wall();
  time_t t = t0 - (t0 & 0xFFFF) + seed;
  return t < t0 ? t + 65536 : t;
}

// One entry of a league table file or LEAGUE.DAT: the E line's fields.
struct Entry {
  int score = 0;
  std::string time, date, address, board, player;
  unsigned seq = 0;
  std::string key() const { return address + "#" + std::to_string(seq); }
};

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  std::string x;
  while (std::getline(in, x, '\t')) f.push_back(x);
  return f;
}

std::vector<Entry> EntriesOf(const std::string &text) {
  std::vector<Entry> out;
  for (const std::string &line : league::lines_of(text)) {
    std::vector<std::string> f = Fields(line);
    if (f.size() != 8 || f[0] != "E") continue;
    Entry e;
    e.score = std::atoi(f[1].c_str());
    e.time = f[2];
    e.date = f[3];
    e.address = f[4];
    e.seq = static_cast<unsigned>(std::strtoul(f[5].c_str(), nullptr, 10));
    e.board = f[6];
    e.player = f[7];
    out.push_back(e);
  }
  return out;
}

std::string Describe(const std::vector<Entry> &table) {
  std::string s;
  for (const Entry &e : table)
    s += std::to_string(e.score) + " " + e.player + " @ " + e.board + " (" + e.key() + ")\n";
  return s;
}

// The row of the terminal that shows an entry: its score as a word, its player and its board.
int RowOf(const std::vector<std::string> &rows, int score, const std::string &player,
          const std::string &board) {
  for (int r = 1; r < static_cast<int>(rows.size()); ++r) {
    const std::string &t = rows[r];
    if (t.find(player) == std::string::npos || t.find(board) == std::string::npos) continue;
    std::stringstream words(t);
    std::string w;
    while (words >> w)
      if (w == std::to_string(score)) return r;
  }
  return 0;
}

std::string Dump(const std::vector<std::string> &rows) {
  std::string s;
  for (size_t r = 1; r < rows.size(); ++r) s += (r < 10 ? " " : "") + std::to_string(r) + "|" + rows[r] + "\n";
  return s;
}

// The files of a directory with a given ending.
std::vector<std::string> NamesEnding(const std::string &dir, const std::string &end) {
  std::vector<std::string> out;
  for (const std::string &n : league::names_in(dir))
    if (n.size() >= end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0)
      out.push_back(n);
  return out;
}

class LeagueNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd_ = league::find_tool("binkd");
    ASSERT_FALSE(binkd_.empty())
        << "binkd is not installed: the league's tests need Debian's binkd package "
           "(scripts/install-deps.sh installs it)";
    ASSERT_TRUE(Winnable().result.won) << "no winnable deal found";
    root_ = visit::make_temp_dir("league");
    ASSERT_FALSE(root_.empty());
    hub_ = Make("Fernhill Hub", "77:100/1", "");
    a_ = Make("Ashgrove BBS", "77:100/2", "sesame-ash");
    b_ = Make("Brackenfield", "77:100/3", "sesame-bracken");
  }

  void TearDown() override {
    hub_binkd_.stop();
    visit::remove_tree(root_);
  }

  Board Make(const std::string &name, const std::string &address, const std::string &password) {
    Board b;
    b.name = name;
    b.address = address;
    b.password = password;
    b.root = root_ + "/" + address.substr(address.find('/') + 1);
    b.port = league::free_port();
    return b;
  }

  // Sets up the hub with its members (and any more binkd links of its own), the members, and
  // starts the hub's binkd.
  void Build(const std::vector<const Board *> &extra_links = {}) {
    std::vector<const Board *> members = {&a_, &b_};
    std::vector<const Board *> links = members;
    links.insert(links.end(), extra_links.begin(), extra_links.end());
    ASSERT_TRUE(league::set_up(hub_, TANDRELL_BINARY, league::door_config(hub_, hub_, members),
                               league::binkd_config(hub_, hub_, links)));
    for (const Board *m : members) Join(*m);
    ASSERT_TRUE(hub_binkd_.start({binkd_, hub_.binkd_config()}, hub_.root, hub_.root + "/binkd.out"));
    ASSERT_TRUE(league::wait_listening(hub_.port, 10000))
        << "the hub's binkd does not listen on " << hub_.port << ":\n"
        << league::slurp(hub_.root + "/binkd.out") << league::slurp(hub_.root + "/binkd.log");
  }

  // A board of the network's that is not the hub: its directories and configurations.
  void Join(const Board &m) {
    ASSERT_TRUE(league::set_up(m, TANDRELL_BINARY, league::door_config(m, hub_, {}),
                               league::binkd_config(m, hub_, {})));
  }

  // A visit to the board by `player`, who moves `cards` cards onto the suit piles, quits the
  // deal, sees the all-time table and leaves.
  void Score(const Board &b, const std::string &player, int cards) {
    visit::ProgramOptions o;
    o.entry = SolitProgramMain;
    o.args = {"-B", "38400", "-P", "1", "-USERNAME", player};
    o.files["TANDRELL.CFG"] = league::slurp(b.program() + "/TANDRELL.CFG");
    o.start_wall = StartFor(Winnable().seed);
    o.script = {{"Y"}};
    int moved = 0;
    for (const solver::Move &m : Winnable().result.moves) {
      if (moved == cards) break;
      for (char c : m.keys()) o.script.push_back({std::string(1, c)});
      if (m.kind == solver::Move::kToSuits) ++moved;
    }
    for (const char *k : {"Q", "Y", "x", "N"}) o.script.push_back({k});
    visit::ProgramRun run = visit::run_program(o);
    bool congratulated = false;
    for (const visit::Snapshot &w : run.waits)
      congratulated = congratulated ||
                      w.trimmed(22).find("Congratulations, you made the all time high score list.") !=
                          std::string::npos;
    EXPECT_TRUE(congratulated) << player << " at " << b.name << " did not score " << cards;
    EXPECT_EQ(run.vterm_error, "");
  }

  // A visit that opens the all-time table from the prompt and the league page from there; the
  // caller's line drops while the page is up. What the caller's terminal shows then.
  std::vector<std::string> LeaguePage(const Board &b, const std::string &player) {
    visit::ProgramOptions o;
    o.entry = SolitProgramMain;
    o.args = {"-B", "38400", "-P", "1", "-USERNAME", player};
    o.files["TANDRELL.CFG"] = league::slurp(b.program() + "/TANDRELL.CFG");
    o.start_wall = StartFor(Winnable().seed);
    o.script = {{"Y"}, {"T"}, {kLeagueKey}};
    o.when_exhausted = visit::WhenExhausted::kHangUp;
    visit::ProgramRun run = visit::run_program(o);
    EXPECT_EQ(run.vterm_error, "");
    return league::terminal_rows(run.sent);
  }

  // The league command as the scheduler runs it: the board's program, from another directory.
  Ended League(const Board &b) {
    Ended e = league::run({b.program() + "/tandrell", "-LEAGUE"}, b.root, kRunMs);
    EXPECT_TRUE(e.in_time) << b.name << ": the league command did not end";
    return e;
  }
  void LeagueOk(const Board &b) {
    Ended e = League(b);
    EXPECT_EQ(e.code, 0) << b.name << "'s league command:\n"
                         << e.output << league::slurp(b.league() + "/LEAGUE.LOG");
  }

  // A member's poll of the hub, as its scheduler runs it.
  Ended Poll(const Board &m) {
    Ended e = league::run({binkd_, "-p", "-P", hub_.address, m.binkd_config()}, m.root, kRunMs);
    EXPECT_TRUE(e.in_time) << m.name << ": binkd's poll did not end";
    EXPECT_EQ(e.code, 0) << m.name << "'s poll:\n" << e.output << league::slurp(m.root + "/binkd.log");
    return e;
  }

  // One exchange: each member runs its league command and polls the hub, the hub runs its
  // league command, each member polls again and runs its league command.
  void Exchange() {
    for (const Board *m : {&a_, &b_}) {
      LeagueOk(*m);
      Poll(*m);
    }
    LeagueOk(hub_);
    for (const Board *m : {&a_, &b_}) {
      Poll(*m);
      LeagueOk(*m);
    }
  }

  std::vector<Entry> Table(const Board &b) const {
    return EntriesOf(league::slurp(b.league() + "/LEAGUE.DAT"));
  }

  std::string binkd_, root_;
  Board hub_, a_, b_;
  league::Daemon hub_binkd_;
};

// ---- The exchange ----------------------------------------------------------------------------

TEST_F(LeagueNetwork, DealsOnTwoBoardsReachBothBoardsLeaguePagesAfterOneExchange) {
  Build();
  // The same name on two boards: two callers, two entries.
  Score(a_, "Night Owl", 3);
  Score(b_, "Night Owl", 5);
  Score(hub_, "Marsh Hen", 2);
  Exchange();

  struct Want {
    int score;
    const char *player;
    const Board *board;
  } want[] = {{5, "Night Owl", &b_}, {3, "Night Owl", &a_}, {2, "Marsh Hen", &hub_}};
  for (const Board *b : {&hub_, &a_, &b_}) {
    SCOPED_TRACE(b->name);
    std::vector<Entry> table = Table(*b);
    ASSERT_EQ(table.size(), 3u) << Describe(table);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(table[i].score, want[i].score) << Describe(table);
      EXPECT_EQ(table[i].player, want[i].player);
      EXPECT_EQ(table[i].board, want[i].board->name);
      EXPECT_EQ(table[i].address, want[i].board->address);
      EXPECT_EQ(table[i].seq, 1u);
      EXPECT_EQ(table[i].date, "03-02-26");
    }
    // The page, as the caller's terminal shows it: best first, each with its board's name.
    std::vector<std::string> rows = LeaguePage(*b, "Lark");
    int last = 0;
    for (const Want &w : want) {
      int row = RowOf(rows, w.score, w.player, w.board->name);
      EXPECT_GT(row, last) << w.player << " of " << w.board->name << " with " << w.score << "\n"
                           << Dump(rows);
      last = row;
    }
  }
  // What the mailer carried went: nothing waits in an inbound or an outbox.
  for (const Board *b : {&hub_, &a_, &b_}) {
    EXPECT_EQ(league::names_in(b->inbound()), std::vector<std::string>{}) << b->name;
    EXPECT_EQ(league::names_in(b->league() + "/OUTBOX"), std::vector<std::string>{}) << b->name;
  }
}

}  // namespace
