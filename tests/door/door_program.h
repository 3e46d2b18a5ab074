// A door program for whole visits in which the game plays no part (visit::run_program). It
// starts the door as the game does and shows and records what the visit tests look at.
//
// Words on its command line that the door ignores steer it:
//   +local-keys  after start-up, the sysop keys of a local visit: only the shell is left
//   +sleep       every key is followed by a 50-second pause, like the title's
//   +shell       the shell is shell.sh from the program directory (on Windows, WIN_SHELL: a
//                batch file cannot stand for %COMSPEC%, which runs batch files itself)
//   +touch-drop  changes DOOR32.SYS behind the door's back once the door has started
// Row 1 shows "left <minutes> name <caller>", refreshed around every key; row 2 lists the keys
// read (printable ones as they are, others as '.'); row 3 "from <location>"; q ends the
// program normally.
// Files it writes into its directory: heard.txt, one line "<virtual ms> <text>" per message
// handed to the time-message hook (CR and LF written as \r and \n); after.txt, written by an exit
// handler registered before the door starts, so that it runs after the door's own: the caller's
// security and minutes then, and the log's last line as that handler found it.
#ifndef TANDRELLE_TESTS_DOOR_PROGRAM_H
#define TANDRELLE_TESTS_DOOR_PROGRAM_H

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core.h"
#include "door.h"
#include "sysenv.h"

namespace door_program {

inline std::string &program_dir() {
  static std::string dir;
  return dir;
}

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last line of a text, without its line end.
inline std::string last_line(const std::string &text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

inline void heard(char *msg) {
  std::string line = std::to_string(door::clock().mono_ms()) + " ";
  for (const char *p = msg; *p; ++p) {
    if (*p == '\n') {
      line += "\\n";
    } else if (*p == '\r') {
      line += "\\r";
    } else {
      line += *p;
    }
  }
  std::FILE *f = std::fopen((program_dir() + "heard.txt").c_str(), "ab");
  if (f == nullptr) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

inline void after_door() {
  std::string log = read_text(program_dir() + "SOL_0001.LOG");
  std::FILE *f = std::fopen((program_dir() + "after.txt").c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "security %u\nleft %d\nlast %s\n", od_control.user_security,
               od_control.user_timelimit, last_line(log).c_str());
  std::fclose(f);
  // As the game's farewell does: door calls after the door has closed must do no harm.
  od_set_cursor(4, 1);
  od_printf("bye");
  od_exit(0, FALSE);
}

inline void show(const std::string &keys) {
  od_set_color(7, 0);
  od_set_cursor(1, 1);
  od_clr_line();
  od_printf("left %d name %s", od_control.user_timelimit, od_control.user_name);
  od_set_cursor(2, 1);
  od_clr_line();
  od_printf("keys %s", keys.c_str());
  od_set_cursor(3, 1);
  od_clr_line();
  od_printf("from %s", od_control.user_location);
}

inline int main(int argc, char **argv) {
  static char config[512];
  std::string dir = argv[0];
  dir.resize(dir.rfind('/') + 1);
  program_dir() = dir;
  bool local_keys = false, sleeping = false, touch_drop = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "+local-keys") == 0) local_keys = true;
    if (std::strcmp(argv[i], "+sleep") == 0) sleeping = true;
    if (std::strcmp(argv[i], "+touch-drop") == 0) touch_drop = true;
    if (std::strcmp(argv[i], "+shell") == 0) {
#ifdef _WIN32
      visit::set_env("COMSPEC", WIN_SHELL);
#else
      std::string sh = dir + "shell.sh";
      ::chmod(sh.c_str(), 0755);
      visit::set_env("SHELL", sh);
#endif
    }
  }
  std::strcpy(od_control.od_prog_name, "Tandrelle");
  od_control.od_time_msg_func = heard;
  od_control.od_config_file = ODConfigInit;
  std::snprintf(config, sizeof config, "%sTANDRELL.CFG", dir.c_str());
  od_control.od_config_filename = config;
  od_parse_cmd_line(argc, argv);
  std::atexit(after_door);
  od_init();
  std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%sSOL_0001.LOG",
                dir.c_str());
  od_log_write(const_cast<char *>("playing"));
  if (touch_drop) {
    std::FILE *f = std::fopen((dir + "DOOR32.SYS").c_str(), "ab");
    if (f != nullptr) {
      std::fputs("touched\r\n", f);
      std::fclose(f);
    }
  }
  if (local_keys) {
    od_control.key_chat = od_control.key_hangup = od_control.key_keyboardoff = 0;
    od_control.key_lesstime = od_control.key_moretime = od_control.key_lockout = 0;
    od_control.key_sysopnext = od_control.key_drop2bbs = 0;
    od_control.key_dosshell = 0x2400;
  }
  std::string keys;
  for (;;) {
    show(keys);
    char k = od_get_key(TRUE);
    keys += (k >= 32 && k < 127) ? k : '.';
    show(keys);
    if (k == 'q') return 0;
    if (sleeping) od_sleep(50000);
  }
}

}  // namespace door_program

#endif
