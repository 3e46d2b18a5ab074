// The door's command-line options. Parsed before anything of the door is set up; only help and a
// missing parameter end the program here.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door.h"
#include "formats.h"
#include "formats_internal.h"

namespace door {
namespace {

// Turns the arguments into settings. parse_command_line walks argv, find_option maps each argument
// to an Opt through kNames, and a switch writes the result. Values go to the shared od_control at
// once, while the CommandLine record also notes which ones were given, so that later start-up
// steps can weigh them against the configuration file. The parser itself prints nothing and ends
// nothing: it returns an outcome, and od_parse_cmd_line prints and exits for help, version or a
// missing parameter.
enum class Opt {
  kNone,
  kConfig,
  kLocal,
  kBps,
  kPort,
  kNode,
  kHelp,
  kPersonality,
  kMaxTime,
  kAddress,
  kIrq,
  kNoFossil,
  kNoFifo,
  kDropFile,
  kUserName,
  kTimeLeft,
  kSecurity,
  kLocation,
  kGraphics,
  kBbsName,
  kHandle,
  kSilent,
  kStdio,   // the caller is on standard input/output (native Linux boards)
  kSocket,  // the caller is on an inherited socket
  kUtf8,    // the caller's terminal wants UTF-8
  kCp437,   // the caller's terminal wants code page 437
  kVersion,
  kLeague,  // the program's league command instead of a visit
};

// One spelling of an option, without its leading '-' or '/'. Several spellings may lead to the
// same Opt.
struct Name {
  const char *text;
  Opt opt;
};

// find_option compares whole words, so "-CONF" matches nothing here, and the order of the entries
// does not matter as long as no text appears twice.
const Name kNames[] = {
    {"C", Opt::kConfig},
    {"CONFIG", Opt::kConfig},
    {"CONFIGFILE", Opt::kConfig},
    {"CFGFILE", Opt::kConfig},
    {"CFG", Opt::kConfig},
    {"L", Opt::kLocal},
    {"LOCAL", Opt::kLocal},
    {"B", Opt::kBps},
    {"BPS", Opt::kBps},
    {"BAUD", Opt::kBps},
    {"P", Opt::kPort},
    {"PORT", Opt::kPort},
    {"N", Opt::kNode},
    {"NODE", Opt::kNode},
    {"?", Opt::kHelp},
    {"H", Opt::kHelp},
    {"HELP", Opt::kHelp},
    {"PERSONALITY", Opt::kPersonality},
    {"MAXTIME", Opt::kMaxTime},
    {"ADDRESS", Opt::kAddress},
    {"IRQ", Opt::kIrq},
    {"NOFOSSIL", Opt::kNoFossil},
    {"NOFIFO", Opt::kNoFifo},
    {"D", Opt::kDropFile},
    {"DROPFILE", Opt::kDropFile},
    {"USERNAME", Opt::kUserName},
    {"TIMELEFT", Opt::kTimeLeft},
    {"SECURITY", Opt::kSecurity},
    {"LOCATION", Opt::kLocation},
    {"G", Opt::kGraphics},
    {"GRAPHICS", Opt::kGraphics},
    {"BBSNAME", Opt::kBbsName},
    {"HANDLE", Opt::kHandle},
    {"SILENT", Opt::kSilent},
    {"STDIO", Opt::kStdio},
    {"SOCKET", Opt::kSocket},
    {"UTF8", Opt::kUtf8},
    {"CP437", Opt::kCp437},
    {"VERSION", Opt::kVersion},
    {"LEAGUE", Opt::kLeague},
};

// The first entry is the heading and must stay first: command_line_help prints it even when the
// program supplies its own text for the rest.
const char *const kHelpLines[] = {
    "AVALIABLE COMMAND LINE OPTIONS ",
    "(Some can be overriden by config/drop file)\n",
    " -C or -CONFIG    - Specfies configuration filename.\n",
    " -L or -LOCAL     - Causes door to operate in local mode, without requiring a\n",
    "                    door information (drop) file.\n",
    " -D or -DROPFILE  - Door information file directory and/or filename.\n",
    " -N x or -NODE x  - Sets the node number to use.\n",
    " -B x or -BPS x   - Sets the serial port <---> modem bps (baud) rate to use.\n",
    " -P x or -PORT x  - Sets serial port to use. For COM1: use -P 0 or -P COM1, for\n",
    "                    COM2: use -P 1 or -P COM2, etc.\n",
    " -ADDRESS x       - Sets serial port address in HEXIDECIMAL (if no FOSSIL).\n",
    " -IRQ x           - Sets the serial port IRQ line (if FOSSIL is not used).\n",
    " -NOFOSSIL        - Disables use of FOSSIL driver, even if available.\n",
    " -NOFIFO          - Disables use of 16550 FIFO buffers (only if no FOSSIL).\n",
    " -MAXTIME x       - Sets the maximum number of minutes that any user will be\n",
    "                    permitted to access the door, regardless of time left.\n",
    " -SILENT          - Operate in silent mode, with no local display.\n",
    " -G or -GRAPHICS  - Unless followed by 0 or N, turns on ANSI display mode.\n",
    " -BBSNAME x       - Name of BBS.\n",
    " -USERNAME x      - Name of user who is currently online.\n",
    " -TIMELEFT x      - User's time remaining online.\n",
    " -SECURITY x      - User's security level.\n",
    " -LOCATION x      - Location from which user is calling.\n",
    " -?, -H or -HELP  - Displays command-line help and exits.\n",
};

// The options this door has beyond those of its forebears, after their help whatever replaced it.
const char *const kOwnHelpLines[] = {
    " -STDIO           - The caller is on standard input and output (Linux boards).\n",
    " -SOCKET x        - The caller is on the inherited, connected socket x.\n",
    " -UTF8            - Always sends the caller UTF-8, without asking the terminal.\n",
    " -CP437           - Always sends the caller code page 437, without asking.\n",
    " -VERSION         - Displays the program's name and version and exits.\n",
    " -LEAGUE          - Runs the league command (for the board's events) and exits.\n",
};

// ASCII letters only, whatever the locale; bytes above 127 pass unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_nocase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  // The loop ends at the shorter text, so this holds only if both ended together: "B" against
  // "BPS" compares '\0' with 'P' and fails.
  return *a == *b;
}

// Anything not in the table is kNone, even with a dash in front. A negative number such as "-5" is
// therefore a plain word to the callers.
Opt find_option(const char *arg) {
  if (arg == nullptr || (arg[0] != '-' && arg[0] != '/')) return Opt::kNone;
  if (equal_nocase(arg, "--version")) return Opt::kVersion;  // as every other program takes it
  for (const Name &name : kNames)
    if (equal_nocase(arg + 1, name.text)) return name.opt;
  return Opt::kNone;
}

// Options listed here must be followed by another argument. kGraphics is absent because its word
// is optional and is looked at in its own case; kHandle is present though its value is unused, so
// that the value is stepped over with it.
bool takes_parameter(Opt opt) {
  switch (opt) {
    case Opt::kConfig:
    case Opt::kBps:
    case Opt::kPort:
    case Opt::kNode:
    case Opt::kMaxTime:
    case Opt::kAddress:
    case Opt::kIrq:
    case Opt::kDropFile:
    case Opt::kUserName:
    case Opt::kTimeLeft:
    case Opt::kSecurity:
    case Opt::kLocation:
    case Opt::kBbsName:
    case Opt::kHandle:
    case Opt::kSocket:
      return true;
    default:
      return false;
  }
}

// Limits the value while it still has 64 bits, so the narrowing cast cannot wrap. Both bounds must
// fit an int.
int clamp_int(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int>(std::min(std::max(v, lo), hi));
}

// Joins the plain words after argv[i] into a field of max characters; returns the index of the
// last argument used up.
int read_words(int argc, char *argv[], int i, char *field, size_t max) {
  // Gathers words until the next known option or the end of argv. A dashed word that is no option,
  // such as "-Smith", joins the text.
  std::string text;
  bool full = false;
  while (i + 1 < argc && argv[i + 1] != nullptr && find_option(argv[i + 1]) == Opt::kNone) {
    ++i;
    // Once the field is full the remaining words are still consumed; left alone, they would go
    // back to the main loop as stray words.
    if (full || text.size() >= max) {
      full = true;  // the words that no longer fit are dropped
      continue;
    }
    if (!text.empty()) text += ' ';
    text += argv[i];
    // The cut may fall inside a word or just after a blank. With max 5, "John" and "Smith" give
    // "John Smith", cut to "John ".
    if (text.size() > max) text.resize(max);
  }
  // Copies the terminator too, so the field must have room for max + 1 bytes; callers pass sizeof
  // minus one.
  std::memcpy(field, text.c_str(), text.size() + 1);
  blank_controls(field);
  // Trims blanks from the end, including one left by the cut above: "John " becomes "John".
  for (size_t n = text.size(); n > 0 && field[n - 1] == ' '; --n) field[n - 1] = '\0';
  return i;
}

}  // namespace

// Reads blanks, one sign and then digits, stopping at the first other character; text without
// digits gives 0. Results run from -2147483648 to 4294967295, so callers clamp them to the range
// of their own field.
int64_t arg_number(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  // The increment steps over either sign; only '-' sets the flag.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  // Capping at every digit keeps the product far inside 64 bits however long the text is:
  // "99999999999" ends as 4294967295.
  for (; *text >= '0' && *text <= '9'; ++text)
    value = std::min<int64_t>(value * 10 + (*text - '0'), int64_t{UINT32_MAX});
  // The negative side has its own, smaller cap: "-3000000000" gives -2147483648.
  return negative ? -std::min<int64_t>(value, int64_t{INT32_MAX} + 1) : value;
}

// Reads hexadecimal with or without "0x": "3F8" goes 3, 63, 1016. Reading stops at the first
// character that is no hex digit, and text with none gives 0.
uint32_t arg_hex(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint64_t value = 0;
  for (;; ++text) {
    char c = *text;
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) break;
    // Holds the value at 32 bits on each step, so a long text saturates where it would otherwise
    // wrap in the final cast.
    value = std::min<uint64_t>(value * 16 + digit, UINT32_MAX);
  }
  return static_cast<uint32_t>(value);
}

std::string command_line_help() {
  std::string text = kHelpLines[0];
  // The program's text takes the place of every line after the heading; the door's own lines
  // follow in both cases.
  if (od_control.od_cmd_line_help != nullptr) {
    text += od_control.od_cmd_line_help;
  } else {
    for (size_t i = 1; i < sizeof kHelpLines / sizeof kHelpLines[0]; ++i) text += kHelpLines[i];
  }
  for (const char *line : kOwnHelpLines) text += line;
  return text;
}

std::string version_text() {
  // strnlen keeps the read inside the array even where a field is filled to its last byte without
  // a terminator.
  auto field = [](const char *text, size_t size) { return std::string(text, strnlen(text, size)); };
  std::string text = field(od_control.od_prog_name, sizeof od_control.od_prog_name);
  std::string version = field(od_control.od_prog_version, sizeof od_control.od_prog_version);
  std::string copyright = field(od_control.od_prog_copyright, sizeof od_control.od_prog_copyright);
  // The blank belongs to the version, so a name without one has no trailing blank: "Door" and
  // "1.2" give "Door 1.2".
  if (!version.empty()) text += " " + version;
  text += "\n";
  if (!copyright.empty()) text += copyright + "\n";
  return text;
}

// Applies options from left to right, so a later one overrides an earlier one of its kind. Help,
// version or a missing parameter returns at once, with the options before it already applied;
// *option is set only for a missing parameter.
ParseOutcome parse_command_line(int argc, char *argv[], const char **option) {
  CommandLine &cmd = command_line();
  // An earlier -C stays where od_config_filename points.
  std::string config_name = std::move(cmd.config_name);
  // A repeated parse starts from nothing: flags such as node_given do not carry over from an
  // earlier call.
  cmd = CommandLine{};
  cmd.config_name = std::move(config_name);
  cmd.parsed = true;
  // These defaults go in before the loop, so that -G 0 and -TIMELEFT can replace them.
  od_control.user_ansi = 1;
  od_control.user_timelimit = 60;

  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    Opt opt = find_option(argv[i]);
    if (opt == Opt::kNone) continue;  // a stray word
    // Tests only that an argument follows, not what it looks like: in "-N -L" the "-L" is taken as
    // the node and read as 0.
    if (takes_parameter(opt) && (i + 1 >= argc || argv[i + 1] == nullptr)) {
      *option = argv[i];
      return ParseOutcome::kMissingParameter;
    }
    const char *param = takes_parameter(opt) ? argv[i + 1] : nullptr;
    switch (opt) {
      case Opt::kConfig:
        cmd.config_name = param;
        // Points into the record's own string, so it holds only while config_name is left
        // unchanged; a second -C sets both again.
        od_control.od_config_filename = cmd.config_name.data();
        break;
      case Opt::kLocal:
        od_control.od_force_local = TRUE;
        break;
      case Opt::kBps:
        cmd.bps_given = true;
        cmd.bps = static_cast<uint32_t>(std::max<int64_t>(arg_number(param), 0));
        od_control.baud = cmd.bps;
        break;
      case Opt::kPort: {
        // A COM name counts from 1 and a bare number from 0: "COM1" and "0" both give port 0, and
        // "COM" without a number gives -1. The length is tested first so that param + 3 stays
        // inside the text.
        bool com = std::strlen(param) >= 3 && upper(param[0]) == 'C' && upper(param[1]) == 'O' &&
                   upper(param[2]) == 'M';
        int64_t port = com ? arg_number(param + 3) - 1 : arg_number(param);
        cmd.port_given = true;
        cmd.port = clamp_int(port, -1, INT_MAX);
        od_control.port = cmd.port;
        break;
      }
      case Opt::kNode:
        cmd.node_given = true;
        cmd.node = clamp_int(arg_number(param), 0, UINT16_MAX);
        // The record keeps the number up to 65535, but only one of at most four digits reaches
        // od_node; settle_node applies the same limit later.
        if (cmd.node <= 9999) od_control.od_node = static_cast<uint16_t>(cmd.node);
        break;
      case Opt::kHelp:
        return ParseOutcome::kHelp;
      case Opt::kVersion:
        return ParseOutcome::kVersion;
      case Opt::kMaxTime:
        od_control.od_maxtime = clamp_int(arg_number(param), 0, INT_MAX);
        break;
      case Opt::kAddress:
        od_control.od_com_address = arg_hex(param);
        break;
      case Opt::kIrq:
        // Clamped before the cast, so 300 becomes 255 and does not wrap to 44.
        od_control.od_com_irq = static_cast<unsigned char>(clamp_int(arg_number(param), 0, 255));
        break;
      case Opt::kNoFossil:
        od_control.od_no_fossil = TRUE;
        break;
      case Opt::kNoFifo:
        od_control.od_no_fifo = TRUE;
        break;
      case Opt::kDropFile:
        set_info_path(param);
        break;
      case Opt::kUserName:
        // read_words returns the last index it used, so these cases continue past the step at the
        // end of the loop, which would skip one argument too many. If an option follows directly,
        // the field ends up empty and that option is parsed next.
        i = read_words(argc, argv, i, od_control.user_name, sizeof od_control.user_name - 1);
        cmd.user_name_given = od_control.user_name[0] != '\0';
        continue;
      case Opt::kLocation:
        i = read_words(argc, argv, i, od_control.user_location,
                       sizeof od_control.user_location - 1);
        continue;
      case Opt::kBbsName:
        i = read_words(argc, argv, i, od_control.system_name, sizeof od_control.system_name - 1);
        continue;
      case Opt::kTimeLeft:
        od_control.user_timelimit = clamp_int(arg_number(param), 0, INT_MAX);
        break;
      case Opt::kSecurity:
        od_control.user_security = static_cast<unsigned>(clamp_int(arg_number(param), 0, INT_MAX));
        break;
      case Opt::kGraphics:
        // Looks ahead without claiming the word: only "0", "N" or "n" is used up. In "-G 1" the 1
        // stays behind and is skipped as a stray word.
        if (i + 1 < argc && argv[i + 1] != nullptr &&
            (std::strcmp(argv[i + 1], "0") == 0 || equal_nocase(argv[i + 1], "N"))) {
          od_control.user_ansi = 0;
          ++i;
        } else {
          od_control.user_ansi = 1;
        }
        break;
      case Opt::kSilent:
        od_control.od_silent_mode = TRUE;
        break;
      case Opt::kLeague:
        od_control.od_league_command = TRUE;
        break;
      case Opt::kStdio:
        cmd.stdio = true;
        break;
      case Opt::kSocket:
        cmd.socket = clamp_int(arg_number(param), -1, INT_MAX);
        break;
      case Opt::kUtf8:
        // -UTF8 and -CP437 set the same three values, so the later of the two decides.
        cmd.utf8 = true;
        cmd.charset = CallerCharset::kUtf8;
        od_control.user_utf8 = 1;
        break;
      case Opt::kCp437:
        cmd.utf8 = false;
        cmd.charset = CallerCharset::kCp437;
        od_control.user_utf8 = 0;
        break;
      case Opt::kPersonality:
      case Opt::kHandle:
      case Opt::kNone:
        break;
    }
    // Steps over the parameter just used; the loop's own increment then moves to the next
    // argument.
    if (param != nullptr) ++i;
  }
  return ParseOutcome::kDone;
}

}  // namespace door

extern "C" void od_parse_cmd_line(int argc, char *argv[]) {
  using namespace door;
  if (argv == nullptr) {
    od_control.od_error = ERR_PARAMETER;
    return;
  }
  // Read only after kMissingParameter, the one outcome for which the parser fills it in.
  const char *option = nullptr;
  switch (parse_command_line(argc, argv, &option)) {
    case ParseOutcome::kDone:
      return;
    case ParseOutcome::kHelp:
      std::fputs(command_line_help().c_str(), stdout);
      std::fflush(stdout);
      // Help exits with 1, as a missing parameter does; only the version request reports 0.
      std::exit(1);
    case ParseOutcome::kVersion:
      std::fputs(version_text().c_str(), stdout);
      std::fflush(stdout);
      std::exit(0);
    case ParseOutcome::kMissingParameter:
      std::printf("Missing parameter for option: %s\n", option);
      std::fflush(stdout);
      std::exit(1);
  }
}
