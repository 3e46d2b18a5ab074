// The title screen, and the short pause that a key cuts short.
#include "conio.h"
#include "door.h"
#include "solitare.h"

namespace {

// One run of adjacent cells of a row, with its colour changes written inside the text.
struct tPiece {
  // Screen row counted from 1, as od_set_cursor takes it. The tables below use rows 2 to 22, so
  // the picture fits a 25-line screen without scrolling.
  int iRow;
  // Column, also counted from 1, of the first visible cell. The colour mark-up takes up no cells,
  // so the column after a piece is iCol plus the number of glyphs only: the banner's middle row
  // starts at 17, shows 47 cells and ends at 63.
  int iCol;
  // CP437 text with colour changes between backquotes, foreground first, then background. A piece
  // begins with its own colour, so it doesn't depend on the one drawn before it; a new piece
  // should do the same. A hex escape swallows any hex digits that follow it, so end the literal
  // after an escape if the next character is 0 to 9 or A to F. The pointers refer to string
  // literals, and nothing is to be freed.
  const char *pszText;
};

// A framed title on red with a drop shadow, moved two columns right and one row down. The box
// fills columns 17 to 63 of rows 2 to 4, so the shadow's right edge stands at 64 and 65 from row
// 3, and its bottom edge runs from 19 to 65 on row 5. If the title changes length, the spaces
// beside it must make up the difference, or the frame and the shadow no longer meet.
const tPiece kBanner[] = {
    {2, 17,
     "`bright white red` \xDA"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xBF "},
    {3, 17,
     "`bright white red` \xB3       `bright yellow red`Quillbrook Proudly Present...`bright white "
     "red`       \xB3 "},
    {3, 64, "`Black Blue`\xB2\xB2"},
    {4, 17,
     "`bright white red` \xC0"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xD9 "},
    {4, 64, "`Black Blue`\xB2\xB2"},
    {5, 19,
     "`Black Blue`"
     "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2"
     "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2"
     "\xB2"},
};

// Large block letters on rows 6 to 16, with a bar under them on rows 18 to 20. The nine letters
// start eight columns apart, from 5 to 69, and are at most seven cells wide, so the last one ends
// at column 75. Entries go row by row, not letter by letter: to change one letter, look for its
// columns in each row. Gaps inside and between letters have no entry and keep the blue of the
// cleared screen. The half blocks \xDC and \xDF show their background in the other half, which is
// why it is blue too.
const tPiece kLogoName[] = {
    {6, 5,
     "`Bright Cyan Blue`"
     "\xDC\xDC\xDC\xDC\xDC\xDC\xDC"},
    {6, 14,
     "`Bright Cyan Blue`"
     "\xDC\xDC\xDC\xDC\xDC"},
    {6, 21,
     "`Bright Cyan Blue`"
     "\xDC\xDC\xDC"},
    {6, 26,
     "`Bright Cyan Blue`"
     "\xDC\xDC"},
    {6, 29,
     "`Bright Cyan Blue`"
     "\xDC\xDC\xDC\xDC\xDC"},
    {6, 37,
     "`Bright Cyan Blue`"
     "\xDC\xDC\xDC\xDC\xDC\xDC"},
    {6, 45,
     "`Bright Cyan Blue`"
     "\xDC\xDC\xDC\xDC\xDC\xDC\xDC"},
    {6, 53,
     "`Bright Cyan Blue`"
     "\xDC\xDC"},
    {6, 61,
     "`Bright Cyan Blue`"
     "\xDC\xDC"},
    {6, 69,
     "`Bright Cyan Blue`"
     "\xDC\xDC\xDC\xDC\xDC\xDC\xDC"},
    {7, 5,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {7, 13,
     "`Bright Cyan Blue`"
     "\xDC`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDF\xDF`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDC"},
    {7, 21,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {7, 26,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {7, 29,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDF`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDC"},
    {7, 37,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDF\xDF`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDC"},
    {7, 45,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {7, 53,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {7, 61,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {7, 69,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {8, 5,
     "`Bright Cyan Blue`"
     "\xDF\xDF`Bright White Blue`"
     "\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDF\xDF"},
    {8, 13,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {8, 18,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {8, 21,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2\xB2`Bright Cyan Blue`"
     "\xDC"},
    {8, 26,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {8, 29,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {8, 33,
     "`Bright Cyan Blue`"
     "\xDF`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDC"},
    {8, 37,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {8, 42,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {8, 45,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDF\xDF\xDF\xDF"},
    {8, 53,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {8, 61,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {8, 69,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDF\xDF\xDF\xDF"},
    {9, 7,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {9, 13,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 18,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 21,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDB"},
    {9, 26,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 29,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 34,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 37,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 42,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 45,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 53,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 61,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {9, 69,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {10, 7,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {10, 13,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDC\xDC\xDC`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {10, 21,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {10, 24,
     "`Bright Cyan Blue`"
     "\xDB\xDC`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {10, 29,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {10, 34,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {10, 37,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDC\xDC\xDC`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF"},
    {10, 45,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDC\xDC\xDC"},
    {10, 53,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {10, 61,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {10, 69,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDC\xDC\xDC"},
    {11, 7,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {11, 13,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {11, 21,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {11, 24,
     "`Bright Cyan Blue`"
     "\xDF`Bright White Blue`"
     "\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {11, 29,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {11, 34,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {11, 37,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF`Bright White Blue`"
     "\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {11, 45,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {11, 53,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {11, 61,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {11, 69,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {12, 7,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {12, 13,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDF\xDF`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {12, 21,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {12, 25,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {12, 29,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {12, 34,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {12, 37,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {12, 40,
     "`Bright Cyan Blue`"
     "\xDF`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {12, 45,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDF\xDF"},
    {12, 53,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {12, 61,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {12, 69,
     "`Bright Cyan Blue`"
     "\xDB`Bright White Blue`"
     "\xB2`Bright Cyan Blue`"
     "\xDF\xDF\xDF"},
    {13, 7,
     "`Bright Cyan Blue`"
     "\xDB\xB2\xDB"},
    {13, 13,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 18,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 21,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 25,
     "`Bright Cyan Blue`"
     "\xDF\xB2\xDB"},
    {13, 29,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 34,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 37,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 41,
     "`Bright Cyan Blue`"
     "\xDF\xB2\xDC"},
    {13, 45,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 53,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 61,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {13, 69,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {14, 7,
     "`Bright Cyan Blue`"
     "\xDB\xB2\xDB"},
    {14, 13,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {14, 18,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {14, 21,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {14, 26,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {14, 29,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {14, 33,
     "`Bright Cyan Blue`"
     "\xDC\xB2\xDF"},
    {14, 37,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {14, 42,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {14, 45,
     "`Bright Cyan Blue`"
     "\xDB\xB2\xDC\xDC\xDC\xDC\xDC"},
    {14, 53,
     "`Bright Cyan Blue`"
     "\xDB\xB2\xDC\xDC\xDC\xDC\xDC"},
    {14, 61,
     "`Bright Cyan Blue`"
     "\xDB\xB2\xDC\xDC\xDC\xDC\xDC"},
    {14, 69,
     "`Bright Cyan Blue`"
     "\xDB\xB2\xDC\xDC\xDC\xDC\xDC"},
    {15, 7,
     "`Bright Cyan Blue`"
     "\xDB`Bright Cyan Black`"
     "\xB2`Bright Cyan Blue`"
     "\xDB"},
    {15, 13,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {15, 18,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {15, 21,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {15, 26,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {15, 29,
     "`Bright Cyan Blue`"
     "\xDB`Bright Cyan Black`"
     "\xB2`Bright Cyan Blue`"
     "\xDC\xDC`Bright Cyan Black`"
     "\xB2`Bright Cyan Blue`"
     "\xDF"},
    {15, 37,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {15, 42,
     "`Bright Cyan Blue`"
     "\xDB\xDB"},
    {15, 45,
     "`Bright Cyan Blue`"
     "\xDB`Bright Cyan Black`"
     "\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {15, 53,
     "`Bright Cyan Blue`"
     "\xDB`Bright Cyan Black`"
     "\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {15, 61,
     "`Bright Cyan Blue`"
     "\xDB`Bright Cyan Black`"
     "\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {15, 69,
     "`Bright Cyan Blue`"
     "\xDB`Bright Cyan Black`"
     "\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {16, 7,
     "`Bright Cyan Blue`"
     "\xDF\xDF\xDF"},
    {16, 13,
     "`Bright Cyan Blue`"
     "\xDF\xDF"},
    {16, 18,
     "`Bright Cyan Blue`"
     "\xDF\xDF"},
    {16, 21,
     "`Bright Cyan Blue`"
     "\xDF\xDF"},
    {16, 26,
     "`Bright Cyan Blue`"
     "\xDF\xDF"},
    {16, 29,
     "`Bright Cyan Blue`"
     "\xDF\xDF\xDF\xDF\xDF"},
    {16, 37,
     "`Bright Cyan Blue`"
     "\xDF\xDF"},
    {16, 42,
     "`Bright Cyan Blue`"
     "\xDF\xDF"},
    {16, 45,
     "`Bright Cyan Blue`"
     "\xDF\xDF\xDF\xDF\xDF\xDF\xDF"},
    {16, 53,
     "`Bright Cyan Blue`"
     "\xDF\xDF\xDF\xDF\xDF\xDF\xDF"},
    {16, 61,
     "`Bright Cyan Blue`"
     "\xDF\xDF\xDF\xDF\xDF\xDF\xDF"},
    {16, 69,
     "`Bright Cyan Blue`"
     "\xDF\xDF\xDF\xDF\xDF\xDF\xDF"},
    {18, 5,
     "`Bright Cyan Blue`"
     "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC"
     "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC"},
    {19, 5,
     "`Bright Cyan Blue`"
     "\xDB`Bright Cyan Black`"
     "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2"
     "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2`Bright Cyan Blue`"
     "\xDB"},
    {20, 5,
     "`Bright Cyan Blue`"
     "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF"
     "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF"},
};
// A green diamond centred on column 61. Its rows start at 60, 57 and 54 and are 3, 9 and 15 cells
// wide, then the same in reverse, so a change to one width needs its start column moved by half as
// much. It has a table of its own because it is drawn later than the rest. It lies to the right of
// the bar and below the letters, so it overwrites neither.
const tPiece kLogoFigure[] = {
    {17, 60,
     "`Green Blue`"
     "\xDC\xDC\xDC"},
    {18, 57,
     "`Green Blue`"
     "\xDC\xDC\xDC`bright Green Green`"
     "\xB0\xB0\xB0`Green Blue`"
     "\xDC\xDC\xDC"},
    {19, 54,
     "`Green Blue`"
     "\xDC\xDC\xDC`bright Green Green`"
     "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0`Green Blue`"
     "\xDC\xDC\xDC"},
    {20, 54,
     "`Green Blue`"
     "\xDF\xDF\xDF`bright Green Green`"
     "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0`Green Blue`"
     "\xDF\xDF\xDF"},
    {21, 57,
     "`Green Blue`"
     "\xDF\xDF\xDF`bright Green Green`"
     "\xB0\xB0\xB0`Green Blue`"
     "\xDF\xDF\xDF"},
    {22, 60,
     "`Green Blue`"
     "\xDF\xDF\xDF"},
};

// Takes the table by reference to the array, so its length comes from the type: entries can be
// added without a count or an end marker, and a plain pointer won't compile.
template <size_t N>
void DrawPieces(const tPiece (&aPieces)[N]) {
  // Table order is drawing order; where two pieces share a cell, the later one would win.
  for (const tPiece &piece : aPieces) {
    // Each piece is placed absolutely, so the cursor position left by the previous one doesn't
    // matter.
    od_set_cursor(piece.iRow, piece.iCol);
    // The text goes in as an argument, not as the format, so a percent sign in it would be printed
    // as it stands. The colour mark-up still works, because od_printf looks for it in the
    // formatted result.
    od_printf("%s", piece.pszText);
  }
}

}  // namespace

// Draws the title screen in two stages, with the pause between them, and returns 1 as soon as the
// second stage is drawn. It doesn't wait after the diamond, so how long that stays visible is up
// to the caller.
int SolitDisplaySplashScrn(void) {
  // Blue on blue. This must come before the clear, which fills the screen with the current colour;
  // the pieces count on that blue in the cells they leave out.
  od_set_color(1, 1);
  od_clr_scr();
  DrawPieces(kBanner);
  DrawPieces(kLogoName);
  // Meant to be read: no key ends it, and keys typed meanwhile stay queued for the game.
  od_sleep(50000);
  // The last piece leaves the colour at green on blue and the cursor on row 22, so whatever is
  // printed next has to set both for itself.
  DrawPieces(kLogoFigure);
  return 1;
}

// Pauses for roughly half of iDelay milliseconds and returns early with the key when one of code 1
// to 127 is read. That key is taken from the queue, so the caller must use the result or lose it.
// With no key the result is 0, but a code above 127 read in the very last step is returned as
// well, so a result other than 0 doesn't prove that the pause was cut short.
char n_delay(int iDelay) {
  int nSteps = 1;
  // Short pauses are a single step: 99 gives 49 ms. Zero and negative values give 0, since a
  // negative one would turn into a huge wait in the unsigned conversion below; the kernel and the
  // keyboard are still polled once.
  int nStepMs = iDelay > 0 ? iDelay / 2 : 0;
  char chKey = 0;

  // From 100 up, the pause is cut into steps of 45 ms, one for each full hundred, so that a key is
  // noticed soon. The remainder is dropped: 250 gives 2 steps or 90 ms, 1000 gives 10 steps or 450
  // ms.
  if (iDelay > 99) {
    nSteps = iDelay / 100;
    nStepMs = 45;
  }
  // nSteps is at least 1 on both paths, so the keyboard is read at least once before the return.
  for (int i = 0; i < nSteps; i++) {
    // The wait comes before the poll, so even a key that is already queued ends the pause only
    // after one full step.
    delay((unsigned int)nStepMs);
    // Run in every step so that the door's own upkeep doesn't stop during a long pause.
    od_kernel();
    // FALSE means don't wait: the call gives 0 when no key is queued. Each step takes at most one
    // key, and a code above 127 is used up here and overwritten by the next step's read.
    chKey = od_get_key(FALSE);
    // Codes 128 to 255 are read as negative and do not end the pause.
    if ((signed char)chKey > 0) return chKey;
  }
  return chKey;
}
