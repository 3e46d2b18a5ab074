// The league command between a hub and two members: the exchange through the mailer's outbound,
// files received twice, records from boards that are no members, damaged and oversized files,
// planted links, a busy mailer, a held lock and the configuration's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "league.h"
#include "league_helpers.h"
#include "league_net.h"
#include "leaguework.h"
#include "score_helpers.h"

namespace {

using league::Board;
using league::LeagueNet;
using league::Names;
using league::ReadAll;
using league::WriteAll;
namespace fs = std::filesystem;
using namespace std::string_literals;

using Entries = std::vector<std::string>;

class LeagueCommand : public LeagueNet {
 protected:
  void ThreeDeals() {
    Record(ann_, "100-1-1-1.tlr", 300, "Ann");
    Record(ann_, "100-1-1-2.tlr", 120, "Cy");
    Record(bob_, "100-1-1-1.tlr", 200, "Ann");  // the same name on another board
    Record(hub_, "100-1-1-1.tlr", 250, "Dee");
  }
  const Entries kAll = {"300 Ann @2:5020/7 Ann's Place", "250 Dee @2:5020/1 Hub Board",
                        "200 Ann @3:10/20.5 Bob's Den", "120 Cy @2:5020/7 Ann's Place"};

  // One more run on every board: the record files the last one packed are forgotten, and the
  // state holds only the table, numbers and marks.
  void Settle() {
    for (const Board *b : {&hub_, &ann_, &bob_}) ASSERT_EQ(Run(*b), 0);
  }

  std::string Log(const Board &b) { return ReadAll(League(b, "LEAGUE.LOG")); }

  // A packet from Ann's board as her league command writes it.
  std::string Packet(const std::string &from = "2:5020/7", const std::string &to = "2:5020/1",
                     const std::string &records = "R\t1\t300\t03:21\t01-02-27\tAnn\n",
                     int end = 1) {
    return "TANDRELLE LEAGUE PACKET 1\nFROM\t" + from + "\nTO\t" + to + "\nBOARD\tAnn's Place\n" +
           records + "END\t" + std::to_string(end) + "\n";
  }
};

TEST_F(LeagueCommand, DealsOnEveryBoardReachEveryBoardAfterOneExchange) {
  ThreeDeals();
  Exchange();
  EXPECT_EQ(Table(hub_), kAll);
  EXPECT_EQ(Table(ann_), kAll);
  EXPECT_EQ(Table(bob_), kAll);
  // Every record file went once it was packed; the mailer took every file it was given.
  for (const Board *b : {&hub_, &ann_, &bob_}) {
    EXPECT_TRUE(Names(League(*b, "OUTBOX")).empty()) << b->name;
    EXPECT_TRUE(Names(League(*b, "OUT")).empty()) << b->name;
    EXPECT_TRUE(Names(League(*b, "REFUSED")).empty()) << b->name;
    EXPECT_TRUE(Names(Inbound(*b)).empty()) << b->name;
  }
  for (const Board *m : {&ann_, &bob_}) EXPECT_TRUE(Names(Box(*m)).empty()) << m->name;
  // No busy flag stays behind.
  for (const auto &e : fs::recursive_directory_iterator(t_.dir()))
    EXPECT_NE(e.path().extension(), ".bsy") << e.path();
  std::string log = Log(hub_);
  EXPECT_NE(log.find("League: tl_2-5020-7-0_1.tlp from 2:5020/7: 2 records merged"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("League: 1 record of this board merged"), std::string::npos) << log;

  // A second round carries only what is new.
  Record(bob_, "200-1-1-1.tlr", 400, "Eve");
  Exchange();
  Entries want = kAll;
  want.insert(want.begin(), "400 Eve @3:10/20.5 Bob's Den");
  EXPECT_EQ(Table(ann_), want);
  EXPECT_EQ(Table(bob_), want);
}

TEST_F(LeagueCommand, FilesGoWhereBinkdLooksWithTheirFlavours) {
  ThreeDeals();
  ASSERT_EQ(Run(ann_), 0);
  ASSERT_EQ(Run(bob_), 0);
  EXPECT_EQ(ReadAll(Dir(ann_) + "/outb/139c0001.flo"),
            "^" + fs::canonical(League(ann_, "OUT")).generic_string() + "/tl_2-5020-7-0_1.tlp\n");
  // Bob's board is in zone 3: the hub in zone 2 is in the outbound of zone 2.
  EXPECT_EQ(ReadAll(Dir(bob_) + "/outb.002/139c0001.flo"),
            "^" + fs::canonical(League(bob_, "OUT")).generic_string() + "/tl_3-10-20-5_1.tlp\n");
  EXPECT_EQ(ReadAll(League(ann_, "OUT/tl_2-5020-7-0_1.tlp")),
            "TANDRELLE LEAGUE PACKET 1\nFROM\t2:5020/7\nTO\t2:5020/1\nBOARD\tAnn's Place\n"
            "R\t1\t300\t03:21\t01-02-27\tAnn\nR\t2\t120\t03:21\t01-02-27\tCy\nEND\t2\n");
  Carry(ann_, hub_);
  Carry(bob_, hub_);
  ASSERT_EQ(Run(hub_), 0);
  // The members poll the hub: hold flavour; the point in zone 3 below its node's directory.
  std::string out = fs::canonical(League(hub_, "OUT")).generic_string();
  EXPECT_EQ(ReadAll(Dir(hub_) + "/outb/139c0007.hlo"),
            "^" + out + "/tl_2-5020-1-0_1_2-5020-7-0.tlt\n");
  EXPECT_EQ(ReadAll(Dir(hub_) + "/outb.003/000a0014.pnt/00000005.hlo"),
            "^" + out + "/tl_2-5020-1-0_1_3-10-20-5.tlt\n");
  EXPECT_EQ(ReadAll(League(hub_, "OUT/tl_2-5020-1-0_1_2-5020-7-0.tlt")),
            "TANDRELLE LEAGUE TABLE 1\nFROM\t2:5020/1\nTO\t2:5020/7\nSERIAL\t1\n"
            "E\t300\t03:21\t01-02-27\t2:5020/7\t1\tAnn's Place\tAnn\n"
            "E\t250\t03:21\t01-02-27\t2:5020/1\t1\tHub Board\tDee\n"
            "E\t200\t03:21\t01-02-27\t3:10/20.5\t1\tBob's Den\tAnn\n"
            "E\t120\t03:21\t01-02-27\t2:5020/7\t2\tAnn's Place\tCy\n"
            "END\t4\n");
  // Nothing new: no new table, nothing attached again.
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(Names(League(hub_, "OUT")).size(), 2u);
  EXPECT_EQ(ReadAll(Dir(hub_) + "/outb/139c0007.hlo"),
            "^" + out + "/tl_2-5020-1-0_1_2-5020-7-0.tlt\n");
}

TEST_F(LeagueCommand, AFileReceivedTwiceCountsOnce) {
  ThreeDeals();
  Exchange();
  Settle();
  std::string hub_state = ReadAll(League(hub_, "LEAGUE.DAT"));
  std::string ann_state = ReadAll(League(ann_, "LEAGUE.DAT"));
  // Ann's first packet again, twice in one run under two names (as a mailer renames a file
  // that arrives under a name already in the inbound).
  std::string first =
      Packet("2:5020/7", "2:5020/1",
             "R\t1\t300\t03:21\t01-02-27\tAnn\nR\t2\t120\t03:21\t01-02-27\tCy\n", 2);
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp", first);
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp.tlp", first);
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(ReadAll(League(hub_, "LEAGUE.DAT")), hub_state);
  EXPECT_TRUE(Names(Box(ann_)).empty());
  EXPECT_NE(Log(hub_).find("0 records merged, 2 merged before"), std::string::npos) << Log(hub_);
  EXPECT_EQ(Table(hub_), kAll);

  // A packet that holds old and new records: only the new count.
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_9.tlp",
           Packet("2:5020/7", "2:5020/1",
                  "R\t2\t120\t03:21\t01-02-27\tCy\nR\t3\t260\t03:21\t01-02-27\tFay\n", 2));
  ASSERT_EQ(Run(hub_), 0);
  Entries want = {"300 Ann @2:5020/7 Ann's Place", "260 Fay @2:5020/7 Ann's Place",
                  "250 Dee @2:5020/1 Hub Board", "200 Ann @3:10/20.5 Bob's Den",
                  "120 Cy @2:5020/7 Ann's Place"};
  EXPECT_EQ(Table(hub_), want);

  // An old table again at a member: ignored, and taken out of the inbound.
  WriteAll(Inbound(ann_) + "/tl_2-5020-1-0_1_2-5020-7-0.tlt",
           "TANDRELLE LEAGUE TABLE 1\nFROM\t2:5020/1\nTO\t2:5020/7\nSERIAL\t1\nEND\t0\n");
  ASSERT_EQ(Run(ann_), 0);
  EXPECT_EQ(ReadAll(League(ann_, "LEAGUE.DAT")), ann_state);
  EXPECT_TRUE(Names(Inbound(ann_)).empty());
  EXPECT_NE(Log(ann_).find("not newer than table 1; ignored"), std::string::npos);
}

// binkd does not say which session brought a file, but it puts each member's files into that
// member's own box: a packet is taken only from the box of the board it names.
TEST_F(LeagueCommand, APacketIsTakenOnlyFromTheBoxOfTheMemberItNames) {
  ThreeDeals();
  Exchange();
  Settle();
  const std::string state = ReadAll(League(hub_, "LEAGUE.DAT"));
  // Ann's next record, as a forger would send it in her name.
  const std::string forged =
      Packet("2:5020/7", "2:5020/1", "R\t3\t999\t03:21\t01-02-27\tMallory\n");
  struct Place {
    const char *what;
    std::string dir;
    const char *why;
  };
  const Place places[] = {
      {"the other member's session", Box(bob_),
       "it claims to come from 2:5020/7, but lies in the inbound box of 3:10/20.5"},
      {"a session of another link with a password", Inbound(hub_),
       "it claims to come from 2:5020/7, but lies in LeagueInbound, which is no member's inbound "
       "box"},
  };
  for (const Place &p : places) {
    SCOPED_TRACE(p.what);
    WriteAll(p.dir + "/tl_2-5020-7-0_2.tlp", forged);
    ASSERT_EQ(Run(hub_), 0);
    EXPECT_EQ(ReadAll(League(hub_, "LEAGUE.DAT")), state);
    EXPECT_TRUE(Names(p.dir).empty());
    EXPECT_NE(
        Log(hub_).find(p.dir + "/tl_2-5020-7-0_2.tlp refused: " + p.why + "; moved to REFUSED"),
        std::string::npos)
        << Log(hub_);
    fs::remove(League(hub_, "REFUSED/tl_2-5020-7-0_2.tlp"));
  }
  EXPECT_EQ(Table(hub_), kAll);
  // The same packet in Ann's own box is hers: taken, with the number the forgeries did not use.
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_2.tlp", forged);
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_TRUE(Names(Box(ann_)).empty());
  EXPECT_TRUE(Names(League(hub_, "REFUSED")).empty());
  Entries want = kAll;
  want.insert(want.begin(), "999 Mallory @2:5020/7 Ann's Place");
  EXPECT_EQ(Table(hub_), want);
}

// binkd keeps a file that comes under a name its inbound holds already under a name of its own:
// NAME.1, NAME.2 (rename-style postfix, its default) or the extension counted up, NAME.tl0 ...
// (rename-style extenstion, as binkd spells it), which can turn a packet's copy into NAME.tlt.
TEST_F(LeagueCommand, ACopyTheMailerKeptUnderANameOfItsOwnIsTakenAsTheFileItCopies) {
  ThreeDeals();
  Exchange();
  Settle();
  std::string hub_state = ReadAll(League(hub_, "LEAGUE.DAT"));
  std::string first =
      Packet("2:5020/7", "2:5020/1",
             "R\t1\t300\t03:21\t01-02-27\tAnn\nR\t2\t120\t03:21\t01-02-27\tCy\n", 2);
  // Names binkd does not make, or not of the league's files: the mailer's, left alone.
  const std::vector<std::string> not_ours = {
      "tl_2-5020-7-0_1.tlp.x1", "tl_2-5020-7-0_1.tlp.1a", "tl_2-5020-7-0_1.tl_",
      "tl_2-5020-7-0_1.TL9",    "tl_2-5020-7-0.tl0",      "tl_2-5020-7-0_1_2.tl0",
      "tl_notes.tl0",           "tl_2-5020-7-0_x.tlp.1",  "tl_2-5020-07-0_1.tl0"};
  for (const std::string &name : not_ours) WriteAll(Box(ann_) + "/" + name, first);
  // Ann's first packet again, as copies: each counts once.
  for (const char *copy : {"tl_2-5020-7-0_1.tlp.1", "tl_2-5020-7-0_1.tlp.12", "tl_2-5020-7-0_1.tl0",
                           "tl_2-5020-7-0_1.t0z", "tl_2-5020-7-0_1.tlt"})
    WriteAll(Box(ann_) + "/" + copy, first);
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(ReadAll(League(hub_, "LEAGUE.DAT")), hub_state);
  std::vector<std::string> left = not_ours;
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Names(Box(ann_)), left);
  EXPECT_TRUE(Names(League(hub_, "REFUSED")).empty());
  EXPECT_NE(
      Log(hub_).find("tl_2-5020-7-0_1.tlp.1 from 2:5020/7: 0 records merged, 2 merged before"),
      std::string::npos)
      << Log(hub_);
  for (const std::string &name : not_ours) fs::remove(Box(ann_) + "/" + name);

  // A packet of new records under a name used before (the board's state restored from a backup
  // numbers its packets again) counts as the packet it is.
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp.1",
           Packet("2:5020/7", "2:5020/1", "R\t3\t260\t03:21\t01-02-27\tFay\n"));
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tl1",
           Packet("2:5020/7", "2:5020/1", "R\t4\t20\t03:21\t01-02-27\tGil\n"));
  // A bad one is refused as a packet, under its own name.
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp.2", Packet("2:5020/99"));
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(Table(hub_), (Entries{"300 Ann @2:5020/7 Ann's Place", "260 Fay @2:5020/7 Ann's Place",
                                  "250 Dee @2:5020/1 Hub Board", "200 Ann @3:10/20.5 Bob's Den",
                                  "120 Cy @2:5020/7 Ann's Place", "20 Gil @2:5020/7 Ann's Place"}));
  EXPECT_TRUE(Names(Box(ann_)).empty());
  EXPECT_EQ(Names(League(hub_, "REFUSED")), (std::vector<std::string>{"tl_2-5020-7-0_1.tlp.2"}));
  EXPECT_NE(Log(hub_).find("tl_2-5020-7-0_1.tlp.2 refused: it comes from 2:5020/99"),
            std::string::npos)
      << Log(hub_);

  // At a member a table's copies are tables, taken by their serials; a packet's copy is refused.
  std::string table = "TANDRELLE LEAGUE TABLE 1\nFROM\t2:5020/1\nTO\t2:5020/7\nSERIAL\t";
  std::string entry = "E\t990\t03:21\t01-02-27\t2:5020/1\t9\tHub Board\tHal\nEND\t1\n";
  WriteAll(Inbound(ann_) + "/tl_2-5020-1-0_1_2-5020-7-0.tlt.1", table + "1\nEND\t0\n");
  WriteAll(Inbound(ann_) + "/tl_2-5020-1-0_1_2-5020-7-0.tlt.2", table + "7\n" + entry);
  WriteAll(Inbound(ann_) + "/tl_2-5020-1-0_1_2-5020-7-0.tl0", table + "6\nEND\t0\n");
  WriteAll(Inbound(ann_) + "/tl_2-5020-7-0_1.tl0", first);
  ASSERT_EQ(Run(ann_), 0);
  EXPECT_EQ(Table(ann_), (Entries{"990 Hal @2:5020/1 Hub Board"}));
  EXPECT_TRUE(Names(Inbound(ann_)).empty());
  EXPECT_EQ(Names(League(ann_, "REFUSED")), (std::vector<std::string>{"tl_2-5020-7-0_1.tl0"}));
  EXPECT_NE(
      Log(ann_).find("tl_2-5020-1-0_1_2-5020-7-0.tlt.1 holds table 1, not newer than table 6"),
      std::string::npos)
      << Log(ann_);
}

TEST_F(LeagueCommand, PacketsOfOneBoardCountInTheirOrderWhateverOrderTheyCameIn) {
  // By name the second packet comes first.
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_10.tlp",
           Packet("2:5020/7", "2:5020/1", "R\t2\t20\t03:21\t01-02-27\tTwo\n"));
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_2.tlp",
           Packet("2:5020/7", "2:5020/1", "R\t1\t10\t03:21\t01-02-27\tOne\n"));
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(Table(hub_), (Entries{"20 Two @2:5020/7 Ann's Place", "10 One @2:5020/7 Ann's Place"}));
}

TEST_F(LeagueCommand, APacketWaitsForTheRecordsBeforeItsOwnForThreeDays) {
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_2.tlp",
           Packet("2:5020/7", "2:5020/1", "R\t3\t30\t03:21\t01-02-27\tThree\n"));
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_TRUE(Table(hub_).empty());
  EXPECT_EQ(Names(Box(ann_)), (std::vector<std::string>{"tl_2-5020-7-0_2.tlp"}));
  EXPECT_NE(Log(hub_).find("tl_2-5020-7-0_2.tlp from 2:5020/7 waits for records 1 to 2"),
            std::string::npos)
      << Log(hub_);
  // The first packet comes: both count, in their order.
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp",
           Packet("2:5020/7", "2:5020/1",
                  "R\t1\t10\t03:21\t01-02-27\tOne\nR\t2\t20\t03:21\t01-02-27\tTwo\n", 2));
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(Table(hub_), (Entries{"30 Three @2:5020/7 Ann's Place", "20 Two @2:5020/7 Ann's Place",
                                  "10 One @2:5020/7 Ann's Place"}));
  EXPECT_TRUE(Names(Box(ann_)).empty());

  // A packet whose forerunner was lost on the way counts after three days, with the gap logged.
  std::string late = Box(ann_) + "/tl_2-5020-7-0_9.tlp";
  WriteAll(late, Packet("2:5020/7", "2:5020/1", "R\t9\t90\t03:21\t01-02-27\tNine\n"));
  fs::last_write_time(late, fs::last_write_time(late) - std::chrono::hours(73));
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(Table(hub_).front(), "90 Nine @2:5020/7 Ann's Place");
  EXPECT_NE(Log(hub_).find("records 4 to 8 of 2:5020/7 never arrived"), std::string::npos);
}

struct Hostile {
  const char *what;
  std::string bytes;
  const char *why;  // in the log line
};

TEST_F(LeagueCommand, ABadPacketIsRefusedWholeAndTheTableStaysAsItWas) {
  ThreeDeals();
  Exchange();
  std::string good = "R\t5\t999\t03:21\t01-02-27\tMallory\n";
  std::string many;
  for (int i = 1; i <= LEAGUE_PACKET_RECORDS + 1; ++i)
    many += "R\t" + std::to_string(100 + i) + "\t1\t03:21\t01-02-27\tX\n";
  std::string packet = Packet("2:5020/7", "2:5020/1", good);
  const Hostile cases[] = {
      {"not a member", Packet("2:5020/99", "2:5020/1", good), "which is no LeagueMember"},
      {"the hub itself", Packet("2:5020/1", "2:5020/1", good), "which is no LeagueMember"},
      {"for another hub", Packet("2:5020/7", "2:5020/2", good), "addressed to 2:5020/2"},
      {"cut short", packet.substr(0, packet.size() - 4), "cut short"},
      {"cut in a record", packet.substr(0, packet.find("Mallory")), "cut short"},
      {"no END", Packet("2:5020/7", "2:5020/1", good).substr(0, packet.find("END")),
       "END line is missing"},
      {"count", Packet("2:5020/7", "2:5020/1", good, 2), "END line is missing or wrong"},
      {"version", "TANDRELLE LEAGUE PACKET 2" + packet.substr(25), "no league packet of version 1"},
      {"other file", "PK\x03\x04 anything\n", "no league packet"},
      {"empty", "", "no league packet"},
      {"score", Packet("2:5020/7", "2:5020/1", "R\t5\t40000\t03:21\t01-02-27\tM\n"),
       "line 5 is no good record"},
      {"sequence", Packet("2:5020/7", "2:5020/1", "R\tfive\t999\t03:21\t01-02-27\tM\n"),
       "line 5 is no good record"},
      {"numbers fall", Packet("2:5020/7", "2:5020/1", good + good, 2), "does not number up"},
      {"name with escape", Packet("2:5020/7", "2:5020/1", "R\t5\t999\t03:21\t01-02-27\tM\x1b[H\n"),
       "line 5 is no good record"},
      {"long name",
       Packet("2:5020/7", "2:5020/1", "R\t5\t999\t03:21\t01-02-27\t" + std::string(36, 'M') + "\n"),
       "line 5 is no good record"},
      {"NUL", Packet("2:5020/7", "2:5020/1", "R\t5\t999\t03:21\t01-02-27\tM\0x\n"s), "holds a NUL"},
      {"too many", Packet("2:5020/7", "2:5020/1", many, LEAGUE_PACKET_RECORDS + 1),
       "more than 10000 records"},
      {"too large", packet + std::string(LEAGUE_PACKET_MAX, '\n'), "larger than the limit"},
  };
  Settle();
  std::string state = ReadAll(League(hub_, "LEAGUE.DAT"));
  int n = 0;
  for (const Hostile &c : cases) {
    std::string name = "tl_2-5020-7-0_" + std::to_string(100 + n++) + ".tlp";
    WriteAll(Box(ann_) + "/" + name, c.bytes);
    ASSERT_EQ(Run(hub_), 0) << c.what;
    EXPECT_EQ(ReadAll(League(hub_, "LEAGUE.DAT")), state) << c.what;
    EXPECT_TRUE(Names(Box(ann_)).empty()) << c.what;
    EXPECT_EQ(ReadAll(League(hub_, "REFUSED/" + name)), c.bytes) << c.what;
    std::string log = Log(hub_);
    std::string line = log.substr(log.rfind(name + " refused"));
    EXPECT_NE(line.substr(0, line.find('\n')).find(c.why), std::string::npos)
        << c.what << ": " << line.substr(0, line.find('\n'));
  }
  EXPECT_EQ(Table(hub_), kAll);
}

TEST_F(LeagueCommand, ABadTableIsRefusedWholeAtAMember) {
  ThreeDeals();
  Exchange();
  std::string head = "TANDRELLE LEAGUE TABLE 1\nFROM\t2:5020/1\nTO\t2:5020/7\nSERIAL\t9\n";
  std::string entry = "E\t999\t03:21\t01-02-27\t2:5020/7\t9\tAnn's Place\tMallory\n";
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += entry;
  const Hostile cases[] = {
      {"not the hub",
       "TANDRELLE LEAGUE TABLE 1\nFROM\t2:5020/9\nTO\t2:5020/7\nSERIAL\t9\n" + entry + "END\t1\n",
       "which is not the LeagueHub"},
      {"for another board",
       "TANDRELLE LEAGUE TABLE 1\nFROM\t2:5020/1\nTO\t2:5020/8\nSERIAL\t9\n" + entry + "END\t1\n",
       "addressed to 2:5020/8"},
      {"cut short", head + entry.substr(0, 20), "cut short"},
      {"no END", head + entry, "END line is missing"},
      {"serial", "TANDRELLE LEAGUE TABLE 1\nFROM\t2:5020/1\nTO\t2:5020/7\nSERIAL\tx\nEND\t0\n",
       "SERIAL line is bad"},
      {"sixteen", head + sixteen + "END\t16\n", "more than 15 entries"},
      {"out of order", head + "E\t1\t03:21\t01-02-27\t2:5020/7\t9\tA\tB\n" + entry + "END\t2\n",
       "out of order"},
      {"too large", head + entry + "END\t1\n" + std::string(LEAGUE_TABLE_MAX, 'x'),
       "larger than the limit"},
  };
  Settle();
  std::string state = ReadAll(League(ann_, "LEAGUE.DAT"));
  int n = 0;
  for (const Hostile &c : cases) {
    std::string name = "tl_2-5020-1-0_" + std::to_string(100 + n++) + "_2-5020-7-0.tlt";
    WriteAll(Inbound(ann_) + "/" + name, c.bytes);
    ASSERT_EQ(Run(ann_), 0) << c.what;
    EXPECT_EQ(ReadAll(League(ann_, "LEAGUE.DAT")), state) << c.what;
    EXPECT_EQ(ReadAll(League(ann_, "REFUSED/" + name)), c.bytes) << c.what;
    std::string log = Log(ann_);
    std::string line = log.substr(log.rfind(name + " refused"));
    EXPECT_NE(line.substr(0, line.find('\n')).find(c.why), std::string::npos)
        << c.what << ": " << line.substr(0, line.find('\n'));
  }
  EXPECT_EQ(Table(ann_), kAll);
}

TEST_F(LeagueCommand, TheMailersOtherFilesAndHalfWrittenRecordsAreLeftAlone) {
  WriteAll(Inbound(hub_) + "/00010002.pkt", "netmail");
  WriteAll(Inbound(hub_) + "/tl_notes.txt", "notes");
  Record(hub_, "1-1-1-1.tlr", 10, "Al");
  WriteAll(League(hub_, "OUTBOX/2-1-1-1.tmp"), "TLR1\t20\t");         // a door writing right now
  WriteAll(League(hub_, "OUTBOX/1-1-1-2.tlr"), "TLR1\t20\t03:21\n");  // damaged
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(Names(Inbound(hub_)), (std::vector<std::string>{"00010002.pkt", "tl_notes.txt"}));
  EXPECT_EQ(Names(League(hub_, "OUTBOX")), (std::vector<std::string>{"2-1-1-1.tmp"}));
  EXPECT_EQ(Names(League(hub_, "REFUSED")), (std::vector<std::string>{"1-1-1-2.tlr"}));
  EXPECT_EQ(Table(hub_), (Entries{"10 Al @2:5020/1 Hub Board"}));
}

TEST_F(LeagueCommand, ABusyMailerKeepsThePacketForTheNextRun) {
  ThreeDeals();
  WriteAll(Dir(ann_) + "/outb/139c0001.bsy", "");
  ASSERT_EQ(Run(ann_), 0);
  EXPECT_FALSE(fs::exists(Dir(ann_) + "/outb/139c0001.flo"));
  EXPECT_EQ(Names(League(ann_, "OUT")), (std::vector<std::string>{"tl_2-5020-7-0_1.tlp"}));
  EXPECT_NE(Log(ann_).find("the mailer is busy with 2:5020/1; 1 file wait"), std::string::npos)
      << Log(ann_);
  // binkd's flag stays binkd's.
  EXPECT_TRUE(fs::exists(Dir(ann_) + "/outb/139c0001.bsy"));
  fs::remove(Dir(ann_) + "/outb/139c0001.bsy");
  Record(ann_, "200-1-1-1.tlr", 50, "Gus");
  ASSERT_EQ(Run(ann_), 0);
  std::string out = fs::canonical(League(ann_, "OUT")).generic_string();
  EXPECT_EQ(ReadAll(Dir(ann_) + "/outb/139c0001.flo"),
            "^" + out + "/tl_2-5020-7-0_1.tlp\n^" + out + "/tl_2-5020-7-0_2.tlp\n");
  // A run while the mailer has not sent them yet lists nothing twice.
  ASSERT_EQ(Run(ann_), 0);
  EXPECT_EQ(ReadAll(Dir(ann_) + "/outb/139c0001.flo"),
            "^" + out + "/tl_2-5020-7-0_1.tlp\n^" + out + "/tl_2-5020-7-0_2.tlp\n");
}

TEST_F(LeagueCommand, ATableTheMailerHasNotSentIsReplacedByTheNewerOne) {
  Record(hub_, "1-1-1-1.tlr", 10, "Al");
  ASSERT_EQ(Run(hub_), 0);
  Record(hub_, "1-1-1-2.tlr", 20, "Bea");
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(Names(League(hub_, "OUT")),
            (std::vector<std::string>{"tl_2-5020-1-0_2_2-5020-7-0.tlt",
                                      "tl_2-5020-1-0_2_3-10-20-5.tlt"}));
  Carry(hub_, ann_);
  ASSERT_EQ(Run(ann_), 0);
  EXPECT_EQ(Table(ann_), (Entries{"20 Bea @2:5020/1 Hub Board", "10 Al @2:5020/1 Hub Board"}));
}

TEST_F(LeagueCommand, ASecondRunAtOnceIsTurnedAway) {
  Record(ann_, "1-1-1-1.tlr", 10, "Al");
  scores::LockHolder lock(League(ann_, "LEAGUE.LCK"));
  ASSERT_TRUE(lock.held());
  EXPECT_EQ(Run(ann_), 1);
  EXPECT_EQ(Names(League(ann_, "OUTBOX")), (std::vector<std::string>{"1-1-1-1.tlr"}));
  EXPECT_FALSE(fs::exists(League(ann_, "LEAGUE.DAT")));
  lock.Release();
  EXPECT_EQ(Run(ann_), 0);
  EXPECT_TRUE(Names(League(ann_, "OUTBOX")).empty());
}

TEST_F(LeagueCommand, AConfigurationThatCannotRunALeagueEndsWithCodeOne) {
  struct Case {
    const char *what;
    std::string config;
  };
  std::string dir = League(ann_);
  const Case cases[] = {
      {"no league", "DebugLogging\n"},
      {"no outbound", "LeagueDir " + dir +
                          "\nLeagueAddress 2:5020/7\nLeagueHub 2:5020/1\nLeagueBoardName A\n"
                          "LeagueInbound " +
                          Inbound(ann_) + "\n"},
      {"no inbound", "LeagueDir " + dir +
                         "\nLeagueAddress 2:5020/7\nLeagueHub 2:5020/1\nLeagueBoardName A\n"
                         "LeagueOutbound " +
                         Dir(ann_) + "/outb\n"},
      {"bad hub", "LeagueDir " + dir +
                      "\nLeagueAddress 2:5020/7\nLeagueHub 2:5020\nLeagueBoardName A\n"
                      "LeagueOutbound x\nLeagueInbound y\n"},
      {"hub without members", "LeagueDir " + dir +
                                  "\nLeagueAddress 2:5020/1\nLeagueHub 2:5020/1\n"
                                  "LeagueBoardName A\nLeagueOutbound x\nLeagueInbound y\n"},
  };
  Record(ann_, "1-1-1-1.tlr", 10, "Al");
  for (const Case &c : cases) {
    WriteAll(Config(ann_), c.config);
    EXPECT_EQ(Run(ann_), 1) << c.what;
  }
  fs::remove(Config(ann_));
  EXPECT_EQ(Run(ann_), 1);
  EXPECT_EQ(Names(League(ann_, "OUTBOX")), (std::vector<std::string>{"1-1-1-1.tlr"}));
  EXPECT_FALSE(fs::exists(League(ann_, "LEAGUE.DAT")));
}

// Without a box of its own, a member's packets could come through any session with a password.
TEST_F(LeagueCommand, AHubWhoseMembersHaveNoBoxesOfTheirOwnDoesNothing) {
  struct Case {
    const char *what;
    std::string members;
    const char *says;
  };
  const std::string ann = "LeagueMember 2:5020/7 " + Box(ann_) + "\n";
  const Case cases[] = {
      {"no box", "LeagueMember 2:5020/7\nLeagueMember 3:10/20.5 " + Box(bob_) + "\n",
       "League: LeagueMember 2:5020/7 names no inbound box; give it the ibox of the member's binkd "
       "node line: LeagueMember 2:5020/7 <directory>"},
      {"the shared inbound", ann + "LeagueMember 3:10/20.5 " + Inbound(hub_) + "/\n",
       "is LeagueInbound, which every session with a password writes into"},
      {"one box for two", ann + "LeagueMember 3:10/20.5 " + Box(ann_) + "\n",
       "League: LeagueMember 2:5020/7 and 3:10/20.5 name one inbound box"},
      {"one box by another name", ann + "LeagueMember 3:10/20.5 " + Dir(hub_) + "/./box-ann\n",
       "name one inbound box"},
  };
  Record(hub_, "1-1-1-1.tlr", 10, "Al");
  WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp", Packet());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(Config(hub_), "LeagueDir " + League(hub_) +
                               "\nLeagueAddress 2:5020/1\nLeagueHub 2:5020/1\n"
                               "LeagueBoardName Hub Board\nLeagueOutbound " +
                               Dir(hub_) + "/outb\nLeagueInbound " + Inbound(hub_) + "\n" +
                               c.members);
    testing::internal::CaptureStdout();
    int code = Run(hub_);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(Names(Box(ann_)), (std::vector<std::string>{"tl_2-5020-7-0_1.tlp"}));
    EXPECT_EQ(Names(League(hub_, "OUTBOX")), (std::vector<std::string>{"1-1-1-1.tlr"}));
    EXPECT_FALSE(fs::exists(League(hub_, "LEAGUE.DAT")));
  }
  // A member's board needs no boxes: its LeagueMember lines, if any, are not read.
  WriteConfig(ann_, "LeagueMember 3:10/20.5\n");
  EXPECT_EQ(Run(ann_), 0);
}

TEST_F(LeagueCommand, ADamagedStateFileStopsTheRunWithCodeTwoAndChangesNothing) {
  Record(ann_, "1-1-1-1.tlr", 10, "Al");
  WriteAll(League(ann_, "LEAGUE.DAT"), "TANDRELLE LEAGUE STATE 1\nSERIAL\t1\n");
  EXPECT_EQ(Run(ann_), 2);
  EXPECT_EQ(ReadAll(League(ann_, "LEAGUE.DAT")), "TANDRELLE LEAGUE STATE 1\nSERIAL\t1\n");
  EXPECT_EQ(Names(League(ann_, "OUTBOX")), (std::vector<std::string>{"1-1-1-1.tlr"}));
  EXPECT_NE(Log(ann_).find("LEAGUE.DAT is damaged"), std::string::npos);
}

#ifndef _WIN32
TEST_F(LeagueCommand, PlantedLinksAreNeitherReadNorWrittenThrough) {
  ThreeDeals();
  Exchange();
  Settle();
  std::string elsewhere = t_.path("elsewhere");
  fs::create_directories(elsewhere);
  std::string bait = Packet("2:5020/7", "2:5020/1", "R\t50\t999\t03:21\t01-02-27\tMallory\n");
  WriteAll(elsewhere + "/bait.tlp", bait);
  WriteAll(elsewhere + "/victim", "precious\n");

  // In the inbound: a link to a packet is not taken, and moves away as the link it is.
  fs::create_symlink(elsewhere + "/bait.tlp", Box(ann_) + "/tl_2-5020-7-0_50.tlp");
  std::string state = ReadAll(League(hub_, "LEAGUE.DAT"));
  ASSERT_EQ(Run(hub_), 0);
  EXPECT_EQ(ReadAll(League(hub_, "LEAGUE.DAT")), state);
  EXPECT_TRUE(fs::is_symlink(League(hub_, "REFUSED/tl_2-5020-7-0_50.tlp")));
  EXPECT_EQ(ReadAll(elsewhere + "/bait.tlp"), bait);
  EXPECT_NE(Log(hub_).find("it is a symbolic link"), std::string::npos);

  // The state's temporary name, the flow file and the log: a link there is never written
  // through.
  fs::create_symlink(elsewhere + "/victim", League(ann_, "LEAGUE.DAT.tmp"));
  fs::create_symlink(elsewhere + "/victim", Dir(ann_) + "/outb/139c0001.flo");
  Record(ann_, "300-1-1-1.tlr", 70, "Hal");
  EXPECT_EQ(Run(ann_), 2);  // the packet cannot be attached
  EXPECT_EQ(ReadAll(elsewhere + "/victim"), "precious\n");
  fs::remove(Dir(ann_) + "/outb/139c0001.flo");
  ASSERT_EQ(Run(ann_), 0);
  EXPECT_NE(ReadAll(Dir(ann_) + "/outb/139c0001.flo").find("tl_2-5020-7-0_2.tlp"),
            std::string::npos);

  fs::remove(League(ann_, "LEAGUE.LOG"));
  fs::create_symlink(elsewhere + "/victim", League(ann_, "LEAGUE.LOG"));
  ASSERT_EQ(Run(ann_), 0);
  EXPECT_EQ(ReadAll(elsewhere + "/victim"), "precious\n");

  // The league's own directories: a link in their place stops the run.
  for (const char *sub : {"OUTBOX", "OUT", "REFUSED"}) {
    fs::remove_all(League(bob_, sub));
    fs::create_directory_symlink(elsewhere, League(bob_, sub));
    std::vector<std::string> before = Names(elsewhere);
    EXPECT_EQ(Run(bob_), 2) << sub;
    EXPECT_EQ(Names(elsewhere), before) << sub;
    fs::remove(League(bob_, sub));
  }

  // A file that is not ours in OUT/ is not handed to the mailer.
  fs::create_symlink(elsewhere + "/victim", League(bob_, "OUT/tl_3-10-20-5_77.tlp"));
  Record(bob_, "400-1-1-1.tlr", 80, "Ida");
  ASSERT_EQ(Run(bob_), 0);
  std::string flow = ReadAll(Dir(bob_) + "/outb.002/139c0001.flo");
  EXPECT_NE(flow.find("tl_3-10-20-5_2.tlp"), std::string::npos) << flow;
  EXPECT_EQ(flow.find("_77"), std::string::npos) << flow;
  EXPECT_TRUE(fs::is_symlink(League(bob_, "REFUSED/tl_3-10-20-5_77.tlp")));
}
#endif

}  // namespace
