// Drop-file formats as bytes: what each file says, and the same file with its remaining time
// reduced. No file system, no od_control: dropfile.cpp does the searching and applying.
#ifndef TANDRELLE_DOOR_DROPFILE_PARSE_H
#define TANDRELLE_DOOR_DROPFILE_PARSE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace door::drop {

enum class Kind { kNone, kDoorSys, kDorinfo, kChainTxt, kSfdoors, kCallinfo, kExitinfo, kDoor32 };

// What one drop file told. A field the file does not carry, or carries only as blanks or
// garbage, is empty, so that the value from the command line stays.
struct Info {
  bool valid = false;                    // false: not a usable file of its kind (empty, wrong size)
  std::optional<std::string> user_name;  // at most 35 characters, no control characters
  std::optional<std::string> user_alias;     // 35
  std::optional<std::string> user_location;  // 25
  std::optional<std::string> sysop_name;     // 39
  std::optional<std::string> system_name;    // 39
  std::optional<unsigned> security;          // 0..65535
  std::optional<int> minutes_left;           // 0..1440
  std::optional<bool> ansi;
  std::optional<unsigned> screen_length;  // 5..255
  std::optional<uint32_t> baud;           // above 0; a local visit has none
  std::optional<int> port;                // 0 = COM1
  std::optional<int> node;                // 1..9999
  bool local = false;                     // the sysop is at the console
  // DOOR32.SYS only: line 1 and line 2, -1 when missing or unreadable.
  int comm_type = -1;
  long handle = -1;
};

Info parse(Kind kind, std::string_view bytes);

// The kind named by a file name (no directory), compared without regard to case. Any
// DORINFO?.DEF counts as DORINFO.
Kind kind_of_name(std::string_view name);
// A careful guess from the content, for a file named on the command line under a name of the
// board's own; kNone when nothing fits well.
Kind sniff(std::string_view bytes);

// The DORINFO file names that may belong to node n, most likely first: the digit (1-9), then the
// letter schemes boards use from node 10 on, then DORINFO1.DEF, which some boards always write.
std::vector<std::string> dorinfo_names(int node);

// The file with the caller's remaining time reduced by used_minutes (0 or more), in its own
// format: only the time fields change (EXITINFO.BBS also adds to the minutes used today), every
// other byte and every line end stays. nullopt when the file is not one this can rewrite safely
// (an EXITINFO.BBS of unknown size). With used_minutes 0 the result equals the input.
std::optional<std::string> rewrite(Kind kind, std::string_view bytes, int used_minutes);

// Building blocks, exposed for tests and the fuzz target.

// Content ranges [begin, end) of the lines of a text file: CR LF, LF and a lone CR each end a
// line, a missing final line end is fine, and a ^Z ends the text (DOS editors leave one).
std::vector<std::pair<size_t, size_t>> line_spans(std::string_view bytes);
// A lenient decimal: blanks, an optional sign, digits; whatever follows is ignored. nullopt
// without digits. Saturates instead of overflowing.
std::optional<long long> leading_number(std::string_view text);
// A field made safe for a name: control characters become blanks, blanks trimmed, cut to max.
std::string clean_text(std::string_view text, size_t max);

}  // namespace door::drop

#endif
