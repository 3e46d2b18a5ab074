#include <gtest/gtest.h>
#include <cstdio>
#include "solitare.h"
#include "visit.h"
int SolitProgramMain(int argc, char **argv);
TEST(FrameExplore, Local) {
  visit::ProgramOptions o;
  o.entry = SolitProgramMain;
  o.args = {"-L", "-USERNAME", "Sysop", "-N", "7"};
  o.files["TANDRELL.CFG"] = "DEBUGLOGGING\n";
  o.console_is_tty = true;
  o.script = {{"Y"}};
  visit::ProgramRun r = visit::run_program(o);
  printf("exit %d waits %zu vterm '%s'\nstdout '%s'\n", r.exit_code, r.waits.size(), r.vterm_error.c_str(), r.stdout_text.c_str());
  for (auto &w : r.waits) { printf("--- t=%lld\n", (long long)w.t_ms); for (int i = 1; i <= 25; i++) printf("%2d|%s\n", i, w.trimmed(i).c_str()); }
  printf("--- final\n"); for (int i = 1; i <= 25; i++) printf("%2d|%s\n", i, r.final_screen.trimmed(i).c_str());
  printf("log: %s\n", r.read_file("SOL_0007.LOG").c_str());
  printf("console tail: "); std::string t = r.console_sent.substr(r.console_sent.size() > 300 ? r.console_sent.size() - 300 : 0); for (unsigned char c : t) printf(c < 32 ? "\\x%02X" : "%c", c); printf("\n");
}
