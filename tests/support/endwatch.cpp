// The end watch: an exit handler that turns an end in the middle of a test into a failure.
#include "endwatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace visit {

namespace {

// Plain storage: the handler runs while the process ends, when nothing else may be trusted.
char g_running[512];  // "Suite.Name" of the test now running; empty between tests
bool g_end_expected = false;

class TestWatch : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &test) override {
    std::snprintf(g_running, sizeof g_running, "%s.%s", test.test_suite_name(), test.name());
    g_end_expected = false;
  }
  void OnTestEnd(const ::testing::TestInfo &) override {
    g_running[0] = '\0';
    g_end_expected = false;
  }
};

void on_end() {
  if (g_running[0] == '\0' || g_end_expected) return;
  std::fflush(stdout);
  std::fprintf(stdout,
               "\n[  FAILED  ] %s tried to end the process in the middle of the test; a test "
               "ends by its assertions\n",
               g_running);
  std::fflush(stdout);
  // From inside an exit handler: end now, with a failure, whatever code exit() was given.
  std::_Exit(1);
}

}  // namespace

void watch_ends() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestWatch);
  std::atexit(on_end);
#if !defined(_WIN32) || defined(_UCRT)
  // MinGW's older C library (msvcrt) has no quick_exit.
  at_quick_exit(on_end);
#endif
}

void expect_exit() { g_end_expected = true; }

}  // namespace visit
