// A whole visit's bytes to the caller, byte for byte: a board without a league sends what the
// door sent before it knew of leagues. tests/data/VISIT.SENT holds the bytes of the visit below as
// the program of commit ce7f221 sent them (glibc's rand(): the deal, and so every byte, differs
// under another C library).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "screen_check.h"
#include "solitare.h"
#include "solver.h"
#include "visit.h"

int SolitProgramMain(int argc, char **argv);

namespace {

using screen::FindWait;
using screen::RowHas;

// The recorded bytes hold the deal of glibc's rand(); Windows' C library deals another.
#ifdef _WIN32
const bool kGlibcDeal = false;
#else
const bool kGlibcDeal = true;
#endif

const char kBoard[] = "SysopName Sysop\nSystemName Test Board\n";

// The visit starts at noon UTC, so that the date it shows is the same in every time zone from
// UTC-11 to UTC+11; the seed is the start time's low 16 bits.
const time_t kNoon = 1772366400;  // 2026-03-01 12:00:00 UTC

struct Visit {
  time_t start = 0;
  std::vector<std::string> keys;  // deal 1 up to its first card on a suit pile
};

// The first minute from noon on whose deal the solver wins: its solution's keys up to the first
// card on the suit piles give the first deal a score.
const Visit &ScoringVisit() {
  static const Visit v = [] {
    Visit found;
    for (int minute = 0; minute < 120 && found.keys.empty(); ++minute) {
      time_t t = kNoon + 60 * minute;
      tCards deck[DECK_SLOTS];
      tCards columns[PILE_SLOTS * COLUMN_COUNT];
      solver::deal((unsigned)(t & 0xFFFF), deck, columns);
      solver::Result r = solver::solve(deck, columns, 50000);
      if (!r.won) continue;
      found.start = t;
      for (const solver::Move &m : r.moves) {
        for (char c : m.keys()) found.keys.push_back(std::string(1, c));
        if (m.kind == solver::Move::kToSuits) break;
      }
    }
    return found;
  }();
  return v;
}

// Title and glyph question; deal 1 scores, T shows the all-time table, the deal is quit and
// enters the table; deal 2 is quit at once with no score; no third deal.
visit::ProgramRun RunVisit(const std::string &config, const std::vector<std::string> &atTable = {},
                           const std::vector<std::string> &atEnd = {},
                           const std::map<std::string, std::string> &files = {
                               {"league/OUTBOX/README", "kept"}}) {
  const Visit &v = ScoringVisit();
  visit::ProgramOptions o;
  o.entry = SolitProgramMain;
  o.args = {"-B", "38400", "-P", "1", "-USERNAME", "Night Owl"};
  o.files = files;
  o.files["TANDRELL.CFG"] = config;
  o.start_wall = v.start;
  std::vector<std::string> keys = {"Y"};
  keys.insert(keys.end(), v.keys.begin(), v.keys.end());
  keys.push_back("T");
  keys.insert(keys.end(), atTable.begin(), atTable.end());
  keys.push_back("x");
  keys.insert(keys.end(), {"Q", "Y"});
  keys.insert(keys.end(), atEnd.begin(), atEnd.end());
  keys.insert(keys.end(), {"x", "Y", "Q", "Y", "N"});
  for (const std::string &k : keys) o.script.push_back({k});
  return visit::run_program(o);
}

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The visit went where its script meant it to: both showings of the table, the first deal in
// it, two deals, the farewell.
void ExpectTheVisit(const visit::ProgramRun &run) {
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.vterm_error, "");
  auto table = [](const visit::Snapshot &w) {
    return RowHas(w, 2, "Tandrelle - All Time High Scores");
  };
  int shown = FindWait(run.waits, table);
  ASSERT_GE(shown, 0) << "the T command showed no table";
  int entered = FindWait(run.waits, [&](const visit::Snapshot &w) {
    return table(w) && RowHas(w, 22, "Congratulations, you made the all time high score list.");
  });
  ASSERT_GT(entered, shown) << "the first deal did not enter the table";
  EXPECT_TRUE(RowHas(run.waits[entered], 6, "Night Owl"));
  int deals = 0;
  for (const visit::Snapshot &w : run.waits)
    if (RowHas(w, 24, "Start a NEW game? (Y/N): ")) ++deals;
  EXPECT_EQ(deals, 2);
}

// The league's records the visit left in league/OUTBOX.
size_t Records(const visit::ProgramRun &run) {
  size_t n = 0;
  std::error_code ec;
  for (auto &e : std::filesystem::directory_iterator(run.dir + "/league/OUTBOX", ec))
    if (e.path().filename() != "README") ++n;
  return n;
}

std::string Show(const std::string &bytes, size_t at) {
  size_t from = at > 40 ? at - 40 : 0;
  return screen::show(bytes.substr(from, 80));
}

::testing::AssertionResult SameBytes(const std::string &got, const std::string &want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure()
         << "the bytes differ from byte " << i << " of " << want.size() << " (got " << got.size()
         << ")\n  got:  " << Show(got, i) << "\n  want: " << Show(want, i);
}

const std::string kLeague = std::string(kBoard) +
                            "LeagueDir league\nLeagueAddress 21:1/101\nLeagueHub 21:1/100\n"
                            "LeagueBoardName Owl's Roost\n";

// A board without league keywords, and boards whose league keywords leave the league off (one
// missing, one unusable): the bytes of before.
TEST(VisitBytes, WithoutALeagueTheCallerGetsTheBytesOfBefore) {
  ASSERT_FALSE(ScoringVisit().keys.empty()) << "no deal with a scoring solution found";
  const std::string leagueDir = "LeagueDir league\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no league keywords", kBoard},
      {"no board name",
       std::string(kBoard) + leagueDir + "LeagueAddress 21:1/101\nLeagueHub 21:1/100\n"},
      {"an address that is none", std::string(kBoard) + leagueDir +
                                      "LeagueAddress the board\nLeagueHub 21:1/100\n"
                                      "LeagueBoardName Owl's Roost\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    std::map<std::string, std::string> files = {{"league/OUTBOX/README", "kept"}};
    visit::ProgramRun run = RunVisit(c.second, {}, {}, files);
    ExpectTheVisit(run);
    EXPECT_EQ(Records(run), 0u);
    if (!kGlibcDeal) continue;
    std::string want = Slurp(std::string(TANDRELLE_TEST_DATA) + "/VISIT.SENT");
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(SameBytes(run.sent, want));
  }
  if (!kGlibcDeal) GTEST_SKIP() << "the recorded bytes are of glibc's deal";
}

::testing::AssertionResult SameRows(const visit::Snapshot &a, const visit::Snapshot &b,
                                    int skipRow = 0) {
  for (int r = 1; r <= 25; ++r) {
    if (r == skipRow) continue;
    for (int c = 1; c <= 80; ++c)
      if (a.ch(r, c) != b.ch(r, c) || a.at(r, c) != b.at(r, c))
        return ::testing::AssertionFailure()
               << "differs at row " << r << " col " << c << "\n  " << screen::show(a.text(r))
               << "\n  " << screen::show(b.text(r));
  }
  return ::testing::AssertionSuccess();
}

bool IsLeaguePage(const visit::Snapshot &w) {
  return RowHas(w, 2, "Tandrelle - League High Scores");
}

// A board in a league, the league's table not yet received, a caller who never types L: every
// screen as without a league but the all-time table's key line, which offers the league's page;
// the deal with a score leaves one record, the deal without none.
TEST(VisitBytes, ALeagueChangesOnlyTheAllTimeTablesKeyLine) {
  visit::ProgramRun plain = RunVisit(kBoard);
  visit::ProgramRun league = RunVisit(kLeague);
  ExpectTheVisit(plain);
  ExpectTheVisit(league);
  ASSERT_EQ(league.waits.size(), plain.waits.size());
  int tables = 0;
  for (size_t i = 0; i < plain.waits.size(); ++i) {
    SCOPED_TRACE(i);
    const visit::Snapshot &w = league.waits[i];
    if (RowHas(w, 2, "Tandrelle - All Time High Scores") && w.text(1, 2, 1) == "\xCD") {
      ++tables;
      EXPECT_TRUE(SameRows(w, plain.waits[i], 24));
      EXPECT_EQ(w.trimmed(24),
                std::string(12, ' ') + "Hit L for the league table, any other key to continue.");
      EXPECT_EQ(plain.waits[i].trimmed(24), std::string(27, ' ') + "Hit any key to continue.");
    } else {
      EXPECT_TRUE(SameRows(w, plain.waits[i]));
    }
  }
  EXPECT_EQ(tables, 2);
  EXPECT_NE(league.sent, plain.sent);
  EXPECT_EQ(Records(league), 1u);

  // The league's directory is not there: the same screens; the record is not kept, and the log
  // says so.
  visit::ProgramRun absent = RunVisit(kLeague, {}, {}, {});
  ExpectTheVisit(absent);
  ASSERT_EQ(absent.waits.size(), league.waits.size());
  for (size_t i = 0; i < league.waits.size(); ++i)
    EXPECT_TRUE(SameRows(absent.waits[i], league.waits[i])) << i;
  EXPECT_EQ(absent.sent, league.sent);
  EXPECT_EQ(Records(absent), 0u);
  EXPECT_NE(absent.read_file("SOL_0001.LOG").find("the record of Night Owl"), std::string::npos)
      << absent.read_file("SOL_0001.LOG");
}

// L at the all-time table after T and at the end of the deal: the league page each time, and
// after its key every screen as in the visit whose caller did not look.
TEST(VisitBytes, LAfterTAndAfterADealShowsTheLeaguePage) {
  visit::ProgramRun looked = RunVisit(kLeague, {"L"}, {"l"});
  visit::ProgramRun not_looked = RunVisit(kLeague);
  ExpectTheVisit(looked);
  std::vector<visit::Snapshot> rest;
  int pages = 0;
  for (const visit::Snapshot &w : looked.waits) {
    if (IsLeaguePage(w)) {
      ++pages;
      EXPECT_TRUE(RowHas(w, 22, "No league games have come in yet."));
      EXPECT_TRUE(RowHas(w, 24, "Hit any key to continue."));
    } else {
      rest.push_back(w);
    }
  }
  EXPECT_EQ(pages, 2);
  ASSERT_EQ(rest.size(), not_looked.waits.size());
  for (size_t i = 0; i < rest.size(); ++i) EXPECT_TRUE(SameRows(rest[i], not_looked.waits[i])) << i;
  EXPECT_EQ(Records(looked), 1u);
}

}  // namespace
