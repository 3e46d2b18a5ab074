// Fixture for the configuration, command-line and log tests: a clean od_control, a temporary
// directory as the current directory, and a way to run code that ends the process in a child.
#ifndef TANDRELLE_TESTS_FORMATS_FIXTURE_H
#define TANDRELLE_TESTS_FORMATS_FIXTURE_H

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "door.h"
#include "endwatch.h"
#include "formats.h"
#include "formats_internal.h"
#include "sysenv.h"
#include "tempdir.h"
#include "visit.h"
#include "winspawn.h"

namespace formats_test {

// A door program reduced to what these formats need, for visit::run_program: it names its
// configuration file in its own directory as the game does, starts the door, names the log
// after the settled node and writes one entry (the current directory, to show DoorDir).
inline int door_program(int argc, char **argv) {
  static char config[512];
  std::string dir = argv[0];
  dir.resize(dir.rfind('/') + 1);
  std::strcpy(od_control.od_prog_name, "Tandrelle");
  od_control.od_config_file = ODConfigInit;
  std::snprintf(config, sizeof config, "%sTANDRELL.CFG", dir.c_str());
  od_control.od_config_filename = config;
  od_parse_cmd_line(argc, argv);
  od_init();
  std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%sSOL_%04d.LOG",
                dir.c_str(), od_control.od_node);
  std::string entry = "in " + std::filesystem::current_path().generic_string();
  od_log_write(entry.data());
  return 0;
}

struct ChildResult {
  int exit_code = -1;  // 128 + signal when killed
  std::string out;     // what the child wrote to standard output
};

#ifndef _WIN32
// Runs body in a forked child with standard output captured; a body that returns exits 99.
inline ChildResult run_child(const std::function<void()> &body) {
  std::fflush(stdout);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
    visit::expect_exit();
    body();
    std::fflush(stdout);
    ::_exit(99);
  }
  ::close(fds[1]);
  ChildResult result;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Runs the built program copied into dir (so that its own directory is dir), with the
// arguments, standard input at its end (an empty pipe) and dir as the current directory.
inline ChildResult run_binary(const std::string &dir, const std::vector<std::string> &args) {
  std::string exe = dir + "/tandrell";
  std::filesystem::copy_file(TANDRELL_BINARY, exe,
                             std::filesystem::copy_options::overwrite_existing);
  return run_child([&] {
    if (::chdir(dir.c_str()) != 0) ::_exit(125);
    int in[2];
    if (::pipe(in) != 0) ::_exit(124);
    ::close(in[1]);
    ::dup2(in[0], 0);
    std::vector<std::string> words{exe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(126);
  });
}
#else
// Starts this test program again with the command line's arguments after its name and the
// environment variables set (an empty value: not set); standard input from NUL, standard output to
// out_path (or NUL), standard error this process's. Returns its exit code, -1 when it could not be
// started; one still running after two minutes is ended.
inline int run_self(const std::string &args,
                    const std::vector<std::pair<std::string, std::string> > &env,
                    const std::string &out_path) {
  char self[MAX_PATH * 4];
  DWORD len = GetModuleFileNameA(nullptr, self, sizeof self);
  if (len == 0 || len >= sizeof self) return -1;
  visit::Spawn spawn;
  spawn.exe = self;
  spawn.command_line = std::string("\"") + self + "\" " + args;
  spawn.out_path = out_path;
  // The child inherits this environment with the changes, which are undone after.
  std::vector<std::pair<std::string, std::string> > saved;
  for (const auto &[k, v] : env) {
    char old[4096];
    DWORD n = GetEnvironmentVariableA(k.c_str(), old, sizeof old);
    if (n > 0 && n < sizeof old) saved.emplace_back(k, old);
    SetEnvironmentVariableA(k.c_str(), v.empty() ? nullptr : v.c_str());
  }
  int rc = visit::spawn_and_wait(spawn);
  for (const auto &[k, v] : env) SetEnvironmentVariableA(k.c_str(), nullptr);
  for (const auto &[k, v] : saved) SetEnvironmentVariableA(k.c_str(), v.c_str());
  return rc;
}

inline std::string read_text(const std::string &path) {
  std::ifstream text(path);
  std::ostringstream s;
  s << text.rdbuf();
  return s.str();
}

// Runs body in a child with standard output captured; a body that returns exits 99. Windows
// has no fork: the child is this program started again to run the current test alone, in
// which the same call of run_child (counted within the test) runs its body, and the calls
// before it return at once with no result. A body must not rely on what the test did before
// the call beyond what a fresh run of the test does again.
inline ChildResult run_child(const std::function<void()> &body) {
  static std::string test;
  static int calls = 0;
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (name != test) {
    test = name;
    calls = 0;
  }
  const std::string index = std::to_string(calls++);
  if (const char *wanted = std::getenv("TANDRELLE_TEST_CHILD_CALL")) {
    if (index != wanted) return {};
    const char *out = std::getenv("TANDRELLE_TEST_CHILD_OUT");
    std::fflush(stdout);
    if (out == nullptr || std::freopen(out, "w", stdout) == nullptr) ExitProcess(125);
    visit::expect_exit();
    body();
    std::fflush(stdout);
    ExitProcess(99);
  }
  std::string out_path = visit::make_temp_dir("tandrelle-child");
  ChildResult result;
  if (out_path.empty()) return result;
  std::string out_file = out_path + "/stdout";
  result.exit_code = run_self("--gtest_filter=" + name,
                              {{"TANDRELLE_TEST_CHILD_CALL", index},
                               {"TANDRELLE_TEST_CHILD_OUT", out_file},
                               // The one test is the whole run, not one shard's part of it.
                               {"GTEST_TOTAL_SHARDS", ""},
                               {"GTEST_SHARD_INDEX", ""}},
                              "");
  result.out = read_text(out_file);
  visit::remove_tree(out_path);
  return result;
}

// Runs the built program copied into dir (so that its own directory is dir), with the
// arguments, standard input from NUL and dir as the current directory; what it writes to
// standard output is read back as text.
inline ChildResult run_binary(const std::string &dir, const std::vector<std::string> &args) {
  std::string exe = dir + "/tandrell.exe";
  // MinGW's copy_file refuses to overwrite (it reports the file as existing): remove it first.
  std::filesystem::remove(exe);
  std::filesystem::copy_file(TANDRELL_BINARY, exe);
  std::string out_path = dir + "/.stdout";
  visit::Spawn spawn;
  spawn.exe = exe;
  spawn.command_line = "\"" + exe + "\"";
  for (const std::string &a : args) spawn.command_line += " \"" + a + "\"";
  spawn.dir = dir;
  spawn.out_path = out_path;
  spawn.error_to_out = true;
  ChildResult result;
  int rc = visit::spawn_and_wait(spawn);
  if (rc < 0) return result;
  result.exit_code = rc;
  result.out = read_text(out_path);
  std::filesystem::remove(out_path);
  return result;
}
#endif

// Owns argument strings in the form od_parse_cmd_line takes them (program name first).
class Args {
 public:
  Args() : words_{"tandrell"} {}
  Args(std::initializer_list<std::string> args) : words_{"tandrell"} {
    words_.insert(words_.end(), args.begin(), args.end());
  }
  explicit Args(const std::vector<std::string> &args) : words_{"tandrell"} {
    words_.insert(words_.end(), args.begin(), args.end());
  }
  int argc() {
    build();
    return static_cast<int>(words_.size());
  }
  char **argv() {
    build();
    return ptrs_.data();
  }

 private:
  void build() {
    ptrs_.clear();
    for (std::string &w : words_) ptrs_.push_back(w.data());
    ptrs_.push_back(nullptr);
  }
  std::vector<std::string> words_;
  std::vector<char *> ptrs_;
};

// Text the door wrote, with its paths spelled as this process spells its own, for comparing with
// text built here. On Windows the door writes directories with backslashes and in any case, and a
// child of run_child is another run of the test, in a temporary directory of its own: there the
// text is lowered, its separators made slashes and every such directory's name made one.
inline std::string same_paths(std::string text) {
#ifdef _WIN32
  for (char &c : text)
    c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  text = std::regex_replace(text, std::regex("tandrelle-formats-[a-z0-9]+"), "tandrelle-formats-*");
#endif
  return text;
}

class FormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(&saved_, &od_control, sizeof od_control);
    saved_cmd_ = door::command_line();
    saved_cwd_ = std::filesystem::current_path();
    dir_ = visit::make_temp_dir("tandrelle-formats");
    ASSERT_NE(dir_, "");
    std::filesystem::current_path(dir_);
    for (const char *var : {"TASK", "RA", "QUICK", "PCB", "BBS"}) visit::unset_env(var);

    // A program that has set only what the game sets before its first door call.
    std::memset(&od_control, 0, sizeof od_control);
    std::strcpy(od_control.od_prog_name, "Tandrelle");
    od_control.port = -1;
    od_control.od_locked_port = -1;
    od_control.od_open_handle = -1;
    od_control.od_inactivity = 200;
    od_control.od_chat_user_colour = 15;
    od_control.od_chat_sysop_colour = 12;
    // A start that fails where a test did not expect it must not end the test binary with 0.
    od_control.od_errorlevel[OD_ERRORLEVEL_CRITICAL] = 86;
    door::command_line() = door::CommandLine{};
    door::reset_config_state();
    door::fill_format_defaults();
  }

  void TearDown() override {
    door::restore_start_directory();
    door::reset_config_state();
    std::filesystem::current_path(saved_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    std::memcpy(&od_control, &saved_, sizeof od_control);
    door::command_line() = saved_cmd_;
    for (const char *var : {"TASK", "RA", "QUICK", "PCB", "BBS"}) visit::unset_env(var);
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  void write(const std::string &name, const std::string &content) const {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << content;
  }

  std::string read(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

  // Reads text as the configuration file, the way start-up does.
  void read_config(const std::string &text) {
    write("TANDRELL.CFG", text);
    config_name_ = path("TANDRELL.CFG");
    od_control.od_config_filename = config_name_.data();
    ODConfigInit();
  }

  void parse(std::initializer_list<std::string> args) {
    Args a(args);
    const char *option = nullptr;
    ASSERT_EQ(door::parse_command_line(a.argc(), a.argv(), &option), door::ParseOutcome::kDone);
  }

  std::string dir_;
  std::string config_name_;

 private:
  tODControl saved_;
  door::CommandLine saved_cmd_;
  std::filesystem::path saved_cwd_;
};

}  // namespace formats_test

#endif
