// Feeds arbitrary argument lists (the input split at NUL bytes) to the command-line parser.
// Help and a missing parameter are reported, not acted on, so the process never ends here.
#include <cstdint>
#include <string>
#include <vector>

#include "door.h"
#include "formats.h"
#include "formats_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static tODControl pristine = od_control;
  od_control = pristine;
  std::vector<std::string> words{"tandrell"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const char *option = nullptr;
  door::parse_command_line(static_cast<int>(words.size()), argv.data(), &option);
  door::command_line_help();
  return 0;
}
