// The suites' main: GoogleTest, or the child of a whole-program visit where there is no fork.
#include <gtest/gtest.h>

#include <cstring>

#include "endwatch.h"
#include "isolate.h"
#include "visit.h"

int main(int argc, char **argv) {
#ifdef _WIN32
  if (argc == 3 && std::strcmp(argv[1], visit::kProgramChildFlag) == 0)
    visit::run_program_child(argv[2]);
#endif
  testing::InitGoogleTest(&argc, argv);
  visit::watch_ends();
  visit::isolate_process();
  return RUN_ALL_TESTS();
}
