// The league between boards, carried by binkd: a hub and two member boards on loopback, each
// with its program directory (the built program and its configuration), its league directory,
// its binkd outbound, inbounds and configuration with session passwords, on ports chosen now.
// Callers score on each board (visits under the virtual clock, with the board's configuration),
// the league command and binkd's polls run for real, and the league pages are read from a
// terminal's screen. Then what a network does to a league: a file received twice, nodes that are
// not members, packets forged in a member's name through other sessions, malformed files, and a
// league command killed anywhere in its merge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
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

using namespace std::string_literals;
using league::Board;
using league::Ended;

constexpr int kRunMs = 20000;   // one league command or one poll, generously for sanitizer builds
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
  for (size_t r = 1; r < rows.size(); ++r)
    s += (r < 10 ? " " : "") + std::to_string(r) + "|" + rows[r] + "\n";
  return s;
}

std::string Text(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s;
}

// Makes every busy flag in a directory look `seconds` old, as after a crash that long ago.
void AgeBusyFlags(const std::string &dir, int seconds) {
  for (const std::string &n : league::names_in(dir)) {
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".bsy") != 0) continue;
    struct timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    utimensat(AT_FDCWD, (dir + "/" + n).c_str(), t, 0);
  }
}

// The files of a directory with a given ending.
std::vector<std::string> NamesEnding(const std::string &dir, const std::string &end) {
  std::vector<std::string> out;
  for (const std::string &n : league::names_in(dir))
    if (n.size() >= end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0)
      out.push_back(n);
  return out;
}

// ---- The guide's set-up -----------------------------------------------------------------------

// The guide's code blocks: runs of lines indented by four spaces (and empty lines between them),
// without the indentation.
std::vector<std::vector<std::string>> GuideBlocks() {
  std::vector<std::vector<std::string>> blocks;
  bool open = false;
  for (const std::string &l : league::lines_of(league::slurp(LEAGUE_GUIDE))) {
    if (l.compare(0, 4, "    ") == 0) {
      if (!open) blocks.emplace_back();
      open = true;
      blocks.back().push_back(l.substr(4));
    } else if (!l.empty()) {
      open = false;
    } else if (open) {
      blocks.back().push_back("");
    }
  }
  for (std::vector<std::string> &b : blocks)
    while (!b.empty() && b.back().empty()) b.pop_back();
  return blocks;
}

// The guide's code block that begins with the line `first`, or none.
std::vector<std::string> GuideBlock(const std::string &first) {
  for (const std::vector<std::string> &b : GuideBlocks())
    if (b.front() == first) return b;
  return {};
}

// The guide's code block that holds the line `line`, or none.
std::vector<std::string> GuideBlockHolding(const std::string &line) {
  for (const std::vector<std::string> &b : GuideBlocks())
    if (std::find(b.begin(), b.end(), line) != b.end()) return b;
  return {};
}

std::string Replace(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The guide's example boards, as its blocks name them.
struct GuideBoard {
  const char *name, *address, *password, *location;
};
const GuideBoard kGuideHub = {"Fernhill Hub", "77:100/1", "", "Fernhill"};
const GuideBoard kGuideMember = {"Ashgrove BBS", "77:100/2", "sesame-ash", "Ashgrove"};
const char kGuideHubHost[] = "hub.example.org";
const char kGuidePort[] = "iport 24554";

const char kMemberDoor[] = "; TANDRELL.CFG of a member board: the league's lines";
const char kHubDoor[] = "; TANDRELL.CFG of the hub: the league's lines";
const char kMemberBinkd[] = "# /etc/binkd/binkd.cfg of a member board, Ashgrove BBS, 77:100/2";
const char kHubBinkd[] = "# /etc/binkd/binkd.cfg of the league's hub, Fernhill Hub, 77:100/1";
const char kMemberEvent[] = "#!/bin/sh";
const char kMemberEventName[] =
    "# /usr/local/sbin/tandrelle-league at a member board: the league's event";
const char kHubCron[] = "*/15 * * * * ftn /opt/tandrelle/tandrell -LEAGUE";
const char kHubExec[] = "exec \"/opt/tandrelle/tandrell -LEAGUE\" *.tlp";

class LeagueNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd_ = league::find_tool("binkd");
    ASSERT_FALSE(binkd_.empty())
        << "binkd is not installed: the league's tests need Debian's binkd package "
           "(scripts/install-deps.sh installs it)";
    ASSERT_TRUE(Winnable().result.won) << "no winnable deal found";
    for (const char *first : {kMemberDoor, kHubDoor, kMemberBinkd, kHubBinkd, kMemberEvent})
      ASSERT_GT(GuideBlock(first).size(), 1u) << "the guide has no block \"" << first << "\"";
    ASSERT_EQ(GuideBlock(kMemberEvent)[1], kMemberEventName) << "the guide's event script";
    ASSERT_EQ(GuideBlock(kHubCron).size(), 1u) << "the guide has no cron line for the hub";
    root_ = visit::make_temp_dir("league");
    ASSERT_FALSE(root_.empty());
    hub_ = Make(kGuideHub.name, kGuideHub.address, "");
    a_ = Make(kGuideMember.name, kGuideMember.address, kGuideMember.password);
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

  // A block of the guide made this board's: its name, address and password for the guide's
  // member's (or hub's), and its directories, the hub's port and this machine's binkd for the
  // guide's paths.
  std::string Ours(const std::vector<std::string> &block, const Board &b,
                   const GuideBoard &g) const {
    std::string s;
    for (const std::string &l : block) s += l + "\n";
    s = Replace(s, "\"" + std::string(g.location) + "\"", "\"" + b.name + "\"");
    s = Replace(s, g.name, b.name);
    s = Replace(s, std::string(g.address) + "\n", b.address + "\n");
    s = Replace(s, std::string(g.address) + "@", b.address + "@");
    if (*g.password != '\0') s = Replace(s, g.password, b.password.empty() ? "-" : b.password);
    s = Replace(s, "/var/spool/ftn/league", b.league());
    s = Replace(s, "/var/spool/ftn/outb", b.outbound());
    s = Replace(s, "/var/spool/ftn/box/", b.root + "/ftn/box/");
    s = Replace(s, "/var/spool/ftn/inb-nonsecure", b.nonsecure());
    s = Replace(s, "/var/spool/ftn/inb", b.inbound());
    s = Replace(s, "/var/spool/ftn/partial", b.partial());
    s = Replace(s, "/var/log/binkd/binkd", b.binkd_log());
    s = Replace(s, "/opt/tandrelle", b.program());
    s = Replace(s, "/usr/sbin/binkd", binkd_);
    s = Replace(s, "/etc/binkd/binkd.cfg", b.binkd_config());
    s = Replace(s, kGuideHubHost, "127.0.0.1:" + std::to_string(hub_.port));
    // Only on the loopback address, on a port nothing else holds.
    s = Replace(s, kGuidePort, "iport " + std::to_string(b.port) + "\nlisten 127.0.0.1");
    return s;
  }

  // The board's own lines of TANDRELL.CFG, then the guide's league lines.
  std::string DoorConfig(const Board &b, const char *block, const GuideBoard &g) const {
    return "SysopName Sysop\nSystemName " + b.name + "\n" + Ours(GuideBlock(block), b, g);
  }

  // Sets up the hub (its binkd with the guide's two members and any more links of its own, and
  // `hub_extra` added), the two members, and starts the hub's binkd.
  void Build(const std::vector<const Board *> &extra_links = {},
             const std::string &hub_extra = "") {
    std::string binkd = Ours(GuideBlock(kHubBinkd), hub_, kGuideHub);
    for (const Board *x : extra_links)
      binkd += "node " + x->address + "@leaguenet - " + x->password + "\n";
    binkd += hub_extra;
    ASSERT_TRUE(
        league::set_up(hub_, TANDRELL_BINARY, DoorConfig(hub_, kHubDoor, kGuideHub), binkd));
    for (const Board *m : {&a_, &b_}) Join(*m);
    ASSERT_TRUE(
        hub_binkd_.start({binkd_, hub_.binkd_config()}, hub_.root, hub_.root + "/binkd.out"));
    ASSERT_TRUE(league::wait_listening(hub_.port, 10000))
        << "the hub's binkd does not listen on " << hub_.port << ":\n"
        << league::slurp(hub_.root + "/binkd.out") << league::slurp(hub_.binkd_log());
  }

  // A board that calls the hub as the guide's member does.
  void Join(const Board &m) {
    ASSERT_TRUE(league::set_up(m, TANDRELL_BINARY, DoorConfig(m, kMemberDoor, kGuideMember),
                               Ours(GuideBlock(kMemberBinkd), m, kGuideMember)));
    ASSERT_TRUE(league::spill(m.root + "/tandrelle-league",
                              Ours(GuideBlock(kMemberEvent), m, kGuideMember)));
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
      congratulated =
          congratulated ||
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

  // A command line of the guide's, made this board's, run from the board's directory as a
  // scheduler would run it (not from the program's).
  Ended RunLine(const Board &b, const std::string &line, const GuideBoard &g) {
    std::string ours = Ours({line}, b, g);
    ours.pop_back();
    std::istringstream in(ours);
    std::vector<std::string> argv{std::istream_iterator<std::string>(in), {}};
    Ended e = league::run(argv, b.root, kRunMs);
    EXPECT_TRUE(e.in_time) << b.name << ": " << ours << " did not end";
    return e;
  }

  // The league command: the hub's from its cron line, a member's as its event script has it.
  Ended League(const Board &b) {
    if (&b == &hub_)
      return RunLine(b, GuideBlock(kHubCron)[0].substr(std::strlen("*/15 * * * * ftn ")),
                     kGuideHub);
    return RunLine(b, GuideBlock(kMemberEvent)[2], kGuideMember);
  }
  void LeagueOk(const Board &b) {
    Ended e = League(b);
    EXPECT_EQ(e.code, 0) << b.name << "'s league command:\n"
                         << e.output << league::slurp(b.league() + "/LEAGUE.LOG");
  }

  // A member's poll of the hub, as its event script has it.
  Ended Poll(const Board &m) {
    Ended e = RunLine(m, GuideBlock(kMemberEvent)[3], kGuideMember);
    EXPECT_EQ(e.code, 0) << m.name << "'s poll:\n" << e.output << league::slurp(m.binkd_log());
    // The hub's side of the session may still be ending when the member's binkd has gone: its
    // busy flag for the member would make the next call "busy", and a copy of the hub's
    // directories taken now would keep it.
    const std::string flag = hub_.outbound() + "/" + m.flow_name() + ".bsy";
    EXPECT_TRUE(league::wait_for([&] { return !std::filesystem::exists(flag); }, kRunMs))
        << "the hub's session with " << m.name << " did not end";
    return e;
  }

  // A member's whole event: its script.
  void Event(const Board &m) {
    Ended e = league::run({"/bin/sh", m.root + "/tandrelle-league"}, m.root, 3 * kRunMs);
    EXPECT_TRUE(e.in_time);
    EXPECT_EQ(e.code, 0) << m.name << "'s event:\n"
                         << e.output << league::slurp(m.league() + "/LEAGUE.LOG")
                         << league::slurp(m.binkd_log());
  }

  // One exchange: each member's event, the hub's, each member's again.
  void Exchange() {
    for (const Board *m : {&a_, &b_}) Event(*m);
    LeagueOk(hub_);
    for (const Board *m : {&a_, &b_}) Event(*m);
  }

  // Attaches a file to the other side again, as a mailer's operator (or a lost
  // acknowledgement) would: a copy under the same name, on a flow line of its own.
  // A copy `age` seconds old is one binkd does not take for the file it already has.
  // The file is sent with the time `age` seconds ago, or with the time `when` gives.
  void Attach(const Board &from, const Board &to, const std::string &name,
              const std::string &content, const char *flavour, int age = 0,
              const struct timespec *when = nullptr) {
    std::string dir = from.root + "/attached-" + std::to_string(++attached_);
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(league::spill(dir + "/" + name, content));
    if (when != nullptr) {
      const struct timespec t[2] = {*when, *when};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/" + name).c_str(), t, 0), 0);
    } else if (age > 0) {
      struct timespec t[2];
      clock_gettime(CLOCK_REALTIME, &t[0]);
      t[0].tv_sec -= age;
      t[1] = t[0];
      ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/" + name).c_str(), t, 0), 0);
    }
    std::string flow = from.outbound() + "/" + to.flow_name() + flavour;
    ASSERT_TRUE(league::spill(flow, league::slurp(flow) + "^" + dir + "/" + name + "\n"));
  }

  // "" when each member's hold flow file at the hub names files that are all there, the last of
  // them a table of `want`; else what is wrong.
  std::string WaitingTables(const std::vector<Entry> &want) const {
    for (const Board *m : {&a_, &b_}) {
      std::string flow = hub_.outbound() + "/" + m->flow_name() + ".hlo";
      std::vector<Entry> last;
      std::vector<std::string> lines = league::lines_of(league::slurp(flow));
      if (lines.empty())
        return m->name + ": nothing is attached; the outbound holds " +
               Text(league::names_in(hub_.outbound()));
      for (std::string line : lines) {
        if (!line.empty() && (line[0] == '^' || line[0] == '#' || line[0] == '~')) line.erase(0, 1);
        std::string text = league::slurp(line);
        if (text.empty()) return m->name + ": the flow file names " + line + ", which is not there";
        last = EntriesOf(text);
      }
      if (Describe(last) != Describe(want))
        return m->name + ": the table waiting is\n" + Describe(last);
    }
    return "";
  }

  // Where the binkd of `at` puts what `from` sends: the inbound box of from's node line.
  static std::string In(const Board &at, const Board &from) { return at.box(from.address); }

  // The league's files lying in a board's inbound and its boxes.
  std::vector<std::string> Received(const Board &b) const {
    std::vector<std::string> all = league::names_in(b.inbound());
    for (const std::string &box : league::names_in(b.root + "/ftn/box"))
      for (const std::string &n : league::names_in(b.root + "/ftn/box/" + box))
        all.push_back(box + "/" + n);
    return all;
  }

  std::vector<Entry> Table(const Board &b) const {
    return EntriesOf(league::slurp(b.league() + "/LEAGUE.DAT"));
  }

  std::string binkd_, root_;
  Board hub_, a_, b_;
  league::Daemon hub_binkd_;
  int attached_ = 0;
};

// ---- The exchange ----------------------------------------------------------------------------

TEST_F(LeagueNetwork, DealsOnTwoBoardsReachBothBoardsLeaguePagesAfterOneExchange) {
  // The scheduler's entries of the guide start the script the test runs as the members' event.
  const std::string script =
      std::string(kMemberEventName).substr(2, std::strlen("/usr/local/sbin/tandrelle-league"));
  EXPECT_EQ(GuideBlock("*/15 * * * * ftn " + script).size(), 1u);
  EXPECT_FALSE(GuideBlockHolding("ExecStart=" + script).empty());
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
    EXPECT_EQ(Received(*b), std::vector<std::string>{}) << b->name;
    EXPECT_EQ(league::names_in(b->league() + "/OUTBOX"), std::vector<std::string>{}) << b->name;
  }
}

// The guide's other way to run the hub's league command: binkd's exec hook, after every
// session that brought a packet.
TEST_F(LeagueNetwork, TheHubsExecHookMergesAPacketOnceItsSessionEnds) {
  ASSERT_EQ(GuideBlock(kHubExec).size(), 1u) << "the guide has no exec line for the hub";
  Build({}, Ours({kHubExec}, hub_, kGuideHub));
  Score(a_, "Night Owl", 3);
  LeagueOk(a_);
  Poll(a_);
  // binkd runs the command on its own once the session has ended: wait for its table.
  ASSERT_TRUE(league::wait_for([&] { return Table(hub_).size() == 1; }, kRunMs))
      << league::slurp(hub_.binkd_log()) << league::slurp(hub_.league() + "/LEAGUE.LOG");
  EXPECT_EQ(Table(hub_)[0].key(), "77:100/2#1");
  // The table waits on hold until the member calls again.
  ASSERT_TRUE(league::wait_for(
      [&] { return !league::slurp(hub_.outbound() + "/" + a_.flow_name() + ".hlo").empty(); },
      kRunMs));
  Event(a_);
  std::vector<Entry> at_a = Table(a_);
  ASSERT_EQ(at_a.size(), 1u) << Describe(at_a);
  EXPECT_EQ(at_a[0].player, "Night Owl");
  EXPECT_EQ(at_a[0].board, a_.name);
}

// The guide's timer and the service it starts, as systemd reads them: no fault, no warning.
TEST(LeagueGuide, TheTimerAndItsServiceAreUnitsSystemdTakesWithoutAWord) {
  const std::string analyze = league::find_tool("systemd-analyze");
  ASSERT_FALSE(analyze.empty()) << "systemd-analyze is not installed (scripts/install-deps.sh "
                                   "installs systemd)";
  const std::string script = "/usr/local/sbin/tandrelle-league";
  std::vector<std::string> service = GuideBlockHolding("ExecStart=" + script);
  std::vector<std::string> timer = GuideBlockHolding("[Timer]");
  ASSERT_FALSE(service.empty()) << "the guide has no service that starts " << script;
  ASSERT_FALSE(timer.empty()) << "the guide has no timer";
  std::string dir = visit::make_temp_dir("league-units");
  ASSERT_FALSE(dir.empty());
  // The service's command, here: a script that is there.
  ASSERT_TRUE(league::spill(dir + "/tandrelle-league", "#!/bin/sh\n"));
  chmod((dir + "/tandrelle-league").c_str(), 0755);
  ASSERT_TRUE(league::spill(dir + "/tandrelle-league.service",
                            Replace(Text(service), script, dir + "/tandrelle-league")));
  ASSERT_TRUE(league::spill(dir + "/tandrelle-league.timer", Text(timer)));
  Ended e = league::run({analyze, "verify", "--man=no", dir + "/tandrelle-league.timer",
                         dir + "/tandrelle-league.service"},
                        dir, kRunMs);
  EXPECT_EQ(e.code, 0) << e.output;
  EXPECT_EQ(e.output, "");
  visit::remove_tree(dir);
}

// ---- A file received twice -------------------------------------------------------------------

TEST_F(LeagueNetwork, AFileReceivedTwiceCountsOnce) {
  Build();
  Score(a_, "Night Owl", 3);
  LeagueOk(a_);
  std::vector<std::string> packets = NamesEnding(a_.league() + "/OUT", ".tlp");
  ASSERT_EQ(packets.size(), 1u) << "one packet for the hub";
  const std::string packet = league::slurp(a_.league() + "/OUT/" + packets[0]);
  // binkd takes a file for the copy it has by its name, size and time: the same time, to the
  // second, whenever the copy is made.
  struct stat sent;
  ASSERT_EQ(stat((a_.league() + "/OUT/" + packets[0]).c_str(), &sent), 0);
  Poll(a_);
  // Again before the hub's run (binkd takes it for the copy it has), and again after it.
  Attach(a_, hub_, packets[0], packet, ".flo", 0, &sent.st_mtim);
  Poll(a_);
  ASSERT_EQ(league::names_in(In(hub_, a_)), std::vector<std::string>{packets[0]});
  LeagueOk(hub_);
  std::vector<std::string> tables = NamesEnding(hub_.league() + "/OUT", ".tlt");
  ASSERT_EQ(tables.size(), 2u) << "a table for each member";
  std::string table_for_a;
  for (const std::string &t : tables)
    if (t.find("77-100-2-0.tlt") != std::string::npos) table_for_a = t;
  ASSERT_NE(table_for_a, "");
  const std::string table = league::slurp(hub_.league() + "/OUT/" + table_for_a);
  Attach(a_, hub_, packets[0], packet, ".flo");
  Poll(a_);
  LeagueOk(hub_);

  std::vector<Entry> at_hub = Table(hub_);
  ASSERT_EQ(at_hub.size(), 1u) << Describe(at_hub);
  EXPECT_EQ(at_hub[0].key(), "77:100/2#1");
  EXPECT_EQ(at_hub[0].score, 3);
  EXPECT_EQ(Received(hub_), std::vector<std::string>{})
      << "a copy was left in the hub's inbound, neither taken nor refused";

  // The table the other way: the member receives it twice.
  LeagueOk(a_);  // takes what the last poll brought
  Attach(hub_, a_, table_for_a, table, ".hlo");
  Poll(a_);
  LeagueOk(a_);
  std::vector<Entry> at_a = Table(a_);
  ASSERT_EQ(at_a.size(), 1u) << Describe(at_a);
  EXPECT_EQ(at_a[0].key(), "77:100/2#1");
  EXPECT_EQ(Received(a_), std::vector<std::string>{});
}

// A second copy of a file that binkd does not take for the one it has (another time, as from a
// backup, or other bytes under the same name) is kept by binkd under a name of its own,
// NAME.tlp.1 (rename-style postfix, its default): the league command takes it as the packet it
// copies, and the same records count once.
TEST_F(LeagueNetwork, ACopyBinkdKeptUnderANameOfItsOwnIsTakenToo) {
  Build();
  Score(a_, "Night Owl", 3);
  LeagueOk(a_);
  std::vector<std::string> packets = NamesEnding(a_.league() + "/OUT", ".tlp");
  ASSERT_EQ(packets.size(), 1u);
  const std::string packet = league::slurp(a_.league() + "/OUT/" + packets[0]);
  Poll(a_);
  Attach(a_, hub_, packets[0], packet, ".flo", 3600);
  Poll(a_);
  ASSERT_EQ(league::names_in(In(hub_, a_)),
            (std::vector<std::string>{packets[0], packets[0] + ".1"}));
  LeagueOk(hub_);
  std::vector<Entry> at_hub = Table(hub_);
  ASSERT_EQ(at_hub.size(), 1u) << Describe(at_hub);
  EXPECT_EQ(Received(hub_), std::vector<std::string>{});
}

// ---- Nodes that are not members ---------------------------------------------------------------

std::vector<std::string> WouldBePacket(unsigned seq, int records);

TEST_F(LeagueNetwork, NodesThatAreNotMembersGetNothingIntoTheTable) {
  // A binkd link of the hub's with a password of its own, which is not a league member.
  Board other = Make("Other Link", "77:100/8", "sesame-other");
  // A node the hub's binkd does not know: no password.
  Board stray = Make("Stray Node", "77:100/9", "");
  // Nodes that give a member's address, with a password they guessed and with none.
  Board impostor = Make("Impostor", "77:100/2", "guessed");
  impostor.root = root_ + "/impostor";
  Board bare = Make("Bare Impostor", "77:100/2", "");
  bare.root = root_ + "/bare";
  Build({&other});
  for (const Board *x : {&other, &stray, &impostor, &bare}) {
    Join(*x);
    // Sending without a password, which the guide's binkd of a member never does.
    if (x == &bare) {
      ASSERT_TRUE(league::spill(bare.binkd_config(),
                                Replace(league::slurp(bare.binkd_config()), "send-if-pwd\n", "")));
    }
    Score(*x, "Intruder", 9);
    LeagueOk(*x);
    Poll(*x);
  }
  // The first member's next record, forged in its name through sessions with passwords of their
  // own: the other member's, and the other link's.
  const std::string forged = Text(WouldBePacket(2, 1));
  Attach(b_, hub_, "tl_77-100-2-0_50.tlp", forged, ".flo");
  Poll(b_);
  Attach(other, hub_, "tl_77-100-2-0_51.tlp", forged, ".flo");
  Poll(other);
  ASSERT_EQ(NamesEnding(In(hub_, b_), ".tlp"), std::vector<std::string>{"tl_77-100-2-0_50.tlp"});
  Score(a_, "Night Owl", 3);
  LeagueOk(a_);
  Poll(a_);
  LeagueOk(hub_);

  std::vector<Entry> table = Table(hub_);
  ASSERT_EQ(table.size(), 1u) << Describe(table);
  EXPECT_EQ(table[0].player, "Night Owl");
  EXPECT_EQ(table[0].key(), "77:100/2#1");
  // The impostors' sessions were refused: nothing of them reached the hub, their packets wait.
  EXPECT_NE(league::slurp(hub_.root + "/binkd.log").find("incorrect password"), std::string::npos);
  EXPECT_EQ(NamesEnding(impostor.league() + "/OUT", ".tlp").size(), 1u);
  EXPECT_EQ(NamesEnding(bare.league() + "/OUT", ".tlp").size(), 1u);
  // The stray node's session had no password: its packet lies in the non-secure inbound, where
  // the league command does not look.
  EXPECT_EQ(NamesEnding(hub_.nonsecure(), ".tlp"), std::vector<std::string>{"tl_77-100-9-0_1.tlp"});
  // What came through sessions with passwords was refused by the league: the other link's own
  // packet, and both forgeries, each with a line that names where it lay and whom it claims.
  EXPECT_EQ(league::names_in(hub_.league() + "/REFUSED"),
            (std::vector<std::string>{"tl_77-100-2-0_50.tlp", "tl_77-100-2-0_51.tlp",
                                      "tl_77-100-8-0_1.tlp"}));
  std::string log = league::slurp(hub_.league() + "/LEAGUE.LOG");
  for (const std::string &line :
       {hub_.inbound() + "/tl_77-100-8-0_1.tlp refused: it comes from 77:100/8, which is no "
                         "LeagueMember",
        In(hub_, b_) + "/tl_77-100-2-0_50.tlp refused: it claims to come from 77:100/2, but lies "
                       "in the inbound box of 77:100/3",
        hub_.inbound() + "/tl_77-100-2-0_51.tlp refused: it claims to come from 77:100/2, but "
                         "lies in LeagueInbound, which is no member's inbound box"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(Received(hub_), std::vector<std::string>{});

  // The member's own next record, whose number the forgeries used, counts.
  Score(a_, "Night Owl", 6);
  LeagueOk(a_);
  Poll(a_);
  LeagueOk(hub_);
  // The member receives the table without any of them.
  Poll(a_);
  LeagueOk(a_);
  std::vector<Entry> at_a = Table(a_);
  ASSERT_EQ(at_a.size(), 2u) << Describe(at_a);
  EXPECT_EQ(at_a[0].key(), "77:100/2#2");
  EXPECT_EQ(at_a[1].key(), "77:100/2#1");
  for (const Entry &e : at_a) EXPECT_EQ(e.player, "Night Owl");
}

// ---- Malformed files -------------------------------------------------------------------------

// A packet from the first member, in the documented form, that the hub would take: its records
// numbered from `seq` (the member's next), each scoring 40.
std::vector<std::string> WouldBePacket(unsigned seq, int records) {
  std::vector<std::string> l = {"TANDRELLE LEAGUE PACKET 1", "FROM\t77:100/2", "TO\t77:100/1",
                                "BOARD\tAshgrove BBS"};
  for (int i = 0; i < records; ++i)
    l.push_back("R\t" + std::to_string(seq + i) + "\t40\t01:02\t03-02-26\tForger");
  l.push_back("END\t" + std::to_string(records));
  return l;
}

// A table from the hub for the first member, in the documented form.
std::vector<std::string> WouldBeTable(unsigned serial) {
  return {"TANDRELLE LEAGUE TABLE 1",
          "FROM\t77:100/1",
          "TO\t77:100/2",
          "SERIAL\t" + std::to_string(serial),
          "E\t40\t01:02\t03-02-26\t77:100/3\t7\tBrackenfield\tForger",
          "END\t1"};
}

struct Malformed {
  const char *what;
  std::string content;
};

std::vector<Malformed> MalformedPackets() {
  auto with = [](size_t line, const std::string &text) {
    std::vector<std::string> l = WouldBePacket(2, 2);
    l[line] = text;
    return Text(l);
  };
  std::vector<std::string> cut = WouldBePacket(2, 2);
  cut.pop_back();
  std::string many = Text(WouldBePacket(2, 10001));
  std::string large = Text(WouldBePacket(2, 9000));
  while (large.size() <= 1024 * 1024) large.insert(large.find("\nEND"), std::string(4096, ' '));
  std::string whole = Text(WouldBePacket(2, 2));
  return {
      {"not a league file", "Hello, hub.\n"},
      {"nothing at all", ""},
      {"another version", with(0, "TANDRELLE LEAGUE PACKET 2")},
      {"no END", Text(cut)},
      {"cut in a line", whole.substr(0, whole.find("Forger") + 3)},
      {"END counts more", with(6, "END\t3")},
      {"END counts fewer", with(6, "END\t1")},
      {"a score that is no number", with(4, "R\t2\tlots\t01:02\t03-02-26\tForger")},
      {"a sequence that is no number", with(4, "R\tfifty\t40\t01:02\t03-02-26\tForger")},
      {"a record without its name", with(4, "R\t2\t40\t01:02\t03-02-26")},
      {"a zero byte in a name", with(4, "R\t2\t40\t01:02\t03-02-26\tFor"s + '\0' + "ger")},
      {"from a board that is no member", with(1, "FROM\t77:100/9")},
      {"to another hub", with(2, "TO\t77:100/5")},
      {"more than 10000 records", many},
      {"more than 1 MiB", large},
  };
}

TEST_F(LeagueNetwork, MalformedFilesThroughTheMailerAreRefusedWhole) {
  Build();
  Score(a_, "Night Owl", 3);
  Score(b_, "Night Owl", 5);
  Exchange();
  const std::string hub_table = league::slurp(hub_.league() + "/LEAGUE.DAT");
  ASSERT_EQ(EntriesOf(hub_table).size(), 2u) << hub_table;

  // Member to hub: every one in one session.
  std::vector<Malformed> packets = MalformedPackets();
  std::vector<std::string> names;
  for (size_t i = 0; i < packets.size(); ++i) {
    names.push_back("tl_77-100-2-0_" + std::to_string(900 + i) + ".tlp");
    Attach(a_, hub_, names.back(), packets[i].content, ".flo");
  }
  Poll(a_);
  ASSERT_EQ(NamesEnding(In(hub_, a_), ".tlp").size(), packets.size());
  LeagueOk(hub_);
  EXPECT_EQ(Describe(Table(hub_)), Describe(EntriesOf(hub_table))) << "the hub's table changed";
  EXPECT_EQ(Received(hub_), std::vector<std::string>{});
  std::vector<std::string> refused = league::names_in(hub_.league() + "/REFUSED");
  std::string log = league::slurp(hub_.league() + "/LEAGUE.LOG");
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(packets[i].what);
    EXPECT_NE(std::find(refused.begin(), refused.end(), names[i]), refused.end());
    EXPECT_NE(log.find(names[i]), std::string::npos) << "no log line names it";
  }

  // Hub to member.
  std::vector<std::string> table = WouldBeTable(50);
  auto with = [&](size_t line, const std::string &text) {
    std::vector<std::string> l = table;
    l[line] = text;
    return Text(l);
  };
  std::vector<std::string> cut = table;
  cut.pop_back();
  std::string large = Text(table);
  large.insert(large.find("\nEND"), std::string(64 * 1024, ' '));
  std::vector<Malformed> tables = {
      {"no END", Text(cut)},
      {"END counts more", with(5, "END\t2")},
      {"from a node that is not the hub", with(1, "FROM\t77:100/9")},
      {"to another member", with(2, "TO\t77:100/3")},
      {"a serial that is no number", with(3, "SERIAL\tnext")},
      {"more than 64 KiB", large},
  };
  const std::string member_table = league::slurp(a_.league() + "/LEAGUE.DAT");
  ASSERT_EQ(EntriesOf(member_table).size(), 2u) << member_table;
  names.clear();
  for (size_t i = 0; i < tables.size(); ++i) {
    names.push_back("tl_77-100-1-0_" + std::to_string(50 + i) + "_77-100-2-0.tlt");
    Attach(hub_, a_, names.back(), tables[i].content, ".hlo");
  }
  Poll(a_);
  LeagueOk(a_);
  EXPECT_EQ(Describe(Table(a_)), Describe(EntriesOf(member_table))) << "the member's table changed";
  EXPECT_EQ(Received(a_), std::vector<std::string>{});
  refused = league::names_in(a_.league() + "/REFUSED");
  for (size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(tables[i].what);
    EXPECT_NE(std::find(refused.begin(), refused.end(), names[i]), refused.end());
  }

  // The same files whole are taken: what was refused was refused for its fault.
  Attach(a_, hub_, "tl_77-100-2-0_999.tlp", Text(WouldBePacket(2, 2)), ".flo");
  Poll(a_);
  LeagueOk(hub_);
  std::vector<Entry> at_hub = Table(hub_);
  EXPECT_EQ(at_hub.size(), 4u) << Describe(at_hub);
  Attach(hub_, a_, "tl_77-100-1-0_99_77-100-2-0.tlt", Text(WouldBeTable(99)), ".hlo");
  Poll(a_);
  LeagueOk(a_);
  std::vector<Entry> at_a = Table(a_);
  ASSERT_EQ(at_a.size(), 1u) << Describe(at_a);
  EXPECT_EQ(at_a[0].player, "Forger");
}

// ---- A league command killed in the middle ----------------------------------------------------

// The system calls a run makes, by name, from strace's record of it.
std::map<std::string, int> CallsIn(const std::string &trace) {
  std::map<std::string, int> calls;
  for (const std::string &line : league::lines_of(trace)) {
    size_t at = line.find_first_not_of("0123456789 ");
    size_t open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos) continue;
    std::string name = line.substr(at, open - at);
    if (!name.empty() &&
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos)
      ++calls[name];
  }
  return calls;
}

// Copies of a board's league and mailer directories, put back whole.
class Saved {
 public:
  Saved(const Board &b, const std::string &where) : b_(b), where_(where) {
    for (const std::string &d : dirs()) {
      std::filesystem::create_directories(where_ + d);
      std::filesystem::copy(b_.root + d, where_ + d, std::filesystem::copy_options::recursive);
    }
  }
  void restore() const {
    for (const std::string &d : dirs()) {
      std::filesystem::remove_all(b_.root + d);
      std::filesystem::create_directories(b_.root + d);
      std::filesystem::copy(where_ + d, b_.root + d, std::filesystem::copy_options::recursive);
    }
  }

 private:
  static std::vector<std::string> dirs() { return {"/league", "/ftn"}; }
  const Board &b_;
  std::string where_;
};

// The system calls of a run that change what is on disk, and the ones around them.
const char kCalls[] =
    "openat,open,creat,write,pwrite64,writev,fsync,fdatasync,sync_file_range,ftruncate,close,"
    "rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,mkdirat,flock,fcntl";

// What a program run under strace needs: a sanitizer build's leak check does not work under
// ptrace.
std::vector<std::string> TracedEnvironment() {
  const char *asan = getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
          "detect_leaks=0"};
}

// Runs the board's league command once under strace to learn its system calls, then once for
// each of them: `restore` puts the board's files back, the run is killed as it makes that call
// (SIGKILL, before the call), and `check` looks at what the killed run left. Returns the number
// of points.
int KillAtEveryCall(const std::string &strace, const Board &b, const char *calls,
                    const std::function<void()> &restore, const std::function<void()> &check) {
  const std::string program = b.program() + "/tandrell";
  const std::string trace = b.root + "/../trace";
  const std::vector<std::string> env = TracedEnvironment();
  restore();
  Ended clean = league::run(
      {strace, "-f", "-qq", "-o", trace, "-e", std::string("trace=") + calls, program, "-LEAGUE"},
      b.root, kRunMs, env);
  EXPECT_EQ(clean.code, 0) << clean.output;
  std::map<std::string, int> seen = CallsIn(league::slurp(trace));
  EXPECT_GT(seen["rename"] + seen["renameat"] + seen["renameat2"], 0)
      << "no file was replaced by a rename:\n"
      << league::slurp(trace);
  int points = 0;
  for (const auto &[call, count] : seen) {
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(b.name + "'s run killed at " + call + " number " + std::to_string(k));
      restore();
      Ended killed = league::run(
          {strace, "-f", "-qq", "-o", trace, "-e", "trace=" + call, "-e",
           "inject=" + call + ":signal=KILL:when=" + std::to_string(k), program, "-LEAGUE"},
          b.root, kRunMs, env);
      EXPECT_TRUE(killed.in_time);
      EXPECT_TRUE(killed.signal == SIGKILL || killed.code == 128 + SIGKILL)
          << "the run was not killed: " << killed.code << "\n"
          << killed.output;
      ++points;
      check();
      if (::testing::Test::HasFatalFailure()) return points;
    }
  }
  return points;
}

TEST_F(LeagueNetwork, AHubKilledAnywhereInItsMergeLosesAndDoublesNothing) {
  const std::string strace = league::find_tool("strace");
  ASSERT_FALSE(strace.empty()) << "strace is not installed (scripts/install-deps.sh installs it)";
  Build();
  Score(a_, "Night Owl", 3);
  Score(a_, "Night Owl", 6);
  Score(b_, "Night Owl", 5);
  Score(hub_, "Marsh Hen", 2);
  Score(hub_, "Marsh Hen", 4);
  for (const Board *m : {&a_, &b_}) {
    LeagueOk(*m);
    Poll(*m);
  }
  for (const Board *m : {&a_, &b_}) ASSERT_EQ(NamesEnding(In(hub_, *m), ".tlp").size(), 1u);
  Saved before(hub_, root_ + "/saved");
  LeagueOk(hub_);
  const std::vector<Entry> reference = Table(hub_);
  ASSERT_EQ(reference.size(), 5u) << Describe(reference);

  int points = KillAtEveryCall(
      strace, hub_, kCalls, [&] { before.restore(); },
      [&] {
        // The next run, as the scheduler starts it, finishes the work.
        Ended next = League(hub_);
        ASSERT_EQ(next.code, 0) << next.output << league::slurp(hub_.league() + "/LEAGUE.LOG");
        ASSERT_EQ(Describe(Table(hub_)), Describe(reference));
        ASSERT_EQ(Received(hub_), std::vector<std::string>{});
        ASSERT_EQ(league::names_in(hub_.league() + "/OUTBOX"), std::vector<std::string>{});
        // No busy flag stays behind to cut a member off: a flag only ever appears whole, and the
        // next run takes the one a killed run left for its own.
        EXPECT_EQ(NamesEnding(hub_.outbound(), ".bsy"), std::vector<std::string>{});
        // Each member has the whole table waiting for it.
        EXPECT_EQ(WaitingTables(reference), "");
      });
  EXPECT_GT(points, 20);
  // The tables go out at the members' calls and are taken whole.
  for (const Board *m : {&a_, &b_}) {
    Poll(*m);
    LeagueOk(*m);
    EXPECT_EQ(Describe(Table(*m)), Describe(reference)) << m->name;
  }
  std::printf("[ league   ] the hub's run killed at %d points\n", points);
}

// A run killed while it makes a member's busy flag must leave no empty flag, which no later run
// would take for its own: binkd at the hub would then drop every call of that member ("Secure AKA
// 77:100/2@leaguenet busy, drop the session"), and kill-old-bsy does not help a call that comes
// in. The flag appears only whole (its mark written under a temporary name, then linked to the
// flag's), and the next run removes what the killed one left.
TEST_F(LeagueNetwork, AHubKilledWhileMakingABusyFlagDoesNotCutAMemberOff) {
  const std::string strace = league::find_tool("strace");
  ASSERT_FALSE(strace.empty()) << "strace is not installed (scripts/install-deps.sh installs it)";
  Build();
  Score(a_, "Night Owl", 3);
  Event(a_);
  const std::string flag = hub_.outbound() + "/" + a_.flow_name() + ".bsy";
  // Killed as it gives the flag its name: the trace shows the temporary name it was written under.
  Ended killed = league::run(
      {strace, "-f", "-qq", "-o", root_ + "/trace", "-P", flag, "-e", "trace=link,linkat", "-e",
       "inject=link,linkat:signal=KILL:when=1", hub_.program() + "/tandrell", "-LEAGUE"},
      hub_.root, kRunMs, TracedEnvironment());
  ASSERT_TRUE(killed.signal == SIGKILL || killed.code == 128 + SIGKILL) << killed.output;
  const std::string trace = league::slurp(root_ + "/trace");
  const size_t from = trace.find('"', trace.find("link"));
  ASSERT_NE(from, std::string::npos) << trace;
  const std::string temp = trace.substr(from + 1, trace.find('"', from + 1) - from - 1);
  ASSERT_EQ(temp.substr(0, hub_.outbound().size()), hub_.outbound()) << trace;
  EXPECT_FALSE(std::filesystem::exists(flag));
  // Killed again as it writes the mark into the temporary name: an empty file stays there.
  killed = league::run(
      {strace, "-f", "-qq", "-o", root_ + "/trace", "-P", temp, "-e", "trace=write", "-e",
       "inject=write:signal=KILL:when=1", hub_.program() + "/tandrell", "-LEAGUE"},
      hub_.root, kRunMs, TracedEnvironment());
  ASSERT_TRUE(killed.signal == SIGKILL || killed.code == 128 + SIGKILL) << killed.output;
  EXPECT_EQ(league::slurp(temp), "");
  EXPECT_FALSE(std::filesystem::exists(flag));
  LeagueOk(hub_);
  EXPECT_FALSE(std::filesystem::exists(temp));
  Event(a_);
  std::vector<Entry> at_a = Table(a_);
  ASSERT_EQ(at_a.size(), 1u) << Describe(at_a) << league::slurp(hub_.binkd_log());
  EXPECT_EQ(at_a[0].key(), "77:100/2#1");
}

// The system calls by which a run changes what is on disk: the points a kill tells apart.
const char kChanges[] =
    "openat,open,creat,write,pwrite64,writev,ftruncate,fchmod,fchown,rename,renameat,renameat2,"
    "link,linkat,unlink,unlinkat,mkdir,mkdirat";

TEST_F(LeagueNetwork, AMemberKilledAnywhereInItsRunLosesAndDoublesNothing) {
  const std::string strace = league::find_tool("strace");
  ASSERT_FALSE(strace.empty()) << "strace is not installed (scripts/install-deps.sh installs it)";
  Build();
  // The hub's table waits for the member, whose two new records wait in its outbox.
  Score(b_, "Night Owl", 5);
  Event(b_);
  LeagueOk(hub_);
  Score(a_, "Night Owl", 3);
  Score(a_, "Night Owl", 6);
  Poll(a_);
  ASSERT_EQ(NamesEnding(In(a_, hub_), ".tlt").size(), 1u);
  Saved member(a_, root_ + "/saved-member");
  Saved hub(hub_, root_ + "/saved-hub");
  LeagueOk(a_);
  const std::vector<Entry> taken = Table(a_);
  ASSERT_EQ(taken.size(), 1u) << Describe(taken);
  Poll(a_);
  LeagueOk(hub_);
  const std::vector<Entry> merged = Table(hub_);
  ASSERT_EQ(merged.size(), 3u) << Describe(merged);

  int flagged = 0;
  int points = KillAtEveryCall(
      strace, a_, kChanges,
      [&] {
        member.restore();
        hub.restore();
      },
      [&] {
        Ended next = League(a_);
        ASSERT_EQ(next.code, 0) << next.output << league::slurp(a_.league() + "/LEAGUE.LOG");
        ASSERT_EQ(Describe(Table(a_)), Describe(taken));
        ASSERT_EQ(NamesEnding(In(a_, hub_), ".tlt"), std::vector<std::string>{});
        ASSERT_EQ(league::names_in(a_.league() + "/OUTBOX"), std::vector<std::string>{});
        // A busy flag the killed run left for the hub: binkd removes it once it is older than
        // its kill-old-bsy when it calls, and the event after that attaches what waits in OUT.
        if (!NamesEnding(a_.outbound(), ".bsy").empty()) {
          ++flagged;
          AgeBusyFlags(a_.outbound(), 11 * 60);
          Event(a_);
        }
        // What was packed reaches the hub, each record once.
        Poll(a_);
        LeagueOk(hub_);
        EXPECT_EQ(Describe(Table(hub_)), Describe(merged))
            << "the member's binkd:\n"
            << league::slurp(a_.binkd_log()) << "the hub's binkd:\n"
            << league::slurp(hub_.binkd_log()) << "the hub's league log:\n"
            << league::slurp(hub_.league() + "/LEAGUE.LOG");
      });
  EXPECT_GT(points, 10);
  std::printf("[ league   ] the member's run killed at %d points, %d of them leaving a busy flag\n",
              points, flagged);
}

}  // namespace
