// Starting a program on Windows the way the tests need it: standard input from NUL, standard
// output into a file, a time limit, the exit code back.
#ifndef TANDRELLE_TESTS_WINSPAWN_H
#define TANDRELLE_TESTS_WINSPAWN_H
#ifdef _WIN32

#include <string>

namespace visit {

struct Spawn {
  std::string exe;            // the program's path
  std::string command_line;   // whole, the program's own quoted name first
  std::string dir;            // its current directory ("": this one's)
  std::string out_path;       // its standard output ("": NUL)
  bool error_to_out = false;  // standard error into out_path too, else this process's
  int limit_ms = 120000;      // a program still running then is ended (exit code 128 + 14)
};

// Runs it and waits; its exit code, or -1 when it could not be started.
int spawn_and_wait(const Spawn &s);

// The path with Windows' separators.
std::string windows_path(std::string path);

}  // namespace visit

#endif
#endif
