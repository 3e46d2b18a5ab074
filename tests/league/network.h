// A league network on loopback for the tests: boards (a program directory with the built
// program and its configuration, the league's directory, binkd's outbound and inbounds and its
// configuration with session passwords), binkd and the league command run as real child
// processes, and the screen a caller's terminal shows after a visit.
#ifndef TANDRELLE_TESTS_LEAGUE_NETWORK_H
#define TANDRELLE_TESTS_LEAGUE_NETWORK_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace league {

std::string slurp(const std::string &path);
bool spill(const std::string &path, const std::string &text);
std::vector<std::string> lines_of(const std::string &text);
// The names in a directory, sorted; none when it is missing.
std::vector<std::string> names_in(const std::string &dir);

// A program's full path: looked up on PATH and in the system directories (binkd lives in
// /usr/sbin, which a user's PATH may lack); "" when it is nowhere.
std::string find_tool(const std::string &name);

// How a child process ended.
struct Ended {
  bool in_time = false;  // it ended within the bound (else it was killed)
  int code = -1;         // exit code, or -1
  int signal = 0;        // the signal that ended it, or 0
  std::string output;    // what it wrote on standard output and errors
};

// Runs argv[0] (a full path) in cwd with env (NAME=value) added, standard input empty, output
// and errors to a file in cwd that is returned in Ended::output and removed; waits on its end
// (and no longer) for at most timeout_ms, then kills it, and whatever is left in its group.
Ended run(const std::vector<std::string> &argv, const std::string &cwd, int timeout_ms,
          const std::vector<std::string> &env = {});

// A child that runs until the test ends: in a process group of its own, which is sent SIGTERM
// and then, unless it has ended within a second, SIGKILL.
class Daemon {
 public:
  Daemon() = default;
  ~Daemon() { stop(); }
  Daemon(const Daemon &) = delete;
  Daemon &operator=(const Daemon &) = delete;
  bool start(const std::vector<std::string> &argv, const std::string &cwd, const std::string &log);
  void stop();

 private:
  pid_t pid_ = -1;
};

// Checks `done` every 10 ms until it holds (true) or timeout_ms have passed (false).
bool wait_for(const std::function<bool()> &done, int timeout_ms);

// A TCP port on 127.0.0.1 that nothing listens on now; a wait (bounded) until something does.
int free_port();
bool wait_listening(int port, int timeout_ms);

// One board of the network.
struct Board {
  std::string name;      // LeagueBoardName
  std::string address;   // its FTN address, zone:net/node
  std::string password;  // its binkd session password with the hub ("" none)
  std::string root;      // everything of the board is under here
  int port = 0;          // binkd's iport

  std::string program() const { return root + "/door"; }  // tandrell and TANDRELL.CFG
  std::string league() const { return root + "/league"; }
  std::string outbound() const { return root + "/ftn/outbound"; }
  std::string inbound() const { return root + "/ftn/inbound"; }
  std::string nonsecure() const { return root + "/ftn/inbound-nonsecure"; }
  std::string partial() const { return root + "/ftn/partial"; }
  std::string binkd_config() const { return root + "/binkd.cfg"; }
  std::string binkd_log() const { return root + "/binkd.log"; }
  std::string flow_name() const;  // NNNNnnnn: its net and node in hex, as BSO names them
};

// Makes the board's directories, copies the built program in and writes both configurations.
bool set_up(const Board &b, const std::string &program, const std::string &door_cfg,
            const std::string &binkd_cfg);

// What a CP437 caller's terminal shows once it has received `sent`: libvterm, 24 rows of 80;
// rows count from 1, each the text without trailing blanks, every glyph above 127 as '?'.
std::vector<std::string> terminal_rows(const std::string &sent);

}  // namespace league

#endif
