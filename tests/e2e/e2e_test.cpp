// The built program run for real, as a sysop and a board run it: at a terminal (tmux, 80x25),
// as a door started by a small board behind an inetd-style listener (socat) with Debian's telnet
// client at the other end, on two nodes at once, on a full disk, and with a caller who vanishes.
// Real time, sped up twenty times by libfaketime so that the title's 50-second pause takes 2.5 s;
// the fast clock starts at a time whose deals the test knows, so the moves it plays are legal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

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
constexpr int kSeedWindow = 8;          // a door: the drop file names the caller
constexpr int kLocalSeedWindow = 60;    // a local visit: the sysop types the caller's name first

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
         e2e::faketime_spec(start, rate) + "' ASAN_OPTIONS=" + asan;
}

// Skips the test unless the machine has what a sysop's machine would.
#define NEED_TOOLS(...)                                                                   \
  do {                                                                                    \
    for (const char *tool : {__VA_ARGS__})                                                \
      if (!e2e::on_path(tool)) GTEST_SKIP() << tool << " is not installed";               \
    if (e2e::faketime_library().empty())                                                  \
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
      })) << "turn " << k << " should show " << top.name() << "\n" << last_.dump();
    }
    ASSERT_TRUE(answer(kPrompt, std::to_string(m.from))) << last_.dump();
    ASSERT_TRUE(answer(kTarget, m.to == 8 ? "S" : std::to_string(m.to))) << last_.dump();
    Card revealed = m.from == 0 ? (m.draws * 3 > 1 ? deal_.heap(24 - 3 * m.draws + 1) : Card{})
                                : deal_.under(m.from);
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
    e.score = static_cast<int16_t>(static_cast<uint8_t>(r[36]) | (static_cast<uint8_t>(r[37]) << 8));
    e.time = std::string(r + 38, strnlen(r + 38, 6));
    e.date = std::string(r + 44, strnlen(r + 44, 10));
    out.push_back(e);
  }
  return out;
}

// The log holds whole entries only: the header after an empty line, then time-stamped lines.
void expect_log_well_formed(const std::string &log, const std::string &caller) {
  std::vector<std::string> lines = e2e::lines_of(log);
  ASSERT_GE(lines.size(), 3u) << log;
  EXPECT_FALSE(log.empty() || log.back() != '\n') << "the last entry is cut off";
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "----------  Sun 01 Mar 126, Tandrelle");
  EXPECT_EQ(lines[2].substr(12), caller + " entering door") << lines[2];
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string &l = lines[i];
    EXPECT_TRUE(l.size() > 12 && l[0] == '>' && l[3] == ':' && l[6] == ':' && l[9] == ' ' &&
                l[10] == ' ')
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
  for (int page = 0; page < 6 && !p.screen().contains(kPrompt); ++page) {
    greeted = greeted || p.screen().contains("Good Luck, Night.");
    p.type("x");
    p.wait([&](const Screen &s) { return s.rows != p.screen().rows; }, 2000);
  }
  ASSERT_TRUE(p.wait_text(kPrompt)) << p.screen().dump();
  EXPECT_TRUE(greeted) << "the last page greets the caller by first name";
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(p.screen().text(r), table.text(r)) << "row " << r;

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

}  // namespace
