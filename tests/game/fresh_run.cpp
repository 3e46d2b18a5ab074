// Every game test starts as a fresh process of the game would: the run's counters and the
// documented globals at their first values, whatever the tests before it did. Run whole or
// shuffled, no test then depends on which ran before it.
#include <gtest/gtest.h>

#include <cstring>

#include "solitare.h"

namespace {

class FreshRun : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override {
    SolitRunStart();
    gszFilePath[0] = '\0';
    gszScoreFile[0] = '\0';
    gbDebugLogFlg = 0;
    gcHeartChar = 3;
    gcDiamondChar = 4;
    gcClubChar = 5;
    gcSpadeChar = 6;
    gtGameTimerStart = 0;
    gtGameTimerEnd = 0;
  }
};

const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRun);
  return true;
}();

}  // namespace
