// Mark-up: colour descriptions and the colour codes inside printed text.
#include "markup.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "door.h"

namespace door {

namespace {

// Turns marked-up text into plain runs and attribute changes. print_markup hands interpret_markup
// the delimiter and colour character set in od_control; that function scans the text once, has
// parse_color read each delimited description, and reports to a MarkupSink in text order. DoorSink
// forwards the pieces to out_text and out_attr.
constexpr size_t kWordLimit = 39;

bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Starts from attribute 7: the first colour sets the low three bits, each later one replaces bits
// 4 to 6, and unknown words are skipped. Names at indices 10, 1 and 4 give 0x0F, 0x09, then 0x49.
unsigned char parse_color(const char *desc, size_t len, char delimiter, size_t *used) {
  fill_color_names();
  unsigned attribute = 7;
  bool first_colour = true;
  size_t i = 0;
  while (i < len && !(delimiter != 0 && desc[i] == delimiter)) {
    if (is_space(desc[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < len && !is_space(desc[i]) && !(delimiter != 0 && desc[i] == delimiter)) ++i;
    // A longer word is compared by its first 39 characters; i is already past the rest.
    size_t n = i - start < kWordLimit ? i - start : kWordLimit;
    char word[kWordLimit + 1];
    for (size_t k = 0; k < n; ++k)
      word[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(desc[start + k])));
    word[n] = '\0';
    for (int name = 0; name < 12; ++name) {
      if (std::strcmp(word, od_control.od_color_names[name]) != 0) continue;
      if (name <= 9) {
        // Indices 8 and 9 are further names for colours 6 and 7; unmapped, they would overflow the
        // three-bit field.
        unsigned colour = name == 8 ? 6 : name == 9 ? 7 : static_cast<unsigned>(name);
        if (first_colour) {
          attribute = (attribute & ~0x07u) | colour;
          first_colour = false;
        } else {
          attribute = (attribute & ~0x70u) | (colour << 4);
        }
      } else if (name == 10) {
        attribute |= 0x08;
      } else {
        attribute |= 0x80;
      }
      break;
    }
  }
  if (used) *used = i;
  return static_cast<unsigned char>(attribute);
}

void interpret_markup(const char *text, size_t len, char delimiter, char color_char,
                      MarkupSink &sink) {
  if (delimiter == 0 && color_char == 0) {
    if (len) sink.text(text, len);
    return;
  }
  size_t run = 0;  // start of the pending run
  bool marked = false;
  size_t i = 0;
  while (i < len) {
    char c = text[i];
    if (delimiter != 0 && c == delimiter) {
      marked = true;
      // Pending text goes out first, so it keeps the old attribute.
      if (i > run) sink.text(text + run, i - run);
      ++i;
      if (i >= len) return;
      size_t used = 0;
      unsigned char a = parse_color(text + i, len - i, delimiter, &used);
      sink.attr(a);
      i += used;
      // An unclosed description still sets its attribute, then ends the text.
      if (i >= len) return;
      ++i;  // the closing delimiter
      run = i;
    } else if (color_char != 0 && c == color_char) {
      marked = true;
      if (i > run) sink.text(text + run, i - run);
      ++i;
      if (i >= len) return;
      signed char raw = static_cast<signed char>(text[i]);
      // Byte 0xFF becomes -1, no change; others widen unsigned, so 0x9F arrives as 159.
      sink.attr(raw == -1 ? -1 : static_cast<unsigned char>(raw));
      ++i;
      run = i;
    } else {
      ++i;
    }
  }
  if (!marked) {
    if (len) sink.text(text, len);
  } else if (len > run) {
    sink.text(text + run, len - run);
  }
}

namespace {

class DoorSink : public MarkupSink {
 public:
  void text(const char *run, size_t len) override { out_text(run, len); }
  void attr(int attribute) override {
    // Cast to uint8_t, -1 would set attribute 0xFF.
    if (attribute != -1) out_attr(static_cast<uint8_t>(attribute));
  }
};

}  // namespace

void print_markup(const char *text, size_t len) {
  DoorSink sink;
  interpret_markup(text, len, od_control.od_color_delimiter, od_control.od_color_char, sink);
}

}  // namespace door
