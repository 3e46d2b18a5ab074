// The command prompt's key wait with the game clock and the status line, the column cursor,
// and the clock itself.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "conio.h"
#include "door.h"
#include "solitare.h"

// Kept for the whole run, across prompts and deals, so the idle rhythm never restarts; the
// first idle pass of the run updates the clock and the status line at once.
static int16_t iStatusDelay = 50;
static int16_t iTimerDelay = 10;

void SolitPromptStart(void) {
  iStatusDelay = 50;
  iTimerDelay = 10;
}

// One idle pass lasts this long at most; a key ends it at once.
static const long kIdlePassMs = 2000;

// The longest elapsed time the clock shows and the game scores, in seconds.
static const long kMaxElapsed = 32767;

char SolitGetAnswer(const char *szAnswerList) {
  int iColumn = wherex();
  int iRow = wherey();
  char szLog[81];

  for (;;) {
    char chKey = (char)toupper((unsigned char)od_get_key(FALSE));

    if (chKey != 0 && gbDebugLogFlg == 1) {
      snprintf(szLog, sizeof szLog, "SolitGetAnswer Keytest: %d - <%c>", chKey, chKey);
      od_log_write(szLog);
    }
    if (chKey != 0 && strchr(szAnswerList, chKey) != NULL) return chKey;

    // No key, or one that is not a command here (dropped).
    if (iTimerDelay < 5) {
      iTimerDelay++;
    } else {
      int32_t tOld = gtGameTimerEnd;
      gtGameTimerEnd = (int32_t)time(NULL);
      if (gtGameTimerEnd != tOld) SolitTimer(gtGameTimerStart, gtGameTimerEnd);
      iTimerDelay = 0;
      if (iStatusDelay < 10) {
        iStatusDelay++;
      } else {
        SolitStatusLine();
        iStatusDelay = 0;
      }
    }
    // The clock and the status line move the cursor; the caller's cursor belongs after the
    // prompt.
    od_set_cursor(iRow, iColumn);
    // A key typed meanwhile ends the wait: the caller never waits for the next poll.
    od_input_wait(kIdlePassMs);
  }
}

int SolitCursorToSourceRgt(int16_t *iNewColumn, int16_t *iOldColumn) {
  *iOldColumn = *iNewColumn;
  *iNewColumn = *iNewColumn > 6 ? 0 : *iNewColumn + 1;
  return 1;
}

int SolitCursorToSourceLft(int16_t *iNewColumn, int16_t *iOldColumn) {
  *iOldColumn = *iNewColumn;
  *iNewColumn = *iNewColumn < 1 ? 7 : *iNewColumn - 1;
  return 1;
}

int SolitCursorToTargetRgt(int16_t *iNewColumn, int16_t *iOldColumn) {
  *iOldColumn = *iNewColumn;
  *iNewColumn = *iNewColumn > 7 ? 1 : *iNewColumn + 1;
  return 1;
}

int SolitCursorToTargetLft(int16_t *iNewColumn, int16_t *iOldColumn) {
  *iOldColumn = *iNewColumn;
  *iNewColumn = *iNewColumn < 2 ? 8 : *iNewColumn - 1;
  return 1;
}

int SolitTimer(int32_t tStart, int32_t tEnd) {
  // Computed wide, then held to 0..32767: a clock set back must not give a negative time (and a
  // bonus above the maximum), a deal of over nine hours must not wrap.
  long long llTotal = (long long)tEnd - (long long)tStart;
  int iTotal = llTotal < 0 ? 0 : llTotal > kMaxElapsed ? (int)kMaxElapsed : (int)llTotal;
  int iHours = iTotal / 3600;
  int iMinutes = iTotal % 3600 / 60;
  int iSeconds = iTotal % 60;

  od_set_color(14, 1);
  od_set_cursor(1, 3);
  od_printf("%02d:%02d:%02d", iHours, iMinutes, iSeconds);
  return iTotal;
}
