// BBS drop files: read at start-up into od_control, the remaining time written back at exit.
#ifndef TANDRELLE_DOOR_DROPFILE_H
#define TANDRELLE_DOOR_DROPFILE_H

#include <string>

namespace door {

// Searches od_control.info_path (a directory or the file itself), then the current directory,
// for the known drop files, names matched without regard to case, and fills od_control from the
// first found. Returns false when none was found or readable.
bool read_drop_file();

// Where read_drop_file looked, for the message of a failed start: "Looked for ...".
std::string drop_file_tried();

// True when the drop file read asks for a line this platform cannot use (a serial handle on
// Windows): start-up then fails, saying why.
bool drop_file_line_refused();

// Writes the caller's remaining time back into the drop file that was read, in its own format,
// atomically. A failure is logged, never fatal. Does nothing when no drop file was read.
void write_back_drop_file();

}  // namespace door

#endif
