// The program's entry: names and hooks for the door, the file names built on the program's own
// directory, then start-up, the title screen and the game.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "door.h"
#include "solitare.h"

// The path of the running executable, resolved; argv[0] itself when it cannot be resolved.
static void ExecutablePath(const char *pszArgv0, char *pszPath, size_t nSize) {
  char szResolved[PATH_MAX];
  const char *pszFound = NULL;

  if (pszArgv0 != NULL && strchr(pszArgv0, '/') != NULL) {
    pszFound = realpath(pszArgv0, szResolved) != NULL ? szResolved : pszArgv0;
  } else if (realpath("/proc/self/exe", szResolved) != NULL) {
    pszFound = szResolved;
  } else {
    pszFound = "";
  }
  snprintf(pszPath, nSize, "%s", pszFound);
}

int main(int argc, char *argv[]) {
  // The door keeps only a pointer to the name, so it lives as long as main.
  static char szConfigFile[sizeof gszFilePath + 16];
  char szExePath[PATH_MAX];

  ExecutablePath(argc > 0 ? argv[0] : NULL, szExePath, sizeof szExePath);
  if (!SolitProgramDir(szExePath, gszFilePath, sizeof gszFilePath)) {
    fprintf(stderr, "tandrell: the program's directory name is too long: %s\n", szExePath);
    return 1;
  }

  strcpy(od_control.od_prog_name, "Tandrelle");
  strcpy(od_control.od_prog_version, "v" TANDRELLE_VERSION);
  strcpy(od_control.od_prog_copyright, "Copyright (c) Quillbrook");

  od_control.od_time_msg_func = SolitTimeMsg;
  od_control.od_config_file = ODConfigInit;

  // SolitProgramDir has left room for both names.
  if (snprintf(szConfigFile, sizeof szConfigFile, "%sTANDRELL.CFG", gszFilePath) < 0) return 1;
  od_control.od_config_filename = szConfigFile;
  od_control.od_config_function = SolitConfigEntries;

  if (snprintf(gszScoreFile, sizeof gszScoreFile, "%s%s", gszFilePath, "SOLITARE.DAT") < 0) {
    return 1;
  }

  od_parse_cmd_line(argc, argv);

  SolitInit();
  SolitDisplaySplashScrn();
  SolitPlayGame();
  return 0;
}
