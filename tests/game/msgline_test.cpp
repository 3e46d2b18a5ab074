// The message rows and the centring routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door.h"
#include "screen_check.h"
#include "solitare.h"
#include "visit.h"

namespace {

// Checks how text is trimmed and centred, and how rows 23 and 24 are painted, cleared and held
// until a key comes. TrimStr works on plain buffers; the rest runs inside a visit whose screen is
// read back as snapshots. Those in waits() show the screen while a key is awaited, and screen()
// shows it after the body has ended. Keys are queued before the body that asks for them, and
// drawings stay on the screen from one Run to the next within a test.
TEST(TrimStr, StripsBlanksLineFeedsAndCarriageReturnsOnly) {
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"  Hello  ", "Hello"},
      {"\r\n Score \n\r", "Score"},
      {"inner  blanks stay", "inner  blanks stay"},
      {"\tTab\t", "\tTab\t"},
      {" \t x \t ", "\t x \t"},
      {"   \r\n\n ", ""},
      {"", ""},
      {"x", "x"},
  };
  for (const Case &c : cases) {
    std::string buf = c.in;
    EXPECT_EQ(TrimStr(buf.data()), (int)std::string(c.out).size()) << '"' << c.in << '"';
    // TrimStr works through the pointer and cannot change buf.size(), so the result is read up to
    // its terminator.
    EXPECT_STREQ(buf.c_str(), c.out) << '"' << c.in << '"';
  }
}

class MessageLine : public ::testing::Test {
 protected:
  visit::Session session;
  // Runs body inside the visit; it must not end the visit.
  void Run(const std::function<void()> &body) { ASSERT_TRUE(session.run(body)); }
};

TEST_F(MessageLine, CenterPrintStartsAtColumn40LessHalfTheLength) {
  struct Case {
    std::string text;
    int column;  // first column of the trimmed text
  };
  // The column is 40 less half the length, rounded down: 24 letters give 40 - 12 = 28, five give
  // 40 - 2 = 38, and 79 give 40 - 39 = 1, the longest text that still fits the formula.
  const std::vector<Case> cases = {
      {"Hit any key to continue.", 28},
      {"abcde", 38},  // odd: left of the true centre, ends at 42
      {"abcd", 38},
      {"x", 40},
      {"  padded  \r\n", 37},
      {std::string(79, 'w'), 1},
  };
  int row = 3;
  for (const Case &c : cases) {
    std::string buf = c.text;
    Run([&] {
      od_set_color(7, 0);
      od_set_cursor(row, 1);
      CenterPrint(buf.data());
    });
    const std::string trimmed = buf.c_str();  // CenterPrint trimmed it in place
    visit::Snapshot s = session.screen();
    EXPECT_TRUE(screen::Cells(s, row, c.column, trimmed)) << c.text;
    EXPECT_EQ(s.text(row, 1, c.column - 1), std::string(c.column - 1, ' ')) << c.text;
    EXPECT_EQ(s.row, row);
    // The cursor ends just past the text, 28 + 24 = 52 for the first case; 79 letters from column
    // 1 leave it at 80.
    EXPECT_EQ(s.col, c.column + (int)trimmed.size() > 80 ? 80 : c.column + (int)trimmed.size());
    row++;
  }
}

TEST_F(MessageLine, CenterPrintTrimsTheCallersBuffer) {
  // An array and not a literal, because trimming writes into it.
  char buf[] = "  \r\nFarewell \n";
  Run([&] {
    od_set_cursor(5, 1);
    CenterPrint(buf);
  });
  EXPECT_STREQ(buf, "Farewell");
  EXPECT_TRUE(screen::Cells(session.screen(), 5, 36, "Farewell"));
}

TEST_F(MessageLine, CenterPrintOfEightyWritesFromTheCursorAndLongerWrapsWithALineEnd) {
  // Half of 80 is 40, which would give column 0. Text this long is written from the cursor
  // instead, so the cursor must stand in column 1 for it to fill one row.
  const std::string eighty(80, 'e');
  const std::string longer = std::string(81, 'L');
  std::string a = eighty, b = longer;
  Run([&] {
    od_set_cursor(6, 1);
    CenterPrint(a.data());
  });
  EXPECT_TRUE(screen::Cells(session.screen(), 6, 1, eighty));

  Run([&] {
    od_set_cursor(10, 1);
    CenterPrint(b.data());
  });
  visit::Snapshot s = session.screen();
  EXPECT_TRUE(screen::Cells(s, 10, 1, std::string(80, 'L')));
  // The 81st character starts the next row; the line end then leaves the cursor below it.
  EXPECT_EQ(s.ch(11, 1), 'L');
  EXPECT_EQ(s.row, 12);
  EXPECT_EQ(s.col, 1);
}

TEST_F(MessageLine, CenterPrintOfNothingMovesToColumn40AndWritesNothing) {
  char buf[] = " \r\n ";
  Run([&] {
    od_set_cursor(8, 1);
    // The dots lie where the cursor returns to, so blanks printed from there would wipe them and
    // be noticed.
    od_printf("........");
    od_set_cursor(8, 1);
    CenterPrint(buf);
  });
  visit::Snapshot s = session.screen();
  EXPECT_EQ(s.row, 8);
  EXPECT_EQ(s.col, 40);
  EXPECT_EQ(s.trimmed(8), "........");
}

TEST_F(MessageLine, ErrorMessageFillsRows23And24InRedAndWaitsForAKey) {
  char msg[] = "Illegal move: You can't move a card to this pile.";
  int key = 0;
  session.type("q");
  Run([&] {
    // Green on green gives every cell 0x22, a colour the message does not use, so any spill into
    // row 22 shows.
    od_set_color(2, 2);
    od_clr_scr();
    key = SolitGameErrorMsg(msg);
  });
  EXPECT_EQ(key, 'q');
  ASSERT_EQ(session.waits().size(), 1u);
  const visit::Snapshot &s = session.waits().back();
  EXPECT_TRUE(screen::Cells(s, 23, 16, msg, 0x4E));
  EXPECT_TRUE(screen::Attr(s, 23, 1, 80, 0x4E));
  EXPECT_TRUE(screen::Cells(s, 24, 28, "Hit any key to continue.", 0x4F));
  EXPECT_TRUE(screen::Attr(s, 24, 1, 80, 0x4F));
  EXPECT_TRUE(screen::Attr(s, 22, 1, 80, 0x22)) << "nothing above the message rows changes";
  // The rows stay red after the key.
  EXPECT_TRUE(screen::Attr(session.screen(), 23, 1, 80, 0x4E));
}

TEST_F(MessageLine, ClearingLeavesBothRowsBlueAndTheCursorAtRow23) {
  char msg[] = "Illegal move: Try again.";
  session.type("k");
  Run([&] {
    od_clr_scr();
    SolitGameErrorMsg(msg);
    // Yellow on red is set on purpose: the clearing must choose its own colour and not take the
    // one in force.
    od_set_color(14, 4);
    SolitClrMsgLine();
  });
  visit::Snapshot s = session.screen();
  EXPECT_TRUE(screen::Cells(s, 23, 1, std::string(80, ' '), 0x1B));
  EXPECT_TRUE(screen::Cells(s, 24, 1, std::string(80, ' '), 0x1B));
  EXPECT_EQ(s.row, 23);
  EXPECT_EQ(s.col, 1);
  // The blue also stays as the current colour, so text printed next matches the cleared rows.
  EXPECT_EQ(s.attr, 0x1B);
}

TEST_F(MessageLine, MemoryErrorIsLoggedAndShown) {
  char name[] = "pCardColumn";
  session.type("k");
  Run([&] { SolitMemoryError(name); });
  ASSERT_EQ(session.waits().size(), 1u);
  const std::string shown = "ERROR: Couldn't allocate memory for pCardColumn stucture";
  EXPECT_TRUE(screen::Cells(session.waits().back(), 23, 40 - (int)shown.size() / 2, shown, 0x4E));
  const std::string log = session.read_file("SOL_0001.LOG");
  // Searched for, so other text in the log does not matter. The logged line names SolitPlayGame
  // and ends in a full stop, where the one on the screen begins with ERROR.
  EXPECT_NE(log.find("  SolitPlayGame: Couldn't allocate memory for pCardColumn stucture.\n"),
            std::string::npos)
      << log;
}

}  // namespace
