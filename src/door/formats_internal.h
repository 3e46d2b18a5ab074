// Pieces of the configuration reader, the command-line parser and the log writer that tests and
// fuzz targets reach without starting the door or ending the process.
#ifndef TANDRELLE_DOOR_FORMATS_INTERNAL_H
#define TANDRELLE_DOOR_FORMATS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace door {

// ---- Value forms of the configuration file and the custom drop file ---------------------------

// Skips everything before the first decimal digit, then reads a decimal number; 0 without
// digits. Saturates at INT32_MAX.
int64_t cfg_number(const char *text);
// Skips everything that is no hexadecimal digit, then reads a hexadecimal number (a "0x" in
// front is read as a prefix). Saturates at UINT32_MAX.
uint32_t cfg_hex(const char *text);
// True when the first character after blanks is one of 1 Y y T t G g.
bool cfg_bool(const char *text);
// Reads up to three decimal numbers, each followed by at most one of : . , (and ; when
// semicolon is true); returns how many were read.
int cfg_time(const char *text, bool semicolon, int64_t out[3]);

// Copies src into a field of field_size bytes, cut to field_size - 1 characters.
void copy_field(char *dst, size_t field_size, const char *src);
// Replaces control characters (below 32, and 127) by blanks.
void blank_controls(char *text);
// Lower case, then upper case at the start and after a blank, tab, comma, hyphen or full stop.
void name_form(char *text);
// Sets the drop-file path: whole in the visit, cut to fit in od_control.info_path.
void set_info_path(const char *path);
// The drop-file path to use: the whole one given, unless the program has put another in
// od_control.info_path since.
std::string info_path();
// name as seen from the directory here: itself when it does not depend on the current directory
// ("/x", "\\x", "C:x"), else joined to here with here's own separator.
std::string path_from(const std::string &here, const std::string &name);
// Removes one trailing '\' or '/' unless it is the only character or follows a colon.
void trim_dir_separator(char *dir);

// One configuration line split into its keyword (upper case, at most 32 characters) and value.
// Returns false for a line with nothing on it.
bool split_config_line(const char *line, std::string &keyword, std::string &value);

// Reads configuration lines from f and applies them, as ODConfigInit does once the file is open.
// Never ends the process.
void read_config_stream(std::FILE *f);
// Forgets everything the last configuration file left for later start-up steps (node keyword,
// after-start values, the custom drop file) and closes the custom drop file.
void reset_config_state();

// ---- Command line ---------------------------------------------------------------------------

// Decimal number from the start of an argument (blanks, an optional sign, digits); 0 otherwise.
// Saturates at the 32-bit limits.
int64_t arg_number(const char *text);
// Hexadecimal number from the start of an argument, with an optional "0x"; 0 otherwise.
uint32_t arg_hex(const char *text);

enum class ParseOutcome { kDone, kHelp, kVersion, kMissingParameter };
// Applies the options to od_control and command_line() without printing or exiting. For
// kMissingParameter, *option points at the option as typed.
ParseOutcome parse_command_line(int argc, char *argv[], const char **option);
// The help text as od_parse_cmd_line prints it.
std::string command_line_help();
// What -VERSION prints: the program's name and version, then its copyright notice.
std::string version_text();

// ---- Log file -------------------------------------------------------------------------------

// The header line and an entry line for the local time t (the header begins with its empty line).
std::string log_header(const std::tm &t);
std::string log_entry_line(const std::tm &t, const char *text);
// Writes one entry as od_log_write does, without starting the door.
bool log_entry(const char *text);
// Names the log whatever the name's length (od_set_logfile_name).
void set_log_name(const std::string &name);
// The log's name to use: the whole one set, unless the program has put another in
// od_control.od_logfile_name since.
std::string log_name();
// The clock the log reads (std::time unless a test replaces it; null restores it).
void set_log_clock(time_t (*now)(time_t *));

}  // namespace door

#endif
