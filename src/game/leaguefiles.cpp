// The league's files: the door's record files in OUTBOX, the packets and tables that travel
// through the mailer, and LEAGUE.DAT, each read whole and refused whole when anything in it is
// not as docs/league.md says.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "door.h"
#include "league.h"
#include "leaguework.h"
#include "os_files.h"

namespace {

// Each magic carries its format's version number and must match exactly, so changing one makes the
// parsers refuse files already written. In the packet, table and state files it is the whole first
// line; a record file has one line, so there it is that line's first field.
const char kRecordMagic[] = "TLR1";
const char kPacketMagic[] = "TANDRELLE LEAGUE PACKET 1";
const char kTableMagic[] = "TANDRELLE LEAGUE TABLE 1";
const char kStateMagic[] = "TANDRELLE LEAGUE STATE 1";

// MARK and SENT lines of each kind LEAGUE.DAT holds at most: every board a hub ever took records
// from stays (a board that leaves and joins again must not have its records counted twice), so
// room for many more than today's members.
const size_t kMarksMax = 16 * LEAGUE_MAX_MEMBERS;

// Record files made by this process so far: part of each name, so that two deals ending in the
// same second of the same node never meet.
unsigned long gulRecordsMade = 0;

// Runs ahead of strtol and strtoull, which would also take signs and leading blanks. The length
// cap keeps them from overflowing: 5 digits fit a long, 10 digits fit an unsigned long long.
bool IsDigits(const std::string &s, size_t nMax) {
  if (s.empty() || s.size() > nMax) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string Number(unsigned long ul) { return std::to_string(ul); }

// A field that must be an address: canonical form only, so that one board is one text.
int AddressField(const std::string &s, char *pszOut) {
  tLeagueAddress tAddress;
  // The parser takes leading zeros and a ".0" point, so "1:020/5" and "1:20/5.0" both parse. Both
  // format back to "1:20/5", differ from the text given, and are refused below. The marks rely on
  // this, as they compare addresses with strcmp.
  if (s.size() >= LEAGUE_ADDRESS_SIZE || !SolitLeagueParseAddress(s.c_str(), &tAddress)) return 0;
  char szCanonical[LEAGUE_ADDRESS_SIZE];
  SolitLeagueFormatAddress(&tAddress, szCanonical);
  if (s != szCanonical) return 0;
  strcpy(pszOut, szCanonical);
  return 1;
}

// A "KEY\tvalue" line; the value, or nothing.
bool KeyLine(const std::string &sLine, const char *pszKey, std::string *psValue) {
  std::vector<std::string> asFields = SolitLeagueFields(sLine);
  // Exactly two fields, so a value holding a tab is refused. An empty value passes here and is
  // left to the caller's own field check.
  if (asFields.size() != 2 || asFields[0] != pszKey) return false;
  *psValue = asFields[1];
  return true;
}

// The "END\t<n>" line closing a file: n records or entries (packets, tables), or lines between
// the first and END (LEAGUE.DAT).
bool EndLine(const std::string &sLine, size_t nCount) {
  std::string sValue;
  uint32_t uCount = 0;
  // The count catches whole lines lost or added in the middle, which SolitLeagueLines cannot
  // notice because every remaining line still ends properly.
  return KeyLine(sLine, "END", &sValue) && SolitLeagueNumberField(sValue, &uCount) &&
         uCount == nCount;
}

// The record fields shared by R lines and E lines: score, time, date.
int RecordFields(const std::vector<std::string> &as, size_t nAt, tLeagueRecord *pRecord) {
  // Reads as[nAt] to as[nAt + 2] without looking at the size, so callers must check the number of
  // fields first. A failure can leave pRecord partly filled, which is why callers pass a local.
  return SolitLeagueScoreField(as[nAt], &pRecord->iHighScore) &&
         SolitLeagueTimeField(as[nAt + 1], pRecord->szTime) &&
         SolitLeagueDateField(as[nAt + 2], pRecord->szDate);
}

// Writes the three fields in the order RecordFields reads them; change both together. The score
// must be positive, since the cast would turn a negative one into a huge number that the score
// check refuses.
std::string RecordText(const tLeagueRecord *pRecord) {
  return Number((unsigned long)pRecord->iHighScore) + "\t" + pRecord->szTime + "\t" +
         pRecord->szDate;
}

}  // namespace

// Needs nMax + 1 bytes at pszOut, for the terminating NUL. NULL gives an empty name. Tabs and line
// ends become '?', so a cleaned name cannot split a line into extra fields, and unless it is empty
// it passes SolitLeagueNameField with the same nMax. Bytes from 128 up are kept.
void SolitLeagueCleanName(const char *pszIn, char *pszOut, size_t nMax) {
  size_t n = 0;
  for (; pszIn != NULL && pszIn[n] != '\0' && n < nMax; ++n) {
    unsigned char c = (unsigned char)pszIn[n];
    pszOut[n] = (c < 32 || c == 127) ? '?' : (char)c;
  }
  pszOut[n] = '\0';
}

// Returns at least one field, even for an empty line, so callers may read element 0 unchecked.
// Empty fields are kept: "a\t\tb" gives "a", "" and "b", so a missing value does not shift the
// ones after it.
std::vector<std::string> SolitLeagueFields(const std::string &sLine) {
  std::vector<std::string> asFields;
  size_t nAt = 0;
  for (;;) {
    size_t nTab = sLine.find('\t', nAt);
    if (nTab == std::string::npos) {
      asFields.push_back(sLine.substr(nAt));
      return asFields;
    }
    asFields.push_back(sLine.substr(nAt, nTab - nAt));
    nAt = nTab + 1;
  }
}

int SolitLeagueScoreField(const std::string &s, int16_t *piScore) {
  // A leading zero is refused so that each score has one spelling. A plain "0" passes this test
  // and is turned away by the range below, which is that of a positive int16_t.
  if (!IsDigits(s, 5) || (s.size() > 1 && s[0] == '0')) return 0;
  long lValue = strtol(s.c_str(), NULL, 10);
  if (lValue < 1 || lValue > 32767) return 0;
  *piScore = (int16_t)lValue;
  return 1;
}

int SolitLeagueNumberField(const std::string &s, uint32_t *puValue) {
  if (!IsDigits(s, 10) || (s.size() > 1 && s[0] == '0')) return 0;
  // Ten digits can reach 9999999999, past what uint32_t holds, so the value is taken in a wider
  // type and compared before it is narrowed. Zero is accepted here; callers whose numbers start at
  // 1 test for it themselves.
  unsigned long long ullValue = strtoull(s.c_str(), NULL, 10);
  if (ullValue > 4294967295ULL) return 0;
  *puValue = (uint32_t)ullValue;
  return 1;
}

int SolitLeagueTimeField(const std::string &s, char *pszTime) {
  // The length is tested first, which keeps the indexing and substr calls within the text. pszTime
  // needs 6 bytes: five characters and the NUL that the memcpy brings along.
  if (s.size() != 5 || s[2] != ':' || !IsDigits(s.substr(0, 2), 2) || !IsDigits(s.substr(3), 2))
    return 0;
  memcpy(pszTime, s.c_str(), 6);
  return 1;
}

int SolitLeagueDateField(const std::string &s, char *pszDate) {
  if (s.size() != 8 || s[2] != '-' || s[5] != '-' || !IsDigits(s.substr(0, 2), 2) ||
      !IsDigits(s.substr(3, 2), 2) || !IsDigits(s.substr(6), 2))
    return 0;
  // Nine bytes: the eight characters of the "nn-nn-nn" form and the NUL.
  memcpy(pszDate, s.c_str(), 9);
  return 1;
}

// Refuses what SolitLeagueCleanName would repair, because text read from a file must already be in
// its written form. pszOut needs nMax + 1 bytes. The unsigned char in the loop matters: with a
// signed char, bytes from 128 up would count as below 32.
int SolitLeagueNameField(const std::string &s, char *pszOut, size_t nMax) {
  if (s.empty() || s.size() > nMax) return 0;
  for (unsigned char c : s) {
    if (c < 32 || c == 127) return 0;
  }
  memcpy(pszOut, s.c_str(), s.size() + 1);
  return 1;
}

// Empty input succeeds with no lines, so callers must check the count before indexing. After a
// refusal pLines may still hold the lines before the bad spot.
int SolitLeagueLines(const std::string &sBytes, std::vector<std::string> *pLines) {
  pLines->clear();
  // A NUL would end the text early for the C string calls used on the fields later. A CR would
  // otherwise stay as the last character of a line.
  if (sBytes.find('\0') != std::string::npos || sBytes.find('\r') != std::string::npos) return 0;
  size_t nAt = 0;
  while (nAt < sBytes.size()) {
    size_t nEnd = sBytes.find('\n', nAt);
    if (nEnd == std::string::npos) return 0;  // cut short
    pLines->push_back(sBytes.substr(nAt, nEnd - nAt));
    nAt = nEnd + 1;
  }
  return 1;
}

// Five fields with the name last, as SolitLeagueParseRecordFile expects. The newline is part of
// the format: without it SolitLeagueLines takes the file as cut short.
std::string SolitLeagueRecordLine(const tLeagueRecord *pRecord) {
  return std::string(kRecordMagic) + "\t" + RecordText(pRecord) + "\t" + pRecord->szPlayerName +
         "\n";
}

int SolitLeagueParseRecordFile(const std::string &sBytes, tLeagueRecord *pRecord) {
  std::vector<std::string> asLines;
  if (sBytes.size() > LEAGUE_RECORD_MAX || !SolitLeagueLines(sBytes, &asLines) ||
      asLines.size() != 1)
    return 0;
  std::vector<std::string> as = SolitLeagueFields(asLines[0]);
  tLeagueRecord t;
  memset(&t, 0, sizeof t);
  // The field count must be tested before RecordFields and as[4] are reached. Everything goes into
  // t first, so pRecord keeps its old content when the file is refused.
  if (as.size() != 5 || as[0] != kRecordMagic || !RecordFields(as, 1, &t) ||
      !SolitLeagueNameField(as[4], t.szPlayerName, sizeof t.szPlayerName - 1))
    return 0;
  *pRecord = t;
  return 1;
}

// Gives the seven fields after the kind; callers put "E\t" in front, which makes the eight that
// SolitLeagueParseEntry counts. The time and date arrays of tLeagueRecord and tLeagueEntry must
// stay the same size, since both functions copy between them with memcpy.
std::string SolitLeagueEntryFields(const tLeagueEntry *pEntry) {
  tLeagueRecord t;
  memset(&t, 0, sizeof t);
  t.iHighScore = pEntry->iHighScore;
  memcpy(t.szTime, pEntry->szTime, sizeof t.szTime);
  memcpy(t.szDate, pEntry->szDate, sizeof t.szDate);
  return RecordText(&t) + "\t" + pEntry->szAddress + "\t" + Number(pEntry->uSequence) + "\t" +
         pEntry->szBoardName + "\t" + pEntry->szPlayerName;
}

int SolitLeagueParseEntry(const std::vector<std::string> &as, tLeagueEntry *pEntry) {
  if (as.size() != 8 || as[0] != "E") return 0;
  tLeagueRecord t;
  memset(&t, 0, sizeof t);
  tLeagueEntry e;
  memset(&e, 0, sizeof e);
  // Fields in order: 1 to 3 score, time and date, 4 the board's address, 5 its sequence number, 6
  // the board's name, 7 the player. Sequence 0 is refused because numbering starts at 1.
  if (!RecordFields(as, 1, &t) || !AddressField(as[4], e.szAddress) ||
      !SolitLeagueNumberField(as[5], &e.uSequence) || e.uSequence == 0 ||
      !SolitLeagueNameField(as[6], e.szBoardName, LEAGUE_BOARD_NAME_SIZE - 1) ||
      !SolitLeagueNameField(as[7], e.szPlayerName, sizeof e.szPlayerName - 1))
    return 0;
  e.iHighScore = t.iHighScore;
  memcpy(e.szTime, t.szTime, sizeof e.szTime);
  memcpy(e.szDate, t.szDate, sizeof e.szDate);
  *pEntry = e;
  return 1;
}

// Keeps the table sorted from the highest score down and returns the new entry's place counted
// from 1, or 0 when it gets none. The comparison is strict, so a tie goes above the entries
// already there: 700 offered to 900, 700, 500 stops at index 1 and returns 2.
int SolitLeagueOffer(tLeagueEntry *pTable, int *piCount, const tLeagueEntry *pEntry) {
  if (pEntry->iHighScore <= 0) return 0;
  int iAt = 0;
  while (iAt < *piCount && pEntry->iHighScore < pTable[iAt].iHighScore) ++iAt;
  if (iAt >= LEAGUE_ENTRIES) return 0;
  // The last slot that may be written. With 4 entries it is index 4 and nothing is lost; with a
  // full table of 15 it is index 14, so the lowest entry is overwritten. The shift runs from the
  // end so that no entry is overwritten before it has been copied.
  int iLast = *piCount < LEAGUE_ENTRIES ? *piCount : LEAGUE_ENTRIES - 1;
  for (int i = iLast; i > iAt; --i) pTable[i] = pTable[i - 1];
  pTable[iAt] = *pEntry;
  if (*piCount < LEAGUE_ENTRIES) ++*piCount;
  return iAt + 1;
}

// ---- Packets and tables ----------------------------------------------------------------------

std::string SolitLeaguePacketText(const tLeaguePacket &tPacket) {
  std::string s = std::string(kPacketMagic) + "\n";
  s += std::string("FROM\t") + tPacket.szFrom + "\n";
  s += std::string("TO\t") + tPacket.szTo + "\n";
  s += std::string("BOARD\t") + tPacket.szBoardName + "\n";
  // Records are written in the order given. They must already rise in sequence number, starting
  // above 0, or the receiver's SolitLeagueParsePacket refuses the whole packet.
  for (const tLeaguePacketRecord &r : tPacket.aRecords) {
    s += "R\t" + Number(r.uSequence) + "\t" + RecordText(&r.tRecord) + "\t" +
         r.tRecord.szPlayerName + "\n";
  }
  s += "END\t" + Number((unsigned long)tPacket.aRecords.size()) + "\n";
  return s;
}

// Returns the reason for refusal, or an empty string when the packet is good. pPacket is assigned
// only at the very end, so a refused packet leaves it untouched.
std::string SolitLeagueParsePacket(const std::string &sBytes, tLeaguePacket *pPacket) {
  if (sBytes.size() > LEAGUE_PACKET_MAX) return "it is larger than 1 MiB";
  std::vector<std::string> asLines;
  if (!SolitLeagueLines(sBytes, &asLines)) return "it is cut short or holds a NUL or CR";
  if (asLines.empty() || asLines[0] != kPacketMagic) return "it is no league packet of version 1";
  if (asLines.size() < 5) return "it is cut short";
  tLeaguePacket t;
  // Unlike the table file, this struct holds a growing list of records, so it must not be cleared
  // as a whole with memset.
  memset(t.szFrom, 0, sizeof t.szFrom);
  std::string sValue;
  if (!KeyLine(asLines[1], "FROM", &sValue) || !AddressField(sValue, t.szFrom))
    return "its FROM line is bad";
  if (!KeyLine(asLines[2], "TO", &sValue) || !AddressField(sValue, t.szTo))
    return "its TO line is bad";
  if (!KeyLine(asLines[3], "BOARD", &sValue) ||
      !SolitLeagueNameField(sValue, t.szBoardName, LEAGUE_BOARD_NAME_SIZE - 1))
    return "its BOARD line is bad";
  // Five lines are not records: the magic, FROM, TO, BOARD and END. The size test above keeps this
  // from wrapping below zero. A file of 7 lines thus has 2 records, and its END line must say 2.
  size_t nRecords = asLines.size() - 5;
  if (nRecords > LEAGUE_PACKET_RECORDS) return "it holds more than 10000 records";
  if (!EndLine(asLines.back(), nRecords)) return "its END line is missing or wrong";
  uint32_t uLast = 0;
  // Starts after the four heading lines and stops before END. Messages use i + 1 because they
  // count lines from 1.
  for (size_t i = 4; i + 1 < asLines.size(); ++i) {
    std::vector<std::string> as = SolitLeagueFields(asLines[i]);
    tLeaguePacketRecord r;
    memset(&r, 0, sizeof r);
    if (as.size() != 6 || as[0] != "R" || !SolitLeagueNumberField(as[1], &r.uSequence) ||
        r.uSequence == 0 || !RecordFields(as, 2, &r.tRecord) ||
        !SolitLeagueNameField(as[5], r.tRecord.szPlayerName, sizeof r.tRecord.szPlayerName - 1))
      return "line " + Number((unsigned long)i + 1) + " is no good record";
    // Numbers rise through a packet: a board counts its records up from 1.
    if (r.uSequence <= uLast) return "line " + Number((unsigned long)i + 1) + " does not number up";
    // Gaps are fine, repeats and steps back are not: 3, 7, 8 passes, while 3, 3 is refused.
    // Starting from 0 lets the first record carry any valid number.
    uLast = r.uSequence;
    t.aRecords.push_back(r);
  }
  *pPacket = t;
  return "";
}

std::string SolitLeagueTableText(const tLeagueTableFile &tTable) {
  std::string s = std::string(kTableMagic) + "\n";
  s += std::string("FROM\t") + tTable.szFrom + "\n";
  s += std::string("TO\t") + tTable.szTo + "\n";
  s += "SERIAL\t" + Number(tTable.uSerial) + "\n";
  // The entries must already stand from the highest score down, as SolitLeagueOffer keeps them, or
  // SolitLeagueParseTable refuses the file.
  for (int i = 0; i < tTable.iCount; ++i)
    s += "E\t" + SolitLeagueEntryFields(&tTable.aEntries[i]) + "\n";
  s += "END\t" + Number((unsigned long)tTable.iCount) + "\n";
  return s;
}

std::string SolitLeagueParseTable(const std::string &sBytes, tLeagueTableFile *pTable) {
  if (sBytes.size() > LEAGUE_TABLE_MAX) return "it is larger than 64 KiB";
  std::vector<std::string> asLines;
  if (!SolitLeagueLines(sBytes, &asLines)) return "it is cut short or holds a NUL or CR";
  if (asLines.empty() || asLines[0] != kTableMagic) return "it is no league table of version 1";
  if (asLines.size() < 5) return "it is cut short";
  tLeagueTableFile t;
  memset(&t, 0, sizeof t);
  std::string sValue;
  if (!KeyLine(asLines[1], "FROM", &sValue) || !AddressField(sValue, t.szFrom))
    return "its FROM line is bad";
  if (!KeyLine(asLines[2], "TO", &sValue) || !AddressField(sValue, t.szTo))
    return "its TO line is bad";
  if (!KeyLine(asLines[3], "SERIAL", &sValue) || !SolitLeagueNumberField(sValue, &t.uSerial) ||
      t.uSerial == 0)
    return "its SERIAL line is bad";
  // Must come before the loop, which stores into the fixed array aEntries without a bound check of
  // its own.
  if (asLines.size() - 5 > LEAGUE_ENTRIES) return "it holds more than 15 entries";
  if (!EndLine(asLines.back(), asLines.size() - 5)) return "its END line is missing or wrong";
  for (size_t i = 4; i + 1 < asLines.size(); ++i) {
    tLeagueEntry e;
    if (!SolitLeagueParseEntry(SolitLeagueFields(asLines[i]), &e))
      return "line " + Number((unsigned long)i + 1) + " is no good entry";
    // Equal scores may follow each other; only a rise is refused. Readers can therefore take the
    // table as sorted without sorting it again.
    if (t.iCount > 0 && e.iHighScore > t.aEntries[t.iCount - 1].iHighScore)
      return "line " + Number((unsigned long)i + 1) + " is out of order";
    t.aEntries[t.iCount++] = e;
  }
  *pTable = t;
  return "";
}

// ---- LEAGUE.DAT ------------------------------------------------------------------------------

std::string SolitLeagueStateText(const tLeagueState &tState) {
  std::string s = std::string(kStateMagic) + "\n";
  size_t nLines = 0;
  // Each line between the magic and END must go through add, or the END count comes out wrong. A
  // state with no marks, names or entries has three such lines and closes with "END\t3", unlike
  // packets and tables, whose heading lines are not counted.
  auto add = [&s, &nLines](const std::string &sLine) {
    s += sLine + "\n";
    ++nLines;
  };
  add("SERIAL\t" + Number(tState.uSerial));
  add("NEXTSEQ\t" + Number(tState.uNextSeq));
  add("NEXTPACKET\t" + Number(tState.uNextPacket));
  // The order of these four loops is part of the format: SolitLeagueParseState refuses a kind that
  // comes after a later one.
  for (const tLeagueMark &m : tState.aMarks)
    add(std::string("MARK\t") + m.szAddress + "\t" + Number(m.uValue));
  for (const tLeagueMark &m : tState.aSent)
    add(std::string("SENT\t") + m.szAddress + "\t" + Number(m.uValue));
  for (const std::string &sName : tState.asPacked) add("PACKED\t" + sName);
  for (int i = 0; i < tState.iCount; ++i) add("E\t" + SolitLeagueEntryFields(&tState.aEntries[i]));
  s += "END\t" + Number((unsigned long)nLines) + "\n";
  return s;
}

std::string SolitLeagueParseState(const std::string &sBytes, tLeagueState *pState) {
  if (sBytes.size() > LEAGUE_STATE_MAX) return "it is larger than 2 MiB";
  std::vector<std::string> asLines;
  if (!SolitLeagueLines(sBytes, &asLines)) return "it is cut short or holds a NUL or CR";
  if (asLines.empty() || asLines[0] != kStateMagic) return "it is no league state of version 1";
  if (asLines.size() < 5) return "it is cut short";
  // Made by default and not cleared, so tLeagueState itself must start iCount at 0; the loop below
  // counts up from it.
  tLeagueState t;
  std::string sValue;
  // SERIAL may be 0 here, while a table file with serial 0 is refused.
  if (!KeyLine(asLines[1], "SERIAL", &sValue) || !SolitLeagueNumberField(sValue, &t.uSerial))
    return "its SERIAL line is bad";
  if (!KeyLine(asLines[2], "NEXTSEQ", &sValue) || !SolitLeagueNumberField(sValue, &t.uNextSeq) ||
      t.uNextSeq == 0)
    return "its NEXTSEQ line is bad";
  if (!KeyLine(asLines[3], "NEXTPACKET", &sValue) ||
      !SolitLeagueNumberField(sValue, &t.uNextPacket) || t.uNextPacket == 0)
    return "its NEXTPACKET line is bad";
  // All lines but the magic and END: the smallest file has 5 lines, and its END says 3.
  if (!EndLine(asLines.back(), asLines.size() - 2)) return "its END line is missing or wrong";
  // The kinds of line in their order: MARK, SENT, PACKED, E.
  const char *const apszKinds[] = {"MARK", "SENT", "PACKED", "E"};
  // Only ever moves forward. Kinds may be left out, but a MARK after a SENT finds no match in the
  // rest of the list, runs nKind up to 4 and is reported as out of place.
  size_t nKind = 0;
  for (size_t i = 4; i + 1 < asLines.size(); ++i) {
    std::vector<std::string> as = SolitLeagueFields(asLines[i]);
    std::string sBad = "line " + Number((unsigned long)i + 1) + " is bad";
    while (nKind < 4 && as[0] != apszKinds[nKind]) ++nKind;
    if (nKind == 4) return sBad + " or out of place";
    if ((as[0] == "MARK" || as[0] == "SENT") && as.size() == 3) {
      tLeagueMark m;
      memset(&m, 0, sizeof m);
      if (!AddressField(as[1], m.szAddress) || !SolitLeagueNumberField(as[2], &m.uValue))
        return sBad;
      std::vector<tLeagueMark> &aList = as[0] == "MARK" ? t.aMarks : t.aSent;
      // One line a board: a second would say something else of it.
      if (aList.size() >= kMarksMax ||
          std::any_of(aList.begin(), aList.end(),
                      [&m](const tLeagueMark &o) { return strcmp(o.szAddress, m.szAddress) == 0; }))
        return sBad;
      aList.push_back(m);
    } else if (as[0] == "PACKED" && as.size() == 2) {
      // Must be a bare file name of at most 128 characters; a '/' would make it a path.
      if (as[1].empty() || as[1].size() > 128 || as[1].find('/') != std::string::npos ||
          t.asPacked.size() >= LEAGUE_PACKET_RECORDS)
        return sBad;
      t.asPacked.push_back(as[1]);
    } else if (as[0] == "E") {
      // The count is tested first because the entry is parsed straight into its slot. iCount rises
      // only after success, so a failed entry is not counted.
      if (t.iCount >= LEAGUE_ENTRIES || !SolitLeagueParseEntry(as, &t.aEntries[t.iCount]))
        return sBad;
      ++t.iCount;
    } else {
      return sBad;
    }
  }
  *pState = t;
  return "";
}

// A board without a mark gives 0, the same as a mark of 0. Record numbers start at 1, so each
// record of an unknown board lies above its mark.
uint32_t SolitLeagueMarkOf(const std::vector<tLeagueMark> &aMarks, const char *pszAddress) {
  for (const tLeagueMark &m : aMarks) {
    if (strcmp(m.szAddress, pszAddress) == 0) return m.uValue;
  }
  return 0;
}

// Overwrites the old value without comparing, so a caller that wants a mark only to rise must
// check first. The address must be in canonical form, or the same board would get a second line.
void SolitLeagueSetMark(std::vector<tLeagueMark> *pMarks, const char *pszAddress, uint32_t uValue) {
  for (tLeagueMark &m : *pMarks) {
    if (strcmp(m.szAddress, pszAddress) == 0) {
      m.uValue = uValue;
      return;
    }
  }
  tLeagueMark m;
  memset(&m, 0, sizeof m);
  snprintf(m.szAddress, sizeof m.szAddress, "%s", pszAddress);
  m.uValue = uValue;
  pMarks->push_back(m);
}

// No separator is added here: TakeDir has already made szDir end in one.
std::string SolitLeaguePath(const char *pszName) { return std::string(gLeague.szDir) + pszName; }

// Returns 1 with a fresh state when LEAGUE.DAT does not exist yet, and then leaves psWhy alone. On
// failure it returns 0 with the reason in psWhy and pState unchanged, so a damaged file is not
// mistaken for an empty league.
int SolitLeagueLoadState(tLeagueState *pState, std::string *psWhy) {
  std::string sPath = SolitLeaguePath("LEAGUE.DAT");
  door::os::FileInfo tInfo = door::os::file_info(sPath);
  // The link test keeps a symbolic link whose target is gone from passing as a league that has not
  // started; it goes on to the read below.
  if (tInfo.kind == door::os::FileKind::kMissing && !door::os::link_target(sPath).is_link) {
    *pState = tLeagueState();
    return 1;
  }
  // One byte more than the parser accepts, so that a file over the limit cannot be cut to a length
  // that passes the size check.
  std::optional<door::os::FileBytes> tBytes =
      door::os::read_regular_file_here(sPath, LEAGUE_STATE_MAX + 1);
  if (!tBytes) {
    *psWhy = "it is not a regular file or cannot be read";
    return 0;
  }
  *psWhy = SolitLeagueParseState(tBytes->bytes, pState);
  // The parser gives an empty reason for a good file, so empty means success.
  return psWhy->empty();
}

// Makes the directory under LeagueDir when it is missing. psPath is set only on success and ends
// in '/', ready for a file name to be added.
int SolitLeagueSubdir(const char *pszName, std::string *psPath) {
  std::string sPath = SolitLeaguePath(pszName);
  if (door::os::link_target(sPath).is_link) {
    SolitLeagueLog("League: %s is a symbolic link; it is not used", sPath.c_str());
    return 0;
  }
  door::os::FileKind eKind = door::os::file_info(sPath).kind;
  if (eKind == door::os::FileKind::kMissing) {
    int err = door::os::make_dir(sPath);
    // Another node may make the directory between the look above and this call, so EEXIST is no
    // failure. What is really there is looked up again below.
    if (err != 0 && err != EEXIST) {
      SolitLeagueLog("League: %s cannot be made (%s)", sPath.c_str(), strerror(err));
      return 0;
    }
    eKind = door::os::file_info(sPath).kind;
  }
  // The link test is repeated because the name may have come into being since the first one, as it
  // has after EEXIST.
  if (eKind != door::os::FileKind::kDirectory || door::os::link_target(sPath).is_link) {
    SolitLeagueLog("League: %s is not a directory; it is not used", sPath.c_str());
    return 0;
  }
  *psPath = sPath + "/";
  return 1;
}

// ---- The door's side -------------------------------------------------------------------------

int SolitLeagueAddRecord(const tScore *pRecord) {
  // SolitLeagueEnabled comes last because it may write the line on why the league is off, which a
  // call without a record should not cause. The function returns 1 only once the file stands under
  // its final name.
  if (pRecord == NULL || pRecord->iHighScore <= 0 || !SolitLeagueEnabled()) return 0;
  tLeagueRecord t;
  memset(&t, 0, sizeof t);
  t.iHighScore = pRecord->iHighScore;
  // The score's text fields are treated as possibly filled to the last byte with no NUL, hence the
  // extra byte here and strnlen for the time and date.
  char szName[sizeof pRecord->szPlayerName + 1];
  memcpy(szName, pRecord->szPlayerName, sizeof pRecord->szPlayerName);
  szName[sizeof pRecord->szPlayerName] = '\0';
  SolitLeagueCleanName(szName, t.szPlayerName, sizeof t.szPlayerName - 1);
  std::string sTime(pRecord->szTime, strnlen(pRecord->szTime, sizeof pRecord->szTime));
  std::string sDate(pRecord->szDate, strnlen(pRecord->szDate, sizeof pRecord->szDate));
  // The same checks the record parser makes, so a file that would be refused later is not written
  // at all.
  if (t.szPlayerName[0] == '\0' || !SolitLeagueTimeField(sTime, t.szTime) ||
      !SolitLeagueDateField(sDate, t.szDate)) {
    SolitLeagueLog("League: a record of %d points has no name, time or date; it is not kept",
                   (int)pRecord->iHighScore);
    return 0;
  }
  std::string sOutbox;
  if (!SolitLeagueSubdir("OUTBOX", &sOutbox)) {
    SolitLeagueLog("League: the record of %s (%d points) is not kept", t.szPlayerName,
                   (int)t.iHighScore);
    return 0;
  }
  // An outbox the league command never empties must not fill the disk.
  size_t nWaiting = door::os::list_dir(sOutbox).size();
  // Counts whatever list_dir returns, not only finished records, so leftover .tmp files use up
  // room too.
  if (nWaiting >= LEAGUE_OUTBOX_RECORDS) {
    SolitLeagueLog(
        "League: OUTBOX holds %u files (is the league command run?); the record of %s is not "
        "kept",
        (unsigned)nWaiting, t.szPlayerName);
    return 0;
  }
  std::string sLine = SolitLeagueRecordLine(&t);
  char szStem[96];
  // Time, node, process and counter, as in "1000-2-345-1" for the first record of process 345 on
  // node 2. The counter tells apart records made by one process within the same second.
  snprintf(szStem, sizeof szStem, "%lu-%u-%lu-%lu", (unsigned long)time(NULL),
           (unsigned)od_control.od_node, door::os::process_id(), ++gulRecordsMade);
  std::string sTemp = sOutbox + szStem + ".tmp";
  std::string sFinal = sOutbox + szStem + ".tlr";
  int err = door::os::create_new_file(sTemp, sLine.data(), sLine.size());
  if (err == 0) {
    // The record is written under .tmp and renamed when complete, so whoever collects .tlr files
    // does not meet a half-written one. If the rename fails the .tmp is removed, as it would
    // otherwise stay and count towards the outbox limit.
    err = door::os::move_file(sTemp, sFinal);
    if (err != 0) remove(sTemp.c_str());
  }
  if (err != 0) {
    SolitLeagueLog("League: %s cannot be written (%s); the record of %s is not kept",
                   sFinal.c_str(), strerror(err), t.szPlayerName);
    return 0;
  }
  return 1;
}

int SolitLeagueReadTable(tLeagueEntry *pTable, int *piCount) {
  *piCount = 0;
  if (!SolitLeagueEnabled()) return 1;
  tLeagueState tState;
  std::string sWhy;
  if (!SolitLeagueLoadState(&tState, &sWhy)) {
    SolitLeagueLog("League: %s is damaged (%s); the league table is not shown",
                   SolitLeaguePath("LEAGUE.DAT").c_str(), sWhy.c_str());
    return 0;
  }
  // The parser has already held iCount to LEAGUE_ENTRIES, so the copy needs no check of its own.
  for (int i = 0; i < tState.iCount; ++i) pTable[i] = tState.aEntries[i];
  *piCount = tState.iCount;
  return 1;
}
