// The caller's line as the operating system hands it over. The lines themselves are the Link
// interface (link.h, links.h, console.h); this is what start-up asks before choosing one.
//
// One implementation per platform (platform/<name>/line.cpp), chosen by the build.
#ifndef TANDRELLE_OS_LINE_H
#define TANDRELLE_OS_LINE_H

namespace door::os {

// True when handle is a socket this process inherited (DOOR32.SYS comm type 2, -SOCKET).
bool is_inherited_socket(long handle);

// Why a drop file's serial handle (DOOR32.SYS comm type 1) cannot be used on this platform, or
// null when the line is then chosen as for a file that names none.
const char *serial_handle_refusal();

// What a line's sending side (out_fd, as Link::out_fd gives it) says now, without waiting:
// true when it reports an error or hang-up. False for -1.
bool output_failed(int out_fd);

// Waits up to timeout_ms for room on out_fd: 1 room, 0 none yet (the time ran out, or a signal
// came), -1 an error or hang-up there. Where lines are not descriptors (Windows), -1.
int wait_for_room(int out_fd, int timeout_ms);

}  // namespace door::os

#endif
