// The game: shared types, globals and routines of every room of the game module.
//
// Plain records and functions. Every routine returns an int status (1 done, 0 refused or
// failed) unless it says otherwise. Piles are passed as a pointer to their slot 0. Text is
// CP437; characters above 127 are written as escapes.
#ifndef TANDRELLE_SOLITARE_H
#define TANDRELLE_SOLITARE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "door.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Cards and piles -------------------------------------------------------------------------

// One card slot; all zero bytes is an empty slot.
typedef struct {
  int16_t iCardValue;     // 1 Ace .. 13 King; 0 empty
  int16_t iCardColour;    // 0 red, 1 black
  int16_t iCardSuit;      // the suit glyph (3..6, or h d c s)
  int16_t bCardFaceUp;    // 1 face up
  char szCardFace[4];     // rank text and glyph: "A\x03", "10\x05"
  char szCardDisp[3][7];  // picture: three rows of five characters
  char szODColour[15];    // colour mark-up for the face
} tCards;

#define DECK_SLOTS 52
#define PILE_SLOTS 26
#define COLUMN_COUNT 8  // 0 discard pile, 1..7 tableau
#define SUIT_COUNT 4    // 0 hearts, 1 diamonds, 2 clubs, 3 spades
#define SUIT_TARGET 8   // column number of the suit piles as a cursor position and target

int MoveSingleCard(tCards *Target, tCards *Source);
int FindFirstCard(tCards *CardPile);
int FindLastCard(tCards *CardPile);
int ShuffleCards(tCards *pCard);
int SolitDealCards(tCards *pCard, tCards *pCardColumn);
int SolitMoveCardToColumn(tCards *Source, tCards *Target, int iColumn);
int SolitMoveCardToSuits(tCards *pCardColumn, tCards *aSuit, int *iSolitScore);
int SolitNextHeapCard(tCards *pCardDeck, tCards *pCardColumn);

// ---- Scores ----------------------------------------------------------------------------------

// One high-score record, exactly as stored in SOLITARE.DAT (little-endian score).
typedef struct {
  char szPlayerName[36];
  int16_t iHighScore;
  char szTime[6];
  char szDate[10];
} tScore;

#define SCORE_RECORDS 15
#define SCORE_FILE_BYTES (SCORE_RECORDS * 54)

int FileExists(char *pszFileName);
FILE *OpenExclusiveFile(char *pszFileName, char *pszAccess, long Wait);
int SolitReadScoreFile(tScore *ScoreRecord);
int SolitWriteScoreFile(tScore *ScoreRecord);
int SolitAddHighScore(tScore *pHighScores, tScore *pScoreRecord);
int SolitHighScores(tScore *CurrentRecord);

// ---- Program frame ---------------------------------------------------------------------------

extern char gszFilePath[512];   // program directory, ending in '/'
extern char gszScoreFile[512];  // gszFilePath + "SOLITARE.DAT"
extern char gbDebugLogFlg;      // 1: debug entries go to the log
extern char gcHeartChar;
extern char gcDiamondChar;
extern char gcClubChar;
extern char gcSpadeChar;
extern int16_t giTimeMsgFlg;  // set by SolitTimeMsg: the table must be redrawn
extern int32_t gtGameTimerStart;
extern int32_t gtGameTimerEnd;

// The program directory of an executable path: everything up to and including the last '/'.
int SolitProgramDir(const char *pszExePath, char *pszDir, size_t nSize);
int SolitInit(void);
void SolitConfigEntries(char *szKeyWord, char *szOptions);
void SolitExitCleanUp(void);
char WaitForKey(void);
int LowASCIITest(void);
int SolitStatusLine(void);
// A new visit: the next status line takes the caller's minutes left as the visit's start.
void SolitStatusLineStart(void);
// A new run: the prompt's idle rhythm starts again, as in a fresh process.
void SolitPromptStart(void);
// A new run of the game (SolitInit does it first): every counter the run keeps across deals
// back to the value a fresh process starts with.
void SolitRunStart(void);
void SolitTimeMsg(char *szMsg);
int GetTodaysDate(char *szDate);
int SolitDisplaySplashScrn(void);
char n_delay(int iDelay);

// ---- Message line ----------------------------------------------------------------------------

int SolitGameErrorMsg(char *szErrorMsg);
void SolitClrMsgLine(void);
void SolitMemoryError(char *szMsg);
void CenterPrint(char *szString);
int TrimStr(char *szString);

// ---- Table display ---------------------------------------------------------------------------

int PrintCardFace(tCards *Card, int iYPos, int iXPos);
int CardBacks(tCards *pCardBacks);
int SolitDisplaySuitCard(tCards *aSuit, int iSuitNo);
void SolitRedrawTableau(tCards *pCard, tCards *pCardColumn, tCards *aSuits, int *iSolitScore);
int SolitLayoutColumnCards(tCards *pCardColumn, int iColumnNo);
int SolitLayoutHeapCards(tCards *pCards, tCards *pCardColumn);
void SolitTitleLine(int *iSolitScore);
int SolitDisplayScore(int *iSolitScore);
int SolitHighlightColumn(int iNewColumn, int iOldColumn);

// ---- Play loop -------------------------------------------------------------------------------

int SolitPlayGame(void);
char SolitGetAnswer(const char *szAnswerList);
int SolitCursorToSourceRgt(int16_t *iNewColumn, int16_t *iOldColumn);
int SolitCursorToSourceLft(int16_t *iNewColumn, int16_t *iOldColumn);
int SolitCursorToTargetRgt(int16_t *iNewColumn, int16_t *iOldColumn);
int SolitCursorToTargetLft(int16_t *iNewColumn, int16_t *iOldColumn);
int SolitTimer(int32_t tStart, int32_t tEnd);

// ---- Help ------------------------------------------------------------------------------------

int SolitHelp(void);
void SolitHelpWaitForKey(void);

#ifdef __cplusplus
}

static_assert(sizeof(tScore) == 54, "a score record is 54 bytes on disk");
static_assert(offsetof(tScore, iHighScore) == 36 && offsetof(tScore, szTime) == 38 &&
                  offsetof(tScore, szDate) == 44,
              "score record fields stand where the file has them");
#endif

#endif
