// The score table's bytes are the same on every build: a table written here is compared byte
// for byte with one kept in tests/data, which the Linux and the Windows builds both must write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "scorefile.h"
#include "solitare.h"

namespace {

std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

tScore entry(const char *name, int score, const char *time, const char *date) {
  tScore e;
  std::memset(&e, 0, sizeof e);
  std::snprintf(e.szPlayerName, sizeof e.szPlayerName, "%s", name);
  e.iHighScore = static_cast<int16_t>(score);
  std::snprintf(e.szTime, sizeof e.szTime, "%s", time);
  std::snprintf(e.szDate, sizeof e.szDate, "%s", date);
  return e;
}

TEST(ScoreTableBytes, SameOnEveryBuild) {
  namespace fs = std::filesystem;
  fs::path dir =
      fs::temp_directory_path() / ("tandrelle-bytes-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  fs::path file = dir / "SOLITARE.DAT";
  std::string name = file.generic_string();
  ASSERT_LT(name.size(), sizeof gszScoreFile);
  std::strcpy(gszScoreFile, name.c_str());

  // Every field at its edges: a name of full length with PC characters, scores that need both
  // bytes and the sign, a time and a date as the game writes them.
  tScore table[SCORE_RECORDS];
  const char *names[SCORE_RECORDS] = {"Night Owl", "\x8E\x99\x9A Caf\x82 au Lait \xE1\xF1\xFD",
                                      "A name of thirty-five characters...", "Mossy Fern"};
  for (int i = 0; i < SCORE_RECORDS; ++i) {
    std::string n = names[i] != nullptr ? names[i] : "Caller " + std::to_string(i + 1);
    int score = i == 0 ? 32767 : i == 1 ? 4660 : i == 14 ? -2 : 1000 - 60 * i;
    table[i] = entry(n.c_str(), score, i % 2 ? "12:34" : "99:99", "03-01-26");
  }
  ASSERT_EQ(SolitWriteScoreFile(table), 1);
  tScore read[SCORE_RECORDS];
  std::memset(read, 0, sizeof read);
  tScore fresh = entry("Sam Sysop", 700, "05:09", "12-26-26");
  EXPECT_EQ(SolitUpdateScoreFile(read, &fresh, nullptr), 6);

  std::string bytes = slurp(file);
  std::string kept = slurp(fs::path(TANDRELLE_TEST_DATA) / "SOLITARE.DAT");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(SCORE_FILE_BYTES));
  EXPECT_EQ(bytes, kept) << "the table differs from the one every build writes";
  fs::remove_all(dir);
}

}  // namespace
