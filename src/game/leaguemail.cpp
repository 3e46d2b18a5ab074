// The mailer's side of the league: file attaches in binkd's outbound (BSO). A file is attached
// to a board by a line "^<absolute path>" in the board's flow file (NNNNnnnn.flo for the normal
// flavour, .hlo for hold; '^' has binkd delete the file once sent), written only while this
// program holds the board's busy flag NNNNnnnn.bsy, made exclusively, as binkd itself does
// before a session. Other zones' boards are in <outbound>.<zone, 3 hex digits>, points in
// NNNNnnnn.pnt/0000pppp.*.
//
// The flag appears only whole, this league's mark in it: a flag found empty or half written is
// binkd's to this program, and one a killed run left so would cut the board off for good. The
// mark is written under a temporary name of this league's own beside the flag and linked to the
// flag's name, which fails as an exclusive creation does when binkd holds the flag.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "league.h"
#include "leaguework.h"
#include "os_files.h"

namespace {

std::string Hex(unsigned uValue, int iDigits) {
  char sz[16];
  snprintf(sz, sizeof sz, "%0*x", iDigits, uValue);
  return sz;
}

// Makes a directory of the outbound that binkd would make itself (another zone's, a point's).
int EnsureDir(const std::string &sDir, std::string *psWhy) {
  door::os::FileKind eKind = door::os::file_info(sDir).kind;
  if (eKind == door::os::FileKind::kDirectory) return 1;
  if (eKind == door::os::FileKind::kMissing) {
    int err = door::os::make_dir(sDir);
    SolitLeagueStep("make outbound directory");
    if (err == 0 || err == EEXIST) return 1;
    *psWhy = sDir + " cannot be made (" + strerror(err) + ")";
    return 0;
  }
  *psWhy = sDir + " is not a directory";
  return 0;
}

// What this league writes in a busy flag, so that its own flags are known again.
std::string BusyMark() { return std::string("tandrell league ") + gLeague.szDir + "\n"; }

// The name a board's busy flag is written under before it is linked into place: beside the flag,
// named after the board and this league directory (tl_139c0007_<hash of LeagueDir>.bsy.tmp), so
// that only a run of this league, holding LEAGUE.LCK, takes one for its own. binkd reads no such
// name.
std::string BusyTemp(const std::string &sBase) {
  uint32_t uHash = 2166136261u;  // FNV-1a
  for (const char *p = gLeague.szDir; *p != '\0'; ++p) {
    uHash ^= (unsigned char)*p;
    uHash *= 16777619u;
  }
  size_t nSlash = sBase.rfind('/');
  return sBase.substr(0, nSlash + 1) + "tl_" + sBase.substr(nSlash + 1) + "_" + Hex(uHash, 8) +
         ".bsy.tmp";
}

}  // namespace

void SolitLeagueClearOwnBusy(const tLeagueAddress *pTo) {
  std::string sBase = SolitLeagueFlowBase(pTo);
  std::string sTemp = BusyTemp(sBase);
  if (door::os::file_info(sTemp).kind != door::os::FileKind::kMissing ||
      door::os::link_target(sTemp).is_link) {
    remove(sTemp.c_str());
    SolitLeagueStep("remove stale busy flag's temporary");
    SolitLeagueLog("League: %s was left by a league run that was stopped; removed", sTemp.c_str());
  }
  std::string sBusy = sBase + ".bsy";
  if (door::os::file_info(sBusy).kind == door::os::FileKind::kMissing) return;
  std::optional<door::os::FileBytes> tFlag = door::os::read_regular_file_here(sBusy, 1024);
  if (!tFlag || tFlag->bytes != BusyMark()) return;  // binkd's
  remove(sBusy.c_str());
  SolitLeagueStep("remove stale busy flag");
  SolitLeagueLog("League: %s was left by a league run that was stopped; removed", sBusy.c_str());
}

std::string SolitLeagueFlowBase(const tLeagueAddress *pTo) {
  tLeagueAddress tOwn;
  SolitLeagueParseAddress(gLeague.szAddress, &tOwn);
  std::string sDir = gLeague.szOutbound;
  if (pTo->uZone != tOwn.uZone) sDir += "." + Hex(pTo->uZone, 3);
  std::string sNode = Hex(pTo->uNet, 4) + Hex(pTo->uNode, 4);
  if (pTo->uPoint == 0) return sDir + "/" + sNode;
  return sDir + "/" + sNode + ".pnt/" + Hex(0, 4) + Hex(pTo->uPoint, 4);
}

int SolitLeagueAttach(const tLeagueAddress *pTo, int bHold, const std::vector<std::string> &asFiles,
                      int *piListed, std::string *psWhy) {
  *piListed = 0;
  std::string sBase = SolitLeagueFlowBase(pTo);
  std::string sDir = sBase.substr(0, sBase.rfind('/'));
  // The zone's directory first, then a point's below it.
  size_t nPnt = sDir.rfind(".pnt");
  if (nPnt != std::string::npos && nPnt + 4 == sDir.size()) {
    if (!EnsureDir(sDir.substr(0, sDir.rfind('/')), psWhy)) return 0;
  }
  if (!EnsureDir(sDir, psWhy)) return 0;

  std::string sBusy = sBase + ".bsy";
  std::string sTemp = BusyTemp(sBase);
  std::string sMark = BusyMark();
  int err = door::os::create_new_file(sTemp, sMark.data(), sMark.size());
  SolitLeagueStep("write busy flag's temporary");
  if (err != 0) {
    *psWhy = sTemp + " cannot be made (" + strerror(err) + ")";
    return 0;
  }
  err = door::os::link_new_name(sTemp, sBusy);
  SolitLeagueStep("make busy flag");
  remove(sTemp.c_str());  // gone already where the link was a move
  SolitLeagueStep("remove busy flag's temporary");
  if (err == EEXIST) return -1;  // binkd is in a session with the board
  if (err != 0) {
    *psWhy = sBusy + " cannot be made (" + strerror(err) + ")";
    return 0;
  }
  std::string sFlow = sBase + (bHold ? ".hlo" : ".flo");
  int iResult = 1;
  std::string sListed;
  if (door::os::file_info(sFlow).kind != door::os::FileKind::kMissing ||
      door::os::link_target(sFlow).is_link) {
    std::optional<door::os::FileBytes> tBytes =
        door::os::read_regular_file_here(sFlow, LEAGUE_PACKET_MAX);
    if (!tBytes || !tBytes->complete) {
      *psWhy = sFlow + " is not a regular file of at most 1 MiB";
      iResult = 0;
    } else {
      sListed = "\n" + tBytes->bytes;
    }
  }
  std::string sAdd;
  for (const std::string &sFile : asFiles) {
    std::string sLine = "^" + sFile;
    // Listed once: a run that was stopped after attaching does not attach it again.
    if (sListed.find("\n" + sLine + "\n") == std::string::npos &&
        sListed.find("\n" + sLine + "\r\n") == std::string::npos) {
      sAdd += sLine + "\n";
      ++*piListed;
    }
  }
  if (iResult == 1 && !sAdd.empty()) {
    // A flow file that does not end its last line would join ours to it.
    if (sListed.size() > 1 && sListed.back() != '\n') sAdd = "\n" + sAdd;
    errno = 0;
    FILE *fp = door::os::open_append_regular(sFlow);
    if (fp == NULL) {
      *psWhy = sFlow + " cannot be written (" + strerror(errno != 0 ? errno : EIO) + ")";
      iResult = 0;
    } else {
      err = door::os::append_whole(fp, sAdd);
      fclose(fp);
      SolitLeagueStep("append to flow file");
      if (err != 0) {
        *psWhy = sFlow + " cannot be written (" + strerror(err) + ")";
        iResult = 0;
        *piListed = 0;
      }
    }
  }
  remove(sBusy.c_str());
  SolitLeagueStep("remove busy flag");
  return iResult;
}
