// The league's inner workings, shared by its files (leagueconfig, leaguefiles, leaguemail,
// leaguecmd) and their tests: FTN addresses, the text lines of the league's files, the state
// file LEAGUE.DAT, and where the league's log lines go. docs/league.md describes the formats.
#ifndef TANDRELLE_LEAGUEWORK_H
#define TANDRELLE_LEAGUEWORK_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "league.h"

// ---- Addresses -------------------------------------------------------------------------------

// An FTN address zone:net/node.point; point 0 is the node itself.
typedef struct {
  uint16_t uZone;
  uint16_t uNet;
  uint16_t uNode;
  uint16_t uPoint;
} tLeagueAddress;

// Reads "zone:net/node" or "zone:net/node.point" (decimal, zone 1 and up, each at most 65535).
// 1 when the whole text is such an address.
int SolitLeagueParseAddress(const char *pszText, tLeagueAddress *pAddress);
// The canonical text: "2:5020/1042", or "2:5020/1042.3" for a point. The buffer holds
// LEAGUE_ADDRESS_SIZE.
void SolitLeagueFormatAddress(const tLeagueAddress *pAddress, char *pszOut);
// The address as a file name's part: "2-5020-1042-0".
std::string SolitLeagueAddressFileName(const tLeagueAddress *pAddress);

// Why the league is off, for the one log line ("" when it is on or no league keyword was given).
const char *SolitLeagueWhyOff(void);

// ---- Log -------------------------------------------------------------------------------------

// Where the league's log lines go: in a visit the door's log (od_log_write); the league command
// points it at LEAGUE.LOG.
// Null is the door's log. Returns the logger it replaces.
typedef void (*tLeagueLogger)(const char *pszLine);
tLeagueLogger SolitLeagueSetLogger(tLeagueLogger pfnLogger);
void SolitLeagueLog(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));

// ---- Lines -----------------------------------------------------------------------------------

#define LEAGUE_RECORD_MAX 512               // a record file's bytes
#define LEAGUE_PACKET_MAX (1024 * 1024)     // a packet's bytes
#define LEAGUE_PACKET_RECORDS 10000         // a packet's R lines
#define LEAGUE_TABLE_MAX (64 * 1024)        // a table file's bytes
#define LEAGUE_STATE_MAX (2 * 1024 * 1024)  // LEAGUE.DAT's bytes
#define LEAGUE_OUTBOX_RECORDS 20000         // record files the outbox holds at most

// A record as the outbox and the packets carry it.
typedef struct {
  int16_t iHighScore;
  char szTime[6];
  char szDate[10];
  char szPlayerName[36];
} tLeagueRecord;

// A name made safe for a tab-separated line: control characters and TAB become '?', cut to
// nMax bytes.
void SolitLeagueCleanName(const char *pszIn, char *pszOut, size_t nMax);

// The fields of a line split at each TAB (the line without its LF).
std::vector<std::string> SolitLeagueFields(const std::string &sLine);

// Field checks: each is 1 when the text is exactly such a field, and stores its value.
int SolitLeagueScoreField(const std::string &s, int16_t *piScore);    // 1..32767
int SolitLeagueNumberField(const std::string &s, uint32_t *puValue);  // 0..4294967295
int SolitLeagueTimeField(const std::string &s, char *pszTime);        // "mm:ss", digits
int SolitLeagueDateField(const std::string &s, char *pszDate);        // "mm-dd-yy", digits
// A name of 1..nMax bytes without control characters; pszOut holds nMax + 1.
int SolitLeagueNameField(const std::string &s, char *pszOut, size_t nMax);

// Splits a whole file into lines: 1 when every line ends in LF and holds no NUL or CR.
int SolitLeagueLines(const std::string &sBytes, std::vector<std::string> *pLines);

// The record file's line and its reading.
std::string SolitLeagueRecordLine(const tLeagueRecord *pRecord);
int SolitLeagueParseRecordFile(const std::string &sBytes, tLeagueRecord *pRecord);

// An E line (without "E\t" and LF) and its reading.
std::string SolitLeagueEntryFields(const tLeagueEntry *pEntry);
int SolitLeagueParseEntry(const std::vector<std::string> &asFields, tLeagueEntry *pEntry);

// Offers pEntry to a table of *piCount entries (best first, room for LEAGUE_ENTRIES) as the
// all-time table does: above every entry whose score it equals or beats; score > 0 only.
// Returns its rank 1..15, or 0 when it did not enter.
int SolitLeagueOffer(tLeagueEntry *pTable, int *piCount, const tLeagueEntry *pEntry);

// ---- Packets and tables ----------------------------------------------------------------------

struct tLeaguePacketRecord {
  uint32_t uSequence;
  tLeagueRecord tRecord;
};

struct tLeaguePacket {
  char szFrom[LEAGUE_ADDRESS_SIZE];
  char szTo[LEAGUE_ADDRESS_SIZE];
  char szBoardName[LEAGUE_BOARD_NAME_SIZE];
  std::vector<tLeaguePacketRecord> aRecords;
};

struct tLeagueTableFile {
  char szFrom[LEAGUE_ADDRESS_SIZE];
  char szTo[LEAGUE_ADDRESS_SIZE];
  uint32_t uSerial;
  int iCount;
  tLeagueEntry aEntries[LEAGUE_ENTRIES];
};

std::string SolitLeaguePacketText(const tLeaguePacket &tPacket);
// "" when the packet is good, else why it is refused.
std::string SolitLeagueParsePacket(const std::string &sBytes, tLeaguePacket *pPacket);

std::string SolitLeagueTableText(const tLeagueTableFile &tTable);
std::string SolitLeagueParseTable(const std::string &sBytes, tLeagueTableFile *pTable);

// ---- LEAGUE.DAT ------------------------------------------------------------------------------

struct tLeagueMark {
  char szAddress[LEAGUE_ADDRESS_SIZE];
  uint32_t uValue;
};

struct tLeagueState {
  uint32_t uSerial = 0;
  uint32_t uNextSeq = 1;
  uint32_t uNextPacket = 1;
  std::vector<tLeagueMark> aMarks;  // MARK: highest seq merged per board (hub)
  std::vector<tLeagueMark> aSent;   // SENT: last serial handed to the mailer per member (hub)
  std::vector<std::string> asPacked;
  int iCount = 0;
  tLeagueEntry aEntries[LEAGUE_ENTRIES];
};

std::string SolitLeagueStateText(const tLeagueState &tState);
std::string SolitLeagueParseState(const std::string &sBytes, tLeagueState *pState);

// The value stored for an address in a MARK or SENT list (0 when there is none), and its change.
uint32_t SolitLeagueMarkOf(const std::vector<tLeagueMark> &aMarks, const char *pszAddress);
void SolitLeagueSetMark(std::vector<tLeagueMark> *pMarks, const char *pszAddress, uint32_t uValue);

// The league directory's files.
std::string SolitLeaguePath(const char *pszName);  // gLeague.szDir + name

// Reads LEAGUE.DAT: 1 with the state (a fresh one when there is no file); 0 when it is damaged
// or cannot be read, with *psWhy saying why.
int SolitLeagueLoadState(tLeagueState *pState, std::string *psWhy);

// A directory of the league (OUTBOX, OUT, REFUSED): made when missing; 0 with a log line when
// something else stands there (a planted link, a file) or it cannot be made.
int SolitLeagueSubdir(const char *pszName, std::string *psPath);

// ---- The mailer ------------------------------------------------------------------------------

// The flow file's path without its extension for a board, as binkd's BSO finds it:
// <LeagueOutbound>[.zzz]/NNNNnnnn, or .../NNNNnnnn.pnt/0000pppp for a point.
std::string SolitLeagueFlowBase(const tLeagueAddress *pTo);
// Attaches the files (absolute paths) to the board, normal flavour or hold (bHold), under the
// board's busy flag; a file already listed is not listed again (*piListed counts the new
// lines). 1 done; -1 the board is busy (nothing written); 0 failed, *psWhy saying why.
int SolitLeagueAttach(const tLeagueAddress *pTo, int bHold, const std::vector<std::string> &asFiles,
                      int *piListed, std::string *psWhy);

// A busy flag for the board that this league made (it says so) was left by a run that was
// killed while it held it: removed. Call only while holding LEAGUE.LCK.
void SolitLeagueClearOwnBusy(const tLeagueAddress *pTo);

// ---- Steps -----------------------------------------------------------------------------------

// Called after each change the league command makes to a file, naming it. Null (the default)
// for none; the tests stop a child process here to prove that a run killed at any of them
// loses and doubles nothing.
typedef void (*tLeagueStepHook)(const char *pszStep);
void SolitLeagueSetStepHook(tLeagueStepHook pfnHook);
void SolitLeagueStep(const char *pszStep);

#endif
