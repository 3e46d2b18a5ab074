// CP437 shown as Unicode: the one table the console and UTF-8 callers share.
#ifndef TANDRELLE_DOOR_CP437_H
#define TANDRELLE_DOOR_CP437_H

#include <cstdint>
#include <string>

namespace door {

// The Unicode code point of each CP437 byte as a PC screen shows it (0 and 255 as a blank).
extern const uint16_t kCp437Unicode[256];
// Appends the UTF-8 form of the CP437 byte.
void append_utf8(std::string &out, uint8_t ch);
// The CP437 byte showing the code point, or -1 when there is none.
int cp437_from_unicode(uint32_t cp);

}  // namespace door

#endif
