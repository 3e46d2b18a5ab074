// The value forms of the sysop's texts (configuration file, custom drop file, command line) and
// the field helpers every reader of outside text shares.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats_internal.h"

namespace door {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Gives -1 for anything else, the terminating NUL included, which is what stops the loops in
// cfg_hex.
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

}  // namespace

// Skips to the first digit, so "COM2" gives 2, "-5" gives 5 and text without digits gives 0.
int64_t cfg_number(const char *text) {
  while (*text != '\0' && !is_digit(*text)) ++text;
  int64_t value = 0;
  // Clamping at every step keeps the next multiplication by ten far inside 64 bits, however long
  // the digit run.
  for (; is_digit(*text); ++text) value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX);
  return value;
}

// Letters of a leading word count as digits when they can: "port 3F8" gives 0x3F8, but "Add 3F8"
// gives 0xADD.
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
  // Only the first character after blanks decides, so "Yes" and "10" are both true. The test for
  // NUL is needed because strchr also finds the terminator.
  return *text != '\0' && std::strchr("1YyTtGg", *text) != nullptr;
}

// Returns how many fields were stored and leaves the rest of out untouched: "12:30" stores 12 and
// 30 and returns 2. Fields are capped but not checked as hours or minutes.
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

// Cuts src to field_size - 1 characters and terminates it; bytes after the NUL keep their old
// content.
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
    // Unsigned, so that characters above 127 are not taken for negative values and blanked.
    unsigned char c = static_cast<unsigned char>(*text);
    if (c < 32 || c == 127) *text = ' ';
  }
}

// Turns "MARY-ANN o'neil" into "Mary-Ann O'neil": an apostrophe starts no new word. One trailing
// newline is dropped.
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
  // A root keeps its separator: "/" is too short and "C:\" has the colon before it.
  if (n > 1 && (dir[n - 1] == '\\' || dir[n - 1] == '/') && dir[n - 2] != ':') dir[n - 1] = '\0';
}

// "  Node  3 ; main" gives "NODE" and "3". A keyword alone returns true with an empty value; a
// blank or comment line returns false with both empty.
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

}  // namespace door
