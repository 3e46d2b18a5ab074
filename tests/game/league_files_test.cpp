// The league's keywords, the door's record files in OUTBOX, and the league table the door reads
// from LEAGUE.DAT.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "league.h"
#include "league_helpers.h"
#include "leaguework.h"
#include "score_helpers.h"

namespace {

using league::Key;
using league::LeagueTemp;
using league::Logged;
using league::LoggedWith;
using league::Names;
using league::ReadAll;
using league::WriteAll;

struct AddressCase {
  const char *text;
  const char *canonical;  // null: refused
};

// The rows mark the edges of each part: 65535 is taken anywhere, 65536 is not, and zero will do
// for net and node but not for zone. Point 0 means the board itself, so "2:5020/1042.0" comes back
// as "2:5020/1042". The whole text must be the address: a trailing space, a domain or a second
// point refuses it.
TEST(LeagueAddress, ParsedIntoItsCanonicalFormOrRefused) {
  const AddressCase cases[] = {
      {"2:5020/1042", "2:5020/1042"},
      {"2:5020/1042.0", "2:5020/1042"},
      {"2:5020/1042.3", "2:5020/1042.3"},
      {"65535:65535/65535.65535", "65535:65535/65535.65535"},
      {"1:0/0", "1:0/0"},
      {"0:1/2", nullptr},
      {"65536:1/1", nullptr},
      {"2:5020", nullptr},
      {"2:5020/", nullptr},
      {"2:5020/1042.", nullptr},
      {"2:5020/1042@fidonet", nullptr},
      {"2:5020/1042 ", nullptr},
      {"-2:5020/1042", nullptr},
      {"2:5020/1042.3.4", nullptr},
      {"", nullptr},
  };
  for (const AddressCase &c : cases) {
    tLeagueAddress a;
    int ok = SolitLeagueParseAddress(c.text, &a);
    EXPECT_EQ(ok, c.canonical != nullptr ? 1 : 0) << c.text;
    // Formatting is tried only after a successful parse, because a refused text leaves nothing in
    // the address to rely on. A wrong verdict has already been reported by the check above.
    if (ok && c.canonical != nullptr) {
      char out[LEAGUE_ADDRESS_SIZE];
      SolitLeagueFormatAddress(&a, out);
      EXPECT_STREQ(out, c.canonical) << c.text;
    }
  }
}

TEST(LeagueKeywords, TakenIntoTheConfigurationWithTheirValuesCleaned) {
  LeagueTemp t;
  EXPECT_EQ(Key("LEAGUEDIR", "  /srv/bbs/league  "), 1);
  EXPECT_EQ(Key("LEAGUEADDRESS", "2:5020/1042.0"), 1);
  EXPECT_EQ(Key("LEAGUEHUB", "2:5020/1"), 1);
  // The tab and the \x01 each become a question mark, and the name is then cut to 39 characters,
  // which ends it in the middle of "Beyond".
  EXPECT_EQ(Key("LEAGUEBOARDNAME", "The\tQuill\x01 Board of the Long Name Beyond Thirty-Nine"), 1);
  EXPECT_EQ(Key("LEAGUEOUTBOUND", "/srv/bbs/ftn/outb/"), 1);
  EXPECT_EQ(Key("LEAGUEINBOUND", "/srv/bbs/ftn/inb"), 1);
  EXPECT_EQ(Key("LEAGUEMEMBER", "2:5020/7"), 1);
  // The ".0" form names the same board as the line before, so no second member is added; the box
  // fills in the one that was missing. The box runs to the end of the line, inner spaces included,
  // and loses its outer blanks and final slash.
  EXPECT_EQ(Key("LEAGUEMEMBER", "2:5020/7.0  /srv/bbs/ftn/box/my board/ "), 1);  // again
  // Repeating a member with an equal box is harmless, since the boxes are compared after cleaning.
  // Two different boxes for one board would turn the league off.
  EXPECT_EQ(Key("LEAGUEMEMBER", "2:5020/7 /srv/bbs/ftn/box/my board"), 1);       // the same box
  EXPECT_EQ(Key("LEAGUEMEMBER", "3:1/2.5\t/box"), 1);
  // Other keywords are the rest of the hook's.
  EXPECT_EQ(Key("DEBUGLOGGING", ""), 0);
  // The whole keyword has to match, so a longer word that merely begins like the league's is left
  // to others. A return of 0 means "not mine", while 1 means taken.
  EXPECT_EQ(Key("LEAGUES", "x"), 0);
  EXPECT_EQ(SolitLeagueConfigEntry(nullptr, "x"), 0);

  // LeagueDir gains a closing slash, while the outbound and inbound directories and the member
  // boxes are stored without one. Code that joins a file name to these paths has to keep the two
  // forms apart.
  EXPECT_STREQ(gLeague.szDir, "/srv/bbs/league/");
  EXPECT_STREQ(gLeague.szAddress, "2:5020/1042");
  EXPECT_STREQ(gLeague.szHub, "2:5020/1");
  EXPECT_STREQ(gLeague.szBoardName, "The?Quill? Board of the Long Name Beyon");
  EXPECT_EQ(std::strlen(gLeague.szBoardName), 39u);
  EXPECT_STREQ(gLeague.szOutbound, "/srv/bbs/ftn/outb");
  EXPECT_STREQ(gLeague.szInbound, "/srv/bbs/ftn/inb");
  ASSERT_EQ(gLeague.iMembers, 2);
  EXPECT_STREQ(gLeague.aszMembers[0], "2:5020/7");
  EXPECT_STREQ(gLeague.aszMembers[1], "3:1/2.5");
  EXPECT_STREQ(gLeague.aszMemberBoxes[0], "/srv/bbs/ftn/box/my board");
  EXPECT_STREQ(gLeague.aszMemberBoxes[1], "/box");
  EXPECT_EQ(gLeague.bInvalid, 0);
  EXPECT_EQ(SolitLeagueEnabled(), 1);
  EXPECT_TRUE(Logged().empty());
}

struct OffCase {
  std::vector<std::pair<const char *, const char *>> keys;
  const char *line;  // the one log line; null: no league and no line
};

TEST(LeagueKeywords, ALeagueThatCannotBeUsedIsOffWithOneLogLinePerVisit) {
  const char *dir = "/srv/league";
  // The rows hold bare pointers, so this string must outlive the table that points into it.
  static const std::string long_dir(600, 'd');
  const OffCase cases[] = {
      {{}, nullptr},
      {{{"LEAGUEDIR", dir}, {"LEAGUEADDRESS", "2:5020/1042"}, {"LEAGUEBOARDNAME", "Q"}},
       "League: LeagueHub is missing; no league records are kept"},
      {{{"LEAGUEDIR", dir},
        {"LEAGUEADDRESS", "2:5020"},
        {"LEAGUEHUB", "2:5020/1"},
        {"LEAGUEBOARDNAME", "Q"}},
       "League: LeagueAddress is not an FTN address zone:net/node[.point]; no league records are "
       "kept"},
      {{{"LEAGUEDIR", "   "},
        {"LEAGUEADDRESS", "2:5020/1042"},
        {"LEAGUEHUB", "2:5020/1"},
        {"LEAGUEBOARDNAME", "Q"}},
       "League: LeagueDir is empty; no league records are kept"},
      {{{"LEAGUEDIR", dir},
        {"LEAGUEADDRESS", "2:5020/1042"},
        {"LEAGUEHUB", "2:5020/1"},
        {"LEAGUEBOARDNAME", "   "}},
       "League: LeagueBoardName is empty; no league records are kept"},
      {{{"LEAGUEDIR", long_dir.c_str()},
        {"LEAGUEADDRESS", "2:5020/1042"},
        {"LEAGUEHUB", "2:5020/1"},
        {"LEAGUEBOARDNAME", "Q"}},
       "League: LeagueDir is too long; no league records are kept"},
      {{{"LEAGUEDIR", dir},
        {"LEAGUEADDRESS", "2:5020/1"},
        {"LEAGUEHUB", "2:5020/1"},
        {"LEAGUEBOARDNAME", "Q"},
        {"LEAGUEMEMBER", "2:5020/7 /box/a"},
        {"LEAGUEMEMBER", "2:5020/7 /box/b"}},
       "League: LeagueMember gives one board two inbound boxes; no league records are kept"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const OffCase &c = cases[i];
    // Each row gets its own LeagueTemp. The exact count of log lines below only holds if nothing
    // is left over from the row before.
    LeagueTemp t;
    for (const auto &kv : c.keys) Key(kv.first, kv.second);
    // A row with no line and no keys is a board that never asked for a league: off, but silent.
    bool on = c.line == nullptr && !c.keys.empty();
    EXPECT_EQ(SolitLeagueEnabled(), on ? 1 : 0) << i;
    // Asked a second time on purpose: the answer must stay the same, and the count of one log line
    // below proves that the complaint is not repeated.
    EXPECT_EQ(SolitLeagueEnabled(), on ? 1 : 0) << i;
    if (c.line == nullptr) {
      EXPECT_TRUE(Logged().empty()) << i;
    } else {
      // Fatal, because the next line indexes the first log entry.
      ASSERT_EQ(Logged().size(), 1u) << i;
      EXPECT_EQ(Logged()[0], c.line) << i;
    }
    // Nothing is kept when the league is off.
    tScore rec = scores::Rec("Ann", 300);
    if (!on) {
      // The record itself is a good one, so the refusal comes from the league being off.
      EXPECT_EQ(SolitLeagueAddRecord(&rec), 0) << i;
    }
  }
}

// A board with its league keywords, LeagueDir in the temporary directory.
class LeagueBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    league::TakeBoardKeywords(t_.dir(), "2:5020/1042", "2:5020/1", "Quill Board");
    // A fatal failure here keeps the test body from running, so no test goes on with a league that
    // is off.
    ASSERT_EQ(SolitLeagueEnabled(), 1);
  }
  std::string Outbox() const { return t_.path("league/OUTBOX"); }
  std::vector<std::string> Records() const { return Names(Outbox()); }
  LeagueTemp t_;
};

TEST_F(LeagueBoard, ARecordIsOneFileOfOneLineUnderAUniqueName) {
  tScore a = scores::Rec("Ann Smith", 300, "07:45", "06-21-96");
  tScore b = scores::Rec("Bo", 32767, "99:59", "12-31-99");
  ASSERT_EQ(SolitLeagueAddRecord(&a), 1);
  ASSERT_EQ(SolitLeagueAddRecord(&b), 1);
  std::vector<std::string> names = Records();
  ASSERT_EQ(names.size(), 2u);
  // Four decimal numbers joined by hyphens, with nothing before or after, as regex_match must
  // cover the whole name.
  std::regex shape("[0-9]+-[0-9]+-[0-9]+-[0-9]+\\.tlr");
  for (const std::string &n : names) EXPECT_TRUE(std::regex_match(n, shape)) << n;
  std::vector<std::string> bodies = {ReadAll(Outbox() + "/" + names[0]),
                                     ReadAll(Outbox() + "/" + names[1])};
  // The file names promise no order between the two records, so the contents are sorted first. As
  // text, "300" comes before "32767" because '0' is less than '2' at the second digit.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies[0], "TLR1\t300\t07:45\t06-21-96\tAnn Smith\n");
  EXPECT_EQ(bodies[1], "TLR1\t32767\t99:59\t12-31-99\tBo\n");
  EXPECT_TRUE(Logged().empty());
}

TEST_F(LeagueBoard, ANamesTabsAndControlCharactersBecomeQuestionMarks) {
  tScore a = scores::Rec("Ann\tSmith\x1b[2J", 12);
  // A name that fills the whole field, without its zero.
  std::memset(a.szPlayerName, 'x', sizeof a.szPlayerName);
  a.szPlayerName[0] = '\t';
  ASSERT_EQ(SolitLeagueAddRecord(&a), 1);
  std::vector<std::string> names = Records();
  ASSERT_EQ(names.size(), 1u);
  // One question mark and 34 x's make 35 characters. With no closing zero in the field, the writer
  // has to stop at the field's size instead of looking for an end.
  EXPECT_EQ(ReadAll(Outbox() + "/" + names[0]),
            "TLR1\t12\t07:45\t06-21-96\t?" + std::string(34, 'x') + "\n");
  tLeagueRecord back;
  // What the writer cleans, the reader must accept, or the record would be lost on the next step.
  EXPECT_EQ(SolitLeagueParseRecordFile(ReadAll(Outbox() + "/" + names[0]), &back), 1);
}

TEST_F(LeagueBoard, NoRecordForAScoreOfZeroOrABrokenRecord) {
  tScore zero = scores::Rec("Ann", 0);
  tScore negative = scores::Rec("Ann", -5);
  // Minutes need two digits: "7:45" is refused where "07:45" is taken.
  tScore no_time = scores::Rec("Ann", 10, "7:45");
  tScore no_name = scores::Rec("", 10);
  EXPECT_EQ(SolitLeagueAddRecord(&zero), 0);
  EXPECT_EQ(SolitLeagueAddRecord(&negative), 0);
  EXPECT_EQ(SolitLeagueAddRecord(&no_time), 0);
  EXPECT_EQ(SolitLeagueAddRecord(&no_name), 0);
  EXPECT_EQ(SolitLeagueAddRecord(nullptr), 0);
  EXPECT_TRUE(Records().empty());
}

TEST_F(LeagueBoard, AMissingLeagueDirectoryCostsTheRecordAndALogLine) {
  std::filesystem::remove_all(t_.path("league"));
  tScore a = scores::Rec("Ann", 10);
  EXPECT_EQ(SolitLeagueAddRecord(&a), 0);
  EXPECT_TRUE(LoggedWith("cannot be made")) << (Logged().empty() ? "" : Logged()[0]);
  EXPECT_TRUE(LoggedWith("the record of Ann (10 points) is not kept"));
  // The door does not create a missing LeagueDir; it gives up the record instead.
  EXPECT_FALSE(std::filesystem::exists(t_.path("league")));
}

#ifndef _WIN32
TEST_F(LeagueBoard, AnOutboxThatIsALinkIsNotWrittenThrough) {
  std::filesystem::create_directories(t_.path("elsewhere"));
  // This works only while OUTBOX does not exist yet, since making a link over an existing name
  // throws. SetUp leaves it unmade.
  std::filesystem::create_directory_symlink(t_.path("elsewhere"), Outbox());
  tScore a = scores::Rec("Ann", 10);
  EXPECT_EQ(SolitLeagueAddRecord(&a), 0);
  EXPECT_TRUE(Names(t_.path("elsewhere")).empty());
  EXPECT_TRUE(LoggedWith("is a symbolic link"));
}
#endif

TEST_F(LeagueBoard, TheTableIsEmptyBeforeTheFirstLeagueRun) {
  tLeagueEntry table[LEAGUE_ENTRIES];
  // Starts at -1 so that the check shows the call itself set the count. A missing file is a
  // success with no entries, unlike an empty file, which counts as damaged.
  int count = -1;
  EXPECT_EQ(SolitLeagueReadTable(table, &count), 1);
  EXPECT_EQ(count, 0);
}

// An E line holds score, time, date, address, sequence, board name and player name, parted by
// tabs. The number after END is that of the lines between the heading and END, nine here, so
// adding or removing a line means changing it too.
const char kState[] =
    "TANDRELLE LEAGUE STATE 1\n"
    "SERIAL\t4\n"
    "NEXTSEQ\t9\n"
    "NEXTPACKET\t3\n"
    "MARK\t2:5020/7\t12\n"
    "SENT\t2:5020/7\t4\n"
    "PACKED\t1-1-1-1.tlr\n"
    "E\t500\t03:10\t01-02-27\t2:5020/7\t11\tOther Board\tAnn\n"
    "E\t500\t04:00\t01-01-27\t2:5020/1042.3\t2\tQuill Board\tAnn\n"
    "E\t20\t59:59\t12-31-26\t2:5020/1042\t1\tQuill Board\tBo Ek\n"
    "END\t9\n";

TEST_F(LeagueBoard, TheTableIsReadFromTheStateFile) {
  WriteAll(t_.path("league/LEAGUE.DAT"), kState);
  tLeagueEntry table[LEAGUE_ENTRIES];
  int count = 0;
  ASSERT_EQ(SolitLeagueReadTable(table, &count), 1);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(table[0].szPlayerName, "Ann");
  EXPECT_EQ(table[0].iHighScore, 500);
  EXPECT_STREQ(table[0].szTime, "03:10");
  EXPECT_STREQ(table[0].szDate, "01-02-27");
  EXPECT_STREQ(table[0].szAddress, "2:5020/7");
  EXPECT_EQ(table[0].uSequence, 11u);
  EXPECT_STREQ(table[0].szBoardName, "Other Board");
  // The same name on two boards: two entries.
  EXPECT_STREQ(table[1].szPlayerName, "Ann");
  EXPECT_STREQ(table[1].szAddress, "2:5020/1042.3");
  EXPECT_STREQ(table[2].szPlayerName, "Bo Ek");

  // And written back byte for byte.
  tLeagueState s;
  ASSERT_EQ(SolitLeagueParseState(kState, &s), "");
  EXPECT_EQ(SolitLeagueStateText(s), kState);
}

struct Damage {
  const char *what;
  std::string from, to;  // replaced in kState; from empty: to is the whole file
};

TEST_F(LeagueBoard, ADamagedStateFileShowsNoTableAndSaysWhy) {
  // Most rows break one rule and leave the rest intact. Replacing SENT with a second MARK, for
  // example, keeps the line count at nine, so only the repeated board can be at fault. Addresses
  // must already be canonical here: ".0" is refused, though the keywords accept it. The NUL row
  // gives its length of 5, as the string would otherwise end at the zero byte.
  const Damage cases[] = {
      {"cut short", "END\t9\n", "END\t9"},
      {"no END", "END\t9\n", ""},
      {"count", "END\t9\n", "END\t8\n"},
      {"version", "STATE 1", "STATE 2"},
      {"score", "E\t20\t", "E\t0\t"},
      {"score text", "E\t20\t", "E\t+20\t"},
      {"time", "59:59", "5:59"},
      {"date", "12-31-26", "12/31/26"},
      {"address", "2:5020/1042\t1\t", "2:5020/1042.0\t1\t"},
      {"sequence", "\t1\tQuill", "\t0\tQuill"},
      {"field count", "\tBo Ek\n", "\tBo\tEk\n"},
      {"CR", "\n", "\r\n"},
      {"NUL", "Bo Ek", std::string("Bo\0Ek", 5)},
      {"stray line", "PACKED", "WHAT"},
      {"out of place", "MARK\t2:5020/7\t12\nSENT\t2:5020/7\t4\n",
       "SENT\t2:5020/7\t4\nMARK\t2:5020/7\t12\n"},
      {"board twice", "SENT\t2:5020/7\t4\n", "MARK\t2:5020/7\t13\n"},
      {"empty", "", ""},
      {"large", "", std::string(LEAGUE_STATE_MAX + 1, 'x')},
  };
  for (const Damage &c : cases) {
    std::string bytes = kState;
    if (c.from.empty()) {
      bytes = c.to;
    } else {
      // Only the first match is changed, so the CR row alters just the heading line.
      size_t at = bytes.find(c.from);
      // If kState is edited and the text is no longer found, the row fails here instead of testing
      // an undamaged file.
      ASSERT_NE(at, std::string::npos) << c.what;
      bytes.replace(at, c.from.size(), c.to);
    }
    WriteAll(t_.path("league/LEAGUE.DAT"), bytes);
    // Without this, the "is damaged" line of an earlier row would satisfy the check for this one.
    Logged().clear();
    tLeagueEntry table[LEAGUE_ENTRIES];
    int count = -1;
    EXPECT_EQ(SolitLeagueReadTable(table, &count), 0) << c.what;
    EXPECT_EQ(count, 0) << c.what;
    EXPECT_TRUE(LoggedWith("is damaged")) << c.what;
  }
}

#ifndef _WIN32
TEST_F(LeagueBoard, AStateFileThatIsALinkIsNotRead) {
  // The link leads to a perfectly good state file, so a refusal can only be due to the link.
  WriteAll(t_.path("planted"), kState);
  std::filesystem::create_symlink(t_.path("planted"), t_.path("league/LEAGUE.DAT"));
  tLeagueEntry table[LEAGUE_ENTRIES];
  int count = -1;
  EXPECT_EQ(SolitLeagueReadTable(table, &count), 0);
  EXPECT_EQ(count, 0);
}
#endif

TEST(LeagueRanking, AScoreEqualToAStoredOneRanksAboveItAndTheTableKeepsFifteen) {
  tLeagueEntry table[LEAGUE_ENTRIES];
  std::memset(table, 0, sizeof table);
  int count = 0;
  // Only score and sequence matter here; the sequence tells entries with equal scores apart.
  auto entry = [](int score, uint32_t seq) {
    tLeagueEntry e;
    std::memset(&e, 0, sizeof e);
    e.iHighScore = (int16_t)score;
    e.uSequence = seq;
    return e;
  };
  tLeagueEntry e = entry(100, 1);
  EXPECT_EQ(SolitLeagueOffer(table, &count, &e), 1);
  e = entry(100, 2);
  EXPECT_EQ(SolitLeagueOffer(table, &count, &e), 1);
  // The return value is the place counted from 1, or 0 for none. The second 100 took place 1 and
  // moved the first down to index 1.
  EXPECT_EQ(table[1].uSequence, 1u);
  // A score of zero gets no place even though the table still has room.
  e = entry(0, 3);
  EXPECT_EQ(SolitLeagueOffer(table, &count, &e), 0);
  // Offers 200 down to 181. The first fifteen, 200 to 186, fill the table and push out both 100s;
  // 185 to 181 then find no place.
  for (uint32_t i = 0; i < 20; ++i) {
    e = entry(200 - (int)i, 10 + i);
    SolitLeagueOffer(table, &count, &e);
  }
  EXPECT_EQ(count, LEAGUE_ENTRIES);
  EXPECT_EQ(table[0].iHighScore, 200);
  EXPECT_EQ(table[14].iHighScore, 186);
  // Equal to the last entry, 186 goes in above it at place 15 and pushes it off the end. The 185
  // that follows is below every stored score and is refused.
  e = entry(186, 99);
  EXPECT_EQ(SolitLeagueOffer(table, &count, &e), 15);
  e = entry(185, 100);
  EXPECT_EQ(SolitLeagueOffer(table, &count, &e), 0);
}

}  // namespace
