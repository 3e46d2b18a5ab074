// The league command as a process of its own. Killed in the middle, it loses and doubles nothing:
// the command runs in a child process that kills itself (SIGKILL) right after its n-th change to a
// file, for every n until a run gets through; a second, whole run follows, and the league must then
// stand as if the first had never been stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "league.h"
#include "league_helpers.h"
#include "league_net.h"
#include "leaguework.h"

namespace {

using league::Board;
using league::Names;
using league::ReadAll;
using league::WriteAll;
namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

int gStepsLeft = 0;

void KillAtStep(const char *) {
  if (--gStepsLeft == 0) raise(SIGKILL);
}

// From the n-th file change on, no file may grow: the next write into one kills the run
// (SIGXFSZ) in the middle of a file it has made but not yet filled, as a kill between two system
// calls does.
void KillAtNextWriteAfterStep(const char *) {
  if (--gStepsLeft != 0) return;
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  setrlimit(RLIMIT_FSIZE, &none);
}

class LeagueKill : public league::LeagueNet {
 protected:
  // The league command for the board in a child killed at its n-th file change; true when it
  // was killed, false when it ended first (with code 0, checked).
  // With at_write, killed at its first write into a file after the n-th change instead.
  bool RunKilledAt(const Board &b, int n, bool at_write = false) {
    config_name_ = Config(b);
    od_control.od_config_filename = config_name_.data();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      gStepsLeft = n;
      signal(SIGXFSZ, SIG_DFL);
      SolitLeagueSetStepHook(at_write ? KillAtNextWriteAfterStep : KillAtStep);
      _exit(SolitLeagueCommand());
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == (at_write ? SIGXFSZ : SIGKILL);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << n;
    return false;
  }

  void Fresh(const Board &b) {
    fs::remove_all(Dir(b));
    WriteConfig(b, "");
  }

  // A flow file lists every file once.
  void ExpectListedOnce(const std::string &flow, int n) {
    std::vector<std::string> lines;
    league::ReadAll(flow);
    SolitLeagueLines(ReadAll(flow), &lines);
    std::set<std::string> once(lines.begin(), lines.end());
    EXPECT_EQ(once.size(), lines.size()) << "step " << n << ": " << ReadAll(flow);
  }

  // Nothing of a run stays behind: no busy flag, no temporary file (after a run stopped while it
  // wrote one, the next run of the same work writes it again).
  void ExpectTidy(const Board &b, int n) {
    for (const auto &e : fs::recursive_directory_iterator(Dir(b))) {
      std::string name = e.path().filename().string();
      EXPECT_NE(e.path().extension(), ".bsy") << "step " << n << ": " << e.path();
      EXPECT_NE(e.path().extension(), ".tmp") << "step " << n << ": " << e.path();
    }
  }
};

const char kHubTable[] =
    "TANDRELLE LEAGUE TABLE 1\nFROM\t2:5020/1\nTO\t2:5020/7\nSERIAL\t5\n"
    "E\t900\t01:00\t01-01-27\t3:10/20.5\t4\tBob's Den\tZed\n"
    "END\t1\n";

TEST_F(LeagueKill, AMemberKilledAtAnyStepPacksEachRecordOnce) {
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 200) << "the run never got through";
    Fresh(ann_);
    Fresh(hub_);
    Record(ann_, "100-1-1-1.tlr", 300, "Ann");
    Record(ann_, "100-1-1-2.tlr", 120, "Cy");
    Record(ann_, "100-1-1-3.tlr", 50, "Ann");
    WriteAll(Inbound(ann_) + "/tl_2-5020-1-0_5_2-5020-7-0.tlt", kHubTable);
    bool killed = RunKilledAt(ann_, n);
    ASSERT_EQ(Run(ann_), 0) << "step " << n;
    ASSERT_EQ(Run(ann_), 0) << "step " << n;
    ExpectTidy(ann_, n);
    EXPECT_TRUE(Names(League(ann_, "OUTBOX")).empty()) << "step " << n;
    EXPECT_TRUE(Names(Inbound(ann_)).empty()) << "step " << n;
    EXPECT_EQ(Table(ann_), (Entries{"900 Zed @3:10/20.5 Bob's Den"})) << "step " << n;
    ExpectListedOnce(Dir(ann_) + "/outb/139c0001.flo", n);
    Carry(ann_, hub_);
    ASSERT_EQ(Run(hub_), 0) << "step " << n;
    EXPECT_EQ(Table(hub_), (Entries{"300 Ann @2:5020/7 Ann's Place", "120 Cy @2:5020/7 Ann's Place",
                                    "50 Ann @2:5020/7 Ann's Place"}))
        << "step " << n;
    if (!killed) break;
  }
  // Every change the run makes was a place to stop it.
  RecordProperty("steps", n);
  EXPECT_GE(n, 8);
}

TEST_F(LeagueKill, AHubKilledAtAnyStepMergesEachRecordOnce) {
  const std::string ann_packet =
      "TANDRELLE LEAGUE PACKET 1\nFROM\t2:5020/7\nTO\t2:5020/1\nBOARD\tAnn's Place\n"
      "R\t1\t300\t03:21\t01-02-27\tAnn\nR\t2\t120\t03:21\t01-02-27\tCy\nEND\t2\n";
  const std::string bob_packet =
      "TANDRELLE LEAGUE PACKET 1\nFROM\t3:10/20.5\nTO\t2:5020/1\nBOARD\tBob's Den\n"
      "R\t1\t200\t03:21\t01-02-27\tAnn\nEND\t1\n";
  const Entries want = {"300 Ann @2:5020/7 Ann's Place", "250 Dee @2:5020/1 Hub Board",
                        "200 Ann @3:10/20.5 Bob's Den", "120 Cy @2:5020/7 Ann's Place"};
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 200) << "the run never got through";
    Fresh(hub_);
    Fresh(ann_);
    Fresh(bob_);
    Record(hub_, "100-1-1-1.tlr", 250, "Dee");
    WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp", ann_packet);
    WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp.1", ann_packet);  // binkd's copy: once
    WriteAll(Box(bob_) + "/tl_3-10-20-5_1.tlp", bob_packet);
    bool killed = RunKilledAt(hub_, n);
    // binkd may have sent a table before the second run, or only after it.
    if (n % 2 == 0) Carry(hub_, ann_);
    ASSERT_EQ(Run(hub_), 0) << "step " << n;
    // The same packet arriving again after the run: still once.
    WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp", ann_packet);
    ASSERT_EQ(Run(hub_), 0) << "step " << n;
    ExpectTidy(hub_, n);
    EXPECT_TRUE(Names(Box(ann_)).empty()) << "step " << n;
    EXPECT_TRUE(Names(League(hub_, "OUTBOX")).empty()) << "step " << n;
    EXPECT_EQ(Table(hub_), want) << "step " << n;
    ExpectListedOnce(Dir(hub_) + "/outb/139c0007.hlo", n);
    ExpectListedOnce(Dir(hub_) + "/outb.003/000a0014.pnt/00000005.hlo", n);
    Carry(hub_, ann_);
    Carry(hub_, bob_);
    ASSERT_EQ(Run(ann_), 0) << "step " << n;
    ASSERT_EQ(Run(bob_), 0) << "step " << n;
    EXPECT_EQ(Table(ann_), want) << "step " << n;
    EXPECT_EQ(Table(bob_), want) << "step " << n;
    if (!killed) break;
  }
  RecordProperty("steps", n);
  EXPECT_GE(n, 8);
}

// A run killed after it has made a file and before it has written into it: a busy flag it leaves
// so must not be taken for binkd's, which would keep the board's files from it for good.
TEST_F(LeagueKill, ARunKilledBetweenMakingAFileAndFillingItCutsNoBoardOff) {
  const std::string ann_packet =
      "TANDRELLE LEAGUE PACKET 1\nFROM\t2:5020/7\nTO\t2:5020/1\nBOARD\tAnn's Place\n"
      "R\t1\t300\t03:21\t01-02-27\tAnn\nEND\t1\n";
  int flags_made = 0;
  for (const Board *b : {&ann_, &hub_}) {
    int n = 1;
    for (;; ++n) {
      ASSERT_LT(n, 200) << b->name << ": the run never got through";
      Fresh(hub_);
      Fresh(ann_);
      if (b == &ann_)
        Record(ann_, "100-1-1-1.tlr", 300, "Ann");
      else
        WriteAll(Box(ann_) + "/tl_2-5020-7-0_1.tlp", ann_packet);
      bool killed = RunKilledAt(*b, n, true);
      for (const auto &e : fs::recursive_directory_iterator(Dir(*b)))
        if (e.path().extension() == ".bsy" && fs::file_size(e.path()) == 0) ++flags_made;
      ASSERT_EQ(Run(*b), 0) << b->name << " step " << n;
      ExpectTidy(*b, n);
      // What the killed run left for the mailer was handed to it by the next run.
      std::string flow = b == &ann_ ? Dir(ann_) + "/outb/139c0001.flo" : FlowFile(hub_, ann_);
      EXPECT_NE(ReadAll(flow).find(b == &ann_ ? "/tl_2-5020-7-0_1.tlp\n" : "_2-5020-7-0.tlt\n"),
                std::string::npos)
          << b->name << " step " << n << ": " << ReadAll(flow);
      Carry(*b, b == &ann_ ? hub_ : ann_);
      ASSERT_EQ(Run(b == &ann_ ? hub_ : ann_), 0) << b->name << " step " << n;
      EXPECT_EQ(Table(b == &ann_ ? hub_ : ann_), (Entries{"300 Ann @2:5020/7 Ann's Place"}))
          << b->name << " step " << n;
      if (!killed) break;
    }
    RecordProperty("steps_" + b->name, n);
    EXPECT_GE(n, 6) << b->name;
  }
  // Each busy flag the killed runs made appeared whole.
  EXPECT_EQ(flags_made, 0);
}

// The program itself, as the board's scheduler starts it: stdin is a pipe holding keys that must
// stay unread, stdout a pipe that gets the summary line only.
TEST_F(LeagueKill, TheProgramRunsTheLeagueWithoutTouchingTheLine) {
  Record(ann_, "100-1-1-1.tlr", 300, "Ann");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(in[1], "keys", 4), 4);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    std::string cfg = Config(ann_);
    execl(TANDRELL_BINARY, TANDRELL_BINARY, "-league", "-C", cfg.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string said;
  char buf[512];
  ssize_t got;
  while ((got = read(out[0], buf, sizeof buf)) > 0) said.append(buf, (size_t)got);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(said,
            "League: 1 packed, 0 merged, 0 received before, 0 refused, 1 handed to the mailer, 0 "
            "waiting; table 0\n");
  // The keys are still in the pipe: nothing read them.
  close(in[1]);
  char keys[8] = {0};
  EXPECT_EQ(read(in[0], keys, sizeof keys), 4);
  close(in[0]);
  EXPECT_TRUE(fs::exists(Dir(ann_) + "/outb/139c0001.flo"));
}

// In a league directory its group may write, the league's files are the group's to read and
// write too, whichever member's process made them: the doors of several users read LEAGUE.DAT.
TEST_F(LeagueKill, TheLeaguesFilesAreSharedWithTheDirectorysGroup) {
  fs::permissions(League(ann_), fs::perms::group_all, fs::perm_options::add);
  Record(ann_, "100-1-1-1.tlr", 300, "Ann");
  mode_t old_mask = umask(022);
  int code = Run(ann_);
  umask(old_mask);
  ASSERT_EQ(code, 0);
  for (const char *name : {"LEAGUE.DAT", "LEAGUE.LOG", "LEAGUE.LCK", "OUT/tl_2-5020-7-0_1.tlp"}) {
    struct stat st;
    ASSERT_EQ(stat(League(ann_, name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0060, 0060u) << name;
    EXPECT_EQ(st.st_mode & 0002, 0u) << name;
  }
  struct stat st;
  ASSERT_EQ(stat(League(ann_, "REFUSED").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0070, 0070u);
}

}  // namespace
