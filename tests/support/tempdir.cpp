// Temporary directories: mkdtemp where there is one, else a random name tried until it is new.
#include "tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

namespace visit {

// Makes uniquely named directories for the tests and deletes them with their contents. A failure
// to create comes back as an empty name, and removing an empty name does nothing, so callers can
// pass the result on unchecked.
std::string make_temp_dir(const std::string &prefix, const std::string &base_dir) {
  std::error_code ec;
#ifdef _WIN32
  std::filesystem::path base =
      base_dir.empty() ? std::filesystem::temp_directory_path(ec) : std::filesystem::path(base_dir);
  if (ec) return "";
  std::random_device seed;
  std::mt19937_64 pick(seed());
  const char *digits = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "-";
    for (int i = 0; i < 8; ++i) name += digits[pick() % 36];
    std::filesystem::path dir = base / name;
    // create_directory is false both on an error and when the name is taken; either way the next
    // attempt picks another name.
    if (std::filesystem::create_directory(dir, ec)) return dir.generic_string();
  }
  return "";
#else
  std::string tmpl = (base_dir.empty() ? std::string("/tmp") : base_dir) + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) != nullptr ? std::string(buf.data()) : "";
#endif
}

void remove_tree(const std::string &dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace visit
