// The program's entry: names and hooks for the door, the file names built on the program's own
// directory, then start-up, the title screen and the game; or, with -LEAGUE, the league command.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "door.h"
#include "league.h"
#include "os_files.h"
#include "solitare.h"

int main(int argc, char *argv[]) {
  // The door keeps only a pointer to the name, so it lives as long as main.
  static char szConfigFile[sizeof gszFilePath + 16];
  std::string sExePath = door::os::program_path(argc > 0 ? argv[0] : NULL);
  if (!SolitProgramDir(sExePath.c_str(), gszFilePath, sizeof gszFilePath)) {
    fprintf(stderr, "tandrell: the program's directory name is too long: %s\n", sExePath.c_str());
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
  // The board's scheduler runs the league; nobody is on a line.
  if (od_control.od_league_command) return SolitLeagueCommand();

  SolitInit();
  SolitDisplaySplashScrn();
  SolitPlayGame();
  return 0;
}
