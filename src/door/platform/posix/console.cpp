#include "console.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "fdlink.h"
#include "link_internal.h"

namespace door {

std::unique_ptr<Link> open_console_link() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  return std::make_unique<FdLink>(STDIN_FILENO, STDOUT_FILENO, true, detail::kWriteStallMs);
}

bool locale_is_utf8() {
  // Read from the environment rather than setlocale(), which would change how the game's
  // character functions behave.
  const char *value = nullptr;
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  if (value == nullptr) return false;
  std::string s;
  for (const char *p = value; *p; ++p)
    if (*p != '-' && *p != '_')
      s += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return s.find("utf8") != std::string::npos;
}

}  // namespace door
