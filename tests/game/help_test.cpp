// The four rules pages, cell by cell, and the table screen coming back as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

using screen::Attr;
using screen::Cells;

// Each value is a text attribute: the high hex digit is the background, the low one the
// foreground. 0x3E is yellow (14) on cyan (3).
const int kBody = 0x30;     // black on cyan
const int kHead = 0x3E;     // yellow on cyan
const int kKey = 0x31;      // blue on cyan
const int kCaption = 0x3F;  // white on cyan
const int kRed = 0x74;      // red on light grey
const int kBlack = 0x70;    // black on light grey

// Six blanks put the text at column 7. The strings below and the page tables are built from this
// one, so it must be defined before them.
const std::string kI = "      ";
// Eighteen blanks, so the sample cards start at column 19.
const std::string kCards = kI + kI + kI;
// The rule covers columns 7 to 73.
const std::string kRuleText = kI + std::string(67, '\xC4');

// PageText() walks a list of these once from top to bottom, so the rows of a page must be listed
// in ascending order.
struct Row {
  int row;
  std::string text;  // the whole row, trailing blanks left out
};

// Rows 3 to 23 of each page; rows not listed are empty.
std::vector<Row> PageOne(char h, char d, char c, char s) {
  // The suit characters are parameters because the page prints whichever glyphs are in force. Each
  // card is five columns wide, so the ten has one line character fewer than the others. In the
  // last row the 8 is a string of its own: joined to the escape before it, it would be read as
  // another hex digit.
  return {
      {3, kI + "Game Play - Rules and Regulations"},
      {4, kRuleText},
      {5, kI + "Tandrelle is played with a standard deck of cards, dealt into"},
      {6, kI + "seven stacks, which contain from one to seven cards. The final 24"},
      {7, kI + "cards become the PLAY pile.  The object of the game is to get all"},
      {8, kI + "the cards into the SUITS column, beginning with ACES (ones) and"},
      {9, kI + "adding new cards in order of rank and by matching suits."},
      {11, kI + "Only the top card in each of the seven stacks may be seen. Cards"},
      {12, kI + "from the PLAY pile are added to the stacks below the top cards in"},
      {13, kI + "descending rank and alternating color as follows:"},
      {15, kCards + "Q" + h + "\xC4\xC4\xBF = Queen of Hearts"},
      {16, kCards + "J" + s + "\xC4\xC4\xBF = Jack of Spades"},
      {17, kCards + "10" + h + "\xC4\xBF = Ten of Hearts"},
      {18, kCards + "9" + c + "\xC4\xC4\xBF = Nine of Clubs"},
      {19, kCards + "8" + d + "\xC4\xC4\xBF = Eight of Diamonds"},
      {20, kCards + "\xB3 " + d + " \xB3"},
      {21, kCards + "\xC0\xC4\xC4" + "8" + d},
  };
}

// The text is compared to the letter, spelling and double blanks included, so a change to the
// wording in SolitHelp() has to be made here as well.
const std::vector<Row> kPageTwo = {
    {3, kI + "Game Play continued..."},
    {4, kRuleText},
    {5, kI + "Cards in a stack may be moved to another stack if the top card"},
    {6, kI + "of the FROM stack properly fits the last card of the TO stack."},
    {7, kI + "Such a move reveals a new top card for the FROM stack, if"},
    {8, kI + "available."},
    {10, kI + "After a stack location is emptied, only Kings and their attached"},
    {11, kI + "cards (if any) may be placed in that location.  Cards are moved"},
    {12, kI + "from the play pile into the discard pile and from there the top"},
    {13, kI + "card can be moved to other piles if an opportunity arises."},
    {15, kI + "Refreshing the Screen - Darn those squirels!"},
    {16, kRuleText},
    {17, kI + "Should bad phone lines scramble the screen, the R command"},
    {18, kI + "(Refresh) will redraw the entire screen."},
};

const std::vector<Row> kPageThree = {
    {3, kI + "Moving Cards - Ah, so that's how you do it."},
    {4, kRuleText},
    {5, kI + "Card movement is accomplished by selecting the column you wish"},
    {6, kI + "to move a card from to the column you want to move it to.  Each"},
    {7, kI + "column has a number above it or letter to identify it (0 for"},
    {8, kI + "discard, 1-7 for the main tableau, S for Suits and N or SPACE for"},
    {9, kI + "for the next three cards from the heap pile)"},
    {11, kI + "You can also move the cursor by using the < (moves left) and >"},
    {12, kI + "(moves right) and the ENTER key to select the column."},
    {14, kI + "The game allows you to move single cards, partial or complete"},
    {15, kI + "column piles.  NOTE: You can only move a single card from the"},
    {16, kI + "heap (Column 0) or to the Suits columns."},
    {18, kI + "Cards cannot be moved from the Suits columns once they are there"},
    {19, kI + "nor can cards be moved to heap piles from the main tableau."},
    {21, kI + "There is no limitation on how many times you can flip the heap"},
    {22, kI + "pile."},
};

// The greeting is centred by its length. "Good Luck, Night." has 17 characters: 40 - 8 - 1 = 31
// blanks, so it starts at column 32.
std::vector<Row> PageFour(const std::string &greeting) {
  return {
      {3, kI + "Aborting A Move -oops-"},
      {4, kRuleText},
      {5, kI + "If you select a card column by mistake you can start the selection"},
      {6, kI + "again by pressing the A key"},
      {8, kI + "Scoring Points - Fame and Glory"},
      {9, kRuleText},
      {10, kI + "Scoring is calculated at one point per card moved to the Suits"},
      {11, kI + "pile.  If you move all the cards, you also get some bonus points"},
      {12, kI + "based on how quickly you completed the game, the faster you do it"},
      {13, kI + "the more points you get."},
      {15, kI + "Quiting the Game - Darn, I got beat again!"},
      {16, kRuleText},
      {17, kI + "Press the Q key for Quit if you desire a new deal or believe the"},
      {18, kI + "game is hopeless and cannot be won."},
      {21, std::string(40 - greeting.size() / 2 - 1, ' ') + greeting},
  };
}

::testing::AssertionResult PageText(const visit::Snapshot &w, const std::vector<Row> &rows) {
  // Index of the next listed row still to be met.
  size_t next = 0;
  // Row 2 is in the range though no page lists it, so it must be empty. Rows 1 and 24 are left to
  // ExpectFrame().
  for (int r = 2; r <= 23; ++r) {
    // The index moves on only when its row is reached; a row that is not the next listed one is
    // expected to be empty.
    std::string want = next < rows.size() && rows[next].row == r ? rows[next++].text : "";
    if (w.trimmed(r) != want)
      return ::testing::AssertionFailure() << "row " << r << ": \"" << screen::show(w.trimmed(r))
                                           << "\", want \"" << screen::show(want) << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Every page: the title line without a score, the blue key bar.
void ExpectFrame(const visit::Snapshot &w) {
  EXPECT_TRUE(Cells(w, 1, 26, "Quillbrook - Tandrelle - v1.0", 0x1B));
  EXPECT_TRUE(Attr(w, 1, 1, 80, 0x1B));
  EXPECT_EQ(w.trimmed(1).find("Score"), std::string::npos);
  // Blue on blue: the bar is 27 columns, then the 24 characters of the prompt, then 29 columns,
  // together the full 80.
  EXPECT_TRUE(Attr(w, 24, 1, 27, 0x11));
  EXPECT_TRUE(Cells(w, 24, 28, "Hit any key to continue.", 0x1F));
  EXPECT_TRUE(Attr(w, 24, 52, 29, 0x11));
}

// A heading in yellow and its rule in black, from the indent on.
void ExpectSection(const visit::Snapshot &w, int row, const std::string &title) {
  EXPECT_TRUE(Cells(w, row, 1, kI + title, kHead));
  EXPECT_TRUE(Cells(w, row + 1, 7, std::string(67, '\xC4'), kBody));
  // Columns 74 to 80, right of the rule, keep the body colour.
  EXPECT_TRUE(Attr(w, row + 1, 74, 7, kBody));
}

// The key letter standing at `col` of `row` is blue, its neighbours black.
void ExpectKey(const visit::Snapshot &w, int row, const std::string &key) {
  // The blanks on both sides keep the search from hitting the same letter inside a word. Only the
  // first match in the row is looked at.
  size_t at = w.text(row).find(" " + key + " ");
  ASSERT_NE(at, std::string::npos) << key;
  // find() counts from 0 and stops at the blank before the key, while columns count from 1. A
  // blank at index 5 puts the key at index 6, which is column 7.
  int col = (int)at + 2;
  EXPECT_TRUE(Attr(w, row, col - 1, 1, kBody)) << key;
  EXPECT_TRUE(Cells(w, row, col, key, kKey));
  EXPECT_TRUE(Attr(w, row, col + (int)key.size(), 1, kBody)) << key;
}

// Leaves a screen unlike any help page, with a cursor position and a colour of its own, so that a
// restore which misses one of the three shows up in the comparison.
void PaintBackdrop() {
  od_set_color(2, 2);
  od_clr_scr();
  od_set_cursor(9, 31);
  od_set_color(15, 4);
  od_printf("the table");
  // Cursor and colour are set last because they are the state SolitHelp() finds on entry and has
  // to bring back.
  od_set_cursor(23, 30);
  od_set_color(14, 1);
}

// A test picks the suit characters and the caller, then Show() runs the help over a painted
// backdrop and leaves three things to check: the result, the screen before the call, and one
// snapshot per pause in the session. The suit characters are globals, so SetUp() keeps them and
// TearDown() puts them back even when a test has failed.
class HelpPages : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_[0] = gcHeartChar;
    saved_[1] = gcDiamondChar;
    saved_[2] = gcClubChar;
    saved_[3] = gcSpadeChar;
  }
  void TearDown() override {
    gcHeartChar = saved_[0];
    gcDiamondChar = saved_[1];
    gcClubChar = saved_[2];
    gcSpadeChar = saved_[3];
  }

  // Shows the pages over the backdrop, answering each pause; the four waits are the pages.
  void Show(visit::Session &s) {
    // The keys are queued before the run, one for each page's pause.
    for (int i = 0; i < 4; ++i) s.type("x");
    ASSERT_TRUE(s.run([&] {
      PaintBackdrop();
      // Taken between the painting and the call, so it holds just what the help has to restore.
      before = s.screen();
      result = SolitHelp();
    }));
    // The tests index the waits from 0 to 3, so the count is settled here first.
    ASSERT_EQ(s.waits().size(), 4u);
  }

  visit::Snapshot before;
  int result = -1;

 private:
  char saved_[4];
};

TEST_F(HelpPages, FourPagesThenTheTableAsItWas) {
  visit::Session s;
  Show(s);
  EXPECT_EQ(result, 1);
  const auto &w = s.waits();
  for (const auto &page : w) ExpectFrame(page);

  EXPECT_TRUE(PageText(w[0], PageOne('\x03', '\x04', '\x05', '\x06')));
  ExpectSection(w[0], 3, "Game Play - Rules and Regulations");
  EXPECT_TRUE(Attr(w[0], 5, 1, 80, kBody));
  // The sample cards in columns 19 to 23, red or black, their captions white.
  const int colours[] = {kRed, kBlack, kRed, kBlack, kRed, kRed, kRed};
  // Rows 15 to 19 each start a card; rows 20 and 21 finish the eight of diamonds, which is why the
  // last three colours are all red.
  for (int i = 0; i < 7; ++i) {
    int row = 15 + i;
    SCOPED_TRACE(row);
    EXPECT_TRUE(Attr(w[0], row, 19, 5, colours[i]));
    // The caption runs from column 24 to the end of the text. Row 15 is 41 characters long, so 18
    // columns are checked; rows 20 and 21 end at column 23, which leaves a width of 0.
    EXPECT_TRUE(Attr(w[0], row, 24, (int)w[0].trimmed(row).size() - 23, kCaption));
  }

  EXPECT_TRUE(PageText(w[1], kPageTwo));
  ExpectSection(w[1], 3, "Game Play continued...");
  ExpectSection(w[1], 15, "Refreshing the Screen - Darn those squirels!");
  ExpectKey(w[1], 17, "R");

  EXPECT_TRUE(PageText(w[2], kPageThree));
  ExpectSection(w[2], 3, "Moving Cards - Ah, so that's how you do it.");
  // The 0 follows a bracket, and the 1 and 7 touch a hyphen, so ExpectKey(), which wants a blank
  // on each side, would not find them. Their columns are given outright.
  EXPECT_TRUE(Cells(w[2], 7, 62, "0", kKey));
  EXPECT_TRUE(Cells(w[2], 8, 16, "1", kKey));
  EXPECT_TRUE(Cells(w[2], 8, 17, "-", kBody));
  EXPECT_TRUE(Cells(w[2], 8, 18, "7", kKey));
  for (const char *key : {"S", "N", "SPACE"}) ExpectKey(w[2], 8, key);
  ExpectKey(w[2], 11, "<");
  EXPECT_TRUE(Cells(w[2], 11, 68, ">", kKey));
  ExpectKey(w[2], 12, "ENTER");

  // The session's caller is Night Owl, but the greeting uses the first word of the name only.
  EXPECT_TRUE(PageText(w[3], PageFour("Good Luck, Night.")));
  ExpectSection(w[3], 3, "Aborting A Move -oops-");
  ExpectSection(w[3], 8, "Scoring Points - Fame and Glory");
  ExpectSection(w[3], 15, "Quiting the Game - Darn, I got beat again!");
  ExpectKey(w[3], 6, "A");
  ExpectKey(w[3], 17, "Q");
  EXPECT_TRUE(Cells(w[3], 21, 32, "Good Luck, Night.", kCaption));

  // Back to the table: every cell, the cursor and the colour.
  visit::Snapshot after = s.screen();
  // The assertion stops at the first cell that differs; otherwise a lost screen could report up to
  // 2000 of them.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      ASSERT_TRUE(after.ch(r, c) == before.ch(r, c) && after.at(r, c) == before.at(r, c))
          << "row " << r << " col " << c;
  EXPECT_EQ(after.row, before.row);
  EXPECT_EQ(after.col, before.col);
  EXPECT_EQ(after.attr, before.attr);
}

// Without the suit symbols the samples carry the letters; a one-word name is greeted whole.
TEST_F(HelpPages, LettersForSuitsAndAOneWordName) {
  // Set before Show(), because the page is drawn with the characters in force during the call.
  gcHeartChar = 'h';
  gcDiamondChar = 'd';
  gcClubChar = 'c';
  gcSpadeChar = 's';
  visit::SessionOptions options;
  // The name goes into the options before the session is built from them.
  options.user_name = "Gandalf";
  visit::Session s(options);
  Show(s);
  EXPECT_TRUE(PageText(s.waits()[0], PageOne('h', 'd', 'c', 's')));
  // 19 characters this time: 40 - 9 - 1 = 30 blanks, one fewer than for Night.
  EXPECT_TRUE(PageText(s.waits()[3], PageFour("Good Luck, Gandalf.")));
}

}  // namespace
