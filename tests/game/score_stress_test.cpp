// Many nodes on one score file: sixteen processes finishing games at once lose no entry, and
// writers killed at any instant leave the old table or the new one, never anything else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "score_helpers.h"
#include "scorefile.h"
#include "solitare.h"

namespace {

using scores::Rec;
using scores::ScoreDir;

// The nodes here run without a door: between attempts they simply sleep a little.
void NodePause() {
  struct timespec ts = {0, 2 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

std::vector<tScore> ZeroTable() {
  std::vector<tScore> t(SCORE_RECORDS);
  std::memset(t.data(), 0, t.size() * sizeof(tScore));
  return t;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ScoreStress, SixteenNodesAtOnceKeepEveryTopEntry) {
  // The file does not exist yet: creating it is part of the race.
  ScoreDir d;
  const int kNodes = 16, kGames = 25;
  std::vector<int> points(kNodes * kGames);
  std::iota(points.begin(), points.end(), 1);
  std::shuffle(points.begin(), points.end(), std::mt19937(7));
  auto record = [&](int node, int game) {
    char name[36];
    std::snprintf(name, sizeof name, "Node %02d game %02d", node, game);
    return Rec(name, points[node * kGames + game]);
  };

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> pids;
  for (int node = 0; node < kNodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char c;
      // Every node starts when the gate closes.
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      for (int game = 0; game < kGames; ++game) {
        std::vector<tScore> t = ZeroTable();
        tScore mine = record(node, game);
        if (SolitUpdateScoreFile(t.data(), &mine, NodePause) < 0) _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : pids) EXPECT_EQ(WaitExit(pid), 0);

  std::vector<tScore> all;
  for (int node = 0; node < kNodes; ++node)
    for (int game = 0; game < kGames; ++game) all.push_back(record(node, game));
  std::sort(all.begin(), all.end(),
            [](const tScore &a, const tScore &b) { return a.iHighScore > b.iHighScore; });
  all.resize(SCORE_RECORDS);
  std::string got = d.data();
  ASSERT_EQ(got.size(), 810u);
  std::vector<tScore> table = ZeroTable();
  std::memcpy(table.data(), got.data(), got.size());
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(table[i].szPlayerName, all[i].szPlayerName);
    EXPECT_EQ(table[i].iHighScore, all[i].iHighScore);
  }
}

TEST(ScoreStress, KilledWritersLeaveTheOldTableOrTheNew) {
  ScoreDir d;
  std::vector<tScore> current = ZeroTable();
  for (int i = 0; i < SCORE_RECORDS; ++i) current[i] = Rec("Quillbrook", 15 - i, "99:99");
  ASSERT_EQ(SolitWriteScoreFile(current.data()), 1);

  const int kRounds = 300, kGamesPerWriter = 40;
  // Every game of a writer enters the table, so every update writes.
  auto record = [](int round, int game) {
    char name[36];
    std::snprintf(name, sizeof name, "Round %03d game %02d", round, game);
    return Rec(name, 20 + round * kGamesPerWriter + game);
  };
  std::mt19937 rng(11);
  int updatesSeen = 0, writtenUntold = 0;
  for (int round = 0; round < kRounds; ++round) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(progress[0]);
      for (int game = 0; game < kGamesPerWriter; ++game) {
        std::vector<tScore> t = ZeroTable();
        tScore mine = record(round, game);
        if (SolitUpdateScoreFile(t.data(), &mine, NodePause) <= 0) _exit(1);
        if (write(progress[1], "+", 1) != 1) _exit(2);
      }
      _exit(0);
    }
    close(progress[1]);
    // The kill lands anywhere: before the lock, in the journal, the write, the flush, after.
    // Every tenth writer is left alone: it must get all its updates through, which a lock left
    // behind by an earlier killed writer would prevent.
    const bool spared = round % 10 == 9;
    if (!spared) {
      struct timespec ts = {0, (long)(rng() % 3000) * 1000};
      nanosleep(&ts, nullptr);
      kill(pid, SIGKILL);
    }
    int code = WaitExit(pid);
    ASSERT_TRUE(code == 128 + SIGKILL || code == 0) << "writer failed with " << code;
    int done = 0;
    char buf[64];
    for (ssize_t n; (n = read(progress[0], buf, sizeof buf)) > 0;) done += (int)n;
    close(progress[0]);
    updatesSeen += done;
    if (spared) {
      ASSERT_EQ(done, kGamesPerWriter) << "round " << round << ": a spared writer was held up";
    }

    // The writer finished `done` updates and may have been killed just after the write of
    // the next one (or of its journal), before it could say so.
    std::vector<tScore> older = current;
    for (int game = 0; game < done; ++game) {
      tScore r = record(round, game);
      SolitAddHighScore(older.data(), &r);
    }
    std::vector<tScore> newer = older;
    tScore next = record(round, done);
    SolitAddHighScore(newer.data(), &next);
    // What a node reads: the table, or the journal a killed writer left, which the next
    // update finishes.
    std::vector<tScore> seen = ZeroTable();
    int opened = 0;
    ASSERT_EQ(SolitLoadScoreTable(seen.data(), nullptr, &opened), 1);
    std::string got = scores::Bytes(seen);
    if (d.data() != got) {
      // Only a writer killed between its journal and the end of its write leaves the file
      // behind the journal, and then the journal is whole.
      ASSERT_EQ(scores::ReadAll(d.path("SOLITARE.LCK")).size(), 818u) << "round " << round;
    }
    if (got == scores::Bytes(older)) {
      current = older;
    } else if (got == scores::Bytes(newer) && done < kGamesPerWriter) {
      current = newer;
      ++writtenUntold;
    } else {
      FAIL() << "round " << round << " after " << done << " updates: file of " << got.size()
             << " bytes is neither the old table nor the new one";
    }
  }
  // No lock outlives its killed holder: an update that does not wait at all gets through.
  std::vector<tScore> t = ZeroTable();
  tScore last = Rec("After the storm", 32000);
  EXPECT_EQ(SolitUpdateScoreFile(t.data(), &last, nullptr), 1);
  for (const std::string &name : d.names())
    EXPECT_TRUE(name == "SOLITARE.DAT" || name == "SOLITARE.LCK") << name;
  std::printf("[ figures  ] %d kills, %d updates told, %d killed after the write\n", kRounds,
              updatesSeen, writtenUntold);
}

}  // namespace
