// A program directory shared by a group, as the package installs it (root's, the group's, set-
// group-id and sticky): several board users in the group each save scores and keep all entries,
// nobody outside the group changes the table, and what a member plants never turns a root-run
// door against other files, nor keeps the table from being saved without a log entry saying why.
// Other users are real processes with their own user and group ids, so these tests need root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os_files.h"
#include "score_helpers.h"
#include "scorefile.h"
#include "solitare.h"
#include "visit.h"

namespace {

using scores::Pattern;
using scores::Rec;
using scores::ScoreDir;

// Ids no system account uses; nothing of theirs exists outside the test's directory.
const gid_t kGroup = 61000;
const uid_t kMember = 61001, kMember2 = 61002, kMember3 = 61003, kOutsider = 61009;
const gid_t kOutsiderGroup = 61009;

std::vector<tScore> ZeroTable() {
  std::vector<tScore> t(SCORE_RECORDS);
  std::memset(t.data(), 0, t.size() * sizeof(tScore));
  return t;
}

// Runs body in a child process as another user (in kGroup unless an outsider) with a umask (by
// default that of a board that never heard of sharing); its result is the child's exit code.
int AsUser(uid_t uid, const std::function<int()> &body, mode_t mask = 022) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    gid_t group = uid == kOutsider ? kOutsiderGroup : kGroup;
    if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(uid) != 0) _exit(120);
    umask(mask);
    _exit(body());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The test's directory with the shared program directory `opt` in it (mode 3775, root and
// kGroup), and gszScoreFile naming opt/SOLITARE.DAT; a root-owned VICTIM beside opt stands for
// every file the door must never write.
class SharedDir {
 public:
  SharedDir() {
    // mkdtemp's 0700 would keep the other users out of the test's directory altogether.
    opt_ = d_.dir() + "/opt";
    ok_ = chmod(d_.dir().c_str(), 0755) == 0 && mkdir(opt_.c_str(), 0755) == 0 &&
          chown(opt_.c_str(), 0, kGroup) == 0 && chmod(opt_.c_str(), 03775) == 0;
    std::snprintf(gszScoreFile, sizeof gszScoreFile, "%s/SOLITARE.DAT", opt_.c_str());
    scores::WriteAll(victim(), "keep");
    ok_ = ok_ && chmod(victim().c_str(), 0644) == 0;
  }
  bool ok() const { return ok_; }
  std::string opt(const std::string &name) const { return opt_ + "/" + name; }
  std::string outside(const std::string &name) const { return d_.dir() + "/" + name; }
  std::string victim() const { return outside("VICTIM"); }

 private:
  ScoreDir d_;
  std::string opt_;
  bool ok_ = false;
};

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

#define NEED_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "planting files as other users needs root"

// The update as another user's door, in a visit of its own (a refusal writes to its log): the
// rank plus 10, or a SCORE_UPDATE_ value plus 10.
int UpdateAs(uid_t uid, const tScore &record, mode_t mask = 022) {
  return AsUser(
      uid,
      [&] {
        visit::Session s;
        int result = -10;
        tScore mine = record;
        s.run([&] {
          std::vector<tScore> t = ZeroTable();
          result = SolitUpdateScoreFile(t.data(), &mine, nullptr);
        });
        return result + 10;
      },
      mask);
}

// The door's update in a visit (the log needs one), as root; the log's text after it.
int UpdateAsRootDoor(const tScore &record, std::string *log) {
  visit::Session s;
  int result = -99;
  tScore mine = record;
  s.run([&] {
    std::vector<tScore> t = ZeroTable();
    result = SolitUpdateScoreFile(t.data(), &mine, SolitScorePause);
  });
  *log = s.read_file("SOL_0001.LOG");
  return result;
}

// Links in the program directory: a root-run door follows only those root or its own user
// made, and only to a file of its own user (or group); the victim never changes.
TEST(ScoreSharing, ARootDoorFollowsNoLinkAMemberMade) {
  NEED_ROOT();
  struct Case {
    const char *what;
    // Plants, given the directory; returns 0 when done.
    std::function<int(const SharedDir &)> plant;
    int result;
    const char *log;  // part of the log's entries
  } cases[] = {
      {"a member's link to a file of root's",
       [](const SharedDir &d) {
         return AsUser(kMember,
                       [&] { return symlink(d.victim().c_str(), d.opt("SOLITARE.DAT").c_str()); });
       },
       SCORE_UPDATE_NOT_READ, "a link that neither root nor the door's user made"},
      {"a member's link to the member's own file",
       [](const SharedDir &d) {
         return AsUser(kMember, [&] {
           scores::WriteAll(d.opt("MINE"), scores::Bytes(Pattern()));
           return symlink(d.opt("MINE").c_str(), d.opt("SOLITARE.DAT").c_str());
         });
       },
       SCORE_UPDATE_NOT_READ, "a link that neither root nor the door's user made"},
      {"the sysop's link through a member's link to a file of root's",
       [](const SharedDir &d) {
         if (mkdir(d.outside("shared").c_str(), 0755) != 0) return 1;
         if (chmod(d.outside("shared").c_str(), 01777) != 0) return 1;
         int r = AsUser(kMember, [&] {
           return symlink(d.victim().c_str(), d.outside("shared/SCORES.DAT").c_str());
         });
         return r != 0 ? r
                       : symlink(d.outside("shared/SCORES.DAT").c_str(),
                                 d.opt("SOLITARE.DAT").c_str());
       },
       SCORE_UPDATE_NOT_READ, "a link that neither root nor the door's user made"},
      {"a member's hard link to a file the member may write",
       [](const SharedDir &d) {
         chmod(d.victim().c_str(), 0666);
         return AsUser(kMember,
                       [&] { return link(d.victim().c_str(), d.opt("SOLITARE.DAT").c_str()); });
       },
       SCORE_UPDATE_NOT_READ, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SharedDir d;
    ASSERT_TRUE(d.ok());
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(c.plant(d), 0);
    std::string log;
    EXPECT_EQ(UpdateAsRootDoor(Rec("Night Owl", 1000), &log), c.result);
    EXPECT_EQ(scores::ReadAll(d.victim()), "keep");
    EXPECT_FALSE(std::filesystem::exists(d.outside("VICTIM.LCK")));
    EXPECT_FALSE(std::filesystem::exists(d.outside("VICTIM.NEW")));
    if (c.log[0] != '\0') {
      EXPECT_TRUE(Has(log, c.log)) << log;
    }
  }
}

// The feature the rule keeps: the sysop's own link to a table elsewhere is followed.
TEST(ScoreSharing, TheSysopsLinkIsFollowed) {
  NEED_ROOT();
  SharedDir d;
  ASSERT_TRUE(d.ok());
  scores::WriteAll(d.outside("SCORES.DAT"), scores::Bytes(Pattern()));
  ASSERT_EQ(symlink(d.outside("SCORES.DAT").c_str(), d.opt("SOLITARE.DAT").c_str()), 0);
  std::string log;
  tScore mine = Rec("Night Owl", 1000);
  EXPECT_EQ(UpdateAsRootDoor(mine, &log), 1);
  std::vector<tScore> want = Pattern();
  want.insert(want.begin(), mine);
  want.resize(SCORE_RECORDS);
  EXPECT_EQ(scores::ReadAll(d.outside("SCORES.DAT")), scores::Bytes(want));
  EXPECT_TRUE(std::filesystem::is_symlink(d.opt("SOLITARE.DAT")));
  EXPECT_TRUE(std::filesystem::exists(d.outside("SCORES.LCK")));

  // A member's door follows it to a table another member made for the group, not to one that
  // member keeps to themselves.
  for (mode_t mode : {0664, 0644}) {
    SCOPED_TRACE(mode);
    std::string table = d.outside(mode == 0664 ? "GROUP.DAT" : "OWN.DAT");
    scores::WriteAll(table, scores::Bytes(Pattern()));
    ASSERT_EQ(chown(table.c_str(), kMember, kGroup), 0);
    ASSERT_EQ(chmod(table.c_str(), mode), 0);
    std::string lock = table.substr(0, table.size() - 3) + "LCK";
    scores::WriteAll(lock, "");
    ASSERT_EQ(chown(lock.c_str(), kMember, kGroup), 0);
    ASSERT_EQ(chmod(lock.c_str(), 0664), 0);
    ASSERT_EQ(unlink(d.opt("SOLITARE.DAT").c_str()), 0);
    ASSERT_EQ(symlink(table.c_str(), d.opt("SOLITARE.DAT").c_str()), 0);
    EXPECT_EQ(UpdateAs(kMember2, Rec("Member 2", 1000)),
              (mode == 0664 ? 1 : SCORE_UPDATE_NOT_READ) + 10);
    EXPECT_EQ(scores::ReadAll(table).substr(0, 8), mode == 0664 ? "Member 2" : "Player 0");
  }
}

// What a member leaves under the door's names in the shared directory (where the sticky bit
// keeps any other user from removing it): the table is still saved, or the log says why not.
TEST(ScoreSharing, AMembersPlantsNeverStopTheTableSilently) {
  NEED_ROOT();
  struct Case {
    const char *what;
    std::function<int(const SharedDir &)> plant;
    int result;
    const char *log;
  } cases[] = {
      {"a directory named SOLITARE.NEW",
       [](const SharedDir &d) {
         return AsUser(kMember, [&] {
           if (mkdir(d.opt("SOLITARE.NEW").c_str(), 0755) != 0) return 1;
           scores::WriteAll(d.opt("SOLITARE.NEW/x"), "x");
           return 0;
         });
       },
       1, ""},
      {"SOLITARE.NEW linked to a file of root's",
       [](const SharedDir &d) {
         return AsUser(kMember,
                       [&] { return symlink(d.victim().c_str(), d.opt("SOLITARE.NEW").c_str()); });
       },
       1, ""},
      {"a FIFO named SOLITARE.NEW",
       [](const SharedDir &d) {
         return AsUser(kMember, [&] { return mkfifo(d.opt("SOLITARE.NEW").c_str(), 0666); });
       },
       1, ""},
      {"a directory named SOLITARE.LCK",
       [](const SharedDir &d) {
         return AsUser(kMember, [&] { return mkdir(d.opt("SOLITARE.LCK").c_str(), 0755); });
       },
       SCORE_UPDATE_NOT_LOCKED, "SOLITARE.LCK cannot be used ("},
      {"SOLITARE.LCK linked to a file of root's",
       [](const SharedDir &d) {
         return AsUser(kMember,
                       [&] { return symlink(d.victim().c_str(), d.opt("SOLITARE.LCK").c_str()); });
       },
       SCORE_UPDATE_NOT_LOCKED, "SOLITARE.LCK cannot be used ("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SharedDir d;
    ASSERT_TRUE(d.ok());
    ASSERT_TRUE(d.ok());
    scores::WriteAll(d.opt("SOLITARE.DAT"), scores::Bytes(Pattern()));
    ASSERT_EQ(c.plant(d), 0);
    std::string log;
    tScore mine = Rec("Night Owl", 1000);
    EXPECT_EQ(UpdateAsRootDoor(mine, &log), c.result);
    EXPECT_EQ(scores::ReadAll(d.victim()), "keep");
    if (c.log[0] != '\0') {
      EXPECT_TRUE(Has(log, c.log)) << log;
    }
    std::vector<tScore> want = Pattern();
    if (c.result == 1) {
      want.insert(want.begin(), mine);
      want.resize(SCORE_RECORDS);
    }
    EXPECT_EQ(scores::ReadAll(d.opt("SOLITARE.DAT")), scores::Bytes(want));
  }
}

// A member holding the nodes' lock for good: each update gives up after the wait, says so in
// the log, and leaves the table as it was.
TEST(ScoreSharing, ALockHeldForGoodIsReported) {
  NEED_ROOT();
  SharedDir d;
  ASSERT_TRUE(d.ok());
  scores::WriteAll(d.opt("SOLITARE.DAT"), scores::Bytes(Pattern()));
  // The door made the lock, for the whole group: the member may open it, and lock it.
  {
    std::string log;
    ASSERT_EQ(UpdateAsRootDoor(Rec("Early Bird", 1), &log), 0);
  }
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  std::fflush(nullptr);
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    close(release[1]);
    gid_t group = kGroup;
    if (setgroups(1, &group) != 0 || setgid(kGroup) != 0 || setuid(kMember) != 0) _exit(1);
    int fd = open(d.opt("SOLITARE.LCK").c_str(), O_RDWR);
    struct flock lk;
    std::memset(&lk, 0, sizeof lk);
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    char ok = fd >= 0 && fcntl(fd, F_SETLK, &lk) == 0 ? 'L' : 'E';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    char c;
    while (read(release[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  EXPECT_EQ(ok, 'L') << "the member could not lock the door's lock file";
  std::string log;
  EXPECT_EQ(UpdateAsRootDoor(Rec("Night Owl", 1000), &log), SCORE_UPDATE_NOT_LOCKED);
  EXPECT_TRUE(Has(log, "SOLITARE.LCK was held by another node for more than 10 seconds")) << log;
  EXPECT_EQ(scores::ReadAll(d.opt("SOLITARE.DAT")), scores::Bytes(Pattern()));
  close(release[1]);
  int status = 0;
  while (waitpid(holder, &status, 0) < 0 && errno == EINTR) {
  }
  // Let go, the next update gets through.
  EXPECT_EQ(UpdateAsRootDoor(Rec("Night Owl", 1000), &log), 1);
}

// Three board users in the group each save a game: all three entries stay. The first, whose
// umask lets everyone write, makes the table; the others have umask 022. Someone outside the
// group can neither save a game nor change the table by hand.
TEST(ScoreSharing, ThreeMembersEachSaveAndAllEntriesStay) {
  NEED_ROOT();
  SharedDir d;
  ASSERT_TRUE(d.ok());
  const uid_t members[] = {kMember, kMember2, kMember3};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    char name[36];
    std::snprintf(name, sizeof name, "Member %d", i + 1);
    EXPECT_EQ(UpdateAs(members[i], Rec(name, 100 + i), i == 0 ? 0 : 022), 1 + 10)
        << "each is the best so far";
  }
  std::vector<tScore> seen = ZeroTable();
  int opened = 0;
  ASSERT_EQ(SolitLoadScoreTable(seen.data(), nullptr, &opened), 1);
  EXPECT_STREQ(seen[0].szPlayerName, "Member 3");
  EXPECT_STREQ(seen[1].szPlayerName, "Member 2");
  EXPECT_STREQ(seen[2].szPlayerName, "Member 1");
  EXPECT_STREQ(seen[3].szPlayerName, "Quillbrook");
  // Made by the first member, for the group and nobody else, whatever that member's umask.
  struct stat st;
  ASSERT_EQ(stat(d.opt("SOLITARE.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kMember);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ASSERT_EQ(stat(d.opt("SOLITARE.LCK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);

  std::string before = scores::ReadAll(d.opt("SOLITARE.DAT"));
  EXPECT_EQ(UpdateAs(kOutsider, Rec("Outsider", 30000)), SCORE_UPDATE_NOT_LOCKED + 10);
  int outsider = AsUser(kOutsider, [&] {
    if (open(d.opt("SOLITARE.DAT").c_str(), O_WRONLY) >= 0) return 2;
    if (open(d.opt("SOLITARE.LCK").c_str(), O_WRONLY) >= 0) return 3;
    return 0;
  });
  EXPECT_EQ(outsider, 0);
  EXPECT_EQ(scores::ReadAll(d.opt("SOLITARE.DAT")), before);
}

// Each member's node log is that member's, made for the group; a member's log is no place for
// another user's entries, a root-run door's included.
TEST(ScoreSharing, ANodesLogBelongsToItsUser) {
  NEED_ROOT();
  SharedDir d;
  ASSERT_TRUE(d.ok());
  int made = AsUser(kMember, [&] {
    std::FILE *f = door::os::open_append_regular(d.opt("SOL_0001.LOG"));
    return f != nullptr && std::fputs("mine\n", f) >= 0 && std::fclose(f) == 0 ? 0 : 1;
  });
  ASSERT_EQ(made, 0);
  struct stat st;
  ASSERT_EQ(stat(d.opt("SOL_0001.LOG").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  int other = AsUser(kMember2, [&] {
    errno = 0;
    return door::os::open_append_regular(d.opt("SOL_0001.LOG")) == nullptr && errno == EPERM ? 0
                                                                                             : 1;
  });
  EXPECT_EQ(other, 0) << "another member wrote into the member's log";
  // A log planted open to everyone gets nothing from the root-run door, which tells the sysop.
  ASSERT_EQ(chmod(d.opt("SOL_0001.LOG").c_str(), 0666), 0);
  visit::Session s;
  testing::internal::CaptureStderr();
  bool written = true;
  s.run([&] {
    std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%s",
                  d.opt("SOL_0001.LOG").c_str());
    written = od_log_write((char *)"a caller's entry");
  });
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(scores::ReadAll(d.opt("SOL_0001.LOG")), "mine\n");
  EXPECT_TRUE(
      Has(told, "no log is written to " + d.opt("SOL_0001.LOG") + ": it belongs to another user"))
      << told;
}

}  // namespace
