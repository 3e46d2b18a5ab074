// Colour mark-up: colour descriptions between delimiters inside output text.
#ifndef TANDRELLE_DOOR_MARKUP_H
#define TANDRELLE_DOOR_MARKUP_H

#include <cstddef>

namespace door {

// Receives what one text turns into, in order: runs of plain text and attribute changes.
class MarkupSink {
 public:
  virtual ~MarkupSink() = default;
  virtual void text(const char *run, size_t len) = 0;
  virtual void attr(int attribute) = 0;  // -1: no change
};

// Reads a colour description from desc[0..len); with a non-zero delimiter it stops there too.
// Returns the attribute; *used (if given) gets the count of characters read before the stop.
unsigned char parse_color(const char *desc, size_t len, char delimiter, size_t *used);

// Interprets text[0..len) with the given delimiter and raw attribute character (0 = off).
void interpret_markup(const char *text, size_t len, char delimiter, char color_char,
                      MarkupSink &sink);

}  // namespace door

#endif
