// The all-time table: the ranking rule, and the screen cell by cell.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "score_helpers.h"
#include "scorefile.h"
#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

using scores::Rec;
using scores::ScoreDir;
using screen::Attr;
using screen::Cells;

const int kRule = 0x1F;     // white on blue
const int kHeading = 0x1E;  // yellow on blue, also the cleared screen
const int kHeads = 0x1A;    // bright green on blue
const int kEntry = 0x1B;    // bright cyan on blue
const int kMarked = 0x31;   // blue on cyan

const std::string kDouble(78, '\xCD');
const std::string kSingle(78, '\xC4');

// ---- Ranking -----------------------------------------------------------------------------------

// Fifteen records named a..o; the scores hold ties and end in a zero.
std::vector<tScore> Lettered(const std::vector<int> &points) {
  std::vector<tScore> t;
  for (size_t i = 0; i < points.size(); ++i) {
    char name[2] = {(char)('a' + i), 0};
    t.push_back(Rec(name, points[i]));
  }
  return t;
}

std::string Names(const std::vector<tScore> &t) {
  std::string s;
  for (const tScore &r : t) s += r.szPlayerName[0];
  return s;
}

TEST(HighScoreRank, TiesRankAboveAndNothingBelowOneEnters) {
  const std::vector<int> withTies = {100, 90, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 5, 1, 1};
  const std::vector<int> withZeros = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0};
  const struct {
    const std::vector<int> &table;
    int score;
    int rank;
    const char *order;  // X is the new record
  } cases[] = {
      {withTies, 101, 1, "Xabcdefghijklmn"},
      {withTies, 100, 1, "Xabcdefghijklmn"},  // equal to the top: above it
      {withTies, 95, 2, "aXbcdefghijklmn"},
      {withTies, 90, 2, "aXbcdefghijklmn"},  // above the first of two equal scores
      {withTies, 5, 12, "abcdefghijkXlmn"},
      {withTies, 1, 14, "abcdefghijklmXn"},  // equal to rank 15: enters, o drops out
      {withTies, 0, 0, "abcdefghijklmno"},
      {withTies, -3, 0, "abcdefghijklmno"},
      {withZeros, 1, 9, "abcdefghXijklmn"},  // first place whose score is not higher
      {withZeros, 0, 0, "abcdefghijklmno"},  // zero never enters, even over zeros
      {withZeros, 32767, 1, "Xabcdefghijklmn"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "score " << c.score);
    std::vector<tScore> t = Lettered(c.table);
    std::vector<tScore> before = t;
    tScore mine = Rec("X", c.score);
    EXPECT_EQ(SolitAddHighScore(t.data(), &mine), c.rank);
    EXPECT_EQ(Names(t), c.order);
    if (c.rank > 0) {
      EXPECT_EQ(std::memcmp(&t[c.rank - 1], &mine, sizeof mine), 0);
    } else {
      EXPECT_EQ(scores::Bytes(t), scores::Bytes(before));
    }
  }
}

// ---- The screen --------------------------------------------------------------------------------

// Something to stand for the table screen underneath, with a cursor and colour of its own.
void PaintBackdrop() {
  od_set_color(2, 2);
  od_clr_scr();
  od_set_cursor(5, 10);
  od_set_color(14, 4);
  od_printf("the table");
  od_set_cursor(23, 3);
  od_set_color(11, 1);
}

::testing::AssertionResult SameRows(const visit::Snapshot &a, const visit::Snapshot &b, int first,
                                    int last) {
  for (int r = first; r <= last; ++r)
    for (int c = 1; c <= 80; ++c)
      if (a.ch(r, c) != b.ch(r, c) || a.at(r, c) != b.at(r, c))
        return ::testing::AssertionFailure() << "differs at row " << r << " col " << c;
  return ::testing::AssertionSuccess();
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

// The text of an entry row from column 17.
std::string EntryText(int score, const std::string &time, const std::string &date,
                      const std::string &name) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%5d  %5.5s  %9.9s  %s", score, time.c_str(), date.c_str(),
                name.c_str());
  return buf;
}

// The rows every showing has, whatever the entries.
void ExpectFrame(const visit::Snapshot &w) {
  for (int row : {1, 3, 21}) {
    EXPECT_TRUE(Cells(w, row, 1, " " + kDouble, kRule));
    EXPECT_TRUE(Attr(w, row, 80, 1, kHeading));
  }
  EXPECT_TRUE(Cells(w, 2, 1, std::string(23, ' '), kHeading));
  EXPECT_TRUE(Cells(w, 2, 24, "Tandrelle - All Time High Scores", kHeading));
  EXPECT_TRUE(Cells(w, 4, 1, std::string(16, ' ') + "Score  Time    Date      Player", kHeads));
  EXPECT_TRUE(Cells(w, 5, 1, " " + kSingle, kRule));
  EXPECT_TRUE(Cells(w, 24, 28, "Hit any key to continue.", 0x1F));
}

class HighScoreScreen : public ::testing::Test {
 protected:
  ScoreDir dir;
  visit::Session s;
  visit::Snapshot before;
  std::string today;
  int result = -1;

  // Runs SolitHighScores over the backdrop (with the deal's end message on row 23, if given);
  // the caller answers every wait.
  bool Show(tScore *record, const char *endMessage = nullptr) {
    return s.run([&] {
      char date[16] = "";
      GetTodaysDate(date);
      today = date;
      PaintBackdrop();
      if (endMessage != nullptr) {
        od_printf("%s", endMessage);
        od_set_cursor(23, 3);
      }
      before = s.screen();
      result = SolitHighScores(record);
    });
  }
};

TEST_F(HighScoreScreen, FirstShowingCreatesThePlaceholderTable) {
  s.type(" ");
  ASSERT_TRUE(Show(nullptr));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(s.waits().size(), 1u);
  const visit::Snapshot &w = s.waits()[0];
  ExpectFrame(w);
  for (int row = 6; row <= 20; ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(Cells(w, row, 1, std::string(16, ' '), kEntry));
    EXPECT_TRUE(Cells(w, row, 17, EntryText(0, "99:99", today, "Quillbrook"), kEntry));
    EXPECT_TRUE(Cells(w, row, 52, std::string(29, ' '), kHeading));
  }
  // No entry is new: no bar, and rows 22 and 23 stay blue and empty.
  EXPECT_TRUE(Cells(w, 22, 1, std::string(80, ' '), kHeading));
  EXPECT_TRUE(Cells(w, 23, 1, std::string(80, ' '), kHeading));
  EXPECT_TRUE(SameScreen(s.screen(), before));
  EXPECT_EQ(dir.data().size(), 810u);
}

TEST_F(HighScoreScreen, NewEntryIsMarkedAndCongratulated) {
  std::vector<tScore> stored(SCORE_RECORDS);
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Player %02d", i + 1);
    stored[i] = Rec(name, 500 - 10 * i, "12:34", "01-02-03");
  }
  scores::WriteAll(dir.path(), scores::Bytes(stored));
  tScore mine = Rec("Night Owl", 485, "99:59", "03-01-26");
  s.type(" ");
  ASSERT_TRUE(Show(&mine));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(s.waits().size(), 1u);
  const visit::Snapshot &w = s.waits()[0];
  ExpectFrame(w);
  EXPECT_TRUE(Cells(w, 7, 17, EntryText(490, "12:34", "01-02-03", "Player 02"), kEntry));
  // The bar runs from column 17 to three columns past the name.
  EXPECT_TRUE(Cells(w, 8, 1, std::string(16, ' '), kEntry));
  EXPECT_TRUE(Cells(w, 8, 17, EntryText(485, "99:59", "03-01-26", "Night Owl") + "   ", kMarked));
  EXPECT_TRUE(Attr(w, 8, 54, 27, kHeading));
  EXPECT_TRUE(Cells(w, 9, 17, EntryText(480, "12:34", "01-02-03", "Player 03"), kEntry));
  EXPECT_TRUE(Cells(w, 20, 17, EntryText(370, "12:34", "01-02-03", "Player 14"), kEntry));
  EXPECT_TRUE(Cells(w, 22, 1, std::string(12, ' '), kHeading));
  EXPECT_TRUE(
      Cells(w, 22, 13, "Congratulations, you made the all time high score list.", kHeading));
  EXPECT_TRUE(Cells(w, 23, 1, " " + kDouble, kRule));
  EXPECT_TRUE(SameScreen(s.screen(), before));

  std::vector<tScore> want = stored;
  want.insert(want.begin() + 2, mine);
  want.resize(SCORE_RECORDS);
  EXPECT_EQ(dir.data(), scores::Bytes(want));
}

// 35 characters is the longest name: it ends at column 76, its bar at 79. A damaged record
// whose name has no terminating zero shows no more than that.
TEST_F(HighScoreScreen, LongestNamesStayInsideTheRow) {
  const std::string longest = "Abcdefghij Klmnopqrst Uvwxyz 123456";
  ASSERT_EQ(longest.size(), 35u);
  std::vector<tScore> stored(SCORE_RECORDS);
  for (int i = 0; i < SCORE_RECORDS; ++i) stored[i] = Rec(longest.c_str(), 100 - i);
  std::memset(stored[1].szPlayerName, 'Z', sizeof stored[1].szPlayerName);
  scores::WriteAll(dir.path(), scores::Bytes(stored));
  tScore mine = Rec(longest.c_str(), 200);
  s.type(" ");
  ASSERT_TRUE(Show(&mine));
  ASSERT_EQ(s.waits().size(), 1u);
  const visit::Snapshot &w = s.waits()[0];
  ExpectFrame(w);
  EXPECT_TRUE(Cells(w, 6, 42, longest + "   ", kMarked));
  EXPECT_TRUE(Attr(w, 6, 80, 1, kHeading));
  EXPECT_TRUE(Cells(w, 7, 42, longest, kEntry));
  EXPECT_TRUE(Cells(w, 7, 77, "    ", kHeading));
  EXPECT_TRUE(Cells(w, 8, 42, std::string(35, 'Z'), kEntry));
  EXPECT_TRUE(Cells(w, 8, 77, "    ", kHeading));
  EXPECT_TRUE(Cells(w, 9, 17, EntryText(98, "07:45", "06-21-96", longest), kEntry));
}

// Names are other callers' input, shown to everyone: their mark-up is text, and the stored bytes
// stay as they were.
TEST_F(HighScoreScreen, MarkUpInNamesIsShownAsText) {
  const std::string names[] = {"`flashing bright red`Mal", "`black black`", "Owl`blue", "``"};
  std::vector<tScore> stored(SCORE_RECORDS);
  for (int i = 0; i < SCORE_RECORDS; ++i) stored[i] = Rec(names[i % 4].c_str(), 100 - i);
  scores::WriteAll(dir.path(), scores::Bytes(stored));
  tScore mine = Rec("`red`Night`grey` Owl", 200);
  s.type(" ");
  ASSERT_TRUE(Show(&mine));
  ASSERT_EQ(s.waits().size(), 1u);
  const visit::Snapshot &w = s.waits()[0];
  ExpectFrame(w);
  EXPECT_TRUE(Cells(w, 6, 42, std::string("`red`Night`grey` Owl") + "   ", kMarked));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(Cells(w, 7 + i, 17, EntryText(100 - i, "07:45", "06-21-96", names[i]), kEntry));
  }
  std::vector<tScore> want = stored;
  want.insert(want.begin(), mine);
  want.resize(SCORE_RECORDS);
  EXPECT_EQ(dir.data(), scores::Bytes(want));
}

// A record that does not enter shows nothing and leaves the file as it was.
TEST_F(HighScoreScreen, RecordOutsideTheTableShowsNothing) {
  std::vector<tScore> stored(SCORE_RECORDS);
  for (int i = 0; i < SCORE_RECORDS; ++i) stored[i] = Rec("Stored", 50 - i);
  scores::WriteAll(dir.path(), scores::Bytes(stored));
  for (int score : {35, 0, -1}) {
    SCOPED_TRACE(score);
    tScore mine = Rec("Night Owl", score);
    ASSERT_TRUE(Show(&mine));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(s.waits().empty());
    EXPECT_TRUE(SameScreen(s.screen(), before));
    EXPECT_EQ(dir.data(), scores::Bytes(stored));
  }
}

TEST_F(HighScoreScreen, ZeroScoreOnAFirstVisitOnlyCreatesTheFile) {
  tScore mine = Rec("Night Owl", 0);
  ASSERT_TRUE(Show(&mine));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(s.waits().empty());
  std::string data = dir.data();
  ASSERT_EQ(data.size(), 810u);
  EXPECT_EQ(data.substr(0, 10), "Quillbrook");
}

// The table cannot be read: the message with its two keys, then what the working table
// holds; a record offered then is not entered, and nothing is written over the file.
TEST_F(HighScoreScreen, UnreadableTableIsReportedAndLeftAlone) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.path()));
  for (int i = 0; i < 3; ++i) s.type(" ");
  ASSERT_TRUE(Show(nullptr));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(s.waits().size(), 3u);
  const visit::Snapshot &msg = s.waits()[0];
  EXPECT_TRUE(Cells(msg, 23, 23, "Problems opening SOLITARE.DAT file.", 0x4E));
  EXPECT_TRUE(Attr(msg, 23, 1, 80, 0x4E));
  EXPECT_TRUE(Cells(msg, 24, 28, "Hit any key to continue.", 0x4F));
  EXPECT_TRUE(Cells(s.waits()[1], 24, 28, "Hit any key to continue.", 0x1F));
  const visit::Snapshot &w = s.waits()[2];
  ExpectFrame(w);
  EXPECT_TRUE(Cells(w, 6, 17, EntryText(0, "", "", ""), kEntry));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));

  tScore mine = Rec("Night Owl", 40);
  for (int i = 0; i < 2; ++i) s.type(" ");
  ASSERT_TRUE(Show(&mine));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(s.waits().size(), 5u);
  // Only the message went over the table; no table was shown.
  EXPECT_TRUE(SameRows(s.waits()[3], before, 1, 22));
  EXPECT_TRUE(Cells(s.waits()[3], 23, 23, "Problems opening SOLITARE.DAT file.", 0x4E));
  EXPECT_TRUE(SameRows(s.screen(), before, 1, 22));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
  EXPECT_FALSE(dir.exists("SOLITARE.NEW"));
}

// A file-size limit is POSIX's: Windows has none to play a full disk with.
#ifndef _WIN32
// The record enters but the new table cannot be stored (a full disk, played by a file-size
// limit): the caller is told, no table claims the entry, and the stored table stays whole.
TEST_F(HighScoreScreen, EntryThatCannotBeStoredIsReportedNotShown) {
  std::vector<tScore> stored(SCORE_RECORDS);
  for (int i = 0; i < SCORE_RECORDS; ++i) stored[i] = Rec("Stored", 50 - i);
  scores::WriteAll(dir.path(), scores::Bytes(stored));
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = {500, old_limit.rlim_max};
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  tScore mine = Rec("Night Owl", 45);
  s.type(" ");
  s.type(" ");
  bool ran = Show(&mine, "Not bad... You didn't beat the game but you did move 45 cards.");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(ran);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(s.waits().size(), 2u);
  // First the deal's result on row 23 stays readable, with a key asked for below it.
  const visit::Snapshot &result_read = s.waits()[0];
  EXPECT_TRUE(SameRows(result_read, before, 1, 23));
  EXPECT_NE(result_read.text(23).find("you did move 45 cards."), std::string::npos);
  EXPECT_TRUE(Cells(result_read, 24, 28, "Hit any key to continue.", 0x1F));
  const visit::Snapshot &msg = s.waits()[1];
  EXPECT_TRUE(Cells(msg, 23, 23, "Problems saving SOLITARE.DAT file.", 0x4E));
  EXPECT_TRUE(SameRows(msg, before, 1, 22)) << "no table was shown";
  EXPECT_EQ(dir.data(), scores::Bytes(stored));
  EXPECT_FALSE(dir.exists("SOLITARE.NEW"));
}
#endif

}  // namespace
