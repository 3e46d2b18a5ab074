// The sysop's console: the terminal the door was started at.
#ifndef TANDRELLE_DOOR_CONSOLE_H
#define TANDRELLE_DOOR_CONSOLE_H

#include <memory>

#include "link.h"

namespace door {

// The terminal on standard input and output in raw mode, or null when they are not one.
std::unique_ptr<Link> open_console_link();
// True when the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

}  // namespace door

#endif
