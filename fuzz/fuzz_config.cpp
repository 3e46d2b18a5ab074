// Feeds arbitrary text to the configuration reader as a configuration file. The reader must
// neither crash nor end the process, whatever the file holds.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door.h"
#include "formats.h"
#include "formats_internal.h"

namespace {

size_t hook_bytes = 0;
void hook(char *keyword, char *options) {
  hook_bytes += std::strlen(keyword) + std::strlen(options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static tODControl pristine = od_control;
  od_control = pristine;
  od_control.od_config_function = hook;
  door::command_line() = door::CommandLine{};
  door::fill_format_defaults();
  door::reset_config_state();
  std::FILE *f = std::tmpfile();
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::rewind(f);
  door::read_config_stream(f);
  std::fclose(f);
  door::settle_node();
  door::reset_config_state();
  return 0;
}
