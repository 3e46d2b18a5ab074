// The game after the title screen: deals one after another, the command cycle with its two
// prompts, the end of a deal with its score, and the new-deal question.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "door.h"
#include "solitare.h"

namespace {

// The three pile arrays for the whole call. Released on every way out, also when the door ends
// the visit from inside a prompt in-process.
struct tPiles {
  // Null until allocated, so the destructor can run after a failed allocation and free just what
  // was obtained. Pass the struct by pointer: a copy would free the arrays a second time.
  tCards *pCardDeck = nullptr;
  tCards *pCardColumn = nullptr;
  tCards *pSuitColumn = nullptr;
  ~tPiles() {
    free(pCardDeck);
    free(pCardColumn);
    free(pSuitColumn);
  }
};

// Each card moved to the suit piles scores one point, so a deal is won when the score equals the
// deck size.
const int kWinningScore = DECK_SLOTS;
const int kBonusLimit = 600;  // seconds; a win at or after this earns no speed bonus
const int kMaxTimeMinutes = 99;

// The columns lie end to end in one array, PILE_SLOTS apart. Column 0 is the discard pile and 1 to
// 7 are the tableau.
tCards *Column(tCards *pCardColumn, int iColumn) { return &pCardColumn[PILE_SLOTS * iColumn]; }

// Gives the key that stands for a cursor position, so ENTER runs through the same switch cases as
// a typed column.
char ColumnChar(int iColumn) { return iColumn == SUIT_TARGET ? 'S' : (char)('0' + iColumn); }

void Pause(void) { n_delay(500); }

// Works on a copy because the centring routine trims its text in place, which a string literal
// does not allow. Text beyond 80 characters is cut.
void Message(const char *szMsg) {
  char szBuf[81];
  snprintf(szBuf, sizeof szBuf, "%s", szMsg);
  SolitGameErrorMsg(szBuf);
}

// A source column repainted after a move; the discard pile is drawn with the heap.
void RedrawSource(tPiles *pPiles, int iChoice1) {
  if (iChoice1 == 0)
    SolitLayoutHeapCards(pPiles->pCardDeck, pPiles->pCardColumn);
  else
    SolitLayoutColumnCards(Column(pPiles->pCardColumn, iChoice1), iChoice1);
}

void Redraw(tPiles *pPiles, int *iSolitScore) {
  SolitRedrawTableau(pPiles->pCardDeck, pPiles->pCardColumn, pPiles->pSuitColumn, iSolitScore);
}

// The second prompt for a chosen, non-empty source column; asked again while its answers only
// move the cursor.
void AskTarget(tPiles *pPiles, int *iSolitScore, int16_t *iNewColumn, int16_t *iOldColumn,
               char chMenuChoice1, int iChoice1) {
  char szMsg[81];
  tCards *pSource = Column(pPiles->pCardColumn, iChoice1);
  int bCursorSelect;

  do {
    SolitHighlightColumn(*iNewColumn, *iOldColumn);
    od_set_cursor(24, 3);
    od_printf("`bright cyan blue`Move to? (<>1234567SAH):");
    char chMenuChoice2 = SolitGetAnswer("<>,.1234567SAQ?H\r");
    // The flag is lowered before the redraw, so one time message causes one repaint of the table.
    if (giTimeMsgFlg == 1) {
      giTimeMsgFlg = 0;
      Redraw(pPiles, iSolitScore);
    }
    int iChoice2;
    if (chMenuChoice2 == '\r') {
      iChoice2 = *iNewColumn;
      chMenuChoice2 = ColumnChar(*iNewColumn);
    } else {
      // Meaningful for digits only, '5' giving 5; the cases for the other keys do not use it.
      iChoice2 = chMenuChoice2 - '0';
    }

    bCursorSelect = 0;
    od_set_cursor(24, 28);
    switch (chMenuChoice2) {
      case '<':
      case ',':
        bCursorSelect = 1;
        SolitCursorToTargetLft(iNewColumn, iOldColumn);
        break;
      case '>':
      case '.':
        bCursorSelect = 1;
        SolitCursorToTargetRgt(iNewColumn, iOldColumn);
        break;
      case 'S':
        od_printf("`bright yellow blue`Suits");
        *iOldColumn = *iNewColumn;
        *iNewColumn = SUIT_TARGET;
        SolitHighlightColumn(SUIT_TARGET, *iOldColumn);
        // The move itself draws the suit pile and the score, so only the source is left to
        // repaint, and only if a card went.
        if (SolitMoveCardToSuits(pSource, pPiles->pSuitColumn, iSolitScore) == 1)
          RedrawSource(pPiles, iChoice1);
        break;
      // '0' is not among the accepted keys; it gets here through ENTER with the cursor on the
      // discard pile.
      case '0':
        Message("Illegal move: You can't move a card to this pile.");
        break;
      case 'A':
      // Q here only drops the chosen source. The first prompt's answer is untouched, so the deal
      // goes on.
      case 'Q':
        od_printf("`bright yellow blue`Abort.");
        Pause();
        break;
      case '?':
      case 'H':
        od_printf("`bright yellow blue`Help.");
        Pause();
        // Help ends this prompt as well, and the source has to be chosen again afterwards.
        SolitHelp();
        break;
      default:  // '1' to '7'
        // Caught here because SolitMoveCardToColumn refuses an identical source and target without
        // a message. Both characters have already been translated from ENTER, so the test holds
        // however the columns were picked.
        if (chMenuChoice2 == chMenuChoice1) {
          Pause();
          Message("Illegal move: You attempted to move a card to the same column.");
          break;
        }
        snprintf(szMsg, sizeof szMsg, "`bright yellow blue`Column %c", chMenuChoice2);
        od_printf("%s", szMsg);
        *iOldColumn = *iNewColumn;
        *iNewColumn = (int16_t)iChoice2;
        SolitHighlightColumn(*iNewColumn, *iOldColumn);
        // The source number goes along so that a move from column 0 is held to a single card.
        if (SolitMoveCardToColumn(pSource, Column(pPiles->pCardColumn, iChoice2), iChoice1) == 1) {
          RedrawSource(pPiles, iChoice1);
          SolitLayoutColumnCards(Column(pPiles->pCardColumn, iChoice2), iChoice2);
        }
        break;
    }
  } while (bCursorSelect == 1);
}

// The quit question; returns the first prompt's answer as it stands afterwards.
char AskQuit(void) {
  od_set_cursor(24, 3);
  od_printf("`bright cyan blue`Quit game? (Y/N): ");
  // Clears what is left of the row after the prompt and leaves the cursor there for the answer.
  od_clr_line();
  if (od_get_answer("YN") == 'N') {
    od_printf("`bright yellow blue`No");
    Pause();
    // Any value other than 'Q' keeps the command cycle running.
    return 0;
  }
  od_printf("`bright yellow blue`Yes");
  Pause();
  return 'Q';
}

// Minutes and seconds in five characters; a deal of 100 minutes or more is held at the
// largest value that fits, so the table still reads and sorts as a time.
void FormatPlayTime(char *szTime, size_t nSize, int iElapsedTime) {
  const int kLongest = kMaxTimeMinutes * 60 + 59;
  // Elapsed time can be negative if the system clock is set back, and is then shown as 00:00. 754
  // seconds give 12:34, while 7000 are held at 5999 and give 99:59.
  int iShown = iElapsedTime < 0 ? 0 : iElapsedTime > kLongest ? kLongest : iElapsedTime;
  snprintf(szTime, nSize, "%02d:%02d", iShown / 60, iShown % 60);
}

// Scores the finished deal on row 23 and returns the final score (with the speed bonus).
int ScoreDeal(int *iSolitScore, int iElapsedTime) {
  char szMsg[81];
  // The bonus goes into this copy; the caller's running score keeps the plain card count.
  int iScore = *iSolitScore;

  SolitDisplayScore(iSolitScore);
  SolitClrMsgLine();
  od_set_cursor(23, 1);
  od_set_color(11, 1);
  if (iScore == kWinningScore) {
    // One point for each full ten seconds left: a win after 125 seconds adds 475 / 10 = 47. At
    // exactly 600 the test still passes but adds 0.
    if (iElapsedTime < kBonusLimit + 1) iScore += (kBonusLimit - iElapsedTime) / 10;
    snprintf(szMsg, sizeof szMsg, "Congratulations, you've won!  Final score is %d.", iScore);
  } else if (iScore == 1) {
    snprintf(szMsg, sizeof szMsg,
             "You've got the idea... Now move all the cards to the suit piles.");
  } else if (iScore == 0) {
    snprintf(szMsg, sizeof szMsg,
             "No cards moved... Try again, the idea is to move the cards to the suit piles.");
  } else {
    snprintf(szMsg, sizeof szMsg, "Not bad... You didn't beat the game but you did move %d cards.",
             iScore);
  }
  CenterPrint(szMsg);
  return iScore;
}

}  // namespace

// Each round clears the piles, shuffles, deals, runs commands until the answer is 'Q', then scores
// the deal and offers another. Returns 0 if memory is short, otherwise the last shuffle's result
// once the caller declines a new deal.
int SolitPlayGame(void) {
  tPiles Piles;
  tScore CurrentScore;
  char szMsg[81];
  int iRetVal = 1;
  int iSolitScore = 0;
  // Set once for the whole visit, so the cursor stays where the last deal left it.
  int16_t iNewColumn = 1;
  int16_t iOldColumn = 0;
  int iElapsedTime = 0;
  char chMenuChoice1;

  Piles.pCardDeck = (tCards *)malloc(sizeof(tCards) * DECK_SLOTS);
  if (Piles.pCardDeck == NULL) {
    SolitMemoryError((char *)"pCardDeck");
    return 0;
  }
  Piles.pCardColumn = (tCards *)malloc(sizeof(tCards) * PILE_SLOTS * COLUMN_COUNT);
  if (Piles.pCardColumn == NULL) {
    SolitMemoryError((char *)"pCardColumn");
    return 0;
  }
  Piles.pSuitColumn = (tCards *)malloc(sizeof(tCards) * PILE_SLOTS * SUIT_COUNT);
  if (Piles.pSuitColumn == NULL) {
    SolitMemoryError((char *)"aSuitColumn");
    return 0;
  }

  // The name is filled in once for all deals; score, time and date are written anew at the end of
  // each.
  memset(&CurrentScore, 0, sizeof CurrentScore);
  snprintf(CurrentScore.szPlayerName, sizeof CurrentScore.szPlayerName, "%s", od_control.user_name);

  for (;;) {
    // An empty slot is known by its value 0. Fresh memory holds anything and a finished deal
    // leaves its cards behind, so all three arrays are cleared before every shuffle.
    memset(Piles.pCardDeck, 0, sizeof(tCards) * DECK_SLOTS);
    memset(Piles.pCardColumn, 0, sizeof(tCards) * PILE_SLOTS * COLUMN_COUNT);
    memset(Piles.pSuitColumn, 0, sizeof(tCards) * PILE_SLOTS * SUIT_COUNT);
    iRetVal = ShuffleCards(Piles.pCardDeck);
    SolitDealCards(Piles.pCardDeck, Piles.pCardColumn);

    iSolitScore = 0;
    iElapsedTime = 0;
    Redraw(&Piles, &iSolitScore);
    SolitDisplayScore(&iSolitScore);
    // Read after the table is drawn, so the time spent sending the screen does not count against
    // the player.
    gtGameTimerStart = (int32_t)time(NULL);
    gtGameTimerEnd = (int32_t)time(NULL);
    SolitTimer(gtGameTimerStart, gtGameTimerEnd);

    do {
      SolitHighlightColumn(iNewColumn, iOldColumn);
      SolitClrMsgLine();
      od_set_cursor(23, 3);
      od_printf("`bright cyan blue`Choice? (<>01234567NTHRQ):");
      chMenuChoice1 = SolitGetAnswer("<>,. 01234567NTH?RQ\r");
      if (giTimeMsgFlg == 1) {
        giTimeMsgFlg = 0;
        Redraw(&Piles, &iSolitScore);
      }
      int iChoice1;
      if (chMenuChoice1 == '\r') {
        iChoice1 = iNewColumn;
        // The character is replaced too, since the switch, the column text and the later
        // same-column test all go by it.
        chMenuChoice1 = ColumnChar(iNewColumn);
      } else {
        iChoice1 = chMenuChoice1 - '0';
      }

      od_set_cursor(23, 30);
      switch (chMenuChoice1) {
        case '<':
        case ',':
          SolitCursorToSourceLft(&iNewColumn, &iOldColumn);
          break;
        case '>':
        case '.':
          SolitCursorToSourceRgt(&iNewColumn, &iOldColumn);
          break;
        case ' ':
        case 'N':
          od_printf("`bright yellow blue`Next Card");
          Pause();
          SolitNextHeapCard(Piles.pCardDeck, Piles.pCardColumn);
          break;
        // 'S' is not an accepted key at this prompt; it comes from ENTER while the cursor still
        // stands on the suit piles after a move there.
        case 'S':
          od_printf("`bright yellow blue`Suits");
          Message("Illegal move: You can't move a card from the suit piles.");
          break;
        case '?':
        case 'H':
          od_printf("`bright yellow blue`Help.");
          Pause();
          SolitHelp();
          break;
        case 'R':
          od_printf("`bright yellow blue`Refresh screen.");
          Pause();
          Redraw(&Piles, &iSolitScore);
          break;
        case 'T':
          od_printf("`bright yellow blue`Top Scores.");
          Pause();
          // Without a record the table is only shown, with no entry added.
          SolitHighScores(NULL);
          break;
        case 'Q':
          od_printf("`bright yellow blue`Quit Game");
          // The answer replaces the 'Q', so a No also cancels the end of the loop below.
          chMenuChoice1 = AskQuit();
          break;
        default:  // '0' to '7'
          od_printf("`bright yellow blue`Column %c", chMenuChoice1);
          iOldColumn = iNewColumn;
          iNewColumn = (int16_t)iChoice1;
          SolitHighlightColumn(iNewColumn, iOldColumn);
          // An empty source is refused here, so AskTarget can count on at least one card.
          if (Column(Piles.pCardColumn, iChoice1)[0].iCardValue == 0) {
            Pause();
            snprintf(szMsg, sizeof szMsg, "Illegal move: There is no card in column %d to move",
                     iChoice1);
            SolitGameErrorMsg(szMsg);
          } else {
            AskTarget(&Piles, &iSolitScore, &iNewColumn, &iOldColumn, chMenuChoice1, iChoice1);
          }
          break;
      }

      od_set_cursor(23, 1);
      od_clr_line();
      // The clock is read once per command, so time spent in help or at a prompt counts towards
      // the deal.
      gtGameTimerEnd = (int32_t)time(NULL);
      iElapsedTime = SolitTimer(gtGameTimerStart, gtGameTimerEnd);
      // The last card up ends the deal as if 'Q' had been confirmed, without the quit question.
      if (SolitDisplayScore(&iSolitScore) == kWinningScore) chMenuChoice1 = 'Q';
    } while (chMenuChoice1 != 'Q');

    // Score, time and date must all be in the record before it is offered to the table below,
    // where a score of 0 is never ranked.
    CurrentScore.iHighScore = (int16_t)ScoreDeal(&iSolitScore, iElapsedTime);
    FormatPlayTime(CurrentScore.szTime, sizeof CurrentScore.szTime, iElapsedTime);
    GetTodaysDate(CurrentScore.szDate);
    SolitHighScores(&CurrentScore);

    od_set_cursor(24, 1);
    od_clr_line();
    od_set_cursor(24, 3);
    od_printf("`bright cyan blue`Start a NEW game? (Y/N): ");
    od_clr_line();
    if (od_get_answer("YN") == 'N') {
      od_printf("`bright yellow blue`No");
      Pause();
      // Leaving the function releases the three arrays through the destructor of Piles.
      return iRetVal;
    }
    od_printf("`bright yellow blue`Yes");
    Pause();
  }
}
