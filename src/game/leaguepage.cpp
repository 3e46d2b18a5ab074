// The league page: the best games across the league's boards, shown from the all-time table in
// its colours and frame; and the all-time table's key line that leads to it.
#include <stdio.h>
#include <string.h>

#include "door.h"
#include "league.h"
#include "solitare.h"

namespace {

// Both rules run from column 2 to column 79, as the all-time table's.
const int kRuleLength = 78;

// An entry row: the score in columns 2 to 6, the time in 9 to 13, the date in 16 to 23; the
// player's and the board's names share columns 26 to 79, two blanks between them.
const int kNamesWidth = 52;
const int kPlayerMax = 35;
const int kBoardMax = LEAGUE_BOARD_NAME_SIZE - 1;

// The columns of the two names for this table: each as wide as its longest name (and its head),
// so that most tables show both names whole. Where the two do not fit, the shorter keeps its
// width when it needs no more than half, and the longer takes the rest.
struct tNameColumns {
  int iPlayer;
  int iBoard;
};

// The length of a name as shown: up to its zero, and never past its field (a table from the
// network is text from elsewhere; its fields are not trusted to end).
int ShownLength(const char *pszName, int iField) {
  int n = 0;
  while (n < iField && pszName[n] != '\0') ++n;
  return n;
}

tNameColumns NameColumns(const tLeagueEntry *pTable, int iCount) {
  tNameColumns tCols = {(int)strlen("Player"), (int)strlen("Board")};
  for (int i = 0; i < iCount; ++i) {
    int iPlayer = ShownLength(pTable[i].szPlayerName, kPlayerMax);
    int iBoard = ShownLength(pTable[i].szBoardName, kBoardMax);
    if (iPlayer > tCols.iPlayer) tCols.iPlayer = iPlayer;
    if (iBoard > tCols.iBoard) tCols.iBoard = iBoard;
  }
  if (tCols.iPlayer + tCols.iBoard > kNamesWidth) {
    const int iHalf = kNamesWidth / 2;
    if (tCols.iPlayer <= iHalf) {
      tCols.iBoard = kNamesWidth - tCols.iPlayer;
    } else if (tCols.iBoard <= iHalf) {
      tCols.iPlayer = kNamesWidth - tCols.iBoard;
    } else {
      tCols.iPlayer = iHalf;
      tCols.iBoard = kNamesWidth - iHalf;
    }
  }
  return tCols;
}

// A field cut to iWidth, and padded to it when bPad. The league refuses a table whose names
// hold control characters, so what is left is text.
void CopyShown(char *pszOut, const char *pszIn, int iField, int iWidth, int bPad) {
  int n = ShownLength(pszIn, iField < iWidth ? iField : iWidth);
  memcpy(pszOut, pszIn, (size_t)n);
  if (bPad)
    while (n < iWidth) pszOut[n++] = ' ';
  pszOut[n] = '\0';
}

void PrintHeads(tNameColumns tCols) {
  char szRow[96];
  snprintf(szRow, sizeof szRow, "\n\r Score  Time   Date      %-*s  Board", tCols.iPlayer,
           "Player");
  od_set_color(10, 1);
  od_disp_str(szRow);
}

// Shown as text, as the all-time table shows its names: no mark-up from a name reaches the screen.
void PrintEntry(const tLeagueEntry *pEntry, tNameColumns tCols) {
  char szTime[6], szDate[9], szPlayer[kPlayerMax + 1], szBoard[kBoardMax + 1];
  CopyShown(szTime, pEntry->szTime, (int)sizeof pEntry->szTime, 5, 0);
  CopyShown(szDate, pEntry->szDate, (int)sizeof pEntry->szDate, 8, 0);
  CopyShown(szPlayer, pEntry->szPlayerName, kPlayerMax, tCols.iPlayer, 1);
  CopyShown(szBoard, pEntry->szBoardName, kBoardMax, tCols.iBoard, 0);
  char szRow[128];
  snprintf(szRow, sizeof szRow, "\n\r %5d  %5s  %8s  %s  %s", pEntry->iHighScore, szTime, szDate,
           szPlayer, szBoard);
  od_set_color(11, 1);
  od_disp_str(szRow);
}

}  // namespace

int SolitLeagueShow(void) {
  tLeagueEntry aTable[LEAGUE_ENTRIES];
  char szDouble[kRuleLength + 1];
  char szSingle[kRuleLength + 1];
  char szHeading[81] = "Tandrelle - League High Scores";
  char szNote[81] = "";
  memset(aTable, 0, sizeof aTable);
  memset(szDouble, '\xCD', kRuleLength);
  szDouble[kRuleLength] = '\0';
  memset(szSingle, '\xC4', kRuleLength);
  szSingle[kRuleLength] = '\0';

  int iCount = 0;
  int iResult = SolitLeagueReadTable(aTable, &iCount);
  if (!iResult) {
    // Whatever a damaged file left in the table is not shown.
    iCount = 0;
    snprintf(szNote, sizeof szNote, "The league table cannot be read just now.");
  } else if (iCount <= 0) {
    iCount = 0;
    snprintf(szNote, sizeof szNote, "No league games have come in yet.");
  } else if (iCount > LEAGUE_ENTRIES) {
    iCount = LEAGUE_ENTRIES;
  }
  tNameColumns tCols = NameColumns(aTable, iCount);

  od_set_color(14, 1);
  od_clr_scr();
  od_set_color(15, 1);
  od_printf(" %s\n\r", szDouble);
  od_set_color(14, 1);
  CenterPrint(szHeading);
  od_set_color(15, 1);
  od_printf("\n\r %s", szDouble);
  PrintHeads(tCols);
  od_set_color(15, 1);
  od_printf("\n\r %s", szSingle);
  for (int i = 0; i < LEAGUE_ENTRIES; ++i) {
    if (i < iCount) {
      PrintEntry(&aTable[i], tCols);
    } else {
      od_set_color(11, 1);
      od_printf("\n\r");
    }
  }
  od_set_color(15, 1);
  od_printf("\n\r %s", szDouble);
  if (szNote[0] != '\0') {
    od_set_color(14, 1);
    od_printf("\n\r");
    CenterPrint(szNote);
    od_set_color(15, 1);
    od_printf("\n\r %s", szDouble);
  }
  WaitForKey();
  return iResult;
}

char SolitLeagueTableKey(void) {
  char szPrompt[] = "Hit L for the league table, any other key to continue.";

  od_clear_keybuffer();
  od_set_color(15, 1);
  od_set_cursor(24, 1);
  CenterPrint(szPrompt);
  char chKey = od_get_key(TRUE);
  if (chKey == 'L' || chKey == 'l') SolitLeagueShow();
  return chKey;
}
