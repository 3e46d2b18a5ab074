// The InterBBS league: the records a board sends to its league's hub, the league table the hub
// sends back, and the sysop's league command that moves them through the board's FTN mailer.
// docs/league.md describes the files; nothing here opens a network connection.
//
// Without the league keywords in the configuration file nothing here does anything: the door's
// bytes to the caller stay those of a board without a league.
#ifndef TANDRELLE_LEAGUE_H
#define TANDRELLE_LEAGUE_H

#include <stdint.h>

#include "solitare.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LEAGUE_ENTRIES 15          // the league table: the best 15 across the network
#define LEAGUE_ADDRESS_SIZE 24     // "zone:net/node.point" and its zero
#define LEAGUE_BOARD_NAME_SIZE 40  // the board's name as shown, at most 39 characters
#define LEAGUE_MAX_MEMBERS 256     // member boards a hub accepts records from

// One entry of the league table.
typedef struct {
  char szPlayerName[36];  // as the door shows it, at most 35 characters
  int16_t iHighScore;
  char szTime[6];   // "%02d:%02d"
  char szDate[10];  // mm-dd-yy
  char szBoardName[LEAGUE_BOARD_NAME_SIZE];
  char szAddress[LEAGUE_ADDRESS_SIZE];  // the board's FTN address, canonical text form
  uint32_t uSequence;                   // the record's number on its board, from 1
} tLeagueEntry;

// The league keywords of the configuration file.
typedef struct {
  char szDir[512];  // LeagueDir: the league's own directory, ending in the separator
  char szAddress[LEAGUE_ADDRESS_SIZE];       // LeagueAddress: this board
  char szHub[LEAGUE_ADDRESS_SIZE];           // LeagueHub: equal to szAddress at the hub
  char szBoardName[LEAGUE_BOARD_NAME_SIZE];  // LeagueBoardName
  char szOutbound[512];  // LeagueOutbound: the mailer's outbound for this board's own zone
  char szInbound[512];   // LeagueInbound: the mailer's inbound for password-protected sessions
  int iMembers;          // LeagueMember lines (the hub's member boards)
  char aszMembers[LEAGUE_MAX_MEMBERS][LEAGUE_ADDRESS_SIZE];
  // Each member's inbound box at the hub (the ibox of its binkd node line), "" when the line
  // gives none: the hub reads that member's packets from there alone.
  char aszMemberBoxes[LEAGUE_MAX_MEMBERS][512];
  int bInvalid;  // a league keyword was given with a value that cannot be used
} tLeagueConfig;

extern tLeagueConfig gLeague;

// Clears gLeague and what the keywords noted, as in a fresh process: call at the start of every
// run, before the configuration file is read (SolitRunStart), so that a second visit in one
// process does not keep the first one's members.
void SolitLeagueReset(void);

// The configuration hook's share: 1 when szKeyWord (upper case) is a league keyword, which is
// then taken into gLeague; 0 for any other keyword.
int SolitLeagueConfigEntry(const char *szKeyWord, const char *szOptions);

// 1 when the league keywords a door needs are all there and usable (directory, address, hub,
// board name); 0 otherwise, and then the door behaves as a board without a league.
int SolitLeagueEnabled(void);

// At the end of a deal whose record is offered to the all-time table: adds the record to the
// league's outbox for the next league command. Returns 1 when it was stored; 0 when it was not
// (and the log says why). Shows nothing.
int SolitLeagueAddRecord(const tScore *pRecord);

// Reads the league table this board last received (or, at the hub, merged) into pTable, which
// has room for LEAGUE_ENTRIES; *piCount receives the number of entries, best first. Returns 1
// when the table was read or there is none yet (count 0); 0 when the file is damaged.
int SolitLeagueReadTable(tLeagueEntry *pTable, int *piCount);

// The league page over the all-time table's screen, in its colours and frame; waits for a key.
// It paints over the whole screen and leaves it so: the all-time table, which calls it, restores
// the screen it saved. Returns 1 when the table was read (an empty one too), 0 when it could not
// be (the page then says so).
int SolitLeagueShow(void);

// The all-time table's key line on a board with a league: "Hit L for the league table, any
// other key to continue.", and the wait; L (either case) shows the league page and waits for its
// own key. Returns the key typed at the all-time table.
char SolitLeagueTableKey(void);

// The sysop's league command: packs new records for the hub, hands them to the mailer, merges
// what the mailer received. Reads the configuration file first. Returns the program's exit code.
int SolitLeagueCommand(void);

#ifdef __cplusplus
}
#endif

#endif
