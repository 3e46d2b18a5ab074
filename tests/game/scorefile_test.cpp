// The score file: its bytes, short and long files, files that cannot be written, the locked
// update, and files held by another process.
#include "scorefile.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os_files.h"
#include "score_helpers.h"
#include "solitare.h"
#include "visit.h"

namespace {

using scores::Pattern;
using scores::Rec;
using scores::ScoreDir;

// A table of 15 records: the given ones first, zero records after.
std::vector<tScore> Table(std::initializer_list<tScore> recs) {
  std::vector<tScore> t(SCORE_RECORDS);
  std::memset(t.data(), 0, t.size() * sizeof(tScore));
  size_t i = 0;
  for (const tScore &r : recs) t[i++] = r;
  return t;
}

void PutAt(std::string &bytes, size_t at, const std::string &text) {
  bytes.replace(at, text.size(), text);
}

std::string Today() {
  char date[16] = "";
  GetTodaysDate(date);
  return date;
}

TEST(ScoreFileLayout, WrittenTableMatchesTheByteFixture) {
  ScoreDir d;
  std::vector<tScore> t = Table({Rec("Ann Smith", 300, "07:45", "06-21-96"),
                                 Rec("Bo", 258, "99:59", "12-31-99"), Rec("Max", 32767)});
  ASSERT_EQ(SolitWriteScoreFile(t.data()), 1);

  std::string want(810, '\0');
  PutAt(want, 0, "Ann Smith");
  PutAt(want, 36, "\x2C\x01");  // 300, low byte first
  PutAt(want, 38, "07:45");
  PutAt(want, 44, "06-21-96");
  PutAt(want, 54, "Bo");
  PutAt(want, 54 + 36, "\x02\x01");
  PutAt(want, 54 + 38, "99:59");
  PutAt(want, 54 + 44, "12-31-99");
  PutAt(want, 108, "Max");
  PutAt(want, 108 + 36, "\xFF\x7F");
  PutAt(want, 108 + 38, "07:45");
  PutAt(want, 108 + 44, "06-21-96");
  EXPECT_EQ(d.data(), want);
  // Nothing but the table and its lock is left behind.
  EXPECT_EQ(d.names(), (std::vector<std::string>{"SOLITARE.DAT", "SOLITARE.LCK"}));
}

TEST(ScoreFileLayout, ByteFixtureReadsIntoRecords) {
  ScoreDir d;
  std::string bytes(810, '\0');
  PutAt(bytes, 0, std::string("Zed\0junk after the zero", 23));
  PutAt(bytes, 36, std::string("\x00\x80", 2));  // -32768
  PutAt(bytes, 38, "00:01");
  PutAt(bytes, 44, "02-29-24");
  PutAt(bytes, 14 * 54, "Last");
  PutAt(bytes, 14 * 54 + 36, std::string("\x01\x00", 2));
  scores::WriteAll(d.path(), bytes);

  std::vector<tScore> t(SCORE_RECORDS);
  int opened = 0;
  ASSERT_EQ(SolitLoadScoreTable(t.data(), nullptr, &opened), 1);
  EXPECT_EQ(opened, 1);
  EXPECT_STREQ(t[0].szPlayerName, "Zed");
  EXPECT_EQ(t[0].iHighScore, -32768);
  EXPECT_STREQ(t[0].szTime, "00:01");
  EXPECT_STREQ(t[0].szDate, "02-29-24");
  EXPECT_STREQ(t[14].szPlayerName, "Last");
  EXPECT_EQ(t[14].iHighScore, 1);
  // An all-zero record reads as empty.
  EXPECT_STREQ(t[7].szPlayerName, "");
  EXPECT_EQ(t[7].iHighScore, 0);
}

// A read takes what the file has and leaves the rest of the buffer as it was.
TEST(ScoreFileLayout, ShortAndLongFiles) {
  const struct {
    size_t size;
    int result;
  } cases[] = {
      {0, 0},    {53, 0},   // less than one record
      {540, 0},  {600, 0},  // ten records; eleven and a piece of the twelfth
      {809, 0},  {810, 1},  // one byte short; exact
      {1000, 1},            // longer: only the table is read
  };
  std::string full = scores::Bytes(Pattern()) + std::string(190, '\x77');
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    ScoreDir d;
    scores::WriteAll(d.path(), full.substr(0, c.size));
    std::vector<tScore> t(SCORE_RECORDS);
    std::memset(t.data(), 0x5A, 810);
    int opened = 0;
    EXPECT_EQ(SolitLoadScoreTable(t.data(), nullptr, &opened), c.result);
    EXPECT_EQ(opened, 1);
    std::string got = scores::Bytes(t);
    size_t n = std::min<size_t>(c.size, 810);
    EXPECT_EQ(got.substr(0, n), full.substr(0, n));
    EXPECT_EQ(got.substr(n), std::string(810 - n, '\x5A'));
  }
}

TEST(ScoreFileLayout, MissingFileIsNotOpened) {
  ScoreDir d;
  std::vector<tScore> t = Table({});
  int opened = 1;
  EXPECT_EQ(SolitLoadScoreTable(t.data(), nullptr, &opened), 0);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(FileExists(gszScoreFile), 0);
  scores::WriteAll(d.path(), scores::Bytes(Pattern()));
  EXPECT_EQ(FileExists(gszScoreFile), 1);
}

// ---- The locked update -----------------------------------------------------------------------

TEST(ScoreUpdate, PlaceholdersOnlyForAMissingFile) {
  ScoreDir d;
  std::vector<tScore> t = Table({});
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), nullptr, nullptr), 0);
  std::string want;
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    std::string rec(54, '\0');
    PutAt(rec, 0, "Quillbrook");
    PutAt(rec, 38, "99:99");
    PutAt(rec, 44, Today());
    want += rec;
  }
  EXPECT_EQ(d.data(), want);
  EXPECT_EQ(scores::Bytes(t), want);

  // Now present: a later look leaves it be, byte for byte.
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(d.path(), scores::Bytes(stored));
  t = Table({});
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), nullptr, nullptr), 0);
  EXPECT_EQ(d.data(), scores::Bytes(stored));
  EXPECT_EQ(scores::Bytes(t), scores::Bytes(stored));
}

TEST(ScoreUpdate, FirstGameEntersTheNewTable) {
  ScoreDir d;
  std::vector<tScore> t = Table({});
  tScore mine = Rec("Night Owl", 7, "03:10", "03-01-26");
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), &mine, nullptr), 1);
  std::vector<tScore> onDisk(SCORE_RECORDS);
  int opened = 0;
  ASSERT_EQ(SolitLoadScoreTable(onDisk.data(), nullptr, &opened), 1);
  EXPECT_EQ(scores::Bytes(onDisk), scores::Bytes(t));
  EXPECT_STREQ(onDisk[0].szPlayerName, "Night Owl");
  EXPECT_EQ(onDisk[0].iHighScore, 7);
  for (int i = 1; i < SCORE_RECORDS; ++i) {
    EXPECT_STREQ(onDisk[i].szPlayerName, "Quillbrook");
    EXPECT_EQ(onDisk[i].iHighScore, 0);
  }
}

// What stands where the table should be but cannot be read is neither replaced by
// placeholders nor written over.
TEST(ScoreUpdate, UnreadableTableIsNotMistakenForAMissingOne) {
  ScoreDir d;
  ASSERT_TRUE(std::filesystem::create_directory(d.path()));
  ASSERT_TRUE(std::filesystem::create_directory(d.path("SOLITARE.DAT/keep")));
  std::vector<tScore> t = Table({});
  tScore mine = Rec("Night Owl", 40);
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), nullptr, nullptr), SCORE_UPDATE_NOT_READ);
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), &mine, nullptr), SCORE_UPDATE_NOT_READ);
  EXPECT_TRUE(std::filesystem::is_directory(d.path("SOLITARE.DAT/keep")));
  EXPECT_FALSE(d.exists("SOLITARE.NEW"));
}

TEST(ScoreUpdate, ShortFileKeepsItsRecordsAndGrowsToATable) {
  ScoreDir d;
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(d.path(), scores::Bytes(stored).substr(0, 540));
  std::vector<tScore> t = Table({});
  tScore mine = Rec("Night Owl", 455);
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), &mine, nullptr), 6);
  std::vector<tScore> want = stored;
  want.insert(want.begin() + 5, mine);
  want.resize(SCORE_RECORDS);
  for (int i = 11; i < SCORE_RECORDS; ++i) std::memset(&want[i], 0, sizeof(tScore));
  EXPECT_EQ(d.data(), scores::Bytes(want));
}

TEST(ScoreUpdate, LongFileIsCutToTheTable) {
  ScoreDir d;
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(d.path(), scores::Bytes(stored) + "trailing bytes");
  std::vector<tScore> t = Table({});
  tScore mine = Rec("Night Owl", 1000);
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), &mine, nullptr), 1);
  std::vector<tScore> want = stored;
  want.insert(want.begin(), mine);
  want.resize(SCORE_RECORDS);
  EXPECT_EQ(d.data(), scores::Bytes(want));
}

TEST(ScoreUpdate, RecordThatDoesNotEnterWritesNothing) {
  ScoreDir d;
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(d.path(), scores::Bytes(stored) + "xyz");
  struct stat before;
  ASSERT_EQ(stat(d.path().c_str(), &before), 0);
  std::vector<tScore> t = Table({});
  tScore mine = Rec("Night Owl", 359);  // below rank 15's 360
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), &mine, nullptr), 0);
  struct stat after;
  ASSERT_EQ(stat(d.path().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(d.data(), scores::Bytes(stored) + "xyz");
}

// Symbolic links and FIFOs as a board's sysop makes them on POSIX systems (Windows gives links to
// privileged users only, and has no FIFOs in the file system).
#ifndef _WIN32
// A board that links SOLITARE.DAT to a table shared elsewhere keeps the link; the lock and the
// new table go beside the real table, where every node finds them.
TEST(ScoreUpdate, LinkedTableStaysLinked) {
  ScoreDir d;
  ScoreDir shared;
  std::string real = shared.path("SCORES.DAT");
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(real, scores::Bytes(stored));
  std::snprintf(gszScoreFile, sizeof gszScoreFile, "%s", d.path().c_str());
  ASSERT_EQ(symlink(real.c_str(), d.path().c_str()), 0);
  std::vector<tScore> t = Table({});
  tScore mine = Rec("Night Owl", 1000);
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), &mine, nullptr), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(d.path()));
  std::vector<tScore> want = stored;
  want.insert(want.begin(), mine);
  want.resize(SCORE_RECORDS);
  EXPECT_EQ(scores::ReadAll(real), scores::Bytes(want));
  EXPECT_EQ(shared.names(), (std::vector<std::string>{"SCORES.DAT", "SCORES.LCK"}));
  EXPECT_EQ(d.names(), (std::vector<std::string>{"SOLITARE.DAT"}));
}

// ---- Files planted under the table's names ------------------------------------------------------

// Links and FIFOs where the table and its lock go, and where earlier versions wrote their new
// table: nothing is written through them, nothing waits on them, what they point at stays as it
// was, and a refused table or lock is named in the log. Inside a visit, which the log needs.
TEST(ScoreFilePlanted, NothingIsWrittenThroughALinkOrAFifo) {
  struct Case {
    const char *what;
    const char *name;    // in the program directory
    bool fifo;           // a FIFO there; else a link to `target` in another directory
    const char *target;  // DEVICE: a null device node the test makes there
    int result;          // of the update
    const char *log;     // in the log's entries
  } cases[] = {
      {"table linked to a device", "SOLITARE.DAT", false, "DEVICE", SCORE_UPDATE_NOT_READ,
       "SOLITARE.DAT is a link to something that is not a file of the door's user or group"},
      {"table linked to nothing", "SOLITARE.DAT", false, "NOWHERE.DAT", SCORE_UPDATE_NOT_READ,
       "SOLITARE.DAT is a link to something that is not a file of the door's user or group"},
      {"table linked to a FIFO", "SOLITARE.DAT", false, "FIFO", SCORE_UPDATE_NOT_READ,
       "SOLITARE.DAT is a link to something that is not a file of the door's user or group"},
      {"table a FIFO", "SOLITARE.DAT", true, nullptr, SCORE_UPDATE_NOT_READ, ""},
      {"lock linked to nothing", "SOLITARE.LCK", false, "MADE.LCK", SCORE_UPDATE_NOT_LOCKED,
       "SOLITARE.LCK cannot be used ("},
      {"lock a FIFO", "SOLITARE.LCK", true, nullptr, SCORE_UPDATE_NOT_LOCKED,
       "SOLITARE.LCK cannot be used ("},
      {"old new table linked to a file", "SOLITARE.NEW", false, "VICTIM", 1, ""},
      {"old new table a FIFO", "SOLITARE.NEW", true, nullptr, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScoreDir elsewhere;
    ScoreDir d;  // the second sets gszScoreFile
    if (c.target != nullptr && std::string(c.target) == "DEVICE" &&
        mknod(elsewhere.path("DEVICE").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
      std::printf("[ SKIPPED  ] %s: no device node can be made here (%s)\n", c.what,
                  std::strerror(errno));
      continue;
    }
    ASSERT_EQ(mkfifo(elsewhere.path("FIFO").c_str(), 0600), 0);
    scores::WriteAll(elsewhere.path("VICTIM"), "keep");
    if (std::string(c.name) != "SOLITARE.DAT") scores::WriteAll(d.path(), scores::Bytes(Pattern()));
    if (c.fifo) {
      ASSERT_EQ(mkfifo(d.path(c.name).c_str(), 0600), 0);
    } else {
      ASSERT_EQ(symlink(elsewhere.path(c.target).c_str(), d.path(c.name).c_str()), 0);
    }
    visit::Session s;
    int result = -99;
    tScore mine = Rec("Night Owl", 1000);
    ASSERT_TRUE(s.run([&] {
      std::vector<tScore> t = Table({});
      result = SolitUpdateScoreFile(t.data(), &mine, nullptr);
    }));
    EXPECT_EQ(result, c.result);
    std::string log = s.read_file("SOL_0001.LOG");
    if (c.log[0] != '\0') {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    EXPECT_EQ(scores::ReadAll(elsewhere.path("VICTIM")), "keep");
    EXPECT_FALSE(elsewhere.exists("NOWHERE.DAT"));
    EXPECT_FALSE(elsewhere.exists("MADE.LCK"));
    struct stat st;
    ASSERT_EQ(lstat(elsewhere.path("FIFO").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(d.path(c.name).c_str(), &st), 0) << "the planted name stays";
    EXPECT_EQ(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode), true) << "replaced";
    if (c.result == 1) {
      // The entry went into the table, whatever stood under the old new table's name.
      std::vector<tScore> want = Pattern();
      want.insert(want.begin(), mine);
      want.resize(SCORE_RECORDS);
      EXPECT_EQ(d.data(), scores::Bytes(want));
    } else if (std::string(c.name) != "SOLITARE.DAT") {
      EXPECT_EQ(d.data(), scores::Bytes(Pattern()));
    }
  }
}

// The log opens no link standing under its name.
TEST(ScoreFilePlanted, TheLogFollowsNoLink) {
  ScoreDir d;
  scores::WriteAll(d.path("VICTIM"), "keep");
  ASSERT_EQ(symlink(d.path("VICTIM").c_str(), d.path("SOL_0001.LOG").c_str()), 0);
  EXPECT_EQ(door::os::open_append_regular(d.path("SOL_0001.LOG")), nullptr);
  ASSERT_EQ(mkfifo(d.path("SOL_0002.LOG").c_str(), 0600), 0);
  EXPECT_EQ(door::os::open_append_regular(d.path("SOL_0002.LOG")), nullptr);
  EXPECT_EQ(scores::ReadAll(d.path("VICTIM")), "keep");
}
#endif

// ---- A write a crash cut short ------------------------------------------------------------------

// The lock file as a writer leaves it between its journal and the end of its table write: the
// new table, "TSJ1" and the table's FNV-1a check, low byte first.
std::string Journal(const std::vector<tScore> &table) {
  std::string bytes = scores::Bytes(table);
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  bytes += "TSJ1";
  for (int i = 0; i < 4; ++i) bytes += (char)(h >> (8 * i));
  return bytes;
}

// A whole journal is the newest table: readers see it, and the next update finishes the write
// from it and empties it. A journal that is not whole (cut short, or any other bytes) is no
// table and is left for the next update to overwrite.
TEST(ScoreJournal, AWholeJournalIsFinishedAndAnyOtherIgnored) {
  std::vector<tScore> newer = Pattern();
  newer[0] = Rec("Journal", 900);
  struct Case {
    const char *what;
    std::string lock;
    bool whole;
  } cases[] = {
      {"whole", Journal(newer), true},
      {"cut one byte short", Journal(newer).substr(0, 817), false},
      {"a byte of the table changed", "X" + Journal(newer).substr(1), false},
      {"the table alone", scores::Bytes(newer), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScoreDir d;
    scores::WriteAll(d.path(), scores::Bytes(Pattern()));
    scores::WriteAll(d.path("SOLITARE.LCK"), c.lock);
    std::vector<tScore> seen = Table({});
    int opened = 0;
    EXPECT_EQ(SolitLoadScoreTable(seen.data(), nullptr, &opened), 1);
    EXPECT_EQ(scores::Bytes(seen), scores::Bytes(c.whole ? newer : Pattern()));
    // An update whose record does not enter writes nothing of its own.
    std::vector<tScore> t = Table({});
    tScore low = Rec("Night Owl", 1);
    EXPECT_EQ(SolitUpdateScoreFile(t.data(), &low, nullptr), 0);
    EXPECT_EQ(d.data(), scores::Bytes(c.whole ? newer : Pattern()));
    EXPECT_EQ(scores::ReadAll(d.path("SOLITARE.LCK")), c.whole ? "" : c.lock);
  }
  // A table the sysop removed to start afresh is not brought back by a journal a crash left.
  ScoreDir d;
  scores::WriteAll(d.path("SOLITARE.LCK"), Journal(newer));
  std::vector<tScore> t = Table({});
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), nullptr, nullptr), 0);
  EXPECT_EQ(t[0].iHighScore, 0);
  EXPECT_STREQ(t[0].szPlayerName, "Quillbrook");
  EXPECT_EQ(scores::ReadAll(d.path("SOLITARE.LCK")), "");
}

// ---- Files that cannot be written --------------------------------------------------------------

TEST(ScoreFileWrite, DirectoryThatDoesNotExist) {
  ScoreDir d;
  std::snprintf(gszScoreFile, sizeof gszScoreFile, "%s/gone/SOLITARE.DAT", d.dir().c_str());
  // In a visit: the log says why.
  visit::Session s;
  int written = -1, updated = -1;
  ASSERT_TRUE(s.run([&] {
    std::vector<tScore> t = Pattern();
    written = SolitWriteScoreFile(t.data());
    t = Table({});
    updated = SolitUpdateScoreFile(t.data(), nullptr, nullptr);
  }));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(updated, SCORE_UPDATE_NOT_LOCKED);
  EXPECT_FALSE(std::filesystem::exists(d.dir() + "/gone"));
  EXPECT_NE(s.read_file("SOL_0001.LOG").find("SOLITARE.LCK cannot be used ("), std::string::npos)
      << s.read_file("SOL_0001.LOG");
}

TEST(ScoreFileWrite, ReadOnlyTableStaysAsItIs) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "file modes do not bind root";
#endif
  ScoreDir d;
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(d.path(), scores::Bytes(stored));
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(d.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  ec);
  ASSERT_FALSE(ec) << ec.message();
#ifdef _WIN32
  // Wine keeps the read-only attribute as file modes, which do not bind root either.
  HANDLE probe = CreateFileA(d.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "the read-only attribute does not bind this user";
  }
#endif
  // In a visit: the log says why.
  visit::Session s;
  int written = -1, exists = -1, updated = -1;
  ASSERT_TRUE(s.run([&] {
    std::vector<tScore> t = Table({Rec("Night Owl", 999)});
    written = SolitWriteScoreFile(t.data());
    exists = FileExists(gszScoreFile);
    t = Table({});
    tScore mine = Rec("Night Owl", 999);
    updated = SolitUpdateScoreFile(t.data(), &mine, nullptr);
  }));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(exists, 1);
  // The read opens for writing too, so it fails and nothing is entered.
  EXPECT_EQ(updated, SCORE_UPDATE_NOT_READ);
  EXPECT_EQ(d.data(), scores::Bytes(stored));
  EXPECT_NE(s.read_file("SOL_0001.LOG").find("SOLITARE.DAT cannot be written ("), std::string::npos)
      << s.read_file("SOL_0001.LOG");
}

// A file-size limit in a forked child is POSIX's (Windows has neither).
#ifndef _WIN32
// A full disk, played by a file-size limit: the write fails, the old table stays whole and
// the half-written new one is gone.
TEST(ScoreFileWrite, FullDiskLeavesTheOldTable) {
  ScoreDir d;
  std::vector<tScore> stored = Pattern();
  ASSERT_EQ(SolitWriteScoreFile(stored.data()), 1);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {500, 500};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    std::vector<tScore> t = Table({Rec("Night Owl", 999)});
    if (SolitWriteScoreFile(t.data()) != 0) _exit(11);
    t = Table({});
    tScore mine = Rec("Night Owl", 999);
    // The record ranks, but its write fails: the update says so.
    if (SolitUpdateScoreFile(t.data(), &mine, nullptr) != SCORE_UPDATE_NOT_WRITTEN) _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(d.data(), scores::Bytes(stored));
  EXPECT_FALSE(d.exists("SOLITARE.NEW"));
}
#endif

// ---- Held by another node ----------------------------------------------------------------------

// The door's pause between attempts, and the other node letting go once three seconds have
// passed on the door's clock.
visit::Session *gSession = nullptr;
scores::LockHolder *gHolder = nullptr;

void PauseThenLetGoAtThree() {
  SolitScorePause();
  if (gHolder->held() && gSession->now_ms() >= 3000) gHolder->Release();
}

// Every wait ends once the clock reads more than 10 whole seconds past the start.
void ExpectTenSeconds(int64_t ms) {
  EXPECT_GE(ms, 10000);
  EXPECT_LE(ms, 11000 + 200);
}

TEST(ScoreFileHeld, TableLockedForThreeSeconds) {
  ScoreDir d;
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(d.path(), scores::Bytes(stored));
  scores::LockHolder holder(d.path("SOLITARE.LCK"));
  ASSERT_TRUE(holder.held());
  visit::Session s;
  gSession = &s;
  gHolder = &holder;
  int rank = -9;
  int64_t took = -1;
  ASSERT_TRUE(s.run([&] {
    int64_t start = s.now_ms();
    std::vector<tScore> t = Table({});
    tScore mine = Rec("Night Owl", 455);
    rank = SolitUpdateScoreFile(t.data(), &mine, PauseThenLetGoAtThree);
    took = s.now_ms() - start;
  }));
  EXPECT_EQ(rank, 6);
  // Got on the first attempt after the other node let go: one pause later at most.
  EXPECT_GE(took, 3000);
  EXPECT_LE(took, 3000 + 100);
  std::vector<tScore> want = stored;
  tScore mine = Rec("Night Owl", 455);
  want.insert(want.begin() + 5, mine);
  want.resize(SCORE_RECORDS);
  EXPECT_EQ(d.data(), scores::Bytes(want));
  EXPECT_TRUE(s.waits().empty());
}

TEST(ScoreFileHeld, DataFileLockedForThreeSeconds) {
  ScoreDir d;
  scores::WriteAll(d.path(), scores::Bytes(Pattern()));
  scores::LockHolder holder(d.path());
  ASSERT_TRUE(holder.held());
  visit::Session s;
  gSession = &s;
  gHolder = &holder;
  FILE *fp = nullptr;
  int64_t took = -1;
  ASSERT_TRUE(s.run([&] {
    int64_t start = s.now_ms();
    fp = OpenExclusiveFileWait(gszScoreFile, "rb", 10, PauseThenLetGoAtThree);
    took = s.now_ms() - start;
  }));
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  EXPECT_GE(took, 3000);
  EXPECT_LE(took, 3000 + 100);
}

// Held throughout: each call gives up after the wait; only the read says so.
TEST(ScoreFileHeld, HeldThroughout) {
  ScoreDir d;
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(d.path(), scores::Bytes(stored));
  scores::LockHolder onData(d.path());
  scores::LockHolder onTable(d.path("SOLITARE.LCK"));
  ASSERT_TRUE(onData.held() && onTable.held());
  visit::Session s;
  s.type(" ");
  s.type(" ");
  int64_t readStart = -1;
  ASSERT_TRUE(s.run([&] {
    int64_t start = s.now_ms();
    EXPECT_EQ(FileExists(gszScoreFile), 0);
    ExpectTenSeconds(s.now_ms() - start);

    start = s.now_ms();
    std::vector<tScore> t = Table({Rec("Night Owl", 999)});
    EXPECT_EQ(SolitWriteScoreFile(t.data()), 0);
    ExpectTenSeconds(s.now_ms() - start);
    EXPECT_TRUE(s.waits().empty());

    readStart = s.now_ms();
    t = Table({Rec("Left as it was", 1)});
    EXPECT_EQ(SolitReadScoreFile(t.data()), 0);
    EXPECT_STREQ(t[0].szPlayerName, "Left as it was");
  }));
  ASSERT_EQ(s.waits().size(), 2u);
  ExpectTenSeconds(s.waits()[0].t_ms - readStart);
  EXPECT_EQ(s.waits()[0].text(23, 23, 35), "Problems opening SOLITARE.DAT file.");
  EXPECT_EQ(d.data(), scores::Bytes(stored));
}

// A game finished while another node holds the table throughout: the caller is told, the
// table is not shown as if the game had entered it, and the file stays as it was.
TEST(ScoreFileHeld, GameFinishedWhileTheTableIsHeldThroughout) {
  ScoreDir d;
  std::vector<tScore> stored = Pattern();
  scores::WriteAll(d.path(), scores::Bytes(stored));
  scores::LockHolder holder(d.path("SOLITARE.LCK"));
  ASSERT_TRUE(holder.held());
  visit::Session s;
  s.type(" ");
  s.type(" ");
  int result = -1;
  ASSERT_TRUE(s.run([&] {
    tScore mine = Rec("Night Owl", 999);
    result = SolitHighScores(&mine);
  }));
  EXPECT_EQ(result, 0);
  ASSERT_EQ(s.waits().size(), 2u);
  ExpectTenSeconds(s.waits()[0].t_ms);
  EXPECT_EQ(s.waits()[0].text(23, 23, 35), "Problems opening SOLITARE.DAT file.");
  EXPECT_EQ(d.data(), scores::Bytes(stored));

  // Looking at the table meanwhile still shows it, after the same message.
  for (int i = 0; i < 3; ++i) s.type(" ");
  ASSERT_TRUE(s.run([&] { result = SolitHighScores(nullptr); }));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(s.waits().size(), 5u);
  EXPECT_EQ(s.waits()[4].text(6, 17, 34), "  500  12:34   01-02-03  Player 01");
}

}  // namespace
