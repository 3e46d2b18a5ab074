// Card records and piles: moving one card, the two pile queries, the shuffle and the deal.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "solitare.h"

// The two slots must differ, or the card is wiped. A zeroed source has value 0, which the pile
// queries and the painter take as empty.
int MoveSingleCard(tCards *Target, tCards *Source) {
  *Target = *Source;
  memset(Source, 0, sizeof *Source);
  return 1;
}

int FindFirstCard(tCards *CardPile) {
  for (int i = 0; i < PILE_SLOTS; i++) {
    if (CardPile[i].bCardFaceUp != 0) return i;
  }
  // The same answer as for a face-up card in slot 0, so a caller that cares must look at that
  // slot.
  return 0;
}

// Counts up to the first slot without a positive value, so a pile must have no gaps. An empty pile
// also gives 0; SolitDisplaySuitCard tests slot 0 before it asks.
int FindLastCard(tCards *CardPile) {
  int nCount = 0;
  while (nCount < PILE_SLOTS && CardPile[nCount].iCardValue > 0) nCount++;
  return nCount > 0 ? nCount - 1 : 0;
}

// Deals each card into a random slot whose face text is empty. The deck must come in cleared: with
// fewer than 52 free slots the search never ends.
int ShuffleCards(tCards *pCard) {
  for (int iRank = 1; iRank <= 13; iRank++) {
    for (int iSuit = 3; iSuit <= 6; iSuit++) {
      int iSlot;
      do {
        iSlot = rand() % DECK_SLOTS;
      } while (pCard[iSlot].szCardFace[0] != '\0');

      tCards *pNew = &pCard[iSlot];
      char szRank[3];
      switch (iRank) {
        case 1:
          strcpy(szRank, "A");
          break;
        case 11:
          strcpy(szRank, "J");
          break;
        case 12:
          strcpy(szRank, "Q");
          break;
        case 13:
          strcpy(szRank, "K");
          break;
        default:
          snprintf(szRank, sizeof szRank, "%d", iRank);
          break;
      }

      char cGlyph;
      switch (iSuit) {
        case 3:
          cGlyph = gcHeartChar;
          break;
        case 4:
          cGlyph = gcDiamondChar;
          break;
        case 5:
          cGlyph = gcClubChar;
          break;
        default:
          cGlyph = gcSpadeChar;
          break;
      }
      int bRed = iSuit <= 4;
      strcpy(pNew->szODColour, bRed ? "`red white`" : "`black white`");
      pNew->iCardColour = bRed ? 0 : 1;
      // The suit is kept as its display character, not as 3 to 6, so it depends on the glyphs in
      // force at the shuffle.
      pNew->iCardSuit = cGlyph;

      snprintf(pNew->szCardFace, sizeof pNew->szCardFace, "%s%c", szRank, cGlyph);
      pNew->iCardValue = (int16_t)iRank;

      // Every row is five wide, so the ten has one line where the others have two.
      if (iRank == 10) {
        // Two digits, the glyph, one line and the corner make five characters, as one digit with
        // two lines does below.
        snprintf(pNew->szCardDisp[0], 7, "%s%c\xC4\xBF", szRank, cGlyph);
        snprintf(pNew->szCardDisp[2], 7, "\xC0\xC4%s%c", szRank, cGlyph);
      } else {
        snprintf(pNew->szCardDisp[0], 7, "%s%c\xC4\xC4\xBF", szRank, cGlyph);
        snprintf(pNew->szCardDisp[2], 7, "\xC0\xC4\xC4%s%c", szRank, cGlyph);
      }
      snprintf(pNew->szCardDisp[1], 7, "\xB3 %c \xB3", cGlyph);
      pNew->bCardFaceUp = 0;
    }
  }
  return 1;
}

// Takes cards from the deck's high end, so what is left stays packed from slot 0. Column 0 gets
// none and column 3 gets three, filled from row 2 down to row 0. Cards keep the face-down state
// the shuffle gave them.
int SolitDealCards(tCards *pCard, tCards *pCardColumn) {
  int iSource = DECK_SLOTS - 1;

  for (int iColumn = 1; iColumn < COLUMN_COUNT; iColumn++) {
    for (int iRow = iColumn - 1; iRow >= 0; iRow--) {
      MoveSingleCard(&pCardColumn[iColumn * PILE_SLOTS + iRow], &pCard[iSource--]);
    }
  }
  return 1;
}
