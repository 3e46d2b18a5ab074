// The sysop's league command (tandrell -LEAGUE): packs the board's new records, hands packets
// and tables to the mailer, merges what the mailer received. One run at a time (LEAGUE.LCK).
//
// Nothing is lost or counted twice by a run stopped at any moment: everything a run decides is
// in LEAGUE.DAT, replaced whole by one rename; the files it leaves for the mailer are written
// before that rename under names the state fixes (so a repeated run writes the same names), and
// the files it took (inbound files, record files) are deleted only after it. Record files that
// were packed are listed in LEAGUE.DAT, so a later run deletes them instead of packing them again;
// inbound records at or below a board's MARK were merged before and count once.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "door.h"
#include "league.h"
#include "leaguework.h"
#include "os_files.h"
#include "os_time.h"

namespace {

// Exit codes.
const int kDone = 0;
const int kConfigOrLock = 1;
const int kWriteFailed = 2;

// How long a packet waits in the inbound for the packets of its board that should come first.
const time_t kGapWaitSeconds = 3 * 24 * 3600;

// A record file the door was killed in the middle of writing is this old before it goes.
const time_t kStaleTempSeconds = 3600;

tLeagueStepHook gpfnStep = NULL;

FILE *gpLog = NULL;

// The league's log in the door's log-line format, the time of day before each entry.
void LogToFile(const char *pszLine) {
  if (gpLog == NULL) return;
  std::tm t{};
  door::os::local_time(time(NULL), &t);
  char szStamp[32];
  snprintf(szStamp, sizeof szStamp, t.tm_hour < 10 ? ">  %d:%02d:%02d  " : "> %02d:%02d:%02d  ",
           t.tm_hour, t.tm_min, t.tm_sec);
  door::os::append_whole(gpLog, std::string(szStamp) + pszLine + "\n");
}

// Before the log is open: the sysop reads it on standard output.
void LogToStdout(const char *pszLine) {
  fputs(pszLine, stdout);
  fputs("\n", stdout);
  fflush(stdout);
}

void CommandConfigEntry(char *szKeyWord, char *szOptions) {
  SolitLeagueConfigEntry(szKeyWord, szOptions);
}

// "1 record", "2 records".
std::string Count(size_t n, const char *pszWhat) {
  return std::to_string(n) + " " + pszWhat + (n == 1 ? "" : "s");
}

bool EndsWith(const std::string &s, const char *pszEnd) {
  size_t n = strlen(pszEnd);
  return s.size() >= n && s.compare(s.size() - n, n, pszEnd) == 0;
}

bool StartsWith(const std::string &s, const char *pszStart) {
  return s.compare(0, strlen(pszStart), pszStart) == 0;
}

std::vector<std::string> SortedNames(const std::string &sDir) {
  std::vector<std::string> as = door::os::list_dir(sDir);
  std::sort(as.begin(), as.end());
  return as;
}

// "z-n-n-p" of a file name back into an address.
bool AddressOfFileName(const std::string &s, tLeagueAddress *pAddress) {
  unsigned u[4];
  char cEnd;
  if (sscanf(s.c_str(), "%u-%u-%u-%u%c", &u[0], &u[1], &u[2], &u[3], &cEnd) != 4) return false;
  for (unsigned v : u) {
    if (v > 65535) return false;
  }
  if (u[0] == 0) return false;
  pAddress->uZone = (uint16_t)u[0];
  pAddress->uNet = (uint16_t)u[1];
  pAddress->uNode = (uint16_t)u[2];
  pAddress->uPoint = (uint16_t)u[3];
  return SolitLeagueAddressFileName(pAddress) == s;
}

bool IsMember(const char *pszAddress) {
  for (int i = 0; i < gLeague.iMembers; ++i) {
    if (strcmp(gLeague.aszMembers[i], pszAddress) == 0) return true;
  }
  return false;
}

bool SameTable(const tLeagueEntry *a, int na, const tLeagueEntry *b, int nb) {
  return na == nb && memcmp(a, b, sizeof(tLeagueEntry) * (size_t)na) == 0;
}

// One run's work and what it found.
struct Run {
  bool bHub = false;
  tLeagueAddress tOwn = {0, 0, 0, 0};
  tLeagueAddress tHub = {0, 0, 0, 0};
  std::string sOutbox, sOut, sRefused;
  tLeagueState tOld, tNew;
  std::vector<std::string> asTaken;   // inbound files to delete once the state is written
  std::vector<std::string> asOldOut;  // superseded files in OUT/ to delete then
  unsigned uPacked = 0, uMerged = 0, uTwice = 0, uRefused = 0, uAttached = 0, uWaiting = 0;
  bool bFailed = false;
};

// A file that is not to be used goes to REFUSED/ for the sysop to look at, under a name of its
// own there.
void Refuse(Run &r, const std::string &sDir, const std::string &sName, const std::string &sWhy) {
  ++r.uRefused;
  SolitLeagueLog("League: %s%s refused: %s; moved to REFUSED", sDir.c_str(), sName.c_str(),
                 sWhy.c_str());
  std::string sTo = r.sRefused + sName;
  for (int i = 1; door::os::file_info(sTo).kind != door::os::FileKind::kMissing ||
                  door::os::link_target(sTo).is_link;
       ++i) {
    sTo = r.sRefused + sName + "." + std::to_string(i);
  }
  int err = door::os::move_file(sDir + sName, sTo);
  SolitLeagueStep("move to REFUSED");
  if (err != 0) {
    // Across file systems (an inbound elsewhere) it stays, and is refused again next time.
    SolitLeagueLog("League: %s%s cannot be moved to REFUSED (%s)", sDir.c_str(), sName.c_str(),
                   strerror(err));
  }
}

// Reads a file of a directory others write into: a regular file of at most nMax bytes, no link.
// Refused (and false) otherwise.
bool TakeFile(Run &r, const std::string &sDir, const std::string &sName, size_t nMax,
              std::string *psBytes) {
  std::string sPath = sDir + sName;
  if (door::os::link_target(sPath).is_link) {
    Refuse(r, sDir, sName, "it is a symbolic link");
    return false;
  }
  std::optional<door::os::FileBytes> tBytes = door::os::read_regular_file_here(sPath, nMax + 1);
  if (!tBytes) {
    Refuse(r, sDir, sName, "it is not a regular file that can be read");
    return false;
  }
  if (!tBytes->complete || tBytes->bytes.size() > nMax) {
    Refuse(r, sDir, sName, "it is larger than the limit of " + std::to_string(nMax) + " bytes");
    return false;
  }
  *psBytes = tBytes->bytes;
  return true;
}

tLeagueEntry EntryOf(const tLeagueRecord &tRecord, const char *pszAddress, uint32_t uSeq,
                     const char *pszBoard) {
  tLeagueEntry e;
  memset(&e, 0, sizeof e);
  memcpy(e.szPlayerName, tRecord.szPlayerName, sizeof e.szPlayerName);
  e.iHighScore = tRecord.iHighScore;
  memcpy(e.szTime, tRecord.szTime, sizeof e.szTime);
  memcpy(e.szDate, tRecord.szDate, sizeof e.szDate);
  snprintf(e.szBoardName, sizeof e.szBoardName, "%s", pszBoard);
  snprintf(e.szAddress, sizeof e.szAddress, "%s", pszAddress);
  e.uSequence = uSeq;
  return e;
}

// Step 1: the outbox's new record files, numbered from NEXTSEQ; at the hub straight into the
// table, at a member into a packet in OUT/.
void Pack(Run &r) {
  // What the last run packed and could not delete: packed already.
  for (const std::string &sName : r.tOld.asPacked) {
    if (door::os::file_info(r.sOutbox + sName).kind != door::os::FileKind::kMissing) {
      remove((r.sOutbox + sName).c_str());
      SolitLeagueStep("delete packed record");
    }
  }
  r.tNew.asPacked.clear();
  tLeaguePacket tPacket;
  snprintf(tPacket.szFrom, sizeof tPacket.szFrom, "%s", gLeague.szAddress);
  snprintf(tPacket.szTo, sizeof tPacket.szTo, "%s", gLeague.szHub);
  snprintf(tPacket.szBoardName, sizeof tPacket.szBoardName, "%s", gLeague.szBoardName);
  time_t tNow = time(NULL);
  std::set<std::string> asPackedBefore(r.tOld.asPacked.begin(), r.tOld.asPacked.end());
  for (const std::string &sName : SortedNames(r.sOutbox)) {
    if (asPackedBefore.count(sName) != 0) continue;
    std::string sPath = r.sOutbox + sName;
    if (EndsWith(sName, ".tmp")) {
      door::os::FileInfo tInfo = door::os::file_info(sPath);
      if (tInfo.kind == door::os::FileKind::kRegular && tInfo.mtime + kStaleTempSeconds < tNow) {
        remove(sPath.c_str());
        SolitLeagueStep("delete stale record");
        SolitLeagueLog("League: %s was left half written by a door; deleted", sPath.c_str());
      }
      continue;
    }
    if (!EndsWith(sName, ".tlr")) continue;
    if (tPacket.aRecords.size() >= LEAGUE_PACKET_RECORDS) break;  // the rest next run
    std::string sBytes;
    if (!TakeFile(r, r.sOutbox, sName, LEAGUE_RECORD_MAX, &sBytes)) continue;
    tLeaguePacketRecord tRec;
    if (!SolitLeagueParseRecordFile(sBytes, &tRec.tRecord)) {
      Refuse(r, r.sOutbox, sName, "it is no record file of version 1");
      continue;
    }
    tRec.uSequence = r.tNew.uNextSeq++;
    tPacket.aRecords.push_back(tRec);
    r.tNew.asPacked.push_back(sName);
  }
  r.uPacked = (unsigned)tPacket.aRecords.size();
  if (tPacket.aRecords.empty()) return;
  if (r.bHub) {
    for (const tLeaguePacketRecord &tRec : tPacket.aRecords) {
      tLeagueEntry e =
          EntryOf(tRec.tRecord, gLeague.szAddress, tRec.uSequence, gLeague.szBoardName);
      SolitLeagueOffer(r.tNew.aEntries, &r.tNew.iCount, &e);
    }
    SolitLeagueSetMark(&r.tNew.aMarks, gLeague.szAddress, tPacket.aRecords.back().uSequence);
    SolitLeagueLog("League: %s of this board merged", Count(r.uPacked, "record").c_str());
    return;
  }
  std::string sName = "tl_" + SolitLeagueAddressFileName(&r.tOwn) + "_" +
                      std::to_string(r.tNew.uNextPacket++) + ".tlp";
  std::string sText = SolitLeaguePacketText(tPacket);
  // A run stopped before its state was written left this very name: written again, through a
  // temporary name of its own that the mailer never takes.
  int err =
      door::os::replace_file(r.sOut + sName, sText.data(), sText.size(), r.sOut + sName + ".tmp");
  SolitLeagueStep("write packet");
  if (err != 0) {
    SolitLeagueLog("League: %s%s cannot be written (%s)", r.sOut.c_str(), sName.c_str(),
                   strerror(err));
    r.bFailed = true;
    return;
  }
  SolitLeagueLog("League: %s packed into %s", Count(r.uPacked, "record").c_str(), sName.c_str());
}

// ---- The members' inbound boxes at the hub ----
// binkd does not say which session brought a file into its inbound, and every session with a
// password writes into the same one. So the hub takes a member's packets only from that member's
// own box (the ibox of its binkd node line, given on its LeagueMember line), which only sessions
// with that member's password write into; a packet elsewhere, or naming another board, is
// refused.

// A packet received at the hub and where it lies: its directory (ending in '/') and the member
// whose box that is ("" for LeagueInbound).
struct InboundFile {
  std::string sDir;
  std::string sMember;
  std::string sName;
};

// What tells two names of one directory apart: the path resolved, or the name itself while it
// cannot be (not there yet).
std::string DirKey(const char *pszDir) {
  std::optional<std::string> s = door::os::real_path(pszDir);
  return s ? *s : std::string(pszDir);
}

// Every member has a box of its own, which is not LeagueInbound; false (with the line on
// standard output) otherwise: the run is a configuration error.
bool HubBoxesUsable() {
  std::vector<std::string> asKeys;
  const std::string sInbound = DirKey(gLeague.szInbound);
  for (int i = 0; i < gLeague.iMembers; ++i) {
    const char *pszMember = gLeague.aszMembers[i];
    const char *pszBox = gLeague.aszMemberBoxes[i];
    if (pszBox[0] == '\0') {
      SolitLeagueLog(
          "League: LeagueMember %s names no inbound box; give it the ibox of the "
          "member's binkd node line: LeagueMember %s <directory>",
          pszMember, pszMember);
      return false;
    }
    std::string sKey = DirKey(pszBox);
    if (sKey == sInbound) {
      SolitLeagueLog(
          "League: the inbound box %s of LeagueMember %s is LeagueInbound, which "
          "every session with a password writes into; give the member a box of its own",
          pszBox, pszMember);
      return false;
    }
    for (size_t j = 0; j < asKeys.size(); ++j) {
      if (asKeys[j] == sKey) {
        SolitLeagueLog(
            "League: LeagueMember %s and %s name one inbound box, %s; give each "
            "member a box of its own",
            gLeague.aszMembers[j], pszMember, pszBox);
        return false;
      }
    }
    asKeys.push_back(sKey);
  }
  return true;
}

// "" when a packet that names pszFrom may be taken from where it lies; else why not.
std::string NotItsBox(const InboundFile &tFile, const char *pszFrom) {
  if (tFile.sMember.empty())
    return std::string("it claims to come from ") + pszFrom +
           ", but lies in LeagueInbound, which is no member's inbound box";
  if (tFile.sMember != pszFrom)
    return std::string("it claims to come from ") + pszFrom + ", but lies in the inbound box of " +
           tFile.sMember;
  return "";
}

// A packet of the inbound read whole and checked; refused (and false) when it is not good.
bool ReadPacket(Run &r, const InboundFile &tFile, tLeaguePacket *pPacket) {
  std::string sBytes;
  if (!TakeFile(r, tFile.sDir, tFile.sName, LEAGUE_PACKET_MAX, &sBytes)) return false;
  std::string sWhy = SolitLeagueParsePacket(sBytes, pPacket);
  if (sWhy.empty() && !IsMember(pPacket->szFrom))
    sWhy = std::string("it comes from ") + pPacket->szFrom + ", which is no LeagueMember";
  if (sWhy.empty() && strcmp(pPacket->szTo, gLeague.szAddress) != 0)
    sWhy = std::string("it is addressed to ") + pPacket->szTo;
  if (sWhy.empty()) sWhy = NotItsBox(tFile, pPacket->szFrom);
  if (!sWhy.empty()) {
    Refuse(r, tFile.sDir, tFile.sName, sWhy);
    return false;
  }
  return true;
}

// What sorts a packet among the others: its board and its first record's number.
struct PacketKey {
  InboundFile tFile;
  std::string sFrom;
  uint32_t uFirst;
};

// Step 3 at the hub: the members' packets, a board's in the order of its numbers whatever order
// they came in. Read twice, so that only one packet's records are held at a time however many
// wait in the inbound.
void MergePackets(Run &r, const std::vector<InboundFile> &aFiles) {
  std::vector<PacketKey> aKeys;
  for (const InboundFile &tFile : aFiles) {
    tLeaguePacket p;
    if (!ReadPacket(r, tFile, &p)) continue;
    aKeys.push_back(PacketKey{tFile, p.szFrom, p.aRecords.empty() ? 0 : p.aRecords[0].uSequence});
  }
  std::stable_sort(aKeys.begin(), aKeys.end(), [](const PacketKey &a, const PacketKey &b) {
    return a.sFrom != b.sFrom ? a.sFrom < b.sFrom : a.uFirst < b.uFirst;
  });
  for (const PacketKey &tKey : aKeys) {
    tLeaguePacket p;
    // Changed since the first reading: refused now, or left for the next run in its new order.
    if (!ReadPacket(r, tKey.tFile, &p)) continue;
    if (tKey.sFrom != p.szFrom || tKey.uFirst != (p.aRecords.empty() ? 0 : p.aRecords[0].uSequence))
      continue;
    uint32_t uMark = SolitLeagueMarkOf(r.tNew.aMarks, p.szFrom);
    // Records before this packet's are still on their way (a packet that binkd has not finished):
    // it waits for them a while rather than have them count as merged before.
    if (tKey.uFirst > uMark + 1) {
      door::os::FileInfo tInfo = door::os::file_info(tKey.tFile.sDir + tKey.tFile.sName);
      if (tInfo.mtime + kGapWaitSeconds > time(NULL)) {
        SolitLeagueLog("League: %s from %s waits for records %lu to %lu", tKey.tFile.sName.c_str(),
                       p.szFrom, (unsigned long)uMark + 1, (unsigned long)tKey.uFirst - 1);
        ++r.uWaiting;
        continue;
      }
    }
    unsigned uNew = 0, uTwice = 0;
    for (const tLeaguePacketRecord &tRec : p.aRecords) {
      if (tRec.uSequence <= uMark) {
        ++uTwice;
        continue;
      }
      if (uNew == 0 && tRec.uSequence > uMark + 1) {
        SolitLeagueLog("League: records %lu to %lu of %s never arrived", (unsigned long)uMark + 1,
                       (unsigned long)tRec.uSequence - 1, p.szFrom);
      }
      tLeagueEntry e = EntryOf(tRec.tRecord, p.szFrom, tRec.uSequence, p.szBoardName);
      SolitLeagueOffer(r.tNew.aEntries, &r.tNew.iCount, &e);
      uMark = tRec.uSequence;
      ++uNew;
    }
    SolitLeagueSetMark(&r.tNew.aMarks, p.szFrom, uMark);
    r.uMerged += uNew;
    r.uTwice += uTwice;
    if (uTwice > 0) {
      SolitLeagueLog("League: %s from %s: %s merged, %u merged before", tKey.tFile.sName.c_str(),
                     p.szFrom, Count(uNew, "record").c_str(), uTwice);
    } else {
      SolitLeagueLog("League: %s from %s: %s merged", tKey.tFile.sName.c_str(), p.szFrom,
                     Count(uNew, "record").c_str());
    }
    r.asTaken.push_back(tKey.tFile.sDir + tKey.tFile.sName);
  }
}

// Step 3 at a member: the hub's tables; the newest replaces the board's own.
void TakeTables(Run &r, const std::vector<std::string> &asNames) {
  for (const std::string &sName : asNames) {
    std::string sBytes;
    if (!TakeFile(r, std::string(gLeague.szInbound) + "/", sName, LEAGUE_TABLE_MAX, &sBytes))
      continue;
    tLeagueTableFile tTable;
    std::string sWhy = SolitLeagueParseTable(sBytes, &tTable);
    if (sWhy.empty() && strcmp(tTable.szFrom, gLeague.szHub) != 0)
      sWhy = std::string("it comes from ") + tTable.szFrom + ", which is not the LeagueHub";
    if (sWhy.empty() && strcmp(tTable.szTo, gLeague.szAddress) != 0)
      sWhy = std::string("it is addressed to ") + tTable.szTo;
    if (!sWhy.empty()) {
      Refuse(r, std::string(gLeague.szInbound) + "/", sName, sWhy);
      continue;
    }
    r.asTaken.push_back(std::string(gLeague.szInbound) + "/" + sName);
    if (tTable.uSerial <= r.tNew.uSerial) {
      ++r.uTwice;
      SolitLeagueLog("League: %s holds table %lu, not newer than table %lu; ignored", sName.c_str(),
                     (unsigned long)tTable.uSerial, (unsigned long)r.tNew.uSerial);
      continue;
    }
    r.tNew.uSerial = tTable.uSerial;
    r.tNew.iCount = tTable.iCount;
    memcpy(r.tNew.aEntries, tTable.aEntries, sizeof tTable.aEntries);
    ++r.uMerged;
    SolitLeagueLog("League: %s: table %lu of the hub taken, %d entries", sName.c_str(),
                   (unsigned long)tTable.uSerial, tTable.iCount);
  }
}

enum class InboundKind { kNotOurs, kPacket, kTable };

bool AllOf(const std::string &s, const char *pszSet) {
  return !s.empty() && s.find_first_not_of(pszSet) == std::string::npos;
}

// What the stem of a league file's name (between "tl_" and the first dot) names: a packet's
// "<board>_<number>", a table's "<hub>_<serial>_<member>".
InboundKind KindOfStem(const std::string &sStem) {
  std::vector<std::string> as;
  for (size_t n = 0;;) {
    size_t nEnd = sStem.find('_', n);
    as.push_back(sStem.substr(n, nEnd - n));
    if (nEnd == std::string::npos) break;
    n = nEnd + 1;
  }
  tLeagueAddress t;
  if (as.size() < 2 || as.size() > 3 || !AddressOfFileName(as[0], &t) ||
      !AllOf(as[1], "0123456789"))
    return InboundKind::kNotOurs;
  if (as.size() == 2) return InboundKind::kPacket;
  return AddressOfFileName(as[2], &t) ? InboundKind::kTable : InboundKind::kNotOurs;
}

// What a file of the inbound is. binkd keeps a file that comes under a name the inbound holds
// already under a name of its own, by its rename-style: "postfix" (its default) adds ".1",
// ".2", ...; "extension" counts up the extension's last characters in 0-9 and a-z (".tl0" ...
// ".tlz", ".t00" ...), which may make a packet's copy end in ".tlt". Such a copy is what its stem
// names; every other name keeps the meaning of its ending.
InboundKind KindOfInbound(const std::string &sName) {
  if (!StartsWith(sName, "tl_")) return InboundKind::kNotOurs;  // the mailer's other mail
  size_t nDot = sName.find('.');
  if (nDot != std::string::npos) {
    std::string sRest = sName.substr(nDot + 1);
    bool bPostfix = (StartsWith(sRest, "tlp.") || StartsWith(sRest, "tlt.")) &&
                    sRest.size() <= 4 + 9 && AllOf(sRest.substr(4), "0123456789");
    bool bExtension = sRest.size() == 3 && AllOf(sRest, "0123456789abcdefghijklmnopqrstuvwxyz");
    if (bPostfix || bExtension) {
      InboundKind eKind = KindOfStem(sName.substr(3, nDot - 3));
      if (eKind != InboundKind::kNotOurs) return eKind;
    }
  }
  if (EndsWith(sName, ".tlp")) return InboundKind::kPacket;
  if (EndsWith(sName, ".tlt")) return InboundKind::kTable;
  return InboundKind::kNotOurs;
}

// The league's files of one inbound directory: at the hub LeagueInbound (sMember "") or a
// member's box, at a member LeagueInbound.
void ListInbound(Run &r, const std::string &sDirName, const std::string &sMember,
                 std::vector<InboundFile> *paPackets, std::vector<std::string> *pasTables) {
  std::string sInbound = sDirName + "/";
  for (const std::string &sName : SortedNames(sDirName)) {
    InboundKind eKind = KindOfInbound(sName);
    if (eKind == InboundKind::kPacket) {
      if (r.bHub) {
        paPackets->push_back(InboundFile{sInbound, sMember, sName});
      } else {
        Refuse(r, sInbound, sName, "a packet of records goes to the hub, and this is no hub");
      }
    } else if (eKind == InboundKind::kTable) {
      if (!r.bHub) {
        pasTables->push_back(sName);
      } else {
        Refuse(r, sInbound, sName, "a table comes from the hub, and this is the hub");
      }
    }
  }
}

void ReadInbound(Run &r) {
  std::vector<InboundFile> asPackets;
  std::vector<std::string> asTables;
  ListInbound(r, gLeague.szInbound, "", &asPackets, &asTables);
  for (int i = 0; r.bHub && i < gLeague.iMembers; ++i) {
    const char *pszBox = gLeague.aszMemberBoxes[i];
    if (door::os::file_info(pszBox).kind != door::os::FileKind::kDirectory) {
      SolitLeagueLog(
          "League: the inbound box %s of %s is no directory; none of its packets can "
          "be taken",
          pszBox, gLeague.aszMembers[i]);
      continue;
    }
    ListInbound(r, pszBox, gLeague.aszMembers[i], &asPackets, &asTables);
  }
  if (r.bHub) {
    MergePackets(r, asPackets);
  } else {
    TakeTables(r, asTables);
  }
}

// Step 5 at the hub, before the state is written: a new table for every member that has not had
// this one.
void WriteTables(Run &r) {
  if (!SameTable(r.tOld.aEntries, r.tOld.iCount, r.tNew.aEntries, r.tNew.iCount)) ++r.tNew.uSerial;
  if (r.tNew.uSerial == 0) return;
  std::string sHub = SolitLeagueAddressFileName(&r.tOwn);
  std::vector<std::string> asOut = SortedNames(r.sOut);
  for (int i = 0; i < gLeague.iMembers; ++i) {
    const char *pszMember = gLeague.aszMembers[i];
    if (strcmp(pszMember, gLeague.szAddress) == 0) continue;
    if (SolitLeagueMarkOf(r.tNew.aSent, pszMember) >= r.tNew.uSerial) continue;
    tLeagueAddress tMember;
    SolitLeagueParseAddress(pszMember, &tMember);
    std::string sMember = SolitLeagueAddressFileName(&tMember);
    tLeagueTableFile t;
    memset(&t, 0, sizeof t);
    snprintf(t.szFrom, sizeof t.szFrom, "%s", gLeague.szAddress);
    snprintf(t.szTo, sizeof t.szTo, "%s", pszMember);
    t.uSerial = r.tNew.uSerial;
    t.iCount = r.tNew.iCount;
    memcpy(t.aEntries, r.tNew.aEntries, sizeof t.aEntries);
    std::string sName = "tl_" + sHub + "_" + std::to_string(t.uSerial) + "_" + sMember + ".tlt";
    std::string sText = SolitLeagueTableText(t);
    int err =
        door::os::replace_file(r.sOut + sName, sText.data(), sText.size(), r.sOut + sName + ".tmp");
    SolitLeagueStep("write table");
    if (err != 0) {
      SolitLeagueLog("League: %s%s cannot be written (%s)", r.sOut.c_str(), sName.c_str(),
                     strerror(err));
      r.bFailed = true;
      return;
    }
    SolitLeagueSetMark(&r.tNew.aSent, pszMember, t.uSerial);
    // The member's older tables that the mailer has not sent yet: this one replaces them.
    std::string sSuffix = "_" + sMember + ".tlt";
    for (const std::string &sOld : asOut) {
      if (sOld != sName && StartsWith(sOld, ("tl_" + sHub + "_").c_str()) &&
          EndsWith(sOld, sSuffix.c_str()))
        r.asOldOut.push_back(r.sOut + sOld);
    }
  }
}

// Step 4: the state, replaced whole; then what it made unnecessary.
void Commit(Run &r) {
  std::string sText = SolitLeagueStateText(r.tNew);
  std::string sPath = SolitLeaguePath("LEAGUE.DAT");
  int err = 0;
  // A run that found nothing leaves the file as it is.
  if (sText != SolitLeagueStateText(r.tOld) ||
      door::os::file_info(sPath).kind == door::os::FileKind::kMissing) {
    err = door::os::replace_file(sPath, sText.data(), sText.size(), sPath + ".tmp");
    SolitLeagueStep("write LEAGUE.DAT");
  }
  if (err != 0) {
    SolitLeagueLog("League: %s cannot be written (%s); this run changed nothing", sPath.c_str(),
                   strerror(err));
    r.bFailed = true;
    return;
  }
  for (const std::string &sFile : r.asTaken) {
    remove(sFile.c_str());
    SolitLeagueStep("delete inbound file");
  }
  for (const std::string &sName : r.tNew.asPacked) {
    remove((r.sOutbox + sName).c_str());
    SolitLeagueStep("delete packed record");
  }
  for (const std::string &sFile : r.asOldOut) {
    remove(sFile.c_str());
    SolitLeagueStep("delete superseded table");
  }
}

// Steps 2 and 5: every file waiting in OUT/ attached to its board (the hub for packets, the
// member a table names), unless binkd is busy with that board.
void AttachOut(Run &r) {
  std::optional<std::string> sReal = door::os::real_path(r.sOut);
  if (!sReal) {
    SolitLeagueLog("League: %s cannot be resolved to an absolute path", r.sOut.c_str());
    r.bFailed = true;
    return;
  }
  // Some systems keep the separator the name was given with.
  while (sReal->size() > 1 && (sReal->back() == '/' || sReal->back() == '\\')) sReal->pop_back();
  struct Attach {
    tLeagueAddress tTo;
    bool bHold;
    std::vector<std::string> asFiles;
  };
  std::vector<Attach> aAttach;
  std::string sHub = SolitLeagueAddressFileName(&r.tOwn);
  for (const std::string &sName : SortedNames(r.sOut)) {
    tLeagueAddress tTo;
    bool bHold;
    if (!r.bHub && EndsWith(sName, ".tlp") && StartsWith(sName, "tl_")) {
      tTo = r.tHub;
      bHold = false;
    } else if (r.bHub && EndsWith(sName, ".tlt") &&
               StartsWith(sName, ("tl_" + sHub + "_").c_str())) {
      std::string sMember = sName.substr(0, sName.size() - 4);
      sMember = sMember.substr(sMember.rfind('_') + 1);
      if (!AddressOfFileName(sMember, &tTo)) continue;
      bHold = true;  // members poll the hub
    } else {
      continue;
    }
    if (door::os::link_target(r.sOut + sName).is_link ||
        door::os::file_info(r.sOut + sName).kind != door::os::FileKind::kRegular) {
      Refuse(r, r.sOut, sName, "it is not a regular file");
      continue;
    }
    auto it = std::find_if(aAttach.begin(), aAttach.end(),
                           [&](const Attach &a) { return memcmp(&a.tTo, &tTo, sizeof tTo) == 0; });
    if (it == aAttach.end()) {
      aAttach.push_back(Attach{tTo, bHold, {}});
      it = aAttach.end() - 1;
    }
    it->asFiles.push_back(*sReal + "/" + sName);
  }
  for (const Attach &a : aAttach) {
    char szTo[LEAGUE_ADDRESS_SIZE];
    SolitLeagueFormatAddress(&a.tTo, szTo);
    std::string sWhy;
    int iListed = 0;
    int iResult = SolitLeagueAttach(&a.tTo, a.bHold ? 1 : 0, a.asFiles, &iListed, &sWhy);
    if (iResult == 1) {
      r.uAttached += (unsigned)iListed;
      if (iListed > 0) {
        SolitLeagueLog("League: %s for %s handed to the mailer", Count(iListed, "file").c_str(),
                       szTo);
      }
    } else if (iResult < 0) {
      r.uWaiting += (unsigned)a.asFiles.size();
      SolitLeagueLog("League: the mailer is busy with %s; %s wait in OUT for the next run", szTo,
                     Count(a.asFiles.size(), "file").c_str());
    } else {
      SolitLeagueLog("League: %s", sWhy.c_str());
      r.bFailed = true;
    }
  }
}

int Fail(int iCode, const char *pszMessage) {
  SolitLeagueLog("%s", pszMessage);
  return iCode;
}

int RunLocked(Run &r) {
  std::string sWhy;
  if (!SolitLeagueLoadState(&r.tOld, &sWhy)) {
    SolitLeagueLog("League: %s is damaged (%s); nothing was done",
                   SolitLeaguePath("LEAGUE.DAT").c_str(), sWhy.c_str());
    printf("League: LEAGUE.DAT is damaged (%s); nothing was done\n", sWhy.c_str());
    return kWriteFailed;
  }
  r.tNew = r.tOld;
  if (!SolitLeagueSubdir("OUTBOX", &r.sOutbox) || !SolitLeagueSubdir("OUT", &r.sOut) ||
      !SolitLeagueSubdir("REFUSED", &r.sRefused)) {
    printf("League: the league directory's folders cannot be used; see LEAGUE.LOG\n");
    return kWriteFailed;
  }
  // The lock is held: a busy flag of this league's own is a killed run's.
  if (r.bHub) {
    for (int i = 0; i < gLeague.iMembers; ++i) {
      tLeagueAddress tMember;
      SolitLeagueParseAddress(gLeague.aszMembers[i], &tMember);
      SolitLeagueClearOwnBusy(&tMember);
    }
  } else {
    SolitLeagueClearOwnBusy(&r.tHub);
  }
  Pack(r);
  if (!r.bFailed) ReadInbound(r);
  if (!r.bFailed && r.bHub) WriteTables(r);
  if (!r.bFailed) Commit(r);
  if (!r.bFailed) AttachOut(r);
  char szSummary[300];
  snprintf(szSummary, sizeof szSummary,
           "League: %u packed, %u merged, %u received before, %u refused, %u handed to the "
           "mailer, %u waiting; table %lu%s",
           r.uPacked, r.uMerged, r.uTwice, r.uRefused, r.uAttached, r.uWaiting,
           (unsigned long)r.tNew.uSerial, r.bFailed ? "; a file could not be written" : "");
  SolitLeagueLog("%s", szSummary);
  printf("%s\n", szSummary);
  return r.bFailed ? kWriteFailed : kDone;
}

}  // namespace

void SolitLeagueSetStepHook(tLeagueStepHook pfnHook) { gpfnStep = pfnHook; }

void SolitLeagueStep(const char *pszStep) {
  if (gpfnStep != NULL) gpfnStep(pszStep);
}

namespace {
int Command(void);
}  // namespace

int SolitLeagueCommand(void) {
  SolitLeagueReset();
  tLeagueLogger pfnCaller = SolitLeagueSetLogger(LogToStdout);
  int iCode = Command();
  SolitLeagueSetLogger(pfnCaller);
  return iCode;
}

namespace {

int Command(void) {
  od_control.od_config_function = CommandConfigEntry;
  if (!od_read_config()) {
    printf("League: the configuration file %s cannot be read\n",
           od_control.od_config_filename != NULL ? od_control.od_config_filename : "door.cfg");
    return kConfigOrLock;
  }
  Run r;
  if (!SolitLeagueEnabled()) {
    if (SolitLeagueWhyOff()[0] == '\0')
      return Fail(kConfigOrLock, "League: the configuration file names no league (LeagueDir ...)");
    return kConfigOrLock;  // SolitLeagueEnabled said why
  }
  if (gLeague.szOutbound[0] == '\0')
    return Fail(kConfigOrLock, "League: LeagueOutbound is missing");
  if (gLeague.szInbound[0] == '\0') return Fail(kConfigOrLock, "League: LeagueInbound is missing");
  SolitLeagueParseAddress(gLeague.szAddress, &r.tOwn);
  SolitLeagueParseAddress(gLeague.szHub, &r.tHub);
  r.bHub = strcmp(gLeague.szAddress, gLeague.szHub) == 0;
  if (r.bHub && gLeague.iMembers == 0)
    return Fail(kConfigOrLock, "League: a hub needs its LeagueMember lines");
  if (r.bHub && !HubBoxesUsable()) return kConfigOrLock;

  door::os::LockedOpen tMode;
  tMode.read = true;
  tMode.write = true;
  tMode.create = true;
  door::os::LockOutcome eOutcome;
  std::string sLock = SolitLeaguePath("LEAGUE.LCK");
  FILE *pLock = door::os::open_locked(sLock, tMode, "r+b", &eOutcome);
  if (pLock == NULL) {
    if (eOutcome == door::os::LockOutcome::kHeld)
      return Fail(kConfigOrLock, "League: another league run holds LEAGUE.LCK; nothing was done");
    printf("League: %s cannot be used (%s)\n", sLock.c_str(), strerror(errno));
    return kConfigOrLock;
  }
  errno = 0;
  gpLog = door::os::open_append_regular(SolitLeaguePath("LEAGUE.LOG"));
  if (gpLog == NULL) {
    printf("League: %s cannot be written (%s); the run goes on without it\n",
           SolitLeaguePath("LEAGUE.LOG").c_str(), strerror(errno != 0 ? errno : EIO));
  }
  SolitLeagueSetLogger(LogToFile);
  SolitLeagueLog("League: run at %s as %s", r.bHub ? "the hub" : "a member", gLeague.szAddress);
  int iCode = RunLocked(r);
  SolitLeagueSetLogger(LogToStdout);
  if (gpLog != NULL) fclose(gpLog);
  gpLog = NULL;
  fclose(pLock);
  return iCode;
}

}  // namespace
