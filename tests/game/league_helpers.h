// Fixtures for the league tests: a board's league directory with its keywords taken, the
// league's log lines caught, and the files of the directory read back.
#ifndef TANDRELLE_TESTS_GAME_LEAGUE_HELPERS_H
#define TANDRELLE_TESTS_GAME_LEAGUE_HELPERS_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "league.h"
#include "leaguework.h"
#include "score_helpers.h"
#include "tempdir.h"

namespace league {

inline std::vector<std::string> &Logged() {
  static std::vector<std::string> lines;
  return lines;
}

inline void CatchLog(const char *pszLine) { Logged().push_back(pszLine); }

// True when some caught line holds text.
inline bool LoggedWith(const std::string &text) {
  for (const std::string &line : Logged())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

using scores::ReadAll;
using scores::WriteAll;

// The names in dir, sorted; empty for a directory that is not there.
inline std::vector<std::string> Names(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Takes one keyword as the configuration hook would (the keyword in upper case).
inline int Key(const char *keyword, const std::string &value) {
  return SolitLeagueConfigEntry(keyword, value.c_str());
}

// A temporary directory; gLeague cleared and the log caught while it lives.
class LeagueTemp {
 public:
  LeagueTemp() {
    dir_ = visit::make_temp_dir("tandrelle-league");
    SolitLeagueReset();
    Logged().clear();
    SolitLeagueSetLogger(CatchLog);
  }
  ~LeagueTemp() {
    SolitLeagueReset();
    SolitLeagueSetLogger(nullptr);
    visit::remove_tree(dir_);
  }
  LeagueTemp(const LeagueTemp &) = delete;
  LeagueTemp &operator=(const LeagueTemp &) = delete;

  const std::string &dir() const { return dir_; }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// A board of the league in its own directory: <temp>/board holds LeagueDir, the mailer's
// outbound and inbound.
inline void TakeBoardKeywords(const std::string &base, const std::string &address,
                              const std::string &hub, const std::string &name) {
  std::filesystem::create_directories(base + "/league");
  std::filesystem::create_directories(base + "/outb");
  std::filesystem::create_directories(base + "/inbound");
  Key("LEAGUEDIR", base + "/league");
  Key("LEAGUEADDRESS", address);
  Key("LEAGUEHUB", hub);
  Key("LEAGUEBOARDNAME", name);
  Key("LEAGUEOUTBOUND", base + "/outb");
  Key("LEAGUEINBOUND", base + "/inbound");
}

}  // namespace league

#endif
