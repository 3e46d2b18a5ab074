// The message rows under the table (23: message, 24: key line) and the centring routines.
#include <stdio.h>
#include <string.h>

#include "conio.h"
#include "door.h"
#include "solitare.h"

int SolitGameErrorMsg(char *szErrorMsg) {
  char szKeyLine[] = "Hit any key to continue.";

  od_set_color(14, 4);
  od_set_cursor(23, 1);
  od_clr_line();
  CenterPrint(szErrorMsg);
  od_set_color(15, 4);
  od_set_cursor(24, 1);
  od_clr_line();
  CenterPrint(szKeyLine);
  return od_get_key(TRUE);
}

void SolitClrMsgLine(void) {
  od_set_color(11, 1);
  od_set_cursor(24, 1);
  od_clr_line();
  od_set_cursor(23, 1);
  od_clr_line();
}

void SolitMemoryError(char *szMsg) {
  char szText[81];

  snprintf(szText, sizeof szText, "SolitPlayGame: Couldn't allocate memory for %s stucture.",
           szMsg);
  od_log_write(szText);
  snprintf(szText, sizeof szText, "ERROR: Couldn't allocate memory for %s stucture", szMsg);
  SolitGameErrorMsg(szText);
}

void CenterPrint(char *szString) {
  int nLen = TrimStr(szString);

  if (nLen > 80) {
    od_printf("%s\n\r", szString);
    return;
  }
  // At exactly 80 the column is 0, which the cursor call refuses: the text then starts where
  // the cursor stands, at column 1 for every caller.
  od_set_cursor(wherey(), 40 - nLen / 2);
  od_printf("%s", szString);
}

static int IsTrimmed(char ch) { return ch == ' ' || ch == '\n' || ch == '\r'; }

int TrimStr(char *szString) {
  if (szString == NULL) return 0;
  size_t nLead = 0;
  while (IsTrimmed(szString[nLead])) nLead++;
  size_t nLen = strlen(szString + nLead);
  memmove(szString, szString + nLead, nLen + 1);
  while (nLen > 0 && IsTrimmed(szString[nLen - 1])) szString[--nLen] = '\0';
  return (int)nLen;
}
