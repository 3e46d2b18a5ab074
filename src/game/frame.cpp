// The program frame: its globals, the program directory, start-up, the configuration keyword
// hook, the exit handler and the any-key pause.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "conio.h"
#include "door.h"
#include "league.h"
#include "solitare.h"

char gszFilePath[512] = "";
char gszScoreFile[512] = "";
char gbDebugLogFlg = 0;
char gcHeartChar = 3;
char gcDiamondChar = 4;
char gcClubChar = 5;
char gcSpadeChar = 6;
// The game clock's readings, shared by the play loop and its prompt.
int32_t gtGameTimerStart = 0;
int32_t gtGameTimerEnd = 0;

// The longest name built on the program directory: "TANDRELL.CFG" and "SOLITARE.DAT".
static const size_t kLongestFileName = 12;

int SolitProgramDir(const char *pszExePath, char *pszDir, size_t nSize) {
  if (pszDir == NULL || nSize == 0) return 0;
  pszDir[0] = '\0';
  if (pszExePath == NULL) return 0;
  const char *pszSlash = strrchr(pszExePath, '/');
  // No directory part: the names are relative to the current directory.
  if (pszSlash == NULL) return 1;
  size_t nLen = (size_t)(pszSlash - pszExePath) + 1;
  // Every file name is built on the directory; one that would be cut is refused whole.
  if (nLen + kLongestFileName >= nSize) return 0;
  memcpy(pszDir, pszExePath, nLen);
  pszDir[nLen] = '\0';
  return 1;
}

void SolitRunStart(void) {
  SolitStatusLineStart();
  SolitPromptStart();
  SolitLeagueReset();
  giTimeMsgFlg = 0;
}

int SolitInit(void) {
  char szLogName[sizeof gszFilePath + 16];

  SolitRunStart();
  atexit(SolitExitCleanUp);

  // The door starts here: configuration file, drop file, caller's line.
  od_set_statusline(STATUS_NONE);

  srand((unsigned int)(time(NULL) & 0xFFFF));

  od_autodetect(0);
  if (od_control.user_ansi == 0) {
    od_clr_scr();
    od_printf("Does your system support ANSI graphics? (Y/N): ");
    if (od_get_answer("YN") == 'Y') {
      od_control.user_ansi = 1;
    } else {
      od_printf("\n\rSorry, but to play this game, you must have ANSI enabled.\n\r");
      WaitForKey();
      exit(0);
    }
  }

  // A name longer than od_logfile_name holds is kept whole by the door: a cut name would put
  // the log somewhere else.
  int nLen =
      snprintf(szLogName, sizeof szLogName, "%sSOL_%04d.LOG", gszFilePath, (int)od_control.od_node);
  if (nLen > 0 && (size_t)nLen < sizeof od_control.od_logfile_name) {
    strcpy(od_control.od_logfile_name, szLogName);
  } else if (nLen > 0 && (size_t)nLen < sizeof szLogName) {
    od_set_logfile_name(szLogName);
  } else {
    od_control.od_logfile_disable = 1;
  }
  // League keywords the league cannot use are logged at the visit's start, not at its first deal.
  SolitLeagueEnabled();

  if (LowASCIITest() == 0) {
    gcHeartChar = 'h';
    gcDiamondChar = 'd';
    gcClubChar = 'c';
    gcSpadeChar = 's';
  }

  od_control.od_clear_on_exit = 1;

  if (od_control.baud == 0) {
    od_set_statusline(STATUS_NONE);
    window(1, 1, 80, 25);
    od_control.user_screen_length = 25;
    od_control.od_inactivity = 0;
    od_control.user_timelimit = 1440;
    od_control.key_chat = 0;
    od_control.key_hangup = 0;
    od_control.key_keyboardoff = 0;
    od_control.key_lesstime = 0;
    od_control.key_moretime = 0;
    od_control.key_lockout = 0;
    od_control.key_sysopnext = 0;
    od_control.key_drop2bbs = 0;
    od_control.key_dosshell = 0x2400;  // Alt+J
    od_control.od_num_keys = 0;
    for (int i = 0; i < 9; i++) od_control.key_status[i] = 0;
  }
  return 1;
}

void SolitConfigEntries(char *szKeyWord, char *szOptions) {
  if (szKeyWord == NULL) return;
  if (SolitLeagueConfigEntry(szKeyWord, szOptions != NULL ? szOptions : "")) return;
  // The keyword alone switches debug logging on.
  if (strncmp(szKeyWord, "DEBUGLOGGING", 12) == 0) gbDebugLogFlg = 1;
}

void SolitExitCleanUp(void) {
  char szFarewell[] = "Exiting Quillbrook - Tandrelle";

  od_set_color(15, 2);
  od_set_cursor(2, 1);
  CenterPrint(szFarewell);
  od_clr_scr();
  od_set_cursor(24, 1);
  od_exit(0, FALSE);
}

char WaitForKey(void) {
  char szPrompt[] = "Hit any key to continue.";

  od_clear_keybuffer();
  od_set_color(15, 1);
  od_set_cursor(24, 1);
  CenterPrint(szPrompt);
  return od_get_key(TRUE);
}
