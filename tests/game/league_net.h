// A league of three boards in one temporary directory: a hub and two members, each with its
// configuration file, league directory, outbound and inbound (at the hub, each member's inbound box
// too); the league command run for any of them in this process; and a stand-in for binkd that
// carries the attached files as binkd does (every "^path" line of a board's flow files copied
// into the other board's inbound, or the sender's box at the hub, the file then deleted, the
// flow file removed).
#ifndef TANDRELLE_TESTS_GAME_LEAGUE_NET_H
#define TANDRELLE_TESTS_GAME_LEAGUE_NET_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "door.h"
#include "league.h"
#include "league_helpers.h"
#include "leaguework.h"

namespace league {

struct Board {
  std::string name;     // "hub", "ann", "bob": its directory below the net's
  std::string address;  // canonical
  std::string title;    // LeagueBoardName
  std::string flow;     // where binkd finds what this board attached for the other side,
                        // relative to its outbound's parent
};

class LeagueNet : public ::testing::Test {
 protected:
  // The hub in zone 2; Ann's board beside it; Bob's a point in zone 3 (another zone's outbound
  // and a point's directory on either side).
  Board hub_{"hub", "2:5020/1", "Hub Board", ""};
  Board ann_{"ann", "2:5020/7", "Ann's Place", "outb/139c0001.flo"};
  Board bob_{"bob", "3:10/20.5", "Bob's Den", "outb.002/139c0001.flo"};

  void SetUp() override {
    ASSERT_FALSE(t_.dir().empty());
    saved_config_ = od_control.od_config_filename;
    saved_function_ = od_control.od_config_function;
    for (const Board *b : {&hub_, &ann_, &bob_}) WriteConfig(*b, "");
  }
  void TearDown() override {
    od_control.od_config_filename = saved_config_;
    od_control.od_config_function = saved_function_;
    SolitLeagueSetStepHook(nullptr);
  }

  std::string Dir(const Board &b) const { return t_.path(b.name); }
  std::string League(const Board &b, const std::string &name = "") const {
    return Dir(b) + "/league" + (name.empty() ? "" : "/" + name);
  }
  std::string Inbound(const Board &b) const { return Dir(b) + "/inbound"; }
  // Where the hub's binkd puts what a member sends: the ibox of the member's node line.
  std::string Box(const Board &member) const { return Dir(hub_) + "/box-" + member.name; }
  std::string Config(const Board &b) const { return Dir(b) + "/TANDRELL.CFG"; }

  // The board's configuration, with extra lines after the usual ones.
  void WriteConfig(const Board &b, const std::string &extra) {
    std::filesystem::create_directories(League(b));
    std::filesystem::create_directories(Dir(b) + "/outb");
    std::filesystem::create_directories(Inbound(b));
    std::string cfg = "LeagueDir " + League(b) + "\nLeagueAddress " + b.address + "\nLeagueHub " +
                      hub_.address + "\nLeagueBoardName " + b.title + "\nLeagueOutbound " + Dir(b) +
                      "/outb\nLeagueInbound " + Inbound(b) + "\n";
    if (&b == &hub_) {
      for (const Board *m : {&ann_, &bob_}) {
        std::filesystem::create_directories(Box(*m));
        cfg += "LeagueMember " + m->address + " " + Box(*m) + "\n";
      }
    }
    WriteAll(Config(b), cfg + extra);
  }

  // The league command for the board; its exit code.
  int Run(const Board &b) {
    config_name_ = Config(b);
    od_control.od_config_filename = config_name_.data();
    Logged().clear();
    int code = SolitLeagueCommand();
    SolitLeagueReset();
    return code;
  }

  // A record as the door leaves it in the board's outbox.
  void Record(const Board &b, const std::string &file, int score, const std::string &player) {
    std::filesystem::create_directories(League(b, "OUTBOX"));
    WriteAll(League(b, "OUTBOX/" + file),
             "TLR1\t" + std::to_string(score) + "\t03:21\t01-02-27\t" + player + "\n");
  }

  // What binkd does between two boards: the files the from board attached to the to board are
  // put in to's inbound and deleted at from; returns the names carried.
  std::vector<std::string> Carry(const Board &from, const Board &to) {
    std::string flow = FlowFile(from, to);
    std::vector<std::string> carried;
    if (!std::filesystem::exists(flow)) return carried;
    std::vector<std::string> lines;
    std::string text = ReadAll(flow);
    EXPECT_EQ(text.back(), '\n');
    SolitLeagueLines(text, &lines);
    for (const std::string &line : lines) {
      EXPECT_EQ(line.substr(0, 1), "^") << line;
      std::string path = line.substr(1);
      EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << line;
      std::string name = std::filesystem::path(path).filename().string();
      if (!std::filesystem::exists(path)) continue;  // binkd skips a file that is gone
      std::filesystem::copy_file(path, (&to == &hub_ ? Box(from) : Inbound(to)) + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::remove(path);
      carried.push_back(name);
    }
    std::filesystem::remove(flow);
    return carried;
  }

  // The flow file binkd reads for what from sends to to.
  std::string FlowFile(const Board &from, const Board &to) const {
    if (&from != &hub_) return Dir(from) + "/" + from.flow;
    if (&to == &ann_) return Dir(hub_) + "/outb/139c0007.hlo";
    return Dir(hub_) + "/outb.003/000a0014.pnt/00000005.hlo";
  }

  // The board's league table, as the door reads it: "score player @address" per entry.
  std::vector<std::string> Table(const Board &b) {
    SolitLeagueReset();
    Key("LEAGUEDIR", League(b));
    Key("LEAGUEADDRESS", b.address);
    Key("LEAGUEHUB", hub_.address);
    Key("LEAGUEBOARDNAME", b.title);
    tLeagueEntry table[LEAGUE_ENTRIES];
    int count = 0;
    EXPECT_EQ(SolitLeagueReadTable(table, &count), 1) << b.name;
    SolitLeagueReset();
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
      out.push_back(std::to_string(table[i].iHighScore) + " " + table[i].szPlayerName + " @" +
                    table[i].szAddress + " " + table[i].szBoardName);
    return out;
  }

  // One whole exchange: members pack, binkd carries, the hub merges, binkd carries back, the
  // members take the table.
  void Exchange() {
    ASSERT_EQ(Run(ann_), 0);
    ASSERT_EQ(Run(bob_), 0);
    Carry(ann_, hub_);
    Carry(bob_, hub_);
    ASSERT_EQ(Run(hub_), 0);
    Carry(hub_, ann_);
    Carry(hub_, bob_);
    ASSERT_EQ(Run(ann_), 0);
    ASSERT_EQ(Run(bob_), 0);
  }

  LeagueTemp t_;
  std::string config_name_;
  char *saved_config_ = nullptr;
  void (*saved_function_)(char *, char *) = nullptr;
};

}  // namespace league

#endif
