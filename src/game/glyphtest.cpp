// Asks the caller whether the PC's club character shows on their terminal.
#include <stdio.h>

#include "door.h"
#include "solitare.h"

// Reads and throws away every waiting key; with debug logging each leaves a numbered line.
static void DrainKeys(const char *pszTag, long lCount) {
  char szErrMsg[81];
  char cTest;

  while ((cTest = od_get_key(FALSE)) != 0) {
    if (gbDebugLogFlg == 1) {
      snprintf(szErrMsg, sizeof szErrMsg, "%ld LowASCIITest %s: %d - <%c>", lCount, pszTag,
               (int)(signed char)cTest, cTest);
      od_log_write(szErrMsg);
      lCount++;
    }
  }
}

int LowASCIITest(void) {
  char szYes[] = "LowASCIITest ASCII Visable: Yes";
  char szNo[] = "LowASCIITest ASCII Visable: No";

  // Keys typed ahead, or sent by the terminal, must not answer the question.
  DrainKeys("KeyDrain", 1);
  for (;;) {
    // The club itself is sent, whatever the suit glyphs are.
    od_printf("\n\r`bright white black`Can you see the club character <%c> ? (Y/N): ", 5);
    int iKey = (signed char)od_get_key(TRUE);
    if (iKey == 'N' || iKey == 'n') {
      DrainKeys("ClearTestN", 1);
      od_printf("N");
      if (gbDebugLogFlg == 1) od_log_write(szNo);
      n_delay(500);
      return 0;
    }
    if (iKey == 'Y' || iKey == 'y') {
      DrainKeys("ClearTestY", 1);
      if (gbDebugLogFlg == 1) od_log_write(szYes);
      od_printf("Y");
      n_delay(500);
      return 1;
    }
    DrainKeys("ClearTestElse", 0);
  }
}
