// Fixtures for the score-file tests: a private score file, records, the raw bytes of the
// file, and another process holding a file's lock.
#ifndef TANDRELLE_TESTS_GAME_SCORE_HELPERS_H
#define TANDRELLE_TESTS_GAME_SCORE_HELPERS_H

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "solitare.h"
#include "tempdir.h"

namespace scores {

inline tScore Rec(const char *name, int score, const char *time = "07:45",
                  const char *date = "06-21-96") {
  tScore r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.szPlayerName, sizeof r.szPlayerName, "%s", name);
  r.iHighScore = (int16_t)score;
  std::snprintf(r.szTime, sizeof r.szTime, "%s", time);
  std::snprintf(r.szDate, sizeof r.szDate, "%s", date);
  return r;
}

// Fifteen distinct, falling records.
inline std::vector<tScore> Pattern() {
  std::vector<tScore> t(SCORE_RECORDS);
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Player %02d", i + 1);
    t[i] = Rec(name, 500 - 10 * i, "12:34", "01-02-03");
  }
  return t;
}

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

// The bytes of a table as the file holds them.
inline std::string Bytes(const std::vector<tScore> &table) {
  return std::string(reinterpret_cast<const char *>(table.data()), table.size() * sizeof(tScore));
}

// A fresh directory with gszScoreFile pointing at SOLITARE.DAT in it; both undone at the end.
class ScoreDir {
 public:
  explicit ScoreDir(const std::string &base = "") {
    dir_ = visit::make_temp_dir(
        "tandrelle-scores", base.empty() ? std::filesystem::temp_directory_path().string() : base);
    std::memcpy(saved_, gszScoreFile, sizeof saved_);
    std::snprintf(gszScoreFile, sizeof gszScoreFile, "%s/SOLITARE.DAT", dir_.c_str());
  }
  ~ScoreDir() {
    std::memcpy(gszScoreFile, saved_, sizeof saved_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ScoreDir(const ScoreDir &) = delete;
  ScoreDir &operator=(const ScoreDir &) = delete;

  const std::string &dir() const { return dir_; }
  std::string path(const std::string &name = "SOLITARE.DAT") const { return dir_ + "/" + name; }
  std::string data() const { return ReadAll(path()); }
  bool exists(const std::string &name = "SOLITARE.DAT") const {
    return std::filesystem::exists(path(name));
  }
  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto &e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string dir_;
  char saved_[sizeof gszScoreFile];
};

#ifdef _WIN32
// Another node's whole-file write lock, held until released or destroyed. Windows locks belong to
// the handle, so a handle of this process's own is another holder to the game's.
class LockHolder {
 public:
  explicit LockHolder(const std::string &path) {
    file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED whole{};
    held_ = file_ != INVALID_HANDLE_VALUE &&
            LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;

  bool held() const { return held_; }
  void Release() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(file_);  // which lets go of the lock
    file_ = INVALID_HANDLE_VALUE;
    held_ = false;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool held_ = false;
};
#else
// Another process that holds a whole-file write lock (the classic process-owned kind, so that
// it is a different lock from the one the game takes) until released or destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::string &path) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
      struct flock lk;
      std::memset(&lk, 0, sizeof lk);
      lk.l_type = F_WRLCK;
      lk.l_whence = SEEK_SET;
      char ok = (fd >= 0 && fcntl(fd, F_SETLKW, &lk) == 0) ? 'L' : 'E';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      // Until the parent releases or goes away.
      while (read(release[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = 0;
    held_ = read(ready[0], &c, 1) == 1 && c == 'L';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;

  bool held() const { return held_; }
  // Returns once the lock is gone (the holder has exited).
  void Release() {
    if (pid_ <= 0) return;
    if (release_ >= 0) close(release_);
    release_ = -1;
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    held_ = false;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};
#endif

}  // namespace scores

#endif
