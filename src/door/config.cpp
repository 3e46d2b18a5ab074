// The configuration file reader, the custom drop file it may describe, and the values it leaves
// for the later steps of start-up (node, after-start overrides, the door's directory).
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "door.h"
#include "formats.h"
#include "formats_internal.h"
#include "os_files.h"
#include "os_process.h"

namespace door {
namespace {

// Keyword indexes, in the vocabulary's order.
enum Keyword {
  kNode,
  kBbsDir,
  kDoorDir,
  kLogFileName,
  kDisableLogging,
  kSundayPaging,
  kSaturdayPaging = kSundayPaging + 6,
  kMaximumDoorTime,
  kSysopName,
  kSystemName,
  kSwappingDisable,
  kSwappingDir,
  kSwappingNoEms,
  kLockedBps,
  kSerialPort,
  kCustomFileName,
  kCustomFileLine,
  kInactivityTimeout,
  kPageDuration,
  kChatUserColour,
  kChatSysopColour,
  kFileListTitleColour,
  kFileListOfflineColour = kFileListTitleColour + 4,
  kPersonality,
  kNoFossil,
  kPortAddress,
  kPortIrq,
  kReceiveBuffer,
  kTransmitBuffer,
  kPagePromptColour,
  kLocalMode,
  kPopupMenuTitleColour,
  kPopupMenuHighKeyColour = kPopupMenuTitleColour + 5,
  kNoFifo,
  kFifoTriggerSize,
  kDisableDtr,
  kNoDtrDisable,
};
static_assert(kNoDtrDisable == OD_CFG_KEYWORDS - 1, "every keyword has its index");

// Custom drop file line types, in the vocabulary's order.
enum LineType {
  kIgnore,
  kComPort,
  kFossilPort,
  kModemBps,
  kLineLocalMode,
  kUserName,
  kUserFirstName,
  kUserLastName,
  kAlias,
  kHoursLeft,
  kMinutesLeft,
  kSecondsLeft,
  kAnsi,
  kAvatar,
  kPagePausing,
  kScreenLength,
  kScreenClearing,
  kSecurity,
  kCity,
  kLineNode,
  kLineSysopName,
  kSysopFirstName,
  kSysopLastName,
  kLineSystemName,
  kRip,
};
static_assert(kRip == OD_CFG_LINETYPES - 1, "every line type has its index");

constexpr size_t kPiece = 256;       // a configuration line is read in pieces of this size
constexpr size_t kCustomLine = 254;  // the part of a custom drop file line that counts

struct State {
  bool node_keyword = false;
  int node_keyword_value = 0;
  bool custom_node = false;
  int custom_node_value = 0;
  bool inactivity_given = false;
  int inactivity = 0;
  bool sysop_given = false;
  char sysop[40] = {};
  bool system_given = false;
  char system[40] = {};
  bool door_dir_given = false;
  char door_dir[80] = {};
  bool custom_name_seen = false;
  bool custom_opened = false;
  bool custom_port_none = false;  // the custom file's ComPort 0 asked for local mode
  std::FILE *custom = nullptr;
};

State state;

// Survives reset_config_state: restoring the directory is the last thing the door does.
struct {
  bool changed = false;
  std::string previous;
} start_dir;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string upper_string(const char *text, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && text[i] != '\0'; ++i) out += upper(text[i]);
  return out;
}

bool equal_nocase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

int clamp_int(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int>(std::min(std::max(v, lo), hi));
}

bool is_regular_file(const std::string &path) {
  return os::file_info(path).kind == os::FileKind::kRegular;
}

// Opens a regular file for reading; when the exact name is missing, a name in the same
// directory that differs only in case is taken (boards written for DOS name files in any case).
std::FILE *open_text_file(const std::string &path) {
  if (path.empty()) return nullptr;
  if (is_regular_file(path)) return std::fopen(path.c_str(), "r");
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return nullptr;
  std::vector<std::string> matches;
  for (const std::string &name : os::list_dir(dir))
    if (equal_nocase(name, base)) matches.push_back(name);
  std::sort(matches.begin(), matches.end());  // the same choice on every run
  for (const std::string &name : matches) {
    std::string candidate = (slash == std::string::npos ? "" : dir) + name;
    if (is_regular_file(candidate)) return std::fopen(candidate.c_str(), "r");
  }
  return nullptr;
}

std::string join_dir(const std::string &dir, const std::string &name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Reads one line of the custom drop file: its first kCustomLine characters, without the line
// end. False at the end of the file.
bool read_custom_line(std::FILE *f, std::string &line) {
  line.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line.size() < kCustomLine) line += static_cast<char>(c);
    c = std::getc(f);
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void set_name(char *field, size_t size, const std::string &text) {
  copy_field(field, size, text.c_str());
  name_form(field);
  blank_controls(field);
}

// Adds a blank and the name-formed text to a name, keeping it within max characters.
void append_name(char *field, size_t max, const std::string &text) {
  std::vector<char> part(text.c_str(), text.c_str() + std::strlen(text.c_str()) + 1);
  name_form(part.data());
  blank_controls(part.data());
  std::string joined = std::string(field, ::strnlen(field, max)) + " " + part.data();
  if (joined.size() > max) joined.resize(max);
  std::memcpy(field, joined.c_str(), joined.size() + 1);
}

void add_minutes(int64_t minutes) {
  int64_t total = static_cast<int64_t>(od_control.user_timelimit) + minutes;
  od_control.user_timelimit = clamp_int(total, INT_MIN, INT_MAX);
}

void apply_custom_line(const std::string &type, const std::string &line) {
  int index = -1;
  for (int i = 0; i < OD_CFG_LINETYPES; ++i) {
    if (equal_nocase(type, upper_string(od_control.od_cfg_lines[i], 32))) {
      index = i;
      break;
    }
  }
  const char *text = line.c_str();
  int64_t t[3] = {0, 0, 0};
  switch (index) {
    case kComPort: {
      int port = clamp_int(cfg_number(text) - 1, -1, INT_MAX);
      od_control.port = port;
      state.custom_port_none = port == -1;
      break;
    }
    case kFossilPort:
      od_control.port = clamp_int(cfg_number(text), 0, INT_MAX);
      state.custom_port_none = false;
      break;
    case kModemBps:
      od_control.baud = static_cast<uint32_t>(cfg_number(text));
      break;
    case kLineLocalMode:
      if (cfg_bool(text)) od_control.od_force_local = TRUE;
      break;
    case kUserName:
    case kUserFirstName:
      set_name(od_control.user_name, 35, line);
      break;
    case kUserLastName:
      append_name(od_control.user_name, 35, line);
      break;
    case kAlias:
      set_name(od_control.user_alias, sizeof od_control.user_alias, line);
      break;
    case kHoursLeft:
      if (cfg_time(text, true, t) >= 1) add_minutes(t[0] * 60);
      break;
    case kMinutesLeft: {
      int n = cfg_time(text, true, t);
      if (n == 1) add_minutes(t[0]);
      if (n >= 2) add_minutes(t[0] * 60 + t[1]);
      break;
    }
    case kSecondsLeft: {
      int n = cfg_time(text, true, t);
      if (n == 1) add_minutes(t[0] / 60);
      if (n == 2) add_minutes(t[0] + t[1] / 60);
      if (n == 3) add_minutes(t[0] * 60 + t[1] + t[2] / 60);
      break;
    }
    case kAnsi:
      od_control.user_ansi = cfg_bool(text);
      break;
    case kAvatar:
      od_control.user_avatar = cfg_bool(text);
      break;
    case kPagePausing:
      od_control.user_page_pausing = cfg_bool(text);
      break;
    case kScreenLength:
      od_control.user_screen_length = static_cast<unsigned>(cfg_number(text));
      break;
    case kScreenClearing:
      od_control.user_screen_clearing = cfg_bool(text);
      break;
    case kSecurity:
      od_control.user_security = static_cast<unsigned>(cfg_number(text));
      break;
    case kCity:
      set_name(od_control.user_location, sizeof od_control.user_location, line);
      break;
    case kLineNode:
      state.custom_node = true;
      state.custom_node_value = clamp_int(cfg_number(text), 0, UINT16_MAX);
      break;
    case kLineSysopName:
    case kSysopFirstName:
      set_name(od_control.sysop_name, 39, line);
      break;
    case kSysopLastName:
      append_name(od_control.sysop_name, 39, line);
      break;
    case kLineSystemName:
      copy_field(od_control.system_name, sizeof od_control.system_name, text);
      blank_controls(od_control.system_name);
      break;
    case kRip:
      od_control.user_rip = cfg_bool(text);
      break;
    default:  // Ignore, or a type not in the vocabulary: the line is used up
      break;
  }
}

void open_custom_file(const std::string &name) {
  if (name.empty()) return;
  std::vector<std::string> dirs;
  if (name[0] == '/') {
    dirs.push_back("");
  } else {
    char info[sizeof od_control.info_path + 1] = {};
    std::memcpy(info, od_control.info_path, sizeof od_control.info_path);
    if (info[0] != '\0') dirs.push_back(info);
    dirs.push_back(".");
    for (const char *var : {"RA", "QUICK", "PCB", "BBS"}) {
      const char *dir = std::getenv(var);
      if (dir != nullptr && dir[0] != '\0') dirs.push_back(dir);
    }
  }
  for (const std::string &dir : dirs) {
    std::FILE *f = open_text_file(dir.empty() ? name : join_dir(dir, name));
    if (f == nullptr) continue;
    state.custom = f;
    state.custom_opened = true;
    copy_field(od_control.user_name, sizeof od_control.user_name, "Unknown User");
    copy_field(od_control.user_location, sizeof od_control.user_location, "Unknown Location");
    od_control.user_security = 1;
    od_control.user_timelimit = 0;
    od_control.user_screen_length = 23;
    od_control.user_ansi = 1;
    od_control.user_avatar = 0;
    od_control.user_rip = 0;
    od_control.user_screen_clearing = 1;
    od_control.user_page_pausing = 1;
    od_control.od_info_type = DROPFILE_CUSTOM;
    return;
  }
}

void set_colour(unsigned char &field, const std::string &value) {
  if (value.empty()) return;  // an empty description would paint the chat black on black
  std::vector<char> buf(value.begin(), value.end());
  buf.push_back('\0');
  field = od_color_config(buf.data());
}

void apply_keyword(int index, const std::string &value) {
  const char *text = value.c_str();
  switch (index) {
    case kNode:
      state.node_keyword = true;
      state.node_keyword_value = clamp_int(cfg_number(text), 0, UINT16_MAX);
      break;
    case kBbsDir:
      copy_field(od_control.info_path, sizeof od_control.info_path, text);
      break;
    case kDoorDir:
      state.door_dir_given = true;
      copy_field(state.door_dir, sizeof state.door_dir, text);
      trim_dir_separator(state.door_dir);
      break;
    case kLogFileName:
      copy_field(od_control.od_logfile_name, sizeof od_control.od_logfile_name, text);
      break;
    case kDisableLogging:
      od_control.od_logfile_disable = TRUE;
      break;
    case kMaximumDoorTime:
      od_control.od_maxtime = clamp_int(cfg_number(text), 0, INT_MAX);
      break;
    case kSysopName:
      state.sysop_given = true;
      copy_field(state.sysop, sizeof state.sysop, text);
      blank_controls(state.sysop);
      break;
    case kSystemName:
      state.system_given = true;
      copy_field(state.system, sizeof state.system, text);
      blank_controls(state.system);
      break;
    case kLockedBps: {
      int64_t bps = cfg_number(text);
      od_control.od_locked_bps = bps == 1 ? 0 : static_cast<uint32_t>(bps);
      break;
    }
    case kSerialPort:
      od_control.od_locked_port = clamp_int(cfg_number(text), 0, INT_MAX);
      break;
    case kCustomFileName:
      if (state.custom_name_seen) break;
      state.custom_name_seen = true;
      if (!od_control.od_force_local) open_custom_file(value);
      break;
    case kCustomFileLine: {
      std::string line;
      if (state.custom != nullptr && read_custom_line(state.custom, line))
        apply_custom_line(value, line);
      break;
    }
    case kInactivityTimeout:
      state.inactivity_given = true;
      state.inactivity = clamp_int(cfg_number(text), 0, INT_MAX);
      break;
    case kChatUserColour:
      set_colour(od_control.od_chat_user_colour, value);
      break;
    case kChatSysopColour:
      set_colour(od_control.od_chat_sysop_colour, value);
      break;
    case kNoFossil:
      od_control.od_no_fossil = TRUE;
      break;
    case kPortAddress:
      od_control.od_com_address = cfg_hex(text);
      break;
    case kPortIrq: {
      int64_t irq = cfg_number(text);
      if (irq >= 1 && irq <= 14) od_control.od_com_irq = static_cast<unsigned char>(irq);
      break;
    }
    case kReceiveBuffer: {
      int64_t size = cfg_number(text);
      od_control.od_receive_buffer = size == 0 ? 256 : static_cast<unsigned>(size);
      break;
    }
    case kTransmitBuffer: {
      int64_t size = cfg_number(text);
      od_control.od_transmit_buffer = size == 0 ? 3072 : static_cast<unsigned>(size);
      break;
    }
    case kLocalMode:
      od_control.od_force_local = TRUE;
      break;
    case kNoFifo:
      od_control.od_no_fifo = TRUE;
      break;
    case kFifoTriggerSize: {
      int64_t size = cfg_number(text);
      od_control.od_fifo_trigger = (size == 1 || size == 4 || size == 8 || size == 14)
                                       ? static_cast<unsigned char>(size)
                                       : 4;
      break;
    }
    default:  // accepted; nothing in this program uses them
      break;
  }
}

void apply_line(const char *piece) {
  std::string keyword, value;
  if (!split_config_line(piece, keyword, value)) return;
  for (int i = 0; i < OD_CFG_KEYWORDS; ++i) {
    if (keyword == upper_string(od_control.od_cfg_text[i], 32)) {
      apply_keyword(i, value);
      return;
    }
  }
  // Our own keyword, for boards that pass bytes through to UTF-8 terminals; like -UTF8.
  if (keyword == "CALLERUTF8") {
    od_control.user_utf8 = 1;
    return;
  }
  if (od_control.od_config_function == nullptr) return;
  char key_buf[33];
  copy_field(key_buf, sizeof key_buf, keyword.c_str());
  std::vector<char> value_buf(value.begin(), value.end());
  value_buf.push_back('\0');
  od_control.od_config_function(key_buf, value_buf.data());
}

void close_custom_file() {
  if (state.custom != nullptr) std::fclose(state.custom);
  state.custom = nullptr;
}

}  // namespace

// ---- Value forms ----------------------------------------------------------------------------

int64_t cfg_number(const char *text) {
  while (*text != '\0' && !is_digit(*text)) ++text;
  int64_t value = 0;
  for (; is_digit(*text); ++text) value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX);
  return value;
}

uint32_t cfg_hex(const char *text) {
  while (*text != '\0' && hex_value(*text) < 0) ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hex_value(text[2]) >= 0) text += 2;
  uint64_t value = 0;
  for (; hex_value(*text) >= 0; ++text)
    value = std::min<uint64_t>(value * 16 + hex_value(*text), UINT32_MAX);
  return static_cast<uint32_t>(value);
}

bool cfg_bool(const char *text) {
  while (is_blank(*text)) ++text;
  return *text != '\0' && std::strchr("1YyTtGg", *text) != nullptr;
}

int cfg_time(const char *text, bool semicolon, int64_t out[3]) {
  while (is_blank(*text)) ++text;
  int count = 0;
  while (count < 3 && is_digit(*text)) {
    int64_t value = 0;
    for (; is_digit(*text); ++text)
      value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX);
    out[count++] = value;
    char c = *text;
    if (c == ':' || c == '.' || c == ',' || (semicolon && c == ';'))
      ++text;
    else
      break;
  }
  return count;
}

void copy_field(char *dst, size_t field_size, const char *src) {
  if (field_size == 0) return;
  size_t n = 0;
  while (n + 1 < field_size && src[n] != '\0') {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
}

void blank_controls(char *text) {
  for (; *text != '\0'; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (c < 32 || c == 127) *text = ' ';
  }
}

void name_form(char *text) {
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') text[--n] = '\0';
  bool start = true;
  for (size_t i = 0; i < n; ++i) {
    text[i] = start ? upper(text[i]) : lower(text[i]);
    char c = text[i];
    start = c == ' ' || c == '\t' || c == ',' || c == '-' || c == '.';
  }
}

void trim_dir_separator(char *dir) {
  size_t n = std::strlen(dir);
  if (n > 1 && (dir[n - 1] == '\\' || dir[n - 1] == '/') && dir[n - 2] != ':') dir[n - 1] = '\0';
}

bool split_config_line(const char *line, std::string &keyword, std::string &value) {
  keyword.clear();
  value.clear();
  size_t end = std::strcspn(line, "\r\n;");
  size_t i = 0;
  while (i < end && is_blank(line[i])) ++i;
  if (i == end) return false;
  size_t key_start = i;
  while (i < end && !is_blank(line[i])) ++i;
  keyword = upper_string(line + key_start, std::min<size_t>(i - key_start, 32));
  while (i < end && is_blank(line[i])) ++i;
  size_t value_end = end;
  while (value_end > i && is_blank(line[value_end - 1])) --value_end;
  value.assign(line + i, value_end - i);
  return true;
}

// ---- Reading --------------------------------------------------------------------------------

void reset_config_state() {
  close_custom_file();
  state = State{};
}

void read_config_stream(std::FILE *f) {
  char piece[kPiece + 1];
  for (;;) {
    size_t n = 0;
    int c = 0;
    while (n < kPiece && (c = std::getc(f)) != EOF) {
      piece[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    if (n == 0) break;
    piece[n] = '\0';  // a NUL inside the piece ends its text there
    apply_line(piece);
  }
  close_custom_file();
  if (state.custom_opened) {
    if (od_control.user_timelimit == 0) od_control.user_timelimit = 60;
    if (state.custom_port_none && od_control.port == -1) {
      od_control.od_force_local = TRUE;
      od_control.baud = 0;
    }
    apply_line_overrides();
  }
}

void settle_node() {
  const char *task = std::getenv("TASK");
  const char *p = task;
  while (p != nullptr && is_blank(*p)) ++p;
  if (p != nullptr && is_digit(*p)) {
    od_control.od_node = static_cast<uint16_t>(clamp_int(cfg_number(p), 0, UINT16_MAX));
  } else if (state.node_keyword) {
    od_control.od_node = static_cast<uint16_t>(state.node_keyword_value);
  } else if (command_line().node_given) {
    od_control.od_node = static_cast<uint16_t>(clamp_int(command_line().node, 0, UINT16_MAX));
  } else if (od_control.od_node == 0) {
    od_control.od_node = 1;
  }
  // The custom drop file is a drop file: its node replaces the settled one.
  if (state.custom_node) od_control.od_node = static_cast<uint16_t>(state.custom_node_value);
}

bool custom_drop_file_read() { return state.custom_opened; }

void apply_line_overrides() {
  if (od_control.baud == 0) return;
  const CommandLine &cmd = command_line();
  if (od_control.od_locked_bps != 0)
    od_control.baud = od_control.od_locked_bps;
  else if (cmd.bps_given && cmd.bps > 1)
    od_control.baud = cmd.bps;
  if (od_control.od_locked_port >= 0)
    od_control.port = od_control.od_locked_port;
  else if (cmd.port_given && cmd.port >= 1)
    od_control.port = cmd.port;
}

void apply_config_after_start() {
  if (state.inactivity_given && state.inactivity != 0) od_control.od_inactivity = state.inactivity;
  if (state.sysop_given)
    copy_field(od_control.sysop_name, sizeof od_control.sysop_name, state.sysop);
  if (state.system_given)
    copy_field(od_control.system_name, sizeof od_control.system_name, state.system);
  if (state.door_dir_given && state.door_dir[0] != '\0' && !start_dir.changed) {
    std::optional<std::string> here = os::current_dir();
    if (here && os::change_dir(state.door_dir)) {
      start_dir.previous = *here;
      start_dir.changed = true;
    }
  }
}

void restore_start_directory() {
  if (!start_dir.changed) return;
  start_dir.changed = false;
  if (!os::change_dir(start_dir.previous)) {
    // The door is ending; there is nobody left to tell.
  }
}

void fail_start(const char *reason) {
  static bool failing = false;
  int code = static_cast<unsigned char>(od_control.od_errorlevel[OD_ERRORLEVEL_CRITICAL]);
  if (failing) {
    // A start attempted again from an exit handler: the message is out, end without recursing
    // into exit().
    std::fflush(stdout);
    os::exit_now(code);
  }
  failing = true;
  char name[sizeof od_control.od_prog_name + 1] = {};
  std::memcpy(name, od_control.od_prog_name, sizeof od_control.od_prog_name);
  std::printf("%s: %s\n", name, reason);
  if (command_line().parsed)
    std::printf("Use the -HELP command line option for help, or -LOCAL for local mode.\n");
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace door

extern "C" void ODConfigInit(void) {
  using namespace door;
  fill_format_defaults();
  reset_config_state();
  const char *given = od_control.od_config_filename;
  std::string name = given != nullptr ? given : "door.cfg";
  std::FILE *f = open_text_file(name);
  if (f == nullptr) {
    size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos) f = open_text_file(name.substr(cut + 1));
  }
  if (f == nullptr) {
    if (given == nullptr) return;
    od_control.od_error = ERR_FILEOPEN;
    fail_start("Unable to access configuration file.");
  }
  read_config_stream(f);
  std::fclose(f);
}
