// The sysop's shell while the Windows suites run (the suites' main names it in COMSPEC): notes
// its start in the file TANDRELLE_STAND_IN_RECORD names, and ends.
#include <cstdio>
#include <cstdlib>

int main() {
  const char *record = std::getenv("TANDRELLE_STAND_IN_RECORD");
  if (record == nullptr) return 1;
  std::FILE *f = std::fopen(record, "a");
  if (f == nullptr) return 1;
  std::fputs("started\n", f);
  return std::fclose(f) == 0 ? 0 : 1;
}
