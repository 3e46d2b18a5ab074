// The sysop's status line on row 25, the door's time warnings, and today's date text.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "conio.h"
#include "door.h"
#include "os_time.h"
#include "solitare.h"

int16_t giTimeMsgFlg = 0;

// The caller's minutes at the first status line of the visit; -1 until then.
static int16_t iTimeStart = -1;

void SolitStatusLineStart(void) { iTimeStart = -1; }

int SolitStatusLine(void) {
  int iTimeLeft = od_control.user_timelimit;

  if (iTimeStart < 0) iTimeStart = (int16_t)iTimeLeft;
  // Console only: row 25 is never sent to the caller.
  gotoxy(1, 25);
  textbackground(7);
  textcolor(0);
  cprintf(" %-30.30s Tandrelle Baud:%-5ld Node:%-3d Time:%04d/%04d", od_control.user_name,
          (long)od_control.baud, (int)od_control.od_node, (int)iTimeStart, iTimeLeft);
  return 1;
}

void SolitTimeMsg(char *szMsg) {
  giTimeMsgFlg = 1;
  od_set_color(14, 4);
  od_set_cursor(22, 1);
  od_clr_line();
  CenterPrint(szMsg);
}

int GetTodaysDate(char *szDate) {
  time_t tNow = time(NULL);
  struct tm tmNow;

  if (!door::os::local_time(tNow, &tmNow)) {
    szDate[0] = '\0';
    return 0;
  }
  // MM/DD/YY with the slashes turned into hyphens.
  char szText[32];
  snprintf(szText, sizeof szText, "%02d/%02d/%02d", tmNow.tm_mon + 1, tmNow.tm_mday,
           tmNow.tm_year % 100);
  szText[2] = '-';
  szText[5] = '-';
  memcpy(szDate, szText, 8);
  szDate[8] = '\0';
  return 1;
}
