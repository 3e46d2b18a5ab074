// Whole deals through the play loop: prompts and their echoes, the loop's messages, the cursor,
// the clock, the end of a deal with its score and record, and a deal played to a win.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "screen_check.h"
#include "solitare.h"
#include "solver.h"
#include "visit.h"

namespace {

using screen::Attr;
using screen::Cells;
using screen::FindWait;
using screen::RowHas;

const int kPrompt = 0x1B;  // bright cyan on blue
const int kEcho = 0x1E;    // yellow on blue
const int kError = 0x4E;   // yellow on red
const int kKeyLine = 0x4F;

// A deal the solver wins, found once for the whole run.
const solver::Found &Winnable() {
  static const solver::Found found = solver::find_winnable(1, 80, 50000);
  return found;
}

// The keys of the first n moves of a solution.
std::vector<std::string> KeysOf(const std::vector<solver::Move> &moves, size_t n) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < n && i < moves.size(); i++)
    for (char c : moves[i].keys()) keys.push_back(std::string(1, c));
  return keys;
}

// The number of moves after which `score` cards are on the suit piles.
size_t MovesToScore(const std::vector<solver::Move> &moves, int score) {
  int got = 0;
  for (size_t i = 0; i < moves.size(); i++) {
    if (moves[i].kind == solver::Move::kToSuits) got++;
    if (got == score) return i + 1;
  }
  return moves.size();
}

// One visit playing SolitPlayGame on a seeded deal; every key arrives at a wait of its own, as
// a caller answers what the screen asks.
struct Play {
  visit::Session s;
  unsigned seed;
  int result = -1;

  explicit Play(unsigned seed_, visit::SessionOptions o = {}) : s(o), seed(seed_) {}
  void keys(const std::string &k) {
    for (char c : k) s.type(std::string(1, c));
  }
  void keys(const std::vector<std::string> &k) {
    for (const std::string &c : k) s.type(c);
  }
  bool run(const std::function<void()> &before = {}) {
    return s.run([&] {
      std::snprintf(gszScoreFile, sizeof gszScoreFile, "%s/SOLITARE.DAT", s.dir().c_str());
      od_control.od_inactivity = 0;  // long idle stretches below are on purpose
      if (before) before();
      srand(seed);
      result = SolitPlayGame();
    });
  }
  const std::vector<visit::Snapshot> &waits() const { return s.waits(); }
};

// Row 23 keeps the first prompt while the second prompt or a question stands on row 24.
bool AtFirstPrompt(const visit::Snapshot &w) {
  return RowHas(w, 23, "Choice? (<>01234567NTHRQ):") && w.trimmed(24).empty();
}
bool AtSecondPrompt(const visit::Snapshot &w) { return RowHas(w, 24, "Move to? (<>1234567SAH):"); }
bool AtNewGame(const visit::Snapshot &w) { return RowHas(w, 24, "Start a NEW game? (Y/N): "); }
bool AtQuit(const visit::Snapshot &w) { return RowHas(w, 24, "Quit game? (Y/N): "); }

// Which label carries the red band: 0 to 8, or -1 for none.
int MarkedColumn(const visit::Snapshot &w) {
  if (w.at(7, 4) == 0x4E) return 0;
  for (int n = 1; n <= 7; n++)
    if (w.at(2, 16 + 7 * (n - 1)) == 0x4E) return n;
  if (w.at(2, 69) == 0x4E) return 8;
  return -1;
}

// A message of the loop: centred in yellow on red, the key line under it.
::testing::AssertionResult ShowsMessage(const visit::Snapshot &w, const std::string &text) {
  int col = 40 - (int)text.size() / 2;
  auto r = Cells(w, 23, col, text, kError);
  if (!r) return r;
  r = Attr(w, 23, 1, 80, kError);
  if (!r) return r;
  return Cells(w, 24, 28, "Hit any key to continue.", kKeyLine);
}

TEST(PlayLoop, FirstPromptOverAFreshDeal) {
  Play p(Winnable().seed);
  p.keys("QYN");
  ASSERT_TRUE(p.run());
  EXPECT_EQ(p.result, 1);
  const auto &w = p.waits();
  ASSERT_FALSE(w.empty());
  const visit::Snapshot &first = w[0];
  ASSERT_TRUE(AtFirstPrompt(first));

  EXPECT_TRUE(Cells(first, 23, 3, "Choice? (<>01234567NTHRQ):", kPrompt));
  EXPECT_TRUE(Attr(first, 23, 1, 80, kPrompt));
  EXPECT_TRUE(Attr(first, 24, 1, 80, kPrompt));
  EXPECT_EQ(first.row, 23);
  EXPECT_EQ(first.col, 29);  // just after the prompt text
  EXPECT_TRUE(Cells(first, 1, 3, "00:00:00", kEcho));
  EXPECT_TRUE(Cells(first, 1, 70, "Score: 0", kEcho));
  EXPECT_EQ(MarkedColumn(first), 1);  // the cursor starts on column 1

  // The deal on screen is the one the seed gives.
  tCards deck[DECK_SLOTS], columns[PILE_SLOTS * COLUMN_COUNT];
  solver::deal(p.seed, deck, columns);
  for (int n = 1; n <= 7; n++) {
    const tCards &last = columns[PILE_SLOTS * n + n - 1];
    EXPECT_TRUE(Cells(first, 2 + n, 17 + 7 * (n - 1), last.szCardDisp[0])) << n;
  }
  EXPECT_TRUE(Cells(first, 3, 59,
                    "\xDA\xC4\xC4\xC4"
                    "6",
                    0x17));
}

TEST(PlayLoop, QuitQuestionAndTheEndOfADealWithNoCardMoved) {
  Play p(Winnable().seed);
  p.keys("QYN");
  ASSERT_TRUE(p.run());
  EXPECT_EQ(p.result, 1);
  const auto &w = p.waits();
  int quit = FindWait(w, AtQuit);
  ASSERT_GE(quit, 0);
  EXPECT_TRUE(Cells(w[quit], 23, 30, "Quit Game", kEcho));
  EXPECT_TRUE(Cells(w[quit], 24, 3, "Quit game? (Y/N): ", kPrompt));
  EXPECT_TRUE(Attr(w[quit], 24, 21, 60, kPrompt));  // the rest of the row cleared blue

  int end = FindWait(w, AtNewGame, quit);
  ASSERT_GE(end, 0);
  const std::string msg =
      "No cards moved... Try again, the idea is to move the cards to the suit piles.";
  EXPECT_TRUE(Cells(w[end], 23, 40 - (int)msg.size() / 2, msg, kPrompt));
  EXPECT_TRUE(Cells(w[end], 24, 3, "Start a NEW game? (Y/N): ", kPrompt));
  EXPECT_TRUE(Cells(w[end], 1, 70, "Score: 0", kEcho));
  // The answers are echoed after their questions; the last stays on the screen.
  EXPECT_NE(p.s.sent().find("Yes"), std::string::npos);
  EXPECT_TRUE(Cells(p.s.screen(), 24, 3, "Start a NEW game? (Y/N): No"));
  EXPECT_TRUE(Cells(p.s.screen(), 24, 28, "No", kEcho));
}

TEST(PlayLoop, QuitAnsweredNoGoesOnWithTheSameDealAndClock) {
  Play p(Winnable().seed);
  p.s.type_at(30500, "q");
  p.keys("n");
  p.s.type_at(45500, "q");
  p.keys("yn");
  ASSERT_TRUE(p.run());
  const auto &w = p.waits();
  int quit = FindWait(w, AtQuit);
  ASSERT_GE(quit, 0);
  int again = FindWait(w, AtFirstPrompt, quit);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(Cells(w[again], 1, 3, "00:00:30", kEcho));
  for (int r = 2; r <= 22; r++) EXPECT_EQ(w[again].text(r), w[0].text(r)) << "row " << r;
  int end = FindWait(w, AtNewGame, again);
  ASSERT_GE(end, 0);
  EXPECT_TRUE(Cells(w[end], 1, 3, "00:00:45", kEcho));
}

// The loop's own refusals, each shown until a key is pressed.
TEST(PlayLoop, MessagesOfTheTwoPrompts) {
  tCards deck[DECK_SLOTS], columns[PILE_SLOTS * COLUMN_COUNT];
  solver::deal(Winnable().seed, deck, columns);
  // A column whose card the suits refuse, to put the cursor on the suit piles.
  int no_ace = 1;
  while (columns[PILE_SLOTS * no_ace + no_ace - 1].iCardValue == 1) no_ace++;
  std::string c(1, (char)('0' + no_ace));

  struct Case {
    std::string keys;  // up to the message
    std::string message;
    int marked;  // the column under the cursor while it shows
  } cases[] = {
      {"0", "Illegal move: There is no card in column 0 to move", 0},
      {c + "S x\r", "Illegal move: You can't move a card from the suit piles.", 8},
      {"3\r", "Illegal move: You attempted to move a card to the same column.", 3},
      {"N0\r", "Illegal move: You can't move a card to this pile.", 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(screen::show(k.keys));
    Play p(Winnable().seed);
    p.keys(k.keys);
    p.keys("xQYN");
    ASSERT_TRUE(p.run());
    const auto &w = p.waits();
    int shown = FindWait(w, [&](const visit::Snapshot &s) { return RowHas(s, 23, k.message); });
    ASSERT_GE(shown, 0);
    EXPECT_TRUE(ShowsMessage(w[shown], k.message));
    EXPECT_EQ(MarkedColumn(w[shown]), k.marked);
    // The key put the game back at the first prompt, rows cleared.
    ASSERT_LT(shown + 1, (int)w.size());
    EXPECT_TRUE(AtFirstPrompt(w[shown + 1]));
    EXPECT_TRUE(Attr(w[shown + 1], 24, 1, 80, kPrompt));
  }
}

TEST(PlayLoop, SecondPromptWithTheSourceEchoed) {
  Play p(Winnable().seed);
  p.keys("3AQYN");
  ASSERT_TRUE(p.run());
  const auto &w = p.waits();
  int second = FindWait(w, AtSecondPrompt);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(Cells(w[second], 23, 30, "Column 3", kEcho));
  EXPECT_TRUE(Cells(w[second], 24, 3, "Move to? (<>1234567SAH):", kPrompt));
  EXPECT_EQ(w[second].row, 24);
  EXPECT_EQ(w[second].col, 27);
  EXPECT_EQ(MarkedColumn(w[second]), 3);
  // "A" drops the move: straight back to the first prompt of the same deal.
  ASSERT_LT(second + 1, (int)w.size());
  EXPECT_TRUE(AtFirstPrompt(w[second + 1]));
  EXPECT_NE(p.s.sent().find("Abort."), std::string::npos);
}

// Cursor keys at the first prompt end the cycle; at the second they keep it open. The mark
// follows the cursor, the source never reaches the suit piles, the target never the discard.
TEST(PlayLoop, CursorKeysMoveTheMark) {
  Play p(Winnable().seed);
  // First prompt: 1 -> 0 -> 7 -> 0 -> 1. Then column 1, and at the second prompt 1 -> 8 -> 1
  // -> 2, then abort.
  p.keys(",<.>1<>.AQYN");
  ASSERT_TRUE(p.run());
  std::string marks;  // one letter per prompt (F first, S second) and the marked column
  for (const visit::Snapshot &w : p.waits()) {
    if (AtFirstPrompt(w)) marks += "F" + std::to_string(MarkedColumn(w)) + " ";
    if (AtSecondPrompt(w)) marks += "S" + std::to_string(MarkedColumn(w)) + " ";
  }
  EXPECT_EQ(marks, "F1 F0 F7 F0 F1 S1 S8 S1 S2 F2 ");
}

// Echoes followed by a pause are gone before the next wait; the caller still got them, in order.
TEST(PlayLoop, EchoesOfTheCommandsReachTheCaller) {
  Play p(Winnable().seed);
  // Next card, refresh, top scores (a key closes the table), help (a key per page).
  p.keys("NRTx?xxxxQYN");
  ASSERT_TRUE(p.run());
  const std::string &sent = p.s.sent();
  size_t at = 0;
  for (const char *echo : {"Next Card", "Refresh screen.", "Top Scores.", "Help."}) {
    size_t found = sent.find(echo, at);
    EXPECT_NE(found, std::string::npos) << echo;
    if (found != std::string::npos) at = found;
  }
  // The refresh leaves no column marked; the next prompt marks the cursor's column again.
  const auto &w = p.waits();
  ASSERT_GE(w.size(), 3u);
  EXPECT_TRUE(AtFirstPrompt(w[2]));  // N at w[0], R at w[1], T at w[2]
  EXPECT_EQ(MarkedColumn(w[2]), 1);
}

// A second run in the same process, started as SolitInit starts one, plays as the first did:
// the prompt's idle rhythm and the status line's start are the run's, not left over.
TEST(PlayLoop, EveryRunStartsAsAFreshProcess) {
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    SolitRunStart();
    Play p(Winnable().seed);
    p.keys("NRTx?xxxxQYN");
    ASSERT_TRUE(p.run());
    size_t at = p.s.sent().find("Next Card");
    EXPECT_NE(at, std::string::npos);
    EXPECT_NE(p.s.sent().find("Refresh screen.", at), std::string::npos);
    const auto &w = p.waits();
    ASSERT_GE(w.size(), 3u);
    EXPECT_TRUE(AtFirstPrompt(w[2]));
    EXPECT_EQ(MarkedColumn(w[2]), 1);
  }
}

// Something written over the table without the game knowing (here a time-warning hook that
// leaves no flag) stays until the caller asks for the refresh.
void Scribble(char *) {
  od_set_cursor(15, 30);
  od_printf("JUNK");
}

TEST(PlayLoop, RefreshRepaintsTheTable) {
  visit::SessionOptions o;
  o.user_timelimit = 3;  // a warning at the first minute
  Play p(Winnable().seed, o);
  p.s.type_at(70500, ".");
  p.keys("RQYN");
  ASSERT_TRUE(p.run([] { od_control.od_time_msg_func = Scribble; }));
  const auto &w = p.waits();
  auto junk = [](const visit::Snapshot &s) { return RowHas(s, 15, "JUNK"); };
  int scribbled = FindWait(w, junk);
  ASSERT_GE(scribbled, 0);
  int cleaned = FindWait(
      w, [&](const visit::Snapshot &s) { return !junk(s); }, scribbled);
  ASSERT_GE(cleaned, 0);
  // Still there after the cursor key; gone after R.
  int after_cursor = FindWait(
      w, [](const visit::Snapshot &s) { return AtFirstPrompt(s) && MarkedColumn(s) == 2; });
  ASSERT_GE(after_cursor, 0);
  EXPECT_TRUE(junk(w[after_cursor]));
  EXPECT_GT(cleaned, after_cursor);
  EXPECT_EQ(w[cleaned].text(15), w[0].text(15));
}

// Ends of a deal by the number of cards on the suit piles, with the record offered each time.
TEST(PlayLoop, EndOfDealMessagesAndTheRecord) {
  const solver::Found &f = Winnable();
  ASSERT_TRUE(f.result.won) << "no winnable seed found";
  struct Case {
    int score;
    std::string message;
  } cases[] = {
      {1, "You've got the idea... Now move all the cards to the suit piles."},
      {2, "Not bad... You didn't beat the game but you did move 2 cards."},
      {17, "Not bad... You didn't beat the game but you did move 17 cards."},
      {51, "Not bad... You didn't beat the game but you did move 51 cards."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.score);
    Play p(f.seed);
    p.keys(KeysOf(f.result.moves, MovesToScore(f.result.moves, c.score)));
    p.s.type_at(125500, "Q");  // quit at 2:05 into the deal
    p.keys("Yx");              // the table shows the new entry until a key
    p.keys("N");
    ASSERT_TRUE(p.run());
    const auto &w = p.waits();
    int end = FindWait(w, AtNewGame);
    ASSERT_GE(end, 0);
    EXPECT_TRUE(Cells(w[end], 23, 40 - (int)c.message.size() / 2, c.message, kPrompt));
    EXPECT_TRUE(Cells(w[end], 1, 70, "Score: " + std::to_string(c.score), kEcho));
    std::string file = p.s.read_file("SOLITARE.DAT");
    ASSERT_EQ(file.size(), 810u);
    EXPECT_STREQ(file.c_str(), "Night Owl");
    EXPECT_EQ((uint8_t)file[36] | (uint8_t)file[37] << 8, c.score);
    EXPECT_STREQ(file.c_str() + 38, "02:05");
    EXPECT_STREQ(file.c_str() + 44, "03-01-26");
  }
}

// The deal played to a win: the 52nd card ends it without a question; the bonus follows the
// time of that last command.
TEST(PlayLoop, WinningDealScoresTheSpeedBonus) {
  const solver::Found &f = Winnable();
  ASSERT_TRUE(f.result.won) << "no winnable seed found";
  struct Case {
    int64_t last_key_ms;
    int final_score;
    const char *time;   // in the record
    const char *clock;  // on the title line
  } cases[] = {
      {300500, 82, "05:00", "00:05:00"},
      {599900, 52, "09:59", "00:09:59"},  // (600 - 599) / 10 truncates to nothing
      {600500, 52, "10:00", "00:10:00"},
      {700500, 52, "11:40", "00:11:40"},  // late: no bonus, and nothing taken off
      {5999500, 52, "99:59", "01:39:59"},
      {6000500, 52, "99:59", "01:40:00"},   // 100 minutes do not fit: held at 99:59
      {33000500, 52, "99:59", "09:06:07"},  // past 32767 s: held, never wrapped
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last_key_ms);
    visit::SessionOptions o;
    o.user_timelimit = 1000;
    Play p(f.seed, o);
    std::vector<std::string> keys = KeysOf(f.result.moves, f.result.moves.size());
    std::string last = keys.back();
    keys.pop_back();
    p.keys(keys);
    p.s.type_at(c.last_key_ms, last);
    p.keys("xN");  // a key for the high-score table, then no new deal
    ASSERT_TRUE(p.run());
    EXPECT_EQ(p.result, 1);
    const auto &w = p.waits();
    int end = FindWait(w, AtNewGame);
    ASSERT_GE(end, 0);
    EXPECT_EQ(FindWait(w, AtQuit), -1);  // no quit question on the way
    std::string msg =
        "Congratulations, you've won!  Final score is " + std::to_string(c.final_score) + ".";
    EXPECT_TRUE(Cells(w[end], 23, 40 - (int)msg.size() / 2, msg, kPrompt));
    EXPECT_TRUE(Cells(w[end], 1, 70, "Score: 52", kEcho));  // shown before the bonus
    EXPECT_TRUE(Cells(w[end], 1, 3, c.clock, kEcho));
    // All four suit piles end on their King.
    for (int s4 = 0; s4 < 4; s4++) EXPECT_EQ(w[end].ch(3 + 4 * s4, 71), 'K') << s4;
    std::string file = p.s.read_file("SOLITARE.DAT");
    ASSERT_EQ(file.size(), 810u);
    EXPECT_EQ((uint8_t)file[36] | (uint8_t)file[37] << 8, c.final_score);
    EXPECT_STREQ(file.c_str() + 38, c.time);
  }
}

// The table as the screen must show it between two commands.
::testing::AssertionResult ShowsBoard(const visit::Snapshot &w, const solver::Board &b) {
  const std::string back = "\xDA\xC4\xC4\xC4\xBF", shade = "\xB0\xB0\xB0\xB0\xB0", blank = "     ";
  ::testing::AssertionResult r = ::testing::AssertionSuccess();
  auto check = [&](int row, int col, const std::string &text) {
    if (r && row <= 22) r = Cells(w, row, col, text);
  };
  for (int n = 1; n <= 7; n++) {
    int x = 17 + 7 * (n - 1);
    int cards = b.down[n] + (int)b.up[n].size();
    if (cards == 0) check(3, x, shade);
    for (int k = 0; k < b.down[n]; k++) {
      std::string top = back;
      if (k == 0) top[4] = (char)('0' + b.down[n]);
      check(3 + k, x, top);
    }
    for (size_t j = 0; j < b.up[n].size(); j++) check(3 + b.down[n] + (int)j, x, b.up[n][j]);
    for (int row = 3 + (cards ? cards + 2 : 3); row <= 22; row++) check(row, x, blank);
    if (!r) return r << " (column " << n << ")";
  }
  const std::vector<std::string> &discard = b.up[0];
  if (discard.empty()) {
    for (int row = 8; row <= 10; row++) check(row, 5, shade);
  } else {
    size_t first = discard.size() > 3 ? discard.size() - 3 : 0;
    for (size_t j = first; j < discard.size(); j++) check(8 + (int)(j - first), 5, discard[j]);
    check(8 + (int)(discard.size() - first) + 2, 5, blank);
  }
  check(3, 5, b.heap ? back : shade);
  for (int s4 = 0; s4 < 4; s4++)
    check(3 + 4 * s4, 71, b.suit_top[s4].empty() ? shade : b.suit_top[s4]);
  if (!r) return r << " (heap, discard pile or suits)";
  return r;
}

// Every move repaints what it touched and nothing is left stale: after each command the screen
// is the table the rules produced.
TEST(PlayLoop, EveryMoveLeavesTheScreenAsTheTableIs) {
  const solver::Found &f = Winnable();
  ASSERT_TRUE(f.result.won) << "no winnable seed found";
  Play p(f.seed);
  p.keys(KeysOf(f.result.moves, f.result.moves.size()));
  p.keys("xN");
  ASSERT_TRUE(p.run());
  std::vector<const visit::Snapshot *> firsts;
  for (const visit::Snapshot &w : p.waits())
    if (AtFirstPrompt(w)) firsts.push_back(&w);
  ASSERT_EQ(firsts.size(), f.result.moves.size());
  for (size_t i = 0; i < firsts.size(); i++)
    ASSERT_TRUE(ShowsBoard(*firsts[i], f.result.boards[i]))
        << "after " << i << " moves, the last " << (i ? f.result.moves[i - 1].keys() : "");
  int end = FindWait(p.waits(), AtNewGame);
  ASSERT_GE(end, 0);
  EXPECT_TRUE(ShowsBoard(p.waits()[end], f.result.boards.back()));
}

TEST(PlayLoop, NewDealStartsAtScoreZeroWithTheCursorWhereItWas) {
  const solver::Found &f = Winnable();
  Play p(f.seed);
  p.keys(KeysOf(f.result.moves, MovesToScore(f.result.moves, 12)));
  p.keys("...");  // from the suit piles, where the last move left it, to column 2
  p.s.type_at(50500, "Q");
  p.keys("Yx");
  p.keys("Y");
  p.keys("QYN");
  ASSERT_TRUE(p.run());
  const auto &w = p.waits();
  int end = FindWait(w, AtNewGame);
  ASSERT_GE(end, 0);
  int before = end - 1;
  while (before >= 0 && !AtFirstPrompt(w[before])) before--;
  ASSERT_GE(before, 0);
  int next = FindWait(w, AtFirstPrompt, end);
  ASSERT_GE(next, 0);
  EXPECT_TRUE(Cells(w[next], 1, 3, "00:00:00", kEcho));
  EXPECT_TRUE(Cells(w[next], 1, 70, "Score: 0", kEcho));
  EXPECT_TRUE(Cells(w[next], 1, 78, " ", kPrompt));  // the old "12" went with the title line
  EXPECT_EQ(MarkedColumn(w[before]), 2);
  EXPECT_EQ(MarkedColumn(w[next]), 2);
  // A new deal: the generator runs on, the table is not the first one.
  bool differs = false;
  for (int r = 3; r <= 12; r++) differs |= w[next].text(r) != w[0].text(r);
  EXPECT_TRUE(differs);
}

// A key that arrives while the prompt idles is taken at once, not at the next poll.
TEST(PlayLoop, KeyAtAnIdlePromptIsReadWhenItArrives) {
  Play p(Winnable().seed);
  p.s.type_at(5300, "3");
  p.keys("AQYN");
  ASSERT_TRUE(p.run());
  const auto &w = p.waits();
  int second = FindWait(w, AtSecondPrompt);
  ASSERT_GE(second, 0);
  EXPECT_EQ(w[second].t_ms, 5300);
}

// The door's time warning writes over the table; the next answer brings the table back.
TEST(PlayLoop, TableIsRedrawnAfterATimeWarning) {
  visit::SessionOptions o;
  o.user_timelimit = 3;
  Play p(Winnable().seed, o);
  p.s.type_at(70500, ",");
  p.keys("QYN");
  ASSERT_TRUE(p.run([] { od_control.od_time_msg_func = SolitTimeMsg; }));
  const auto &w = p.waits();
  int warned = FindWait(w, [](const visit::Snapshot &s) { return RowHas(s, 22, "WARNING"); });
  ASSERT_GE(warned, 0);
  EXPECT_TRUE(Attr(w[warned], 22, 1, 80, 0x4E));
  int after = FindWait(
      w, [](const visit::Snapshot &s) { return !RowHas(s, 22, "WARNING"); }, warned);
  ASSERT_GE(after, 0);
  EXPECT_TRUE(AtFirstPrompt(w[after]));
  EXPECT_GE(w[after].t_ms, 70500);  // gone only with the answer, not before
  EXPECT_TRUE(Attr(w[after], 22, 1, 80, 0x22));
  EXPECT_EQ(MarkedColumn(w[after]), 0);  // the cursor key still moved the mark
  EXPECT_EQ(giTimeMsgFlg, 0);
}

}  // namespace
