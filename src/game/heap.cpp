// The next-card command: turn up to three cards from the heap, or turn the discard pile over.
#include <string.h>

#include "solitare.h"

int SolitNextHeapCard(tCards *pCardDeck, tCards *pCardColumn) {
  int iTop = FindLastCard(pCardDeck);

  if (pCardDeck[iTop].iCardValue <= 0) {
    // Walking the discard pile from its top makes the next pass turn the cards in the same
    // order as this one.
    memset(pCardDeck, 0, PILE_SLOTS * sizeof *pCardDeck);
    int iHeap = 0;
    for (int i = PILE_SLOTS - 1; i >= 0; i--) {
      if (pCardColumn[i].iCardValue > 0) {
        MoveSingleCard(&pCardDeck[iHeap], &pCardColumn[i]);
        pCardDeck[iHeap].bCardFaceUp = 0;
        iHeap++;
      }
    }
    memset(pCardColumn, 0, PILE_SLOTS * sizeof *pCardColumn);
  } else {
    int iDiscard = pCardColumn[0].iCardValue > 0 ? FindLastCard(pCardColumn) + 1 : 0;
    for (int iTurned = 0; iTurned < 3 && iDiscard < PILE_SLOTS; iTurned++, iDiscard++) {
      iTop = FindLastCard(pCardDeck);
      if (pCardDeck[iTop].iCardValue <= 0) break;
      MoveSingleCard(&pCardColumn[iDiscard], &pCardDeck[iTop]);
      pCardColumn[iDiscard].bCardFaceUp = 1;
    }
  }
  SolitLayoutHeapCards(pCardDeck, pCardColumn);
  return 1;
}
