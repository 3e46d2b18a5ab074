// The league's keywords: FTN addresses, the keywords' values taken into gLeague, and whether the
// league is on.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "door.h"
#include "league.h"
#include "leaguework.h"

tLeagueConfig gLeague;

namespace {

// Set by the first keyword that names the league; the league is off without one.
int gbLeagueNamed = 0;
// The first bad value's keyword and reason, for the one log line.
char gszWhyOff[200] = "";
int gbWhyTold = 0;

void DoorLog(const char *pszLine) { od_log_write((char *)pszLine); }
tLeagueLogger gpfnLogger = DoorLog;

// Reads one decimal part of an address; 0 when there are no digits or the value passes 65535.
// The caller checks what follows.
int AddressPart(const char **ppsz, uint16_t *puValue) {
  const char *p = *ppsz;
  unsigned long ulValue = 0;
  int iDigits = 0;
  while (*p >= '0' && *p <= '9') {
    ulValue = ulValue * 10 + (unsigned long)(*p - '0');
    if (ulValue > 65535 || ++iDigits > 5) return 0;
    ++p;
  }
  if (iDigits == 0) return 0;
  *puValue = (uint16_t)ulValue;
  *ppsz = p;
  return 1;
}

// The keyword's value without the blanks around it.
std::string Trimmed(const char *pszOptions) {
  std::string s = pszOptions != NULL ? pszOptions : "";
  size_t nStart = s.find_first_not_of(" \t\r\n");
  if (nStart == std::string::npos) return "";
  size_t nEnd = s.find_last_not_of(" \t\r\n");
  return s.substr(nStart, nEnd - nStart + 1);
}

void Refuse(const char *pszKeyword, const char *pszReason) {
  gLeague.bInvalid = 1;
  if (gszWhyOff[0] == '\0') snprintf(gszWhyOff, sizeof gszWhyOff, "%s %s", pszKeyword, pszReason);
}

// An address keyword's value into pszOut (LEAGUE_ADDRESS_SIZE).
void TakeAddress(const char *pszKeyword, const std::string &sValue, char *pszOut) {
  tLeagueAddress tAddress;
  if (!SolitLeagueParseAddress(sValue.c_str(), &tAddress)) {
    Refuse(pszKeyword, "is not an FTN address zone:net/node[.point]");
    return;
  }
  SolitLeagueFormatAddress(&tAddress, pszOut);
}

// A directory keyword's value; bSeparator: ends in '/' (LeagueDir), else without one at the end
// (the mailer's outbound takes ".zzz" after its name).
void TakeDir(const char *pszKeyword, const std::string &sValue, char *pszOut, size_t nSize,
             int bSeparator) {
  std::string s = sValue;
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  if (s.empty()) {
    Refuse(pszKeyword, "is empty");
    return;
  }
  if (bSeparator && s.back() != '/' && s.back() != '\\') s += '/';
  // Room for the names built on it ("OUTBOX/" and a record file's name, "outbound.zzz/...").
  if (s.size() + 64 >= nSize) {
    Refuse(pszKeyword, "is too long");
    return;
  }
  for (unsigned char c : s) {
    if (c < 32) {
      Refuse(pszKeyword, "holds a control character");
      return;
    }
  }
  snprintf(pszOut, nSize, "%s", s.c_str());
}

}  // namespace

int SolitLeagueParseAddress(const char *pszText, tLeagueAddress *pAddress) {
  if (pszText == NULL || pAddress == NULL) return 0;
  tLeagueAddress t = {0, 0, 0, 0};
  const char *p = pszText;
  if (!AddressPart(&p, &t.uZone) || t.uZone == 0 || *p++ != ':') return 0;
  if (!AddressPart(&p, &t.uNet) || *p++ != '/') return 0;
  if (!AddressPart(&p, &t.uNode)) return 0;
  if (*p == '.') {
    ++p;
    if (!AddressPart(&p, &t.uPoint)) return 0;
  }
  if (*p != '\0') return 0;
  *pAddress = t;
  return 1;
}

void SolitLeagueFormatAddress(const tLeagueAddress *pAddress, char *pszOut) {
  if (pAddress->uPoint != 0) {
    snprintf(pszOut, LEAGUE_ADDRESS_SIZE, "%u:%u/%u.%u", pAddress->uZone, pAddress->uNet,
             pAddress->uNode, pAddress->uPoint);
  } else {
    snprintf(pszOut, LEAGUE_ADDRESS_SIZE, "%u:%u/%u", pAddress->uZone, pAddress->uNet,
             pAddress->uNode);
  }
}

std::string SolitLeagueAddressFileName(const tLeagueAddress *pAddress) {
  char szName[LEAGUE_ADDRESS_SIZE + 4];
  snprintf(szName, sizeof szName, "%u-%u-%u-%u", pAddress->uZone, pAddress->uNet, pAddress->uNode,
           pAddress->uPoint);
  return szName;
}

void SolitLeagueReset(void) {
  memset(&gLeague, 0, sizeof gLeague);
  gbLeagueNamed = 0;
  gszWhyOff[0] = '\0';
  gbWhyTold = 0;
}

int SolitLeagueConfigEntry(const char *szKeyWord, const char *szOptions) {
  if (szKeyWord == NULL || strncmp(szKeyWord, "LEAGUE", 6) != 0) return 0;
  std::string sValue = Trimmed(szOptions);
  const char *pszKey = szKeyWord + 6;
  if (strcmp(pszKey, "DIR") == 0) {
    TakeDir("LeagueDir", sValue, gLeague.szDir, sizeof gLeague.szDir, 1);
  } else if (strcmp(pszKey, "ADDRESS") == 0) {
    TakeAddress("LeagueAddress", sValue, gLeague.szAddress);
  } else if (strcmp(pszKey, "HUB") == 0) {
    TakeAddress("LeagueHub", sValue, gLeague.szHub);
  } else if (strcmp(pszKey, "BOARDNAME") == 0) {
    char szName[LEAGUE_BOARD_NAME_SIZE];
    SolitLeagueCleanName(sValue.c_str(), szName, LEAGUE_BOARD_NAME_SIZE - 1);
    // Cutting may leave blanks at the end.
    size_t nLen = strlen(szName);
    while (nLen > 0 && szName[nLen - 1] == ' ') szName[--nLen] = '\0';
    if (nLen == 0) {
      Refuse("LeagueBoardName", "is empty");
    } else {
      strcpy(gLeague.szBoardName, szName);
    }
  } else if (strcmp(pszKey, "OUTBOUND") == 0) {
    TakeDir("LeagueOutbound", sValue, gLeague.szOutbound, sizeof gLeague.szOutbound, 0);
  } else if (strcmp(pszKey, "INBOUND") == 0) {
    TakeDir("LeagueInbound", sValue, gLeague.szInbound, sizeof gLeague.szInbound, 0);
  } else if (strcmp(pszKey, "MEMBER") == 0) {
    // "<address> <its inbound box>"; the box may hold blanks.
    size_t nBlank = sValue.find_first_of(" \t");
    std::string sBox = nBlank == std::string::npos ? "" : Trimmed(sValue.c_str() + nBlank);
    char szAddress[LEAGUE_ADDRESS_SIZE] = "";
    TakeAddress("LeagueMember", sValue.substr(0, nBlank), szAddress);
    if (szAddress[0] == '\0') return 1;
    char szBox[sizeof gLeague.aszMemberBoxes[0]] = "";
    if (!sBox.empty()) {
      TakeDir("LeagueMember", sBox, szBox, sizeof szBox, 0);
      if (szBox[0] == '\0') return 1;
    }
    for (int i = 0; i < gLeague.iMembers; ++i) {
      if (strcmp(gLeague.aszMembers[i], szAddress) != 0) continue;
      // Listed twice: once, unless the lines name two boxes.
      if (szBox[0] != '\0' && gLeague.aszMemberBoxes[i][0] != '\0' &&
          strcmp(szBox, gLeague.aszMemberBoxes[i]) != 0) {
        Refuse("LeagueMember", "gives one board two inbound boxes");
      } else if (szBox[0] != '\0') {
        strcpy(gLeague.aszMemberBoxes[i], szBox);
      }
      return 1;
    }
    if (gLeague.iMembers >= LEAGUE_MAX_MEMBERS) {
      Refuse("LeagueMember", "is given for more than 256 boards");
      return 1;
    }
    strcpy(gLeague.aszMemberBoxes[gLeague.iMembers], szBox);
    strcpy(gLeague.aszMembers[gLeague.iMembers++], szAddress);
  } else {
    return 0;
  }
  gbLeagueNamed = 1;
  return 1;
}

const char *SolitLeagueWhyOff(void) {
  if (!gbLeagueNamed) return "";
  if (gszWhyOff[0] != '\0') return gszWhyOff;
  if (gLeague.szDir[0] == '\0') return "LeagueDir is missing";
  if (gLeague.szAddress[0] == '\0') return "LeagueAddress is missing";
  if (gLeague.szHub[0] == '\0') return "LeagueHub is missing";
  if (gLeague.szBoardName[0] == '\0') return "LeagueBoardName is missing";
  return "";
}

int SolitLeagueEnabled(void) {
  if (!gbLeagueNamed) return 0;
  const char *pszWhy = SolitLeagueWhyOff();
  if (pszWhy[0] == '\0') return 1;
  if (!gbWhyTold) {
    gbWhyTold = 1;
    SolitLeagueLog("League: %s; no league records are kept", pszWhy);
  }
  return 0;
}

tLeagueLogger SolitLeagueSetLogger(tLeagueLogger pfnLogger) {
  tLeagueLogger pfnOld = gpfnLogger;
  gpfnLogger = pfnLogger != NULL ? pfnLogger : DoorLog;
  return pfnOld;
}

void SolitLeagueLog(const char *pszFormat, ...) {
  char szLine[1024];
  va_list args;
  va_start(args, pszFormat);
  vsnprintf(szLine, sizeof szLine, pszFormat, args);
  va_end(args);
  gpfnLogger(szLine);
}
