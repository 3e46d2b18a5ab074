// The league in the game: the league page cell by cell, the key that leads to it from the
// all-time table, and the record a finished deal leaves for the league.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "league.h"
#include "score_helpers.h"
#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

using scores::Rec;
using scores::ScoreDir;
using screen::Attr;
using screen::Cells;
using screen::RowHas;

const int kRule = 0x1F;     // white on blue
const int kHeading = 0x1E;  // yellow on blue, also the cleared screen
const int kHeads = 0x1A;    // bright green on blue
const int kEntry = 0x1B;    // bright cyan on blue

const std::string kDouble(78, '\xCD');
const std::string kSingle(78, '\xC4');
const char kPlainKeyLine[] = "Hit any key to continue.";
const char kLeagueKeyLine[] = "Hit L for the league table, any other key to continue.";

struct Entry {
  int score;
  std::string time, date, board, player;
  std::string address = "21:1/100";
};

// LEAGUE.DAT as the league command writes it, with these entries best first.
std::string LeagueDat(const std::vector<Entry> &entries) {
  std::vector<std::string> lines = {"SERIAL\t4", "NEXTSEQ\t9", "NEXTPACKET\t3"};
  int seq = 1;
  for (const Entry &e : entries) {
    char line[256];
    std::snprintf(line, sizeof line, "E\t%d\t%s\t%s\t%s\t%d\t%s\t%s", e.score, e.time.c_str(),
                  e.date.c_str(), e.address.c_str(), seq++, e.board.c_str(), e.player.c_str());
    lines.push_back(line);
  }
  std::string out = "TANDRELLE LEAGUE STATE 1\n";
  for (const std::string &l : lines) out += l + "\n";
  out += "END\t" + std::to_string(lines.size()) + "\n";
  return out;
}

// The rows every league page has, whatever its entries.
void ExpectFrame(const visit::Snapshot &w) {
  for (int row : {1, 3, 21}) {
    EXPECT_TRUE(Cells(w, row, 1, " " + kDouble, kRule)) << row;
    EXPECT_TRUE(Attr(w, row, 80, 1, kHeading)) << row;
  }
  EXPECT_TRUE(Cells(w, 2, 1, std::string(24, ' '), kHeading));
  EXPECT_TRUE(Cells(w, 2, 25, "Tandrelle - League High Scores", kHeading));
  EXPECT_TRUE(Cells(w, 4, 1, " Score  Time   Date      Player", kHeads));
  EXPECT_TRUE(Cells(w, 5, 1, " " + kSingle, kRule));
  EXPECT_TRUE(Cells(w, 24, 28, kPlainKeyLine, kRule));
  // Nothing of the page reaches the last column.
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(w.ch(row, 80), ' ') << "row " << row;
}

// An entry row: the fields from column 2, the names at their columns.
std::string Fields(int score, const std::string &time, const std::string &date) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%5d  %5s  %8s  ", score, time.c_str(), date.c_str());
  return buf;
}

// Something to stand for the table screen underneath.
void PaintBackdrop() {
  od_set_color(2, 2);
  od_clr_scr();
  od_set_cursor(5, 10);
  od_set_color(14, 4);
  od_printf("the table");
  od_set_cursor(23, 3);
  od_set_color(11, 1);
}

::testing::AssertionResult SameScreen(const visit::Snapshot &a, const visit::Snapshot &b) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (a.ch(r, c) != b.ch(r, c) || a.at(r, c) != b.at(r, c))
        return ::testing::AssertionFailure() << "differs at row " << r << " col " << c;
  if (a.row != b.row || a.col != b.col || a.attr != b.attr)
    return ::testing::AssertionFailure() << "cursor or colour differs";
  return ::testing::AssertionSuccess();
}

bool IsLeaguePage(const visit::Snapshot &w) {
  return RowHas(w, 2, "Tandrelle - League High Scores");
}
bool IsAllTimeTable(const visit::Snapshot &w) {
  return RowHas(w, 2, "Tandrelle - All Time High Scores");
}

// A board in a league: the all-time table in a temporary directory, the league's directory
// beside it.
class League : public ::testing::Test {
 protected:
  ScoreDir dir;
  std::string league;
  visit::Snapshot before;
  int result = -1;

  void SetUp() override {
    league = dir.dir() + "/league";
    std::filesystem::create_directories(league + "/OUTBOX");
    ASSERT_EQ(SolitLeagueConfigEntry("LEAGUEDIR", league.c_str()), 1);
    ASSERT_EQ(SolitLeagueConfigEntry("LEAGUEADDRESS", "21:1/101"), 1);
    ASSERT_EQ(SolitLeagueConfigEntry("LEAGUEHUB", "21:1/100"), 1);
    ASSERT_EQ(SolitLeagueConfigEntry("LEAGUEBOARDNAME", "Owl's Roost"), 1);
    ASSERT_EQ(SolitLeagueEnabled(), 1);
  }
  void WriteTable(const std::string &content) { scores::WriteAll(league + "/LEAGUE.DAT", content); }
  std::vector<std::string> Outbox() const {
    std::vector<std::string> out;
    for (auto &e : std::filesystem::directory_iterator(league + "/OUTBOX"))
      out.push_back(scores::ReadAll(e.path().string()));
    return out;
  }
  // The league page alone, over the backdrop, in a visit of its own; its one wait.
  visit::Snapshot Page() {
    visit::Session s;
    s.type(" ");
    EXPECT_TRUE(s.run([&] {
      PaintBackdrop();
      result = SolitLeagueShow();
    }));
    EXPECT_EQ(s.waits().size(), 1u);
    return s.waits().empty() ? visit::Snapshot{} : s.waits().back();
  }
  // SolitHighScores over the backdrop; the caller answers every wait with the keys queued.
  bool Show(visit::Session &s, tScore *record) {
    return s.run([&] {
      PaintBackdrop();
      before = s.screen();
      result = SolitHighScores(record);
    });
  }
};

// ---- The page ----------------------------------------------------------------------------------

TEST_F(League, FifteenEntriesInTheAllTimeTablesColours) {
  std::vector<Entry> entries;
  for (int i = 0; i < LEAGUE_ENTRIES; ++i)
    entries.push_back({900 - 7 * i, i % 2 ? "12:34" : "03:05", "02-28-26",
                       i % 3 ? "Owl's Roost" : "The Fern Gully BBS",
                       "Player " + std::to_string(i + 1), "21:1/" + std::to_string(100 + i % 3)});
  WriteTable(LeagueDat(entries));
  visit::Snapshot w = Page();
  EXPECT_EQ(result, 1);
  ExpectFrame(w);
  // The names are no longer than their columns: each column as wide as its longest name.
  EXPECT_TRUE(Cells(w, 4, 26, "Player     Board", kHeads));
  for (int i = 0; i < LEAGUE_ENTRIES; ++i) {
    const Entry &e = entries[i];
    SCOPED_TRACE(i);
    char name[16];
    std::snprintf(name, sizeof name, "%-9s", e.player.c_str());
    EXPECT_TRUE(
        Cells(w, 6 + i, 1, " " + Fields(e.score, e.time, e.date) + name + "  " + e.board, kEntry));
    int end = 37 + (int)e.board.size();
    EXPECT_TRUE(Cells(w, 6 + i, end, std::string(81 - end, ' '), kHeading));
  }
  // No note: rows 22 and 23 stay blue and empty.
  EXPECT_TRUE(Cells(w, 22, 1, std::string(80, ' '), kHeading));
  EXPECT_TRUE(Cells(w, 23, 1, std::string(80, ' '), kHeading));
}

// The player's and the board's names share columns 26 to 79. A case per rule: both whole; the
// board cut where the player needs no more than half; the player cut where the board needs no
// more than half; both at half where both need more.
TEST_F(League, LongNamesAreCutToTheirColumnsAndNoRowReachesColumn80) {
  const std::string player35 = "Abcdefghij Klmnopqrst Uvwxyz 123456";
  const std::string board39 = "The Very Long Named Bulletin Board Syst";
  ASSERT_EQ(player35.size(), 35u);
  ASSERT_EQ(board39.size(), 39u);
  struct Case {
    std::string player, board;
    int playerWidth, boardWidth;
  };
  const Case cases[] = {
      {"Night Owl", board39, 9, 39},                         // 48 columns: both whole
      {player35, "Fern Gully", 35, 10},                      // 45 columns: both whole
      {player35.substr(0, 26), board39, 26, 26},             // half each
      {player35.substr(0, 20), board39, 20, 32},             // the board takes the rest
      {player35, board39.substr(0, 20), 32, 20},             // the player takes the rest
      {player35, board39, 26, 26},                           // both cut to half
      {std::string(35, 'P'), std::string(39, 'B'), 26, 26},  // no blank to cut at
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.player + " / " + c.board);
    WriteTable(LeagueDat({{400, "10:00", "03-01-26", c.board, c.player},
                          {300, "09:59", "03-01-26", "Short", "Sam"}}));
    visit::Snapshot w = Page();
    ExpectFrame(w);
    int boardCol = 26 + c.playerWidth + 2;
    EXPECT_TRUE(Cells(w, 4, boardCol - 2, "  Board", kHeads));
    EXPECT_TRUE(Cells(w, 6, 26, c.player.substr(0, c.playerWidth), kEntry));
    EXPECT_TRUE(Cells(w, 6, boardCol, c.board.substr(0, c.boardWidth), kEntry));
    EXPECT_TRUE(Cells(w, 7, 26, "Sam" + std::string(c.playerWidth - 1, ' ') + "Short", kEntry));
    EXPECT_LE(boardCol + c.boardWidth - 1, 79);
  }
}

// Names come from other boards: their mark-up shows as text, for every caller who looks.
TEST_F(League, NamesFromTheNetworkAreShownAsText) {
  WriteTable(LeagueDat({{500, "01:02", "03-01-26", "`blue black`Hidden", "`flashing red`Mal"},
                        {400, "01:02", "03-01-26", "Owl`s", "``"}}));
  visit::Snapshot w = Page();
  ExpectFrame(w);
  EXPECT_TRUE(Cells(w, 6, 26, "`flashing red`Mal  `blue black`Hidden", kEntry));
  EXPECT_TRUE(Cells(w, 7, 26, "``                 Owl`s", kEntry));
}

TEST_F(League, AnEmptyOrMissingTableShowsItsFrameAndANote) {
  struct Case {
    const char *what;
    bool write;
  };
  for (const Case &c : {Case{"no table received yet", false}, Case{"a table of none", true}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(league + "/LEAGUE.DAT");
    if (c.write) WriteTable(LeagueDat({}));
    visit::Snapshot w = Page();
    EXPECT_EQ(result, 1);
    ExpectFrame(w);
    EXPECT_TRUE(Cells(w, 4, 26, "Player  Board", kHeads));
    for (int row = 6; row <= 20; ++row)
      EXPECT_TRUE(Cells(w, row, 1, std::string(80, ' '), kHeading)) << row;
    EXPECT_TRUE(Cells(w, 22, 24, "No league games have come in yet.", kHeading));
    EXPECT_TRUE(Cells(w, 23, 1, " " + kDouble, kRule));
  }
}

// A damaged LEAGUE.DAT: a note, nothing of what it holds, and the key line as always.
TEST_F(League, ADamagedTableShowsANoteAndNoEntries) {
  const std::string good = LeagueDat({{500, "01:02", "03-01-26", "Fern Gully", "Mossy"},
                                      {400, "01:03", "03-01-26", "Fern Gully", "Fern"}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut short", good.substr(0, good.size() - 12)},
      {"no END", good.substr(0, good.find("END"))},
      {"a count that does not add up", good.substr(0, good.find("END")) + "END\t9\n"},
      {"another format", "TANDRELLE LEAGUE STATE 7\nEND\t0\n"},
      {"not a table at all", std::string("\x00\xff\x1b[2J binary", 12)},
      {"a field missing", "TANDRELLE LEAGUE STATE 1\nE\t500\t01:02\t03-01-26\tMossy\nEND\t1\n"},
      // A name that would move the cursor or ring the bell on every caller's screen.
      {"a control character in a name",
       LeagueDat({{500, "01:02", "03-01-26", "Fern Gully", "Bell\x07Ringer"}})},
      {"more than fifteen entries",
       LeagueDat(std::vector<Entry>(16, {5, "01:02", "03-01-26", "Fern Gully", "Mossy"}))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    WriteTable(c.second);
    visit::Snapshot w = Page();
    EXPECT_EQ(result, 0);
    ExpectFrame(w);
    for (int row = 6; row <= 20; ++row)
      EXPECT_TRUE(Cells(w, row, 1, std::string(80, ' '), kHeading)) << row;
    EXPECT_TRUE(Cells(w, 22, 20, "The league table cannot be read just now.", kHeading));
    EXPECT_TRUE(Cells(w, 23, 1, " " + kDouble, kRule));
  }
}

// ---- The key at the all-time table --------------------------------------------------------------

// After T (no record): L in either case shows the league page, whose key brings back the screen
// the all-time table leaves; any other key leaves the all-time table as before.
TEST_F(League, LAtTheAllTimeTableShowsTheLeaguePage) {
  WriteTable(LeagueDat({{500, "01:02", "03-01-26", "Fern Gully", "Mossy"}}));
  for (const char *key : {"L", "l"}) {
    SCOPED_TRACE(key);
    visit::Session t;
    t.type(key);
    t.type(" ");
    visit::Snapshot under;
    ASSERT_TRUE(t.run([&] {
      PaintBackdrop();
      under = t.screen();
      result = SolitHighScores(nullptr);
    }));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(t.waits().size(), 2u);
    const visit::Snapshot &table = t.waits()[0];
    EXPECT_TRUE(IsAllTimeTable(table));
    EXPECT_TRUE(Cells(table, 24, 13, kLeagueKeyLine, kRule));
    const visit::Snapshot &page = t.waits()[1];
    EXPECT_TRUE(IsLeaguePage(page));
    ExpectFrame(page);
    EXPECT_TRUE(Cells(page, 6, 26, "Mossy   Fern Gully", kEntry));
    EXPECT_TRUE(SameScreen(t.screen(), under));
  }
  for (const char *key : {" ", "x", "\r", "T"}) {
    SCOPED_TRACE(key);
    visit::Session t;
    t.type(key);
    visit::Snapshot under;
    ASSERT_TRUE(t.run([&] {
      PaintBackdrop();
      under = t.screen();
      result = SolitHighScores(nullptr);
    }));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(t.waits().size(), 1u);
    EXPECT_TRUE(IsAllTimeTable(t.waits()[0]));
    EXPECT_TRUE(SameScreen(t.screen(), under));
  }
}

// At the end of a deal that enters the table: the congratulation, the key line with the league's
// key, the league page, then the screen as it was under the table.
TEST_F(League, LAfterADealThatEnteredTheTable) {
  WriteTable(LeagueDat({{500, "01:02", "03-01-26", "Fern Gully", "Mossy"}}));
  tScore mine = Rec("Night Owl", 12, "04:05", "03-01-26");
  visit::Session s;
  s.type("L");
  s.type(" ");
  ASSERT_TRUE(Show(s, &mine));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(s.waits().size(), 2u);
  const visit::Snapshot &table = s.waits()[0];
  EXPECT_TRUE(IsAllTimeTable(table));
  EXPECT_TRUE(RowHas(table, 22, "Congratulations, you made the all time high score list."));
  EXPECT_TRUE(Cells(table, 24, 13, kLeagueKeyLine, kRule));
  EXPECT_TRUE(IsLeaguePage(s.waits()[1]));
  EXPECT_TRUE(SameScreen(s.screen(), before));
}

// Without a league the key line is the plain one and L is any key.
TEST_F(League, WithoutALeagueLIsAnyKey) {
  SolitLeagueReset();
  visit::Session s;
  s.type("L");
  ASSERT_TRUE(Show(s, nullptr));
  ASSERT_EQ(s.waits().size(), 1u);
  EXPECT_TRUE(Cells(s.waits()[0], 24, 28, kPlainKeyLine, kRule));
  EXPECT_TRUE(SameScreen(s.screen(), before));
}

// ---- The record --------------------------------------------------------------------------------

// A record goes to the league for every deal offered with a score above 0, whether or not it
// enters this board's table; none for the T command, a deal without a score, or a board without
// a league.
TEST_F(League, ARecordForEveryDealOfferedWithAScore) {
  std::vector<tScore> stored(SCORE_RECORDS);
  for (int i = 0; i < SCORE_RECORDS; ++i) stored[i] = Rec("Stored", 50 - i);
  scores::WriteAll(dir.path(), scores::Bytes(stored));
  struct Case {
    const char *what;
    bool offered;
    int score;
    bool league;
    size_t records;  // in the outbox afterwards
  };
  const Case cases[] = {
      {"the T command", false, 0, true, 0},
      {"a deal without a score", true, 0, true, 0},
      {"a score below zero", true, -3, true, 0},
      {"a score below the table's", true, 7, true, 1},
      {"a score that enters the table", true, 60, true, 2},
      {"a board without a league", true, 70, false, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.league) SolitLeagueReset();
    tScore mine = Rec("Night Owl", c.score, "04:05", "03-01-26");
    visit::Session v;
    v.type(" ");
    v.type(" ");
    ASSERT_TRUE(v.run([&] { SolitHighScores(c.offered ? &mine : nullptr); }));
    // The record shows nothing of its own: only the table, when there is one to show.
    for (const visit::Snapshot &w : v.waits()) EXPECT_TRUE(IsAllTimeTable(w));
    std::vector<std::string> records = Outbox();
    ASSERT_EQ(records.size(), c.records);
  }
  std::vector<std::string> records = Outbox();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records[0], "TLR1\t60\t04:05\t03-01-26\tNight Owl\n");
  EXPECT_EQ(records[1], "TLR1\t7\t04:05\t03-01-26\tNight Owl\n");
}

}  // namespace
