// Files as the door and the game use them: looking, listing, reading without blocking, appending,
// atomic replacement, whole-file locks, the working directory and the program's own path.
//
// One implementation per platform (platform/<name>/files.cpp), chosen by the build. Paths are the
// platform's own; '/' separates directories everywhere the door builds paths itself. Functions
// that fail return an errno value or set errno, as the C library does.
#ifndef TANDRELLE_OS_FILES_H
#define TANDRELLE_OS_FILES_H

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace door::os {

enum class FileKind { kMissing, kRegular, kDirectory, kOther, kUnknown };
struct FileInfo {
  FileKind kind = FileKind::kMissing;  // kMissing: nothing by that name; kUnknown: cannot tell
  time_t mtime = 0;                    // last change, for anything but kMissing and kUnknown
};
// What path names, links followed.
FileInfo file_info(const std::string &path);

// The names in dir ("" is the current directory), "." and ".." left out, in no particular order;
// empty when the directory cannot be read.
std::vector<std::string> list_dir(const std::string &dir);

// The path with every link and "." or ".." resolved; nothing when it cannot be resolved.
std::optional<std::string> real_path(const std::string &path);

// real_path for a file the door will write: a symbolic link on the way is followed only when it
// belongs to this process's user or to root, since anyone else's link could lead anywhere.
// Nothing, with errno EPERM, at another user's link (ELOOP for too many links, or the error that
// stopped the walk). A missing last name is no failure: the path it would have.
std::optional<std::string> trusted_real_path(const std::string &path);

struct FileBytes {
  std::string bytes;
  bool complete = false;  // the whole file fitted in max bytes
};
// Reads up to max bytes of a regular file. Never blocks on a FIFO or a device standing under the
// name, and reads nothing else: nothing for anything but a readable regular file.
std::optional<FileBytes> read_regular_file(const std::string &path, size_t max);

// read_regular_file for a file in a directory others may write into: a symbolic link standing at
// path is not followed (nothing is returned for it), and neither is a FIFO or a device.
std::optional<FileBytes> read_regular_file_here(const std::string &path, size_t max);

// Creates path as a new regular file holding data, flushed to disk: never over anything already
// there (EEXIST, a link included), and shared with the directory's group as open_locked's new
// files are. 0, or the errno of the failure (the file is then gone).
int create_new_file(const std::string &path, const void *data, size_t len);

// Renames from to the new name to in the same file system, then flushes the directory where the
// file system can. A link at from is moved as the link itself. 0, or the errno of the failure.
int move_file(const std::string &from, const std::string &to);

// Gives the file at from the name to, in the same directory, only while nothing stands at to
// (EEXIST then, a link or a dangling link included): a file written whole under a temporary name
// appears under its own name whole or not at all. POSIX makes a hard link and from stays; Windows
// moves the file and from goes: the caller removes from afterwards either way. 0, or the errno of
// the failure.
int link_new_name(const std::string &from, const std::string &to);

// Makes the directory path, shared with its parent's group when that group may write the parent.
// 0, or the errno of the failure (EEXIST when something stands there already).
int make_dir(const std::string &path);

// This process's number, for names no other process makes at the same moment.
unsigned long process_id();

// Opens a regular file of this process's user for appending, created when missing (see
// open_locked for its mode), without blocking on a FIFO or a device standing under the name,
// without following a link planted there, and never another user's file or one with more than
// one name (a hard link could be anyone's). Null otherwise, errno saying why (EPERM for a file of
// another user, EMLINK for a hard link).
std::FILE *open_append_regular(const std::string &path);

// Appends line to a file from open_append_regular in one write, so that no half line stays
// behind (what a short write left is cut off again). 0, or the errno of the failure (EFBIG for a
// file-size limit).
int append_whole(std::FILE *file, const std::string &line);

// Tells the sysop a line on standard error, unless that is a terminal, or the same file as
// standard output while the caller is there: a stray line would spoil a screen.
void tell_standard_error(const std::string &line, bool caller_on_stdout);

// What a symbolic link at path points at: is_link false when path is no link (or nothing);
// else the kind of its final target, links followed (kMissing for a dangling link), whether
// that target belongs to this process's user, and whether it is shared with this process's
// group (a file of one of its groups that the group may write, and others may not).
struct LinkTarget {
  bool is_link = false;
  FileKind kind = FileKind::kMissing;
  bool ours = false;
  bool shared = false;
};
LinkTarget link_target(const std::string &path);

// True when this process may write the existing file path.
bool can_write(const std::string &path);

// Replaces the file at path by data, atomically: written to a temporary file in the same
// directory (temp, or a fresh unique name when temp is empty; a link standing at temp is not
// followed), flushed to disk, given the old file's permission bits (a new file: the sharing with
// the directory's group that open_locked gives the files it creates) and renamed over path, then
// the directory is flushed where the file system can. A crash at any moment leaves the old file or
// the new one. path itself is not resolved: a link there is replaced, not followed (resolve it with
// real_path first). Returns 0, or the errno of the failure (the temporary file is then gone).
int replace_file(const std::string &path, const void *data, size_t len,
                 const std::string &temp = "");

// Makes the file of a stream (opened for writing, without append) hold exactly len bytes of data
// from its start, written in one call and flushed to disk. 0, or the errno of the failure.
int write_in_place(std::FILE *file, const void *data, size_t len);

// How open_locked opens a file.
struct LockedOpen {
  bool write = false;     // for writing (an exclusive lock), else for reading (a shared one)
  bool read = true;       // for reading as well
  bool create = false;    // created when missing
  bool append = false;    // every write goes to the end
  bool truncate = false;  // cut to nothing, but only once the lock is held
};
enum class LockOutcome { kLocked, kHeld, kFailed };
// Opens path and locks the whole file without waiting: a record lock that works across machines
// over NFS and belongs to this open, so no other open of the file in this process can drop it.
// Only a regular file is opened: a link standing at path is not followed (ELOOP), a FIFO,
// device or directory there is refused without blocking (EINVAL), and a file with more than one
// name is not opened for writing (EMLINK: a hard link could be anyone's file). A file this call
// creates takes the process's umask, and when its directory is writable by the directory's group
// it belongs to that group, readable and writable by it and not writable by others, so that
// every member can use it and nobody else can change it.
// The stream (stdio_mode as fopen takes it, matching how) holds the lock until fclose. Returns
// null with kHeld when another process holds a conflicting lock, with kFailed (errno says why)
// for anything else.
std::FILE *open_locked(const std::string &path, const LockedOpen &how, const char *stdio_mode,
                       LockOutcome *outcome);

// The working directory, or nothing when it cannot be told.
std::optional<std::string> current_dir();
// Makes dir the working directory; false (errno says why) when it cannot.
bool change_dir(const std::string &dir);

// The running program's file, resolved; argv0 itself when that cannot be resolved; "" when there
// is neither.
std::string program_path(const char *argv0);

}  // namespace door::os

#endif
