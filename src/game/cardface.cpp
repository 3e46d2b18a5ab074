// Card painting: one card record at a screen place, the two pseudo-cards (back and empty place),
// and the four suit piles.
#include <stdio.h>
#include <string.h>

#include "door.h"
#include "solitare.h"

// The empty-place record of the pair carries this value. It tells the painter to paint it in
// full without looking at the record after it (there is none), and, being nonzero, makes the
// back (record 0, whose next record it is) count as covered: top row only.
static const int16_t kEmptyPlaceValue = -1;

// Columns where cards always show whole: the heap and discard pile, and the suit piles.
static const int kHeapX = 5;
static const int kSuitX = 71;

// With letters for suits the caller's terminal is a plain one that may echo or repeat keys
// while a card is drawn; those keys are thrown away so they never reach the next prompt.
static void DrainKeys(const tCards *Card, int iRow) {
  char szLog[81];
  char chKey;

  if (gcHeartChar == 3) return;
  while ((chKey = od_get_key(FALSE)) != 0) {
    if (gbDebugLogFlg == 1) {
      snprintf(szLog, sizeof szLog, "PrintCardFace CardFace: %s - %s", Card->szODColour,
               Card->szCardDisp[iRow]);
      od_log_write(szLog);
      snprintf(szLog, sizeof szLog, "PrintCardFace Keytest: %d - <%c>", chKey, chKey);
      od_log_write(szLog);
    }
  }
}

int PrintCardFace(tCards *Card, int iYPos, int iXPos) {
  // Short-circuit order matters: the record after a suit-pile top or a pseudo-card may lie
  // outside its array, so it is read only for ordinary cards away from columns 5 and 71.
  int bFull = iXPos == kHeapX || iXPos == kSuitX || Card->iCardValue < 0 || Card[1].iCardValue == 0;

  if (bFull) {
    for (int i = 0; i < 3; i++) {
      od_set_cursor(iYPos + i, iXPos);
      od_printf("%s%s", Card->szODColour, Card->szCardDisp[i]);
      DrainKeys(Card, i);
    }
    od_set_color(2, 2);
    od_set_cursor(iYPos + 3, iXPos);
    od_printf("     ");
  } else {
    od_set_cursor(iYPos, iXPos);
    od_printf("%s%s", Card->szODColour, Card->szCardDisp[0]);
    DrainKeys(Card, 0);
  }
  return 1;
}

int CardBacks(tCards *pCardBacks) {
  strcpy(pCardBacks[0].szCardDisp[0], "\xDA\xC4\xC4\xC4\xBF");
  strcpy(pCardBacks[0].szCardDisp[1], "\xB3Q-B\xB3");
  strcpy(pCardBacks[0].szCardDisp[2], "\xC0\xC4\xC4\xC4\xD9");
  strcpy(pCardBacks[0].szODColour, "`grey blue`");
  pCardBacks[0].iCardValue = 0;

  strcpy(pCardBacks[1].szCardDisp[0], "\xB0\xB0\xB0\xB0\xB0");
  strcpy(pCardBacks[1].szCardDisp[1], "\xB0\xB0\xB0\xB0\xB0");
  strcpy(pCardBacks[1].szCardDisp[2], "\xB0\xB0\xB0\xB0\xB0");
  strcpy(pCardBacks[1].szODColour, "`blue green`");
  pCardBacks[1].iCardValue = kEmptyPlaceValue;
  return 1;
}

int SolitDisplaySuitCard(tCards *aSuit, int iSuitNo) {
  tCards aCardBacks[2] = {};
  int iRow = 3 + 4 * iSuitNo;

  CardBacks(aCardBacks);
  if (aSuit[0].iCardValue == 0) {
    PrintCardFace(&aCardBacks[1], iRow, kSuitX);
    od_set_cursor(iRow + 1, kSuitX + 2);
    switch (iSuitNo) {
      case 0:
        od_printf("`red green`%c", gcHeartChar);
        break;
      case 1:
        od_printf("`red green`%c", gcDiamondChar);
        break;
      case 2:
        od_printf("`black green`%c", gcClubChar);
        break;
      case 3:
        od_printf("`black green`%c", gcSpadeChar);
        break;
    }
    return 0;
  }
  PrintCardFace(&aSuit[FindLastCard(aSuit)], iRow, kSuitX);
  return 1;
}
