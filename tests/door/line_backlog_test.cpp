// A caller who sends and does not read, under the virtual clock: the door as the telnet server
// keeps what it owes such a line bounded, leaves input unread beyond a small bound, and gives
// up a line that falls too far behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door.h"
#include "fakes.h"
#include "tempdir.h"
#include "testing.h"

namespace {

struct Ended {
  int code;
};
[[noreturn]] void throw_end(int code) { throw Ended{code}; }

// A caller's line that takes nothing while `full`, and counts what the door read from it.
class StuckLine : public fakes::ScriptedLine {
 public:
  bool full = false;
  std::string taken;
  size_t read_total = 0;

  long read(uint8_t *buf, size_t cap) override {
    long n = ScriptedLine::read(buf, cap);
    if (n > 0) read_total += static_cast<size_t>(n);
    return n;
  }
  long send_some(const uint8_t *data, size_t len) override {
    if (dead) return -1;
    if (full || len == 0) return 0;
    taken.append(reinterpret_cast<const char *>(data), len);
    return static_cast<long>(len);
  }
};

class Backlog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = visit::make_temp_dir("backlog");
    ASSERT_FALSE(dir_.empty());
    door::testing::reset();
    clock_.caller = &line_;
    door::testing::install_clock(&clock_);
    door::testing::install_caller(&line_);
    door::testing::install_console(nullptr);
    door::testing::replace_exit(throw_end);
    std::snprintf(od_control.user_name, sizeof od_control.user_name, "Guest");
    od_control.user_timelimit = 60;
    od_control.baud = 38400;
    od_control.user_ansi = 1;
    std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%s/SOL_0001.LOG",
                  dir_.c_str());
    std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", dir_.c_str());
    door::testing::start_preset();
    door::testing::serve_telnet();
  }
  void TearDown() override {
    door::testing::reset();
    visit::remove_tree(dir_);
  }

  std::string dir_;
  fakes::VirtualClock clock_{0, fakes::WhenExhausted::kLetTimePass, true};
  StuckLine line_;
};

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string kWillNaws = "\xff\xfb\x1f", kDontNaws = "\xff\xfe\x1f";

// Every IAC WILL NAWS asks for a refusal. While the line takes nothing, the door reads a few
// kilobytes and then leaves the flood where it is; once the line takes again it reads on and
// answers once per read, not once per request.
TEST_F(Backlog, AFloodFromAClientWhoDoesNotReadIsLeftUnreadAndAnsweredOnce) {
  ASSERT_NE(line_.taken.find("\xff\xfb\x01"), std::string::npos) << "the door's requests";
  line_.full = true;
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += kWillNaws;
  line_.inbox = flood + "k";
  for (int pass = 0; pass < 200; ++pass) od_kernel();
  EXPECT_LE(line_.read_total, 8192u) << "read while the line took nothing";
  EXPECT_GT(line_.inbox.size(), flood.size() - 8192) << "left in the line";

  line_.full = false;
  line_.taken.clear();
  char key = 0;
  for (int pass = 0; pass < 200 && key == 0; ++pass) {
    od_sleep(0);
    key = od_get_key(FALSE);
  }
  EXPECT_EQ(key, 'k') << "the keys behind the flood";
  EXPECT_EQ(line_.read_total, flood.size() + 1);
  // At most one refusal per read of 512 bytes, where answering every request sent 100,000.
  EXPECT_GE(count(line_.taken, kDontNaws), 1u);
  EXPECT_LE(count(line_.taken, kDontNaws), flood.size() / 512 + 2);
}

// Output the line does not take piles up only to a limit: beyond it the line is dead, and the
// visit ends as at a hang-up.
TEST_F(Backlog, ALineThatFallsTooFarBehindIsHungUp) {
  od_control.user_ansi = 0;  // plain text is sent whether or not the line is behind
  line_.full = true;
  std::string text(1000, 'x');
  int code = -1;
  int written = 0;
  try {
    for (; written < 1000; ++written) {
      od_disp_str(text.c_str());
      od_sleep(0);
    }
  } catch (const Ended &e) {
    code = e.code;
  }
  EXPECT_EQ(code, 1) << "carrier lost";
  EXPECT_GE(written * text.size(), 256u * 1024 - text.size());
  EXPECT_LE(written * text.size(), 257u * 1024);
}

}  // namespace
