// The caller's line as a drop file or the command line names it.
//
// One implementation per platform (platform/<name>/line.cpp), chosen by the build.
#ifndef TANDRELLE_OS_LINE_H
#define TANDRELLE_OS_LINE_H

namespace door::os {

// True when handle is a socket this process inherited (DOOR32.SYS line 2, -SOCKET): a
// descriptor on POSIX systems, a socket handle on Windows.
bool is_inherited_socket(long handle);

// Why a drop file's serial handle (DOOR32.SYS comm type 1) cannot be used on this platform, or
// null when the line is then chosen as for a file that names none.
const char *serial_handle_refusal();

}  // namespace door::os

#endif
