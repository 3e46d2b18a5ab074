// The score file's inner workings, shared by the high-score table and its tests.
//
// SOLITARE.DAT is written over in place, never replaced by a renamed file: in a program
// directory that several users share with the sticky bit set, no user may rename a file over
// another user's table, but every member of the group may write into it. The nodes' lock is a
// POSIX record lock (fcntl, which works over NFS) on the whole of SOLITARE.LCK beside the table,
// held across the read, the insertion and the write of every update, so that two nodes
// finishing at once both keep their entries. While a node writes the table, SOLITARE.LCK holds
// the new table and a check of it (the journal), flushed to disk before the table is touched
// and emptied once the table is on disk: a crash, a kill or a power cut at any moment leaves the
// old table or a whole journal, which readers take as the table and the next update finishes.
// Readers take the table's own lock, so they never see a write half done. A SOLITARE.DAT that is
// a symbolic link is followed only when root or the door's user made it (and every link on its
// way), to a regular file of the door's user or group; the lock goes beside the table it points
// to. Neither file is opened through a link under its own name, nor written with a second name.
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
// entered or written (for SCORE_UPDATE_NOT_WRITTEN the file stays as it was, unless the write
// failed half way: its journal then stays, and the next update finishes it). A short file counts
// as read: its records are kept and the rest are zero. Shows nothing; logs why a table or lock
// that would not open was left alone (a refused link, a lock held throughout, a planted file).
int SolitUpdateScoreFile(tScore *pTable, tScore *pRecord, tScorePause pfnPause);

// Reads gszScoreFile into pTable without the nodes' lock, under the table's own (a reader always
// sees a whole table, or the journal a crash left); *pbOpened tells whether the file opened.
// Returns 1 when all 810 bytes were read.
int SolitLoadScoreTable(tScore *pTable, tScorePause pfnPause, int *pbOpened);

#ifdef __cplusplus
}
#endif

#endif
