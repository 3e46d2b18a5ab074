// The rules of the two kinds of move: onto a tableau column, and up to the suit piles.
// Every check comes before the first card moves, so a refusal changes nothing.
#include <ctype.h>
#include <stdio.h>

#include "solitare.h"

// Compares rank only, as with a 9 under a 10; colour is the caller's business. An empty slot of
// value 0 also passes under an ace, so a true result does not prove there is a card.
static int Follows(const tCards *pLower, const tCards *pUpper) {
  return pLower->iCardValue == pUpper->iCardValue - 1;
}

// iColumn is the number of the source, not the target; 0 means the discard pile. Returns 1 when
// the move is made, and the caller then repaints both piles.
int SolitMoveCardToColumn(tCards *Source, tCards *Target, int iColumn) {
  char szMsg[81];

  // The game loop reports this case itself.
  if (Source == Target) return 0;

  int iSourceLast = FindLastCard(Source);
  if (Source[iSourceLast].iCardValue <= 0) {
    snprintf(szMsg, sizeof szMsg, "ERROR - SolitMoveCardToColumn: Error setting Source column");
    SolitGameErrorMsg(szMsg);
    return 0;
  }

  int iTargetLast = FindLastCard(Target);
  int bTargetEmpty = Target[0].iCardValue <= 0;
  const tCards *pTargetLast = &Target[iTargetLast];

  int iMove;
  // Only the top card may leave the discard pile, whatever lies beneath it.
  if (iColumn == 0) {
    iMove = iSourceLast;
  } else if (bTargetEmpty) {
    // An empty target gives no rank to search for, so the king test below judges this card.
    iMove = FindFirstCard(Source);
  } else {
    // Up the face-up run until a card fits the target; a run splits there.
    iMove = iSourceLast;
    // With 9, 8, 7 face up in alternating colours and a target ending in a 9, the walk goes from
    // the 7 to the 8 and stops, as the 8 fits. The 8 and 7 move and the 9 stays.
    while (iMove > 0 && Follows(&Source[iMove], &Source[iMove - 1]) &&
           Source[iMove].iCardColour != Source[iMove - 1].iCardColour &&
           Source[iMove - 1].bCardFaceUp != 0 && !Follows(&Source[iMove], pTargetLast)) {
      iMove--;
    }
  }

  if (bTargetEmpty) {
    if (Source[iMove].iCardValue != 13) {
      snprintf(szMsg, sizeof szMsg, "Illegal move: You can only move a King to a empty column.");
      SolitGameErrorMsg(szMsg);
      return 0;
    }
    for (int iTo = 0; iMove < PILE_SLOTS && Source[iMove].iCardValue > 0; iMove++, iTo++) {
      MoveSingleCard(&Target[iTo], &Source[iMove]);
      Target[iTo].bCardFaceUp = 1;
    }
    return 1;
  }

  // Rank is tested before colour, so the colour message appears only for a card of the right rank.
  if (!Follows(&Source[iMove], pTargetLast)) {
    snprintf(szMsg, sizeof szMsg, "Illegal move: Try again, %s is not the next card in the series.",
             Source[iMove].szCardFace);
    SolitGameErrorMsg(szMsg);
    return 0;
  }
  if (Source[iMove].iCardColour == pTargetLast->iCardColour) {
    snprintf(szMsg, sizeof szMsg, "Illegal move: Sorry, the %s and the %s are the same colour.",
             pTargetLast->szCardFace, Source[iMove].szCardFace);
    SolitGameErrorMsg(szMsg);
    return 0;
  }

  // iTo is the last filled slot, so each card is checked against the one just placed.
  for (int iTo = iTargetLast; iMove < PILE_SLOTS && iTo + 1 < PILE_SLOTS; iMove++, iTo++) {
    tCards *pCard = &Source[iMove];
    if (!Follows(pCard, &Target[iTo]) || pCard->iCardColour == Target[iTo].iCardColour ||
        pCard->bCardFaceUp == 0) {
      break;
    }
    MoveSingleCard(&Target[iTo + 1], pCard);
    Target[iTo + 1].bCardFaceUp = 1;
  }
  return 1;
}

// The suit pile (0 hearts, 1 diamonds, 2 clubs, 3 spades) of a card, or -1 for none.
static int SuitPileOf(const tCards *pCard) {
  // With the glyphs 3 to 6 the suit is its own index: a spade, 6, gives pile 3. Otherwise the
  // suits are letters.
  if (gcHeartChar == 3) {
    int iPile = pCard->iCardSuit - 3;
    return iPile >= 0 && iPile < SUIT_COUNT ? iPile : -1;
  }
  switch (tolower((unsigned char)pCard->iCardSuit)) {
    case 'h':
      return 0;
    case 'd':
      return 1;
    case 'c':
      return 2;
    case 's':
      return 3;
    default:
      return -1;
  }
}

// Moves only the column's last card, adds a point and redraws the pile and the score; repainting
// the source is left to the caller.
int SolitMoveCardToSuits(tCards *pCardColumn, tCards *aSuit, int *iSolitScore) {
  char szMsg[81];

  if (pCardColumn[0].iCardValue <= 0) {
    snprintf(szMsg, sizeof szMsg, "Illegal move: There is no card to move to the Suits column.");
    SolitGameErrorMsg(szMsg);
    return 0;
  }

  tCards *pCard = &pCardColumn[FindLastCard(pCardColumn)];
  int iPile = SuitPileOf(pCard);
  tCards *pPile = iPile >= 0 ? &aSuit[iPile * PILE_SLOTS] : NULL;

  // Stays -1 for an unknown suit or a wrong rank, and both end in the refusal below. A pile ending
  // in a 4 takes only a 5.
  int iTo = -1;
  if (pPile != NULL && pPile[0].iCardValue <= 0) {
    if (pCard->iCardValue != 1) {
      snprintf(szMsg, sizeof szMsg,
               "Illegal move: You have to move the Ace to the Suits column first.");
      SolitGameErrorMsg(szMsg);
      return 0;
    }
    iTo = 0;
  } else if (pPile != NULL) {
    int iLast = FindLastCard(pPile);
    if (pCard->iCardValue == pPile[iLast].iCardValue + 1 && iLast + 1 < PILE_SLOTS) iTo = iLast + 1;
  }
  if (iTo < 0) {
    snprintf(szMsg, sizeof szMsg, "Illegal move: The %s cannot be moved to the Suits column yet.",
             pCard->szCardFace);
    SolitGameErrorMsg(szMsg);
    return 0;
  }

  MoveSingleCard(&pPile[iTo], pCard);
  SolitDisplaySuitCard(pPile, iPile);
  (*iSolitScore)++;
  SolitDisplayScore(iSolitScore);
  return 1;
}
