// The shared score file SOLITARE.DAT: opening a file another node may hold, reading and
// writing the 15-record table, and the locked update (see scorefile.h for the scheme).
#include "scorefile.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <optional>
#include <string>

#include "door.h"
#include "os_files.h"
#include "solitare.h"

namespace {

// Between two attempts at a held file: long enough not to spin, short next to the wait.
const long kPauseMs = 100;

// Every caller waits this long for a held file.
const long kWaitSeconds = 10;

const size_t kPathSize = sizeof gszScoreFile;

// How an fopen mode string opens the file: "w" cuts the file, but only once it is locked.
bool ParseMode(const char *pszAccess, door::os::LockedOpen *pMode) {
  if (pszAccess == NULL) return false;
  bool bPlus = false;
  for (const char *p = pszAccess + 1; *p != '\0'; ++p) {
    if (*p == '+') {
      bPlus = true;
    } else if (*p != 'b' && *p != 't') {
      return false;
    }
  }
  door::os::LockedOpen tMode;
  switch (pszAccess[0]) {
    case 'r':
      tMode.read = true;
      tMode.write = bPlus;
      break;
    case 'w':
      tMode.read = bPlus;
      tMode.write = true;
      tMode.create = true;
      tMode.truncate = true;
      break;
    case 'a':
      tMode.read = bPlus;
      tMode.write = true;
      tMode.create = true;
      tMode.append = true;
      break;
    default:
      return false;
  }
  *pMode = tMode;
  return true;
}

// The name of a file beside pszFileName: its base name with the extension replaced by
// pszExt (".LCK"), or with pszExt added when it has none. False when it would not fit.
bool SiblingName(const char *pszFileName, const char *pszExt, char *pszOut, size_t nSize) {
  const char *pszBase = strrchr(pszFileName, '/');
  pszBase = pszBase == NULL ? pszFileName : pszBase + 1;
  const char *pszDot = strrchr(pszBase, '.');
  size_t nStem = pszDot == NULL ? strlen(pszFileName) : (size_t)(pszDot - pszFileName);
  size_t nExt = strlen(pszExt);
  if (nStem + nExt + 1 > nSize) return false;
  memcpy(pszOut, pszFileName, nStem);
  memcpy(pszOut + nStem, pszExt, nExt + 1);
  return true;
}

// The table file as it really is: a SOLITARE.DAT that is a symbolic link to a table shared
// elsewhere stays a link, and its lock and new table go beside the table itself. That is what a
// sysop means by a link: one to a regular file of the door's own user. Any other link (to a
// device, to someone else's file, to nothing) is refused with a log entry, and the table is then
// neither read nor written: false.
bool ResolveTableFile(char *pszOut) {
  door::os::LinkTarget tLink = door::os::link_target(gszScoreFile);
  if (tLink.is_link && (tLink.kind != door::os::FileKind::kRegular || !tLink.ours)) {
    od_log_write((
        char *)"SOLITARE.DAT is a link to something that is not a file of the door's "
               "user: the table is left alone.");
    return false;
  }
  std::optional<std::string> sReal = door::os::real_path(gszScoreFile);
  if (sReal && sReal->size() < kPathSize) {
    strcpy(pszOut, sReal->c_str());
  } else {
    snprintf(pszOut, kPathSize, "%s", gszScoreFile);
  }
  return true;
}

// The file holds the score little-endian whatever the build; these are no-ops on x86.
int16_t ScoreFromFile(const void *pBytes) {
  const uint8_t *p = (const uint8_t *)pBytes;
  return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

void ScoreToFile(int16_t iScore, void *pBytes) {
  uint8_t *p = (uint8_t *)pBytes;
  p[0] = (uint8_t)((uint16_t)iScore & 0xFF);
  p[1] = (uint8_t)((uint16_t)iScore >> 8);
}

// Replaces the table file by the table, atomically. The caller holds the table's lock, which
// is what makes the one fixed temporary name safe.
int WriteTableLocked(const char *pszFile, const tScore *pTable) {
  char szTemp[kPathSize + 8];
  if (!SiblingName(pszFile, ".NEW", szTemp, sizeof szTemp)) return 0;

  // A table the sysop made read-only stays as it is, as it would under an in-place write.
  door::os::FileKind eOld = door::os::file_info(pszFile).kind;
  bool bOldExists = eOld != door::os::FileKind::kMissing && eOld != door::os::FileKind::kUnknown;
  if (bOldExists && !door::os::can_write(pszFile)) return 0;

  uint8_t aBytes[SCORE_FILE_BYTES];
  memcpy(aBytes, pTable, sizeof aBytes);
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    ScoreToFile(pTable[i].iHighScore, aBytes + i * sizeof(tScore) + offsetof(tScore, iHighScore));
  }
  return door::os::replace_file(pszFile, aBytes, sizeof aBytes, szTemp) == 0;
}

// Reads the table: the bytes that are there land in pTable, the rest of it stays as it was.
int ReadTable(const char *pszFile, tScore *pTable, tScorePause pfnPause, int *pbOpened) {
  FILE *fp = OpenExclusiveFileWait(pszFile, "r+b", kWaitSeconds, pfnPause);
  *pbOpened = fp != NULL;
  if (fp == NULL) return 0;
  size_t nRead = fread(pTable, 1, SCORE_FILE_BYTES, fp);
  fclose(fp);
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    size_t nScoreEnd = i * sizeof(tScore) + offsetof(tScore, iHighScore) + 2;
    if (nScoreEnd > nRead) break;
    pTable[i].iHighScore = ScoreFromFile(&pTable[i].iHighScore);
  }
  return nRead == SCORE_FILE_BYTES;
}

// The table's lock, exclusive; null when another node held it throughout the wait.
FILE *LockTable(const char *pszFile, tScorePause pfnPause) {
  char szLock[kPathSize + 8];
  if (!SiblingName(pszFile, ".LCK", szLock, sizeof szLock)) {
    errno = ENAMETOOLONG;
    return NULL;
  }
  // "a": created when missing, never cut, never written; its contents mean nothing.
  return OpenExclusiveFileWait(szLock, "ab", kWaitSeconds, pfnPause);
}

void FillPlaceholders(tScore *pTable) {
  char szToday[sizeof pTable[0].szDate];
  memset(szToday, 0, sizeof szToday);
  GetTodaysDate(szToday);
  szToday[sizeof szToday - 1] = '\0';
  memset(pTable, 0, SCORE_FILE_BYTES);
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    strcpy(pTable[i].szPlayerName, "Quillbrook");
    pTable[i].iHighScore = 0;
    strcpy(pTable[i].szTime, "99:99");
    memcpy(pTable[i].szDate, szToday, sizeof szToday);
  }
}

}  // namespace

void SolitScorePause(void) {
  od_kernel();
  od_sleep(kPauseMs);
}

FILE *OpenExclusiveFileWait(const char *pszFileName, const char *pszAccess, long Wait,
                            tScorePause pfnPause) {
  door::os::LockedOpen tMode;
  if (pszFileName == NULL || !ParseMode(pszAccess, &tMode)) {
    errno = EINVAL;
    return NULL;
  }
  time_t tStart = time(NULL);
  for (;;) {
    door::os::LockOutcome eOutcome;
    FILE *fp = door::os::open_locked(pszFileName, tMode, pszAccess, &eOutcome);
    // Missing file, bad path, no handles left: waiting would not help.
    if (eOutcome != door::os::LockOutcome::kHeld) return fp;
    if (pfnPause == NULL || time(NULL) > tStart + Wait) {
      errno = EACCES;
      return NULL;
    }
    pfnPause();
  }
}

FILE *OpenExclusiveFile(char *pszFileName, char *pszAccess, long Wait) {
  return OpenExclusiveFileWait(pszFileName, pszAccess, Wait, SolitScorePause);
}

int FileExists(char *pszFileName) {
  FILE *fp = OpenExclusiveFile(pszFileName, (char *)"rb", kWaitSeconds);
  if (fp == NULL) return 0;
  fclose(fp);
  return 1;
}

int SolitLoadScoreTable(tScore *pTable, tScorePause pfnPause, int *pbOpened) {
  char szFile[kPathSize];
  if (!ResolveTableFile(szFile)) {
    *pbOpened = 0;
    return 0;
  }
  return ReadTable(szFile, pTable, pfnPause, pbOpened);
}

int SolitReadScoreFile(tScore *ScoreRecord) {
  int bOpened = 0;
  int iResult = SolitLoadScoreTable(ScoreRecord, SolitScorePause, &bOpened);
  if (!bOpened) {
    od_log_write((char *)"SolitDisplayScores:Problems opening SOLITARE.DAT file.");
    char szMsg[81] = "Problems opening SOLITARE.DAT file.";
    SolitGameErrorMsg(szMsg);
    WaitForKey();
    return 0;
  }
  return iResult;
}

int SolitWriteScoreFile(tScore *ScoreRecord) {
  char szFile[kPathSize];
  if (!ResolveTableFile(szFile)) return 0;
  FILE *pLock = LockTable(szFile, SolitScorePause);
  if (pLock == NULL) return 0;
  int iResult = WriteTableLocked(szFile, ScoreRecord);
  fclose(pLock);
  return iResult;
}

int SolitUpdateScoreFile(tScore *pTable, tScore *pRecord, tScorePause pfnPause) {
  char szFile[kPathSize];
  if (!ResolveTableFile(szFile)) return SCORE_UPDATE_NOT_READ;
  FILE *pLock = LockTable(szFile, pfnPause);
  if (pLock == NULL) return SCORE_UPDATE_NOT_LOCKED;

  // Only a file that truly is not there gets the placeholders; under the lock nobody else
  // can be creating or replacing it.
  if (door::os::file_info(szFile).kind == door::os::FileKind::kMissing) {
    FillPlaceholders(pTable);
    WriteTableLocked(szFile, pTable);
  }

  int bOpened = 0;
  ReadTable(szFile, pTable, pfnPause, &bOpened);
  int iResult = 0;
  if (!bOpened) {
    // Writing now would put a table we could not read over the stored one.
    iResult = SCORE_UPDATE_NOT_READ;
  } else if (pRecord != NULL) {
    iResult = SolitAddHighScore(pTable, pRecord);
    // A failed write leaves the table on disk as it was; the caller must not be told the
    // entry was stored.
    if (iResult > 0 && !WriteTableLocked(szFile, pTable)) iResult = SCORE_UPDATE_NOT_WRITTEN;
  }
  fclose(pLock);
  return iResult;
}
