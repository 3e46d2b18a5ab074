// The suites' process apart from its starter: standard input at its end and a stand-in shell.
#include "isolate.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "sysenv.h"
#include "tempdir.h"
#ifdef _WIN32
#include <windows.h>

#include "winspawn.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace visit {

namespace {

std::string g_shell_dir;  // the stand-in's directory; empty where there is none
long g_owner = 0;         // the process that made it: a forked child leaves it be

long this_process() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(::getpid());
#endif
}

void remove_stand_in() {
  if (this_process() == g_owner) remove_tree(g_shell_dir);
}

}  // namespace

void isolate_process() {
#ifdef _WIN32
#ifdef TANDRELLE_STAND_IN_SHELL
  // The door starts %COMSPEC%: the stand-in notes its start in the file named beside it.
  g_shell_dir = make_temp_dir("tandrelle-shell");
  if (g_shell_dir.empty()) return;
  g_owner = this_process();
  std::atexit(remove_stand_in);
#if !defined(_WIN32) || defined(_UCRT)
  at_quick_exit(remove_stand_in);
#endif
  set_env("TANDRELLE_STAND_IN_RECORD", windows_path(g_shell_dir + "/started"));
  set_env("COMSPEC", windows_path(TANDRELLE_STAND_IN_SHELL));
#endif
#else
  int in[2];
  if (::pipe(in) == 0) {
    ::close(in[1]);
    ::dup2(in[0], 0);
    if (in[0] != 0) ::close(in[0]);
  }
  g_shell_dir = make_temp_dir("tandrelle-shell");
  if (g_shell_dir.empty()) return;
  g_owner = this_process();
  std::atexit(remove_stand_in);
#if !defined(_WIN32) || defined(_UCRT)
  at_quick_exit(remove_stand_in);
#endif
  std::string shell = g_shell_dir + "/shell";
  {
    std::ofstream out(shell, std::ios::trunc);
    out << "#!/bin/sh\n"
        << "# The sysop's shell while the tests run: notes that it was started, and ends.\n"
        << "echo started >>'" << g_shell_dir << "/started'\n";
  }
  ::chmod(shell.c_str(), 0700);
  set_env("SHELL", shell);
#endif
}

int stand_in_shell_starts() {
  if (g_shell_dir.empty()) return -1;
  std::ifstream in(g_shell_dir + "/started");
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

}  // namespace visit
