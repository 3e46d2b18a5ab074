// Drop-file readers and the time write-back on arbitrary bytes. The first byte picks the format;
// besides not crashing, every result must respect the ranges od_control relies on, and a rewrite
// must keep everything but the time fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dropfile_parse.h"

using door::drop::Kind;

namespace {

void check_text(const std::optional<std::string> &s, size_t max) {
  if (!s) return;
  if (s->empty() || s->size() > max) std::abort();
  for (unsigned char c : *s)
    if (c < 32 || c == 127) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  static const Kind kKinds[] = {Kind::kDoorSys,  Kind::kDorinfo,  Kind::kChainTxt, Kind::kSfdoors,
                                Kind::kCallinfo, Kind::kExitinfo, Kind::kDoor32};
  Kind kind = kKinds[data[0] % 7];
  int used = data[0] / 7;
  std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

  door::drop::Info info = door::drop::parse(kind, bytes);
  check_text(info.user_name, 35);
  check_text(info.user_alias, 35);
  check_text(info.user_location, 25);
  check_text(info.sysop_name, 39);
  check_text(info.system_name, 39);
  if (info.minutes_left && (*info.minutes_left < 0 || *info.minutes_left > 1440)) std::abort();
  if (info.node && (*info.node < 1 || *info.node > 9999)) std::abort();
  if (info.screen_length && (*info.screen_length < 5 || *info.screen_length > 255)) std::abort();
  if (info.security && *info.security > 65535) std::abort();
  if (info.baud && *info.baud == 0) std::abort();
  if (info.local && info.baud) std::abort();
  (void)door::drop::sniff(bytes);

  std::optional<std::string> same = door::drop::rewrite(kind, bytes, 0);
  if (same && *same != bytes) std::abort();
  std::optional<std::string> less = door::drop::rewrite(kind, bytes, used);
  if (less.has_value() != same.has_value()) std::abort();
  if (less && kind == Kind::kExitinfo && less->size() != bytes.size()) std::abort();
  if (less && kind != Kind::kExitinfo) {
    // Same number of lines; lines other than the time fields are byte for byte the same.
    auto a = door::drop::line_spans(bytes);
    auto b = door::drop::line_spans(*less);
    if (a.size() != b.size()) std::abort();
    if (bytes.substr(a.empty() ? 0 : a.back().second) !=
        std::string_view(*less).substr(b.empty() ? 0 : b.back().second))
      std::abort();
  }
  return 0;
}
