// The screen model: text, wrapping, scrolling, the sysop's row, cursor rules, save and restore.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conio.h"
#include "door.h"
#include "visit.h"

namespace {

TEST(Screen, TextWrapsAtColumn80AndControlsMoveTheCursor) {
  visit::Session s;
  ASSERT_TRUE(s.run([] {
    od_set_cursor(3, 78);
    od_printf("abcd");  // c lands in column 80, d wraps to the next row
    od_set_cursor(5, 10);
    // Starting at column 10, xyz leaves the cursor at 13, two backspaces take it to 11 without
    // erasing, and Q replaces the y. CR then puts R in column 1, and LF moves down with the cursor
    // still in column 2.
    od_printf("xyz\b\bQ\rR\n!");
  }));
  visit::Snapshot v = s.screen();
  EXPECT_EQ(v.text(3, 78, 3), "abc");
  EXPECT_EQ(v.ch(4, 1), 'd');
  EXPECT_EQ(v.text(5, 1, 1), "R");
  EXPECT_EQ(v.text(5, 10, 3), "xQz");
  EXPECT_EQ(v.ch(6, 2), '!');  // LF keeps the column
  EXPECT_EQ(v.row, 6);
  EXPECT_EQ(v.col, 3);
}

TEST(Screen, LineFeedOnRow24ScrollsRows1To24Only) {
  visit::Session s;
  ASSERT_TRUE(s.run([] {
    od_set_cursor(1, 1);
    od_printf("top");
    od_set_cursor(2, 1);
    od_printf("second");
    od_set_cursor(25, 1);
    od_printf("sysop");
    od_set_color(7, 1);
    od_set_cursor(24, 5);
    // The text fills columns 5 to 10, so the line feed scrolls with the cursor in column 11 and
    // leaves it there. Row 1's "top" is pushed out and "second" takes its place.
    od_printf("bottom\n");
  }));
  visit::Snapshot v = s.screen();
  EXPECT_EQ(v.trimmed(1), "second");
  EXPECT_EQ(v.text(23, 5, 6), "bottom");
  EXPECT_EQ(v.trimmed(24), "");
  EXPECT_EQ(v.at(24, 1), 0x17);  // the new row takes the current colour
  EXPECT_EQ(v.trimmed(25), "sysop");
  EXPECT_EQ(v.row, 24);
  EXPECT_EQ(v.col, 11);
}

TEST(Screen, Row25ClipsAtColumn80AndNeverScrolls) {
  visit::Session s;
  ASSERT_TRUE(s.run([] {
    od_set_cursor(24, 1);
    od_printf("row 24");
    od_set_cursor(25, 75);
    // Columns 75 to 80 take 012345 and the digits 6 to 9 are dropped. The line feed does nothing
    // here, while CR still returns to column 1 for "more".
    od_printf("0123456789\n\rmore");
  }));
  visit::Snapshot v = s.screen();
  EXPECT_EQ(v.text(25, 75, 6), "012345");
  EXPECT_EQ(v.text(25, 1, 4), "more");
  // Row 24 staying where it was shows that neither the overflow nor the line feed scrolled the
  // rows above.
  EXPECT_EQ(v.trimmed(24), "row 24");
  EXPECT_EQ(v.trimmed(1), "");
}

struct CursorCase {
  int row, col;
  bool accepted;
};

TEST(Screen, SetCursorRefusesPositionsOffTheScreen) {
  const CursorCase cases[] = {
      {1, 1, true},   {25, 80, true}, {24, 80, true}, {1, 0, false},  {0, 1, false},
      {26, 1, false}, {1, 81, false}, {-1, 5, false}, {5, -1, false},
  };
  visit::Session s;
  for (const CursorCase &c : cases) {
    BOOL got = FALSE;
    ASSERT_TRUE(s.run([&] {
      // A known position before each case, since the session is shared: a refused call must leave
      // the cursor at exactly 12,34.
      od_set_cursor(12, 34);
      got = od_set_cursor(c.row, c.col);
    }));
    visit::Snapshot v = s.screen();
    EXPECT_EQ(got, c.accepted ? TRUE : FALSE) << c.row << "," << c.col;
    EXPECT_EQ(v.row, c.accepted ? c.row : 12) << c.row << "," << c.col;
    EXPECT_EQ(v.col, c.accepted ? c.col : 34) << c.row << "," << c.col;
  }
}

TEST(Screen, ClearLineAndClearScreenUseTheCurrentColour) {
  visit::Session s;
  ASSERT_TRUE(s.run([] {
    od_set_cursor(10, 1);
    od_printf("keep this|erase this");
    od_set_color(14, 4);
    // Column 10 holds the bar, just after the nine characters of "keep this". Clearing runs from
    // the cursor to column 80 in 14 + 16 * 4 = 0x4E, and the cursor stays put.
    od_set_cursor(10, 10);
    od_clr_line();
  }));
  visit::Snapshot v = s.screen();
  EXPECT_EQ(v.trimmed(10), "keep this");
  EXPECT_EQ(v.at(10, 9), 0x07);
  EXPECT_EQ(v.at(10, 10), 0x4E);
  EXPECT_EQ(v.at(10, 80), 0x4E);
  EXPECT_EQ(v.row, 10);
  EXPECT_EQ(v.col, 10);

  ASSERT_TRUE(s.run([] {
    od_set_color(2, 2);
    od_clr_scr();
  }));
  v = s.screen();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(v.trimmed(r), "") << r;
    EXPECT_EQ(v.at(r, 40), 0x22) << r;
  }
  EXPECT_EQ(v.row, 1);
  EXPECT_EQ(v.col, 1);
}

TEST(Screen, RestoreBringsBackTextColoursCursorAndAttribute) {
  visit::Session s;
  std::vector<unsigned char> buffer(4004);
  // Both keys are queued before the run, one for each od_get_key(TRUE) below. Each of those waits
  // leaves a snapshot in waits().
  s.type("1");
  s.type("2");
  ASSERT_TRUE(s.run([&] {
    od_set_color(2, 2);
    od_clr_scr();
    od_set_cursor(3, 17);
    od_printf("`bright white red`\xDA\xC4\xC4\xBF`black green` table");
    od_set_cursor(25, 1);
    od_printf("`black white`status");
    od_set_cursor(23, 40);
    // Set after the last mark-up, so the attribute to bring back, 11 + 16 * 1 = 0x1B, differs from
    // the status text's 0x70 and the help page's 0x30.
    od_set_color(11, 1);
    EXPECT_TRUE(od_save_screen(buffer.data()));
    od_get_key(TRUE);
    od_set_color(0, 3);
    od_clr_scr();
    od_printf("help page");
    od_get_key(TRUE);
    EXPECT_TRUE(od_restore_screen(buffer.data()));
  }));
  ASSERT_EQ(s.waits().size(), 2u);
  // The first wait comes right after the save and before the help page, so it shows the screen the
  // restore must reproduce.
  const visit::Snapshot &saved = s.waits()[0];
  visit::Snapshot now = s.screen();
  EXPECT_EQ(std::memcmp(saved.cells, now.cells, sizeof now.cells), 0);
  EXPECT_EQ(now.row, 23);
  EXPECT_EQ(now.col, 40);
  EXPECT_EQ(now.attr, 0x1B);
  // The restore repaints from nothing, so the caller's terminal (checked at the next wait)
  // cannot keep a stale cell.
  size_t before = s.sent().size();
  s.type("3");
  ASSERT_TRUE(s.run([] { od_get_key(TRUE); }));
  // The search starts at `before`, so a clear sent earlier cannot satisfy it.
  EXPECT_NE(s.sent().find("\x1B[2J", before), std::string::npos);
}

TEST(Screen, RestoreRefusesABufferItDidNotSave) {
  visit::Session s;
  std::vector<unsigned char> junk(4004, 0);
  BOOL got = TRUE;
  ASSERT_TRUE(s.run([&] {
    od_printf("untouched");
    got = od_restore_screen(junk.data());
  }));
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(s.screen().trimmed(1), "untouched");
  // The restore is tried only if the save returns FALSE, so `got` ends up FALSE only when both
  // refuse a null buffer.
  ASSERT_TRUE(s.run([&] { got = od_save_screen(nullptr) || od_restore_screen(nullptr); }));
  EXPECT_EQ(got, FALSE);
}

TEST(Console, WritesClipAtColumn80AndFollowTheDoorsCursor) {
  visit::Session s;
  ASSERT_TRUE(s.run([] {
    od_set_cursor(25, 1);
    gotoxy(1, 25);
    textbackground(7);
    textcolor(0);
    // Padding an empty string to 80 blanks colours the whole row and leaves no room for "beyond",
    // which must not spill onto another row.
    cprintf("%80s", "");
    cprintf("beyond");
    gotoxy(1, 25);
    // The name is cut to the ten characters "Night Owl,". With the leading blank and the bar that
    // makes 12, leaving the cursor in column 13.
    cprintf(" %-10.10s|", "Night Owl, the longest name");
    gotoxy(0, 3);  // refused, like od_set_cursor
  }));
  visit::Snapshot v = s.screen();
  EXPECT_EQ(v.text(25, 1, 12), " Night Owl,|");
  EXPECT_EQ(v.at(25, 1), 0x70);
  EXPECT_EQ(v.at(25, 80), 0x70);
  EXPECT_EQ(v.ch(25, 80), ' ');
  EXPECT_EQ(v.trimmed(24), "");
  EXPECT_EQ(v.trimmed(1), "");
  int x = 0, y = 0;
  // A second run still finds the cursor where the first left it: column 13 of row 25, as the
  // refused gotoxy moved nothing.
  ASSERT_TRUE(s.run([&] {
    x = wherex();
    y = wherey();
  }));
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, 25);
}

}  // namespace
