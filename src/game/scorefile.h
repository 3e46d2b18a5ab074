// The score file's inner workings, shared by the high-score table and its tests.
//
// SOLITARE.DAT is never changed in place: a new table is written to SOLITARE.NEW beside it,
// flushed to disk and renamed over the old one, so that a crash, a kill or a full disk at any
// moment leaves either the old table or the new one. Because the rename gives the data file a
// new inode, the nodes' lock cannot live on the data file; it lives on SOLITARE.LCK, a file
// beside it that is created once and never replaced or written. A POSIX record lock (fcntl,
// which works over NFS) on the whole of SOLITARE.LCK is held across the read, the insertion
// and the write of every update, so that two nodes finishing at once both keep their entries.
// Readers need no lock: whatever they open is a complete table. A SOLITARE.DAT that is a
// symbolic link is followed: the lock and the new table go beside the table it points to.
#ifndef TANDRELLE_SCOREFILE_H
#define TANDRELLE_SCOREFILE_H

#include <stdio.h>

#include "solitare.h"

#ifdef __cplusplus
extern "C" {
#endif

// What to do between two attempts at a file that another node holds.
typedef void (*tScorePause)(void);

// The door's pause: keeps the kernel running (line, time limits, sysop keys) and sleeps briefly
// through the door's clock, so that waiting never spins.
void SolitScorePause(void);

// OpenExclusiveFile with the pause between attempts given. The stream mode is that of fopen
// ("rb", "r+b", "wb", "ab", ...). The file is opened and locked as a whole, shared for a
// read-only mode and exclusive otherwise; while another process holds a conflicting lock the
// attempt is repeated until the clock has passed the start by more than Wait seconds. "w"
// cuts the file only once the lock is held. Closing the stream releases the lock. Returns
// null at once for any open error (errno tells which), and with errno EACCES when the file
// stayed held. Without a pause (null) a held file is not waited for.
FILE *OpenExclusiveFileWait(const char *pszFileName, const char *pszAccess, long Wait,
                            tScorePause pfnPause);

// Results of SolitUpdateScoreFile below 0.
#define SCORE_UPDATE_NOT_LOCKED (-2)   // another node held the table throughout the wait
#define SCORE_UPDATE_NOT_READ (-1)     // the table was locked but SOLITARE.DAT would not open
#define SCORE_UPDATE_NOT_WRITTEN (-3)  // the record entered but the new table could not be stored

// The locked update of gszScoreFile: holds the table's lock while it writes the placeholder
// table if (and only if) the file does not exist, reads the table into pTable (15 records,
// which the caller has set to zero), offers pRecord (may be null) with SolitAddHighScore and
// writes the table back when the record entered. Returns the rank, 1 to 15, or 0 when there
// was no record or it did not enter; or a SCORE_UPDATE_ value, in which case nothing was
// entered or written (for SCORE_UPDATE_NOT_WRITTEN the file stays as it was). A short file counts
// as read: its records are kept and the rest are zero. Shows nothing and logs nothing.
int SolitUpdateScoreFile(tScore *pTable, tScore *pRecord, tScorePause pfnPause);

// Reads gszScoreFile into pTable without the table's lock (a reader always sees a whole
// table); *pbOpened tells whether the file opened. Returns 1 when all 810 bytes were read.
int SolitLoadScoreTable(tScore *pTable, tScorePause pfnPause, int *pbOpened);

#ifdef __cplusplus
}
#endif

#endif
