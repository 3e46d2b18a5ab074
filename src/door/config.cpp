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
#include "markup.h"
#include "os_files.h"
#include "visit.h"

namespace door {
namespace {

// Keyword indexes, in the vocabulary's order.
enum Keyword {
  // apply_line hands the position of the match in od_cfg_text straight to apply_keyword, so a
  // keyword added to or moved in that table must be added or moved here too.
  kNode,
  kBbsDir,
  kDoorDir,
  kLogFileName,
  kDisableLogging,
  kSundayPaging,
  // The seven paging entries take up indexes 5 to 11. Those between the first and the last have no
  // name here, and the gap keeps the later indexes right.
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
  // Again a run with only its ends named, five entries long.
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
  // Six entries in this run.
  kPopupMenuHighKeyColour = kPopupMenuTitleColour + 5,
  kNoFifo,
  kFifoTriggerSize,
  kDisableDtr,
  kNoDtrDisable,
};
// Catches a missing or extra entry, but not two that have changed places.
static_assert(kNoDtrDisable == OD_CFG_KEYWORDS - 1, "every keyword has its index");

// Custom drop file line types, in the vocabulary's order.
enum LineType {
  // These are positions in od_cfg_lines, as apply_custom_line finds them.
  kIgnore,
  kComPort,
  kFossilPort,
  kModemBps,
  // Both enums are unscoped in one namespace, so a name that Keyword already uses carries "Line"
  // here.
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

// A longer line is not cut but split: each further piece goes to apply_line as if it were a line
// of its own.
constexpr size_t kPiece = 256;       // a configuration line is read in pieces of this size
constexpr size_t kCustomLine = 254;  // the part of a custom drop file line that counts

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads at most max characters, so a vocabulary entry that fills its 32 bytes without a terminator
// is still read within bounds.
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

// Filters out directories, which fopen on Linux opens for reading without complaint.
bool is_regular_file(const std::string &path) {
  return os::file_info(path).kind == os::FileKind::kRegular;
}

// Opens a regular file for reading; when the exact name is missing, a name in the same
// directory that differs only in case is taken (boards written for DOS name files in any case).
std::FILE *open_text_file(const std::string &path) {
  if (path.empty()) return nullptr;
  // The exact name wins; the directory is searched only when no regular file has it.
  if (is_regular_file(path)) return std::fopen(path.c_str(), "r");
  size_t slash = path.rfind('/');
  // The directory part keeps its slash, so a found name can simply be appended: "/bbs/DOOR.CFG"
  // splits into "/bbs/" and "DOOR.CFG", and "door.cfg" found there becomes "/bbs/door.cfg". Only
  // the last part may differ in case.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path ending in a slash names no file.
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
  // Only a read that begins at the end of the file fails; an empty line succeeds with empty text
  // and so still counts as a line.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    // Characters past the limit are read and dropped, which leaves the next call at the start of
    // the next line.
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
  // name_form edits in place, so it gets a writable copy. The copy ends at the first NUL, which a
  // line read from a file may contain.
  std::vector<char> part(text.c_str(), text.c_str() + std::strlen(text.c_str()) + 1);
  name_form(part.data());
  blank_controls(part.data());
  std::string joined = std::string(field, ::strnlen(field, max)) + " " + part.data();
  // Keeps max characters and then the terminator, so the field needs max + 1 bytes.
  if (joined.size() > max) joined.resize(max);
  std::memcpy(field, joined.c_str(), joined.size() + 1);
}

void add_minutes(int64_t minutes) {
  // Added in 64 bits and then clamped. Several time lines add up because open_custom_file starts
  // the limit at 0: one hour and 30 minutes on separate lines make 90.
  int64_t total = static_cast<int64_t>(od_control.user_timelimit) + minutes;
  od_control.user_timelimit = clamp_int(total, INT_MIN, INT_MAX);
}

void apply_custom_line(const std::string &type, const std::string &line) {
  // Stays -1 for a type that is not in the vocabulary, which ends in the default case.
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
      // This line counts ports from 1: "1" gives port 0, and "0" gives -1. The flag remembers that
      // case for read_config_stream, which turns it into a local visit.
      int port = clamp_int(cfg_number(text) - 1, -1, INT_MAX);
      od_control.port = port;
      visit().config.custom_port_none = port == -1;
      break;
    }
    case kFossilPort:
      // Counted from 0, unlike the COM port line, so the number is taken as it stands and the
      // no-port mark is withdrawn.
      od_control.port = clamp_int(cfg_number(text), 0, INT_MAX);
      visit().config.custom_port_none = false;
      break;
    case kModemBps:
      od_control.baud = static_cast<uint32_t>(cfg_number(text));
      break;
    case kLineLocalMode:
      // Can only switch local mode on; a false value leaves an earlier setting alone.
      if (cfg_bool(text)) od_control.od_force_local = TRUE;
      break;
    case kUserName:
    // Replaces the whole name, while the last name is appended to what is there. The first name
    // must therefore come earlier in the file.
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
      // Only the first number counts here, whatever follows it.
      if (cfg_time(text, true, t) >= 1) add_minutes(t[0] * 60);
      break;
    case kMinutesLeft: {
      // The number of parts decides their meaning: "90" is 90 minutes, and "1:30" is 60 + 30 = 90.
      // The seconds of a three-part time are dropped.
      int n = cfg_time(text, true, t);
      if (n == 1) add_minutes(t[0]);
      if (n >= 2) add_minutes(t[0] * 60 + t[1]);
      break;
    }
    case kSecondsLeft: {
      // The last part is always seconds, and whole minutes are kept: "5400", "90:00" and "1:30:45"
      // each add 90.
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
      // Kept aside, since settle_node decides between this and the other sources of a node.
      visit().config.custom_node = true;
      visit().config.custom_node_value = clamp_int(cfg_number(text), 0, UINT16_MAX);
      break;
    case kLineSysopName:
    case kSysopFirstName:
      // Works as the user's name does: this replaces the field and the last name line appends to
      // it.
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

// DoorDir without its trailing separator, whole.
std::string trimmed_dir(const char *text) {
  std::string dir(text);
  std::vector<char> buffer(dir.begin(), dir.end());
  buffer.push_back('\0');
  trim_dir_separator(buffer.data());
  return buffer.data();
}

// Searches for the custom drop file and keeps the first one that opens in visit().config for the
// line keywords to read. A relative name is tried in the info path, then the current directory,
// then the directories named by the environment variables, in that order.
void open_custom_file(const std::string &name) {
  if (name.empty()) return;
  std::vector<std::string> dirs;
  if (name[0] == '/') {
    // An empty directory stands for "use the name as it is", which the loop below tests for.
    dirs.push_back("");
  } else {
    std::string info = info_path();
    if (!info.empty()) dirs.push_back(info);
    dirs.push_back(".");
    for (const char *var : {"RA", "QUICK", "PCB", "BBS"}) {
      const char *dir = std::getenv(var);
      if (dir != nullptr && dir[0] != '\0') dirs.push_back(dir);
    }
  }
  std::string tried;
  for (const std::string &dir : dirs) {
    std::FILE *f = open_text_file(dir.empty() ? name : join_dir(dir, name));
    if (f == nullptr) {
      if (!tried.empty()) tried += ", ";
      tried += dir.empty() ? name : dir == "." ? "the current directory" : dir;
      continue;
    }
    visit().config.custom = f;
    visit().config.custom_opened = true;
    // Starting values for what the file may not mention, set only once it is open: a failed search
    // leaves od_control as it was.
    copy_field(od_control.user_name, sizeof od_control.user_name, "Unknown User");
    copy_field(od_control.user_location, sizeof od_control.user_location, "Unknown Location");
    od_control.user_security = 1;
    // Starts at zero because time lines add to it; if it is still zero when the configuration
    // ends, it becomes 60.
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
  // Kept as text that says where the search went, such as "CALLER.TXT in /bbs, the current
  // directory". For an absolute name the list already holds the full name.
  visit().config.custom_tried = name[0] == '/' ? tried : name + " in " + tried;
}

void set_colour(unsigned char &field, const std::string &value) {
  if (value.empty()) return;  // an empty description would paint the chat black on black
  std::vector<char> buf(value.begin(), value.end());
  buf.push_back('\0');
  field = parse_color(buf.data(), std::strlen(buf.data()), 0, nullptr);
}

// Settings that take effect at once go to od_control. Those that must wait, such as the node, the
// sysop and system names and the door's directory, are held in visit().config for settle_node and
// apply_config_after_start.
void apply_keyword(int index, const std::string &value) {
  const char *text = value.c_str();
  switch (index) {
    case kNode:
      visit().config.node_keyword = true;
      visit().config.node_keyword_value = clamp_int(cfg_number(text), 0, UINT16_MAX);
      break;
    case kBbsDir:
      set_info_path(text);
      break;
    case kDoorDir:
      visit().config.door_dir_given = true;
      visit().config.door_dir = trimmed_dir(text);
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
      visit().config.sysop_given = true;
      copy_field(visit().config.sysop, sizeof visit().config.sysop, text);
      blank_controls(visit().config.sysop);
      break;
    case kSystemName:
      visit().config.system_given = true;
      copy_field(visit().config.system, sizeof visit().config.system, text);
      blank_controls(visit().config.system);
      break;
    case kLockedBps: {
      int64_t bps = cfg_number(text);
      // A rate of 1 is stored as 0, which apply_line_overrides treats as no locked rate.
      od_control.od_locked_bps = bps == 1 ? 0 : static_cast<uint32_t>(bps);
      break;
    }
    case kSerialPort:
      od_control.od_locked_port = clamp_int(cfg_number(text), 0, INT_MAX);
      break;
    case kCustomFileName:
      // Only the first file name counts, even if that file could not be opened.
      if (visit().config.custom_name_seen) break;
      visit().config.custom_name_seen = true;
      // Local mode set before this point, by an option or an earlier keyword, leaves the file
      // unopened, and the line keywords that follow then do nothing.
      if (!od_control.od_force_local) open_custom_file(value);
      break;
    case kCustomFileLine: {
      // Each such keyword uses up exactly one line of the drop file, so the keywords must stand in
      // the order of that file's lines. With no file open, or at its end, nothing changes.
      std::string line;
      if (visit().config.custom != nullptr && read_custom_line(visit().config.custom, line))
        apply_custom_line(value, line);
      break;
    }
    case kInactivityTimeout:
      visit().config.inactivity_given = true;
      visit().config.inactivity = clamp_int(cfg_number(text), 0, INT_MAX);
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
      // A number outside 1 to 14 leaves the earlier value in place.
      if (irq >= 1 && irq <= 14) od_control.od_com_irq = static_cast<unsigned char>(irq);
      break;
    }
    case kReceiveBuffer: {
      int64_t size = cfg_number(text);
      // Zero, also the result of text without a number, asks for the default of 256 bytes.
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
      // Only these four sizes are accepted; a value such as 6 becomes 4.
      od_control.od_fifo_trigger = (size == 1 || size == 4 || size == 8 || size == 14)
                                       ? static_cast<unsigned char>(size)
                                       : 4;
      break;
    }
    default:  // accepted; nothing in this program uses them
      break;
  }
}

// Tries the vocabulary first, then the door's own keywords, then the program's handler. A keyword
// matched earlier never reaches the handler.
void apply_line(const char *piece) {
  std::string keyword, value;
  if (!split_config_line(piece, keyword, value)) return;
  for (int i = 0; i < OD_CFG_KEYWORDS; ++i) {
    // Only the vocabulary side is put in capitals here, so split_config_line has to deliver the
    // keyword in capitals already.
    if (keyword == upper_string(od_control.od_cfg_text[i], 32)) {
      apply_keyword(i, value);
      return;
    }
  }
  // Our own keywords, forcing the caller's character set like -UTF8 and -CP437, for boards
  // whose callers' terminals the door should not ask.
  if (keyword == "CALLERUTF8") {
    command_line().charset = CallerCharset::kUtf8;
    od_control.user_utf8 = 1;
    return;
  }
  if (keyword == "CALLERCP437") {
    command_line().charset = CallerCharset::kCp437;
    od_control.user_utf8 = 0;
    return;
  }
  // The caller's handle (alias) from the drop file, where it has one, for what the door shows
  // and stores: a board's real names need not reach the shared table.
  if (keyword == "CALLERHANDLE") {
    visit().config.caller_handle = true;
    return;
  }
  // Without a handler an unknown keyword is passed over in silence.
  if (od_control.od_config_function == nullptr) return;
  // The handler gets writable copies that last only for the call, so it must copy what it wants to
  // keep. A keyword is cut to 32 characters.
  char key_buf[33];
  copy_field(key_buf, sizeof key_buf, keyword.c_str());
  std::vector<char> value_buf(value.begin(), value.end());
  value_buf.push_back('\0');
  od_control.od_config_function(key_buf, value_buf.data());
}

void close_custom_file() {
  if (visit().config.custom != nullptr) std::fclose(visit().config.custom);
  // Cleared so that a second call does nothing; both the reset and the end of reading call this.
  visit().config.custom = nullptr;
}

}  // namespace

// ---- Reading --------------------------------------------------------------------------------

void reset_config_state() {
  // Must come before the reset, which would overwrite the pointer and leave the file open.
  close_custom_file();
  visit().config = ConfigLeftovers{};
}

// Reads to the end of the stream and leaves closing it to the caller. The checks that follow the
// loop need every keyword to have been applied.
void read_config_stream(std::FILE *f) {
  char piece[kPiece + 1];
  for (;;) {
    size_t n = 0;
    int c = 0;
    // The room is tested before getc, so a full piece does not swallow the first character of the
    // next. A line of 300 characters comes out as 256, then 44 and its newline.
    while (n < kPiece && (c = std::getc(f)) != EOF) {
      piece[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    if (n == 0) break;
    piece[n] = '\0';  // a NUL inside the piece ends its text there
    apply_line(piece);
  }
  // The file is finished with, but custom_opened stays set for the steps below and for
  // custom_drop_file_read.
  close_custom_file();
  if (visit().config.custom_opened) {
    if (od_control.user_timelimit == 0) od_control.user_timelimit = 60;
    // The port is tested again because something after the drop file's line may have set a real
    // one.
    if (visit().config.custom_port_none && od_control.port == -1) {
      od_control.od_force_local = TRUE;
      od_control.baud = 0;
    }
    apply_line_overrides();
  }
}

// Node 0 is a node (SOL_0000.LOG); a number beyond 9999 would name a log file of another width,
// so that source is passed over for the next.
bool usable_node(long node) { return node >= 0 && node <= 9999; }

// Takes the first usable source in this order: the TASK variable, the configuration keyword, the
// command line, the value already in od_node, and then 1. It has to run after the options and the
// configuration have been read.
void settle_node() {
  const char *task = std::getenv("TASK");
  const char *p = task;
  while (p != nullptr && is_blank(*p)) ++p;
  const ConfigLeftovers &cfg = visit().config;
  const CommandLine &cmd = visit().command_line;
  // The digit test keeps a TASK that holds a word from being read as node 0. TASK=12000 is a
  // number but out of range, so the keyword comes next.
  if (p != nullptr && is_digit(*p) && usable_node(cfg_number(p))) {
    od_control.od_node = static_cast<uint16_t>(cfg_number(p));
  } else if (cfg.node_keyword && usable_node(cfg.node_keyword_value)) {
    od_control.od_node = static_cast<uint16_t>(cfg.node_keyword_value);
  } else if (cmd.node_given && usable_node(cmd.node)) {
    od_control.od_node = static_cast<uint16_t>(cmd.node);
  } else if (od_control.od_node < 1 || od_control.od_node > 9999) {
    // No source named one (a program's own choice from 1 up stands).
    od_control.od_node = 1;
  }
  // The custom drop file's Node line counts as the keyword does, and replaces the settled node.
  if (cfg.custom_node && usable_node(cfg.custom_node_value))
    od_control.od_node = static_cast<uint16_t>(cfg.custom_node_value);
}

bool custom_drop_file_read() { return visit().config.custom_opened; }

void apply_line_overrides() {
  // A rate of 0 is what a local visit has, so neither rate nor port is forced on it.
  if (od_control.baud == 0) return;
  const CommandLine &cmd = visit().command_line;
  // A locked rate beats the command line, which counts only above 1; otherwise the rate stays as
  // it is.
  if (od_control.od_locked_bps != 0)
    od_control.baud = od_control.od_locked_bps;
  else if (cmd.bps_given && cmd.bps > 1)
    od_control.baud = cmd.bps;
  // Here 0 is a valid locked port and a negative value means none. The command line's port counts
  // only from 1 up.
  if (od_control.od_locked_port >= 0)
    od_control.port = od_control.od_locked_port;
  else if (cmd.port_given && cmd.port >= 1)
    od_control.port = cmd.port;
}

// Copies the held values over what start-up put in od_control, so it must run after that. An
// inactivity of 0 leaves the current limit alone.
void apply_config_after_start() {
  if (visit().config.inactivity_given && visit().config.inactivity != 0)
    od_control.od_inactivity = visit().config.inactivity;
  if (visit().config.sysop_given)
    copy_field(od_control.sysop_name, sizeof od_control.sysop_name, visit().config.sysop);
  if (visit().config.system_given)
    copy_field(od_control.system_name, sizeof od_control.system_name, visit().config.system);
  if (visit().config.door_dir_given && !visit().config.door_dir.empty() &&
      !visit().start_dir.changed) {
    // The old directory must be known before the door leaves it. If either step fails, changed
    // stays false and there is nothing to restore.
    std::optional<std::string> here = os::current_dir();
    if (here && os::change_dir(visit().config.door_dir)) {
      visit().start_dir.previous = *here;
      visit().start_dir.changed = true;
    }
  }
}

void restore_start_directory() {
  if (!visit().start_dir.changed) return;
  // Cleared before the attempt, so the return is tried only once.
  visit().start_dir.changed = false;
  if (!os::change_dir(visit().start_dir.previous)) {
    // The door is ending; there is nobody left to tell.
  }
}

std::string path_from(const std::string &here, const std::string &name) {
  // A name that starts with a slash or backslash, or has a drive letter, is complete already.
  if (!name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')))
    return name;
  // A backslash joins the two only where the directory has backslashes and no slash at all.
  char sep =
      here.find('\\') != std::string::npos && here.find('/') == std::string::npos ? '\\' : '/';
  if (here.empty() || here.back() == sep) return here + name;
  return here + sep + name;
}

// Describes the two places read_config_file looks in, so the two must change together.
// "/bbs/my.cfg" with "/door" current gives "Looked for /bbs/my.cfg, then for my.cfg in /door."
std::string config_file_tried(const char *given) {
  std::string name = given != nullptr ? given : "door.cfg";
  std::string here = os::current_dir().value_or(".");
  size_t cut = name.find_last_of("/\\:");
  std::string tried = "Looked for " + path_from(here, name);
  if (cut != std::string::npos) tried += ", then for " + name.substr(cut + 1) + " in " + here;
  return tried + ".";
}

bool read_config_file(const char *given) {
  fill_format_defaults();
  // Drops what an earlier configuration left behind, including a custom file still open.
  reset_config_state();
  std::string name = given != nullptr ? given : "door.cfg";
  std::FILE *f = open_text_file(name);
  if (f == nullptr) {
    // The second try is the bare name in the current directory; backslash and colon also count as
    // separators, so a DOS path is cut correctly. A name without any of them has no second try.
    size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos) f = open_text_file(name.substr(cut + 1));
  }
  // Doing without door.cfg is fine; only a file that was asked for by name and not found is a
  // failure.
  if (f == nullptr) return given == nullptr;
  read_config_stream(f);
  std::fclose(f);
  return true;
}

}  // namespace door
