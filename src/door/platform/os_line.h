// The caller's line as the operating system hands it over. The lines themselves are the Link
// interface (link.h, links.h, console.h); this is what start-up asks before choosing one.
//
// One implementation per platform (platform/<name>/line.cpp), chosen by the build.
#ifndef TANDRELLE_OS_LINE_H
#define TANDRELLE_OS_LINE_H

namespace door::os {

// True when handle is a socket this process inherited (DOOR32.SYS comm type 2, -SOCKET).
bool is_inherited_socket(long handle);

}  // namespace door::os

#endif
