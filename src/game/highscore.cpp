// The all-time table of the 15 best games of every node: the ranking rule and the screen.
#include <stdlib.h>
#include <string.h>

#include "door.h"
#include "league.h"
#include "scorefile.h"
#include "solitare.h"

namespace {

// Both rules run from column 2 to column 79.
const int kRuleLength = 78;

// The screen buffer od_save_screen fills: 80 x 25 cells of two bytes, and the cursor.
const size_t kScreenBufferBytes = 4004;

void ShowOpenProblem(void) {
  od_log_write((char *)"SolitDisplayScores:Problems opening SOLITARE.DAT file.");
  char szMsg[81] = "Problems opening SOLITARE.DAT file.";
  SolitGameErrorMsg(szMsg);
  WaitForKey();
}

// One entry row's fields. A damaged file may hold a name without its zero: at most 35
// characters are shown, as many as a name can have, so the row never reaches column 80.
// The fields come from the shared file, the name from another caller: shown as text, so that no
// mark-up in them recolours, blinks or hides the entry for everyone who looks.
void PrintEntry(const tScore *pEntry, const char *pszTrail) {
  char szRow[96];
  snprintf(szRow, sizeof szRow, "%5d  %5.5s  %9.9s  %.35s%s", pEntry->iHighScore, pEntry->szTime,
           pEntry->szDate, pEntry->szPlayerName, pszTrail);
  od_disp_str(szRow);
}

void PaintTable(const tScore *pTable, int iRank, const char *pszDouble, const char *pszSingle) {
  char szHeading[81] = "Tandrelle - All Time High Scores";
  char szCongrats[81] = "Congratulations, you made the all time high score list.";

  od_set_color(14, 1);
  od_clr_scr();
  od_set_color(15, 1);
  od_printf(" %s\n\r", pszDouble);
  od_set_color(14, 1);
  CenterPrint(szHeading);
  od_set_color(15, 1);
  od_printf("\n\r %s", pszDouble);
  od_set_color(10, 1);
  od_printf("\n\r                Score  Time    Date      Player");
  od_set_color(15, 1);
  od_printf("\n\r %s", pszSingle);
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    od_set_color(11, 1);
    od_printf("\n\r                ");
    if (i == iRank - 1) {
      // The bar of the new entry runs three columns past the name.
      od_set_color(1, 3);
      PrintEntry(&pTable[i], "   ");
    } else {
      PrintEntry(&pTable[i], "");
    }
  }
  od_set_color(15, 1);
  od_printf("\n\r %s", pszDouble);
  if (iRank > 0) {
    od_set_color(14, 1);
    od_printf("\n\r");
    CenterPrint(szCongrats);
    od_set_color(15, 1);
    od_printf("\n\r %s", pszDouble);
  }
  // Only a board with a league offers its page: without one the key line is as it always was.
  if (SolitLeagueEnabled()) {
    SolitLeagueTableKey();
  } else {
    WaitForKey();
  }
}

}  // namespace

int SolitAddHighScore(tScore *pHighScores, tScore *pScoreRecord) {
  // A copy, in case the record handed in stands in the table itself.
  tScore tNew = *pScoreRecord;
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    if (tNew.iHighScore >= pHighScores[i].iHighScore && tNew.iHighScore > 0) {
      memmove(&pHighScores[i + 1], &pHighScores[i],
              (size_t)(SCORE_RECORDS - 1 - i) * sizeof(tScore));
      pHighScores[i] = tNew;
      return i + 1;
    }
  }
  return 0;
}

int SolitHighScores(tScore *CurrentRecord) {
  // The working table lives on the stack: it cannot fail to be had, and every return
  // releases it.
  tScore aTable[SCORE_RECORDS];
  char szDouble[kRuleLength + 1];
  char szSingle[kRuleLength + 1];
  memset(aTable, 0, sizeof aTable);
  memset(szDouble, '\xCD', kRuleLength);
  szDouble[kRuleLength] = '\0';
  memset(szSingle, '\xC4', kRuleLength);
  szSingle[kRuleLength] = '\0';

  // The league keeps every deal offered with a score, whether or not it enters this board's
  // table, and even when this board's table cannot take it just now.
  if (CurrentRecord != NULL && CurrentRecord->iHighScore > 0 && SolitLeagueEnabled())
    SolitLeagueAddRecord(CurrentRecord);

  int iRank = SolitUpdateScoreFile(aTable, CurrentRecord, SolitScorePause);
  if (iRank == SCORE_UPDATE_NOT_LOCKED) {
    ShowOpenProblem();
    // The entry could not be stored: showing it in the table would claim otherwise.
    if (CurrentRecord != NULL) return 0;
    // Looking is harmless without the lock: the file always holds a whole table.
    int bOpened = 0;
    SolitLoadScoreTable(aTable, SolitScorePause, &bOpened);
    iRank = 0;
  } else if (iRank == SCORE_UPDATE_NOT_READ) {
    ShowOpenProblem();
    if (CurrentRecord != NULL) return 1;
    iRank = 0;
  } else if (iRank == SCORE_UPDATE_NOT_WRITTEN) {
    // A full disk or a read-only directory: say so rather than show an entry that is not kept.
    od_log_write((char *)"SolitDisplayScores:Problems saving SOLITARE.DAT file.");
    // The message takes row 23, where the deal's result stands: that is read first.
    WaitForKey();
    char szMsg[81] = "Problems saving SOLITARE.DAT file.";
    SolitGameErrorMsg(szMsg);
    return 0;
  } else if (CurrentRecord != NULL && iRank == 0) {
    return 1;
  }

  void *pScreen = malloc(kScreenBufferBytes);
  if (pScreen == NULL || !od_save_screen(pScreen)) {
    free(pScreen);
    od_log_write((char *)"SolitDisplayScores: Couldn't save screen to buffer.");
    char szMsg[81] = "ERROR: Couldn't save screen to buffer.";
    SolitGameErrorMsg(szMsg);
    WaitForKey();
    return 0;
  }
  PaintTable(aTable, iRank, szDouble, szSingle);
  int iResult = od_restore_screen(pScreen) ? 1 : 0;
  free(pScreen);
  return iResult;
}
