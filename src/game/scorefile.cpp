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

// The base name of a path, for the log.
const char *BaseName(const char *pszPath) {
  const char *pszSlash = strrchr(pszPath, '/');
  return pszSlash == NULL ? pszPath : pszSlash + 1;
}

// Tells the sysop, in the log, why the table was left alone: each of these would otherwise
// keep every deal from being saved without a word.
void LogProblem(const char *pszFormat, const char *pszName, const char *pszReason) {
  char szEntry[kPathSize + 200];
  snprintf(szEntry, sizeof szEntry, pszFormat, pszName, pszReason);
  od_log_write(szEntry);
}

// The table file as it really is: a SOLITARE.DAT that is a symbolic link to a table shared
// elsewhere stays a link, and its lock goes beside the table itself. That is what a sysop means
// by a link: one that root or the door's own user made, leading (through such links only) to a
// regular file of the door's user or of a group the door shares its files with. A link anyone
// else made could lead anywhere, and one to a device, a FIFO, someone else's file or nothing
// is no table: refused with a log entry, and the table is then neither read nor written.
bool ResolveTableFile(char *pszOut) {
  errno = 0;
  std::optional<std::string> sReal = door::os::trusted_real_path(gszScoreFile);
  if (!sReal && errno == EPERM) {
    od_log_write((
        char *)"SOLITARE.DAT leads through a link that neither root nor the door's "
               "user made: the table is left alone.");
    return false;
  }
  door::os::LinkTarget tLink = door::os::link_target(gszScoreFile);
  if (tLink.is_link &&
      (tLink.kind != door::os::FileKind::kRegular || !(tLink.ours || tLink.shared))) {
    od_log_write((
        char *)"SOLITARE.DAT is a link to something that is not a file of the door's "
               "user or group: the table is left alone.");
    return false;
  }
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

// The file's bytes of a table.
void TableBytes(const tScore *pTable, uint8_t *aBytes) {
  memcpy(aBytes, pTable, SCORE_FILE_BYTES);
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    ScoreToFile(pTable[i].iHighScore, aBytes + i * sizeof(tScore) + offsetof(tScore, iHighScore));
  }
}

// Opens a file and locks it as a whole, waiting up to Wait seconds while another node holds it.
FILE *OpenLockedWait(const char *pszFile, const door::os::LockedOpen &tMode, const char *pszStdio,
                     long Wait, tScorePause pfnPause, door::os::LockOutcome *peOutcome) {
  time_t tStart = time(NULL);
  for (;;) {
    FILE *fp = door::os::open_locked(pszFile, tMode, pszStdio, peOutcome);
    // Missing file, bad path, no handles left: waiting would not help.
    if (*peOutcome != door::os::LockOutcome::kHeld) return fp;
    if (pfnPause == NULL || time(NULL) > tStart + Wait) {
      errno = EACCES;
      return NULL;
    }
    pfnPause();
  }
}

// Opens a file for reading and writing in place, created when missing, locked exclusively,
// waiting while another node holds it.
FILE *OpenForUpdateWait(const char *pszFile, tScorePause pfnPause,
                        door::os::LockOutcome *peOutcome) {
  door::os::LockedOpen tMode;
  tMode.read = true;
  tMode.write = true;
  tMode.create = true;
  return OpenLockedWait(pszFile, tMode, "r+b", kWaitSeconds, pfnPause, peOutcome);
}

// While a new table is written over the old one in place, the lock file holds the new table and
// a check of it, so that a crash half way through the write leaves a whole table behind: the
// next node to take the lock finds it and finishes the write. Empty at any other time.
const size_t kJournalBytes = SCORE_FILE_BYTES + 8;
const char kJournalMark[4] = {'T', 'S', 'J', '1'};

uint32_t JournalCheck(const uint8_t *aBytes) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < SCORE_FILE_BYTES; ++i) h = (h ^ aBytes[i]) * 16777619u;
  return h;
}

void MakeJournal(const uint8_t *aTable, uint8_t *aJournal) {
  memcpy(aJournal, aTable, SCORE_FILE_BYTES);
  memcpy(aJournal + SCORE_FILE_BYTES, kJournalMark, sizeof kJournalMark);
  uint32_t h = JournalCheck(aTable);
  for (int i = 0; i < 4; ++i) aJournal[SCORE_FILE_BYTES + 4 + i] = (uint8_t)(h >> (8 * i));
}

// True when the bytes are a whole journal; its table is then at their start.
bool JournalIsWhole(const std::string &sBytes) {
  if (sBytes.size() != kJournalBytes) return false;
  const uint8_t *p = (const uint8_t *)sBytes.data();
  if (memcmp(p + SCORE_FILE_BYTES, kJournalMark, sizeof kJournalMark) != 0) return false;
  uint32_t h = 0;
  for (int i = 0; i < 4; ++i) h |= (uint32_t)p[SCORE_FILE_BYTES + 4 + i] << (8 * i);
  return h == JournalCheck(p);
}

// The table's lock file beside the table.
bool LockName(const char *pszFile, char *pszLock, size_t nSize) {
  return SiblingName(pszFile, ".LCK", pszLock, nSize);
}

// The table a crash left in the journal, read without the lock: a whole journal is always the
// newest table.
bool ReadJournal(const char *pszFile, uint8_t *aTable) {
  char szLock[kPathSize + 8];
  if (!LockName(pszFile, szLock, sizeof szLock)) return false;
  std::optional<door::os::FileBytes> tBytes =
      door::os::read_regular_file(szLock, kJournalBytes + 1);
  if (!tBytes || !JournalIsWhole(tBytes->bytes)) return false;
  memcpy(aTable, tBytes->bytes.data(), SCORE_FILE_BYTES);
  return true;
}

// Opens the table for writing in place (created when missing), locked against readers.
FILE *OpenTableForWrite(const char *pszFile, tScorePause pfnPause) {
  door::os::LockOutcome eOutcome;
  FILE *fp = OpenForUpdateWait(pszFile, pfnPause, &eOutcome);
  if (fp == NULL) {
    LogProblem("%s cannot be written (%s): the table was left as it was.", BaseName(pszFile),
               eOutcome == door::os::LockOutcome::kHeld ? "held by another node" : strerror(errno));
  }
  return fp;
}

// Writes the table over the old one in place, the journal in the lock file pLock guarding the
// write. The caller holds the lock. A table the sysop made read-only stays as it is. In place,
// because the table's directory may be shared by several users with the sticky bit set, where
// no user can rename a new file over another user's table.
int WriteTableLocked(const char *pszFile, const tScore *pTable, FILE *pLock, tScorePause pfnPause) {
  uint8_t aBytes[SCORE_FILE_BYTES];
  TableBytes(pTable, aBytes);
  FILE *fp = OpenTableForWrite(pszFile, pfnPause);
  if (fp == NULL) return 0;
  uint8_t aJournal[kJournalBytes];
  MakeJournal(aBytes, aJournal);
  if (door::os::write_in_place(pLock, aJournal, sizeof aJournal) != 0) {
    // A journal that is not whole is never used; an empty one is tidier.
    door::os::write_in_place(pLock, aJournal, 0);
    fclose(fp);
    return 0;
  }
  int err = door::os::write_in_place(fp, aBytes, sizeof aBytes);
  fclose(fp);
  // After a failed write the journal stays: the next node finishes the table from it.
  if (err != 0) return 0;
  door::os::write_in_place(pLock, aJournal, 0);
  return 1;
}

// Finishes a write that a crash interrupted, when the journal holds a whole table. The caller
// holds the lock. A table that is gone was removed by the sysop to start afresh: the journal of
// the old one goes with it.
void FinishJournal(const char *pszFile, FILE *pLock, tScorePause pfnPause) {
  uint8_t aTable[SCORE_FILE_BYTES];
  if (!ReadJournal(pszFile, aTable)) return;
  if (door::os::file_info(pszFile).kind == door::os::FileKind::kMissing) {
    door::os::write_in_place(pLock, aTable, 0);
    return;
  }
  FILE *fp = OpenTableForWrite(pszFile, pfnPause);
  if (fp == NULL) return;
  int err = door::os::write_in_place(fp, aTable, sizeof aTable);
  fclose(fp);
  if (err == 0) door::os::write_in_place(pLock, aTable, 0);
}

// Reads the table: the bytes that are there land in pTable, the rest of it stays as it was.
int ReadTable(const char *pszFile, tScore *pTable, tScorePause pfnPause, int *pbOpened) {
  FILE *fp = OpenExclusiveFileWait(pszFile, "r+b", kWaitSeconds, pfnPause);
  *pbOpened = fp != NULL;
  if (fp == NULL) return 0;
  size_t nRead = fread(pTable, 1, SCORE_FILE_BYTES, fp);
  fclose(fp);
  // A crash in the middle of a write: the journal holds the table that was being written.
  if (ReadJournal(pszFile, (uint8_t *)pTable)) nRead = SCORE_FILE_BYTES;
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    size_t nScoreEnd = i * sizeof(tScore) + offsetof(tScore, iHighScore) + 2;
    if (nScoreEnd > nRead) break;
    pTable[i].iHighScore = ScoreFromFile(&pTable[i].iHighScore);
  }
  return nRead == SCORE_FILE_BYTES;
}

// The table's lock, exclusive, with any journal a crash left finished; null, with a log entry
// saying why, when another node held it throughout the wait or it cannot be used.
FILE *LockTable(const char *pszFile, tScorePause pfnPause) {
  char szLock[kPathSize + 8];
  if (!LockName(pszFile, szLock, sizeof szLock)) {
    errno = ENAMETOOLONG;
    return NULL;
  }
  // Never cut on opening; read and written only as the journal.
  door::os::LockOutcome eOutcome;
  FILE *fp = OpenForUpdateWait(szLock, pfnPause, &eOutcome);
  if (fp == NULL) {
    if (eOutcome == door::os::LockOutcome::kHeld) {
      LogProblem(
          "%s was held by another node for more than %s seconds: the table was left as "
          "it was.",
          BaseName(szLock), "10");
    } else {
      LogProblem("%s cannot be used (%s): the table was left as it was.", BaseName(szLock),
                 strerror(errno));
    }
    return NULL;
  }
  FinishJournal(pszFile, fp, pfnPause);
  return fp;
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
  door::os::LockOutcome eOutcome;
  return OpenLockedWait(pszFileName, tMode, pszAccess, Wait, pfnPause, &eOutcome);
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
  int iResult = WriteTableLocked(szFile, ScoreRecord, pLock, SolitScorePause);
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
    WriteTableLocked(szFile, pTable, pLock, pfnPause);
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
    if (iResult > 0 && !WriteTableLocked(szFile, pTable, pLock, pfnPause)) {
      iResult = SCORE_UPDATE_NOT_WRITTEN;
    }
  }
  fclose(pLock);
  return iResult;
}
