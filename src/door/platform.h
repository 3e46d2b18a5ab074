// What the door and the game need from the operating system besides the caller's line, the
// console and the clock (links.h, console.h, tty.h, env.h): one implementation per system, in
// platform/<system>/.
#ifndef TANDRELLE_DOOR_PLATFORM_H
#define TANDRELLE_DOOR_PLATFORM_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace door::platform {

// ---- Files ----------------------------------------------------------------------------------

// Reads up to max bytes of a regular file, without blocking on anything else standing under
// the name (a FIFO, a device). False when it cannot be opened or is not a regular file;
// complete is false when the file is longer than max.
bool read_regular_file(const std::string &path, size_t max, std::string &bytes, bool &complete);

// Replaces the file that path names (through a symbolic link, the file it points to) by bytes
// through a temporary file beside it, so that a crash leaves the old file or the new one.
// Returns 0 or the errno of the failure.
int replace_file(const std::string &path, const std::string &bytes);

// Writes bytes to temp (created or cut; never through a link) and renames it over target,
// both on disk before this returns; the new file keeps target's permissions. The caller holds
// a lock that makes the fixed temporary name safe. 0 or the errno of the failure.
int replace_file_via(const char *temp, const char *target, const void *bytes, size_t len);

// Opens for appending a regular file only, created when missing, kept from child programs.
std::FILE *open_append(const std::string &path);

// open(2)-style flags (O_RDONLY, O_RDWR, O_CREAT, ...): opened in binary, kept from child
// programs. -1 and errno on failure.
int open_file(const char *path, int flags, int mode);

// Locks the whole of an open file without waiting, shared or exclusive; the lock goes with
// the file's closing. 0, or -1 with errno EAGAIN or EACCES when another holds it.
int lock_whole(int fd, bool exclusive);

// The path with links and relative parts resolved, or empty when it cannot be.
std::string resolve_path(const char *path);

// True for an absolute path.
bool is_absolute_path(const char *path);

// The running program's own path, resolved; argv0 when it cannot be found.
std::string program_path(const char *argv0);

// ---- The caller's line from a drop file -----------------------------------------------------

// True when handle is a socket this process inherited (DOOR32.SYS line 2, -SOCKET).
bool is_inherited_socket(long handle);

// Why a drop file's serial handle (DOOR32.SYS comm type 1) cannot be used here, or null when
// the door goes on as with any line the file does not name.
const char *serial_handle_refusal();

// ---- Being told to end (signals, console control events) ------------------------------------

// Turns hang-up, termination and the like into a request the kernel acts on at its next pass,
// and makes a crash put the console back before the process dies.
void install_end_handlers();
// The pending request (a signal number or the like), 0 when none.
int end_requested();
// Forgets the request once the kernel has acted on it.
void clear_end_request();
// A descriptor or handle readable while a request is pending, for the kernel's wait; -1 none.
int end_wait_slot();

// ---- The sysop's shell ---------------------------------------------------------------------

// Runs the sysop's shell at the console (console_slot: the console's descriptor or handle, -1
// none) and waits for it; a request to end stops it, forcibly after grace_ms.
void run_shell(int console_slot, int grace_ms);

}  // namespace door::platform

#endif
