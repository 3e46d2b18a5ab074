// The harness itself: virtual time, scripted input, snapshots, and the terminal check.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "door.h"
#include "testing.h"
#include "visit.h"

namespace {

TEST(Harness, ScriptedKeyArrivesAtTheWaitAndTheScreenIsSnapshotted) {
  visit::Session s;
  char key = 0;
  EXPECT_TRUE(s.run([&] {
    od_set_color(15, 1);
    od_clr_scr();
    od_printf("`bright yellow red`Hello");
    s.type("x");
    key = od_get_key(TRUE);
  }));
  EXPECT_EQ(key, 'x');
  ASSERT_EQ(s.waits().size(), 1u);
  const visit::Snapshot &w = s.waits()[0];
  EXPECT_EQ(w.trimmed(1), "Hello");
  EXPECT_EQ(w.at(1, 1), 0x4E);
  EXPECT_EQ(w.at(2, 1), 0x1F);
  EXPECT_EQ(w.col, 6);
  EXPECT_EQ(s.now_ms(), 0);
}

TEST(Harness, ExhaustedScriptThrowsInsteadOfWaitingForever) {
  visit::Session s;
  EXPECT_FALSE(s.run([] { od_get_key(TRUE); }));
  EXPECT_TRUE(s.out_of_input());
  EXPECT_EQ(s.exit_code(), -1);
}

TEST(Harness, BytesSentBehindTheEncodersBackAreCaught) {
  visit::Session s;
  s.type("a");
  s.type("b");
  EXPECT_NONFATAL_FAILURE(
      s.run([] {
        od_printf("ok");
        od_get_key(TRUE);
        // A stray character at the cursor: the terminal now differs from the model.
        door::testing::send_behind_encoder("Z");
        od_get_key(TRUE);
      }),
      "differs from the model at row 1, column 3");
}

}  // namespace
