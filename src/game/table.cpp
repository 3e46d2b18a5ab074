// The table screen: where every pile, label and line stands, the full redraw, and the repaint of
// one column, of the heap, of the title line and of the column mark.
#include <stdio.h>

#include "conio.h"
#include "door.h"
#include "solitare.h"

// Screen places of the piles (row, column from 1).
static const int kHeapRow = 3;
static const int kHeapX = 5;
static const int kDiscardRow = 8;
static const int kTableauTop = 3;
static const int kTableauBottom = 22;  // the column area cleared before a column is painted

static int ColumnX(int iColumnNo) { return 17 + 7 * (iColumnNo - 1); }

void SolitRedrawTableau(tCards *pCard, tCards *pCardColumn, tCards *aSuits, int *iSolitScore) {
  od_set_color(2, 2);
  od_clr_scr();

  // The status bar is the sysop's: painted through the console only, so the caller never
  // receives row 25; cprintf stops at column 80 instead of scrolling the local screen.
  gotoxy(1, 25);
  textbackground(7);
  textcolor(0);
  cprintf("%80s", "");

  SolitTitleLine(iSolitScore);

  od_set_cursor(2, 1);
  od_printf(
      "`bright yellow green`[`black green`N`bright yellow green`]`black green`ext"
      "`bright yellow green`[`black green`Space`bright yellow green`]");
  od_set_cursor(7, 6);
  od_printf("`bright yellow green`[`black green`0`bright yellow green`]");

  SolitLayoutHeapCards(pCard, pCardColumn);

  for (int n = 1; n <= 7; n++) {
    od_set_cursor(2, 18 + 7 * (n - 1));
    od_printf("`bright yellow green`[`black green`%d`bright yellow green`]", n);
    SolitLayoutColumnCards(&pCardColumn[PILE_SLOTS * n], n);
  }

  od_set_cursor(2, 70);
  od_printf("`bright yellow green`[`black green`S`bright yellow green`]`black green`uits");
  for (int s = 0; s < SUIT_COUNT; s++) SolitDisplaySuitCard(&aSuits[PILE_SLOTS * s], s);
}

int SolitLayoutColumnCards(tCards *pCardColumn, int iColumnNo) {
  tCards aCardBacks[2] = {};
  int x = ColumnX(iColumnNo);
  int iFaceDown = 0;

  CardBacks(aCardBacks);
  od_set_color(2, 2);
  for (int iRow = kTableauTop; iRow <= kTableauBottom; iRow++) {
    od_set_cursor(iRow, x);
    od_printf("     ");
  }

  if (pCardColumn[0].iCardValue == 0) {
    PrintCardFace(&aCardBacks[1], kTableauTop, x);
    return 1;
  }

  for (int k = 0; k < PILE_SLOTS && pCardColumn[k].iCardValue > 0; k++) {
    // Painting is what turns a column's last card up: the card a move uncovers turns here.
    if (k + 1 == PILE_SLOTS || pCardColumn[k + 1].iCardValue <= 0) pCardColumn[k].bCardFaceUp = 1;
    if (pCardColumn[k].bCardFaceUp) {
      PrintCardFace(&pCardColumn[k], kTableauTop + k, x);
    } else {
      PrintCardFace(&aCardBacks[0], kTableauTop + k, x);
      iFaceDown++;
    }
  }

  if (!pCardColumn[0].bCardFaceUp) {
    od_set_cursor(kTableauTop, x + 4);
    od_printf("`grey blue`%d", iFaceDown);
  }
  return 1;
}

int SolitLayoutHeapCards(tCards *pCards, tCards *pCardColumn) {
  tCards aCardBacks[2] = {};
  int iLast;
  int iRow = kDiscardRow;

  CardBacks(aCardBacks);
  PrintCardFace(pCards[0].iCardValue == 0 ? &aCardBacks[1] : &aCardBacks[0], kHeapRow, kHeapX);

  if (pCardColumn[0].iCardValue == 0) {
    PrintCardFace(&aCardBacks[1], kDiscardRow, kHeapX);
    // The fan of three reaches down to row 12; an empty pile must wipe all of it.
    od_set_cursor(11, kHeapX);
    od_printf("`white green`     ");
    od_set_cursor(12, kHeapX);
    od_printf("`white green`     ");
    return 1;
  }

  iLast = FindLastCard(pCardColumn);
  for (int i = iLast - 2; i <= iLast; i++) {
    if (i < 0) continue;
    PrintCardFace(&pCardColumn[i], iRow++, kHeapX);
  }
  return 1;
}

void SolitTitleLine(int *iSolitScore) {
  char szTitle[81];

  od_set_color(11, 1);
  od_set_cursor(1, 1);
  od_clr_line();
  snprintf(szTitle, sizeof szTitle, "%s - %s", "Quillbrook - Tandrelle", "v" TANDRELLE_VERSION);
  CenterPrint(szTitle);
  if (*iSolitScore >= 0) SolitDisplayScore(iSolitScore);
}

int SolitDisplayScore(int *iSolitScore) {
  od_set_color(14, 1);
  od_set_cursor(1, 70);
  od_printf("Score: %d", *iSolitScore);
  return *iSolitScore;
}

// The marked band is two columns wider on each side than the plain label (one for the suits)
// so the brackets stay put while the colour moves.
static void PaintColumnMark(int iColumn, int bMarked) {
  if (iColumn == SUIT_TARGET) {
    od_set_cursor(2, 69);
    if (bMarked)
      od_printf(
          "`bright yellow red` [`bright white red`S`bright yellow red`]`bright white red`uits ");
    else
      od_printf("`bright yellow green` [`black green`S`bright yellow green`]`black green`uits ");
    return;
  }
  if (iColumn == 0)
    od_set_cursor(7, 4);
  else
    od_set_cursor(2, 16 + 7 * (iColumn - 1));
  if (bMarked)
    od_printf("`bright yellow red`  [`bright white red`%d`bright yellow red`]  ", iColumn);
  else
    od_printf("`bright yellow green`  [`black green`%d`bright yellow green`]  ", iColumn);
}

int SolitHighlightColumn(int iNewColumn, int iOldColumn) {
  if (iNewColumn == iOldColumn) return 0;
  PaintColumnMark(iNewColumn, 1);
  PaintColumnMark(iOldColumn, 0);
  return 1;
}
