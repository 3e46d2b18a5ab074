// Drop files: finding the one the board wrote, filling od_control from it and choosing the
// caller's line, and at exit handing the caller's remaining time back in the same file.
#include "dropfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "door.h"
#include "dropfile_parse.h"
#include "formats.h"
#include "formats_internal.h"
#include "os_files.h"
#include "os_line.h"
#include "visit.h"

namespace door {
namespace {

// Larger than any drop file; a bigger file is read in part and never written back.
constexpr size_t kMaxDropFile = 256 * 1024;
// Files written within this many seconds of the newest one count as written together; an older
// file is a leftover of an earlier door or caller.
constexpr time_t kSameMoment = 5;
// A remote caller whose speed nobody reported.
constexpr uint32_t kNominalBaud = 38400;

struct Loaded {
  std::string bytes;
  bool complete = false;
};

struct Candidate {
  std::string path;
  drop::Kind kind;
  size_t rank;
  time_t mtime;
};

void log_line(const std::string &text) { log_entry(text.c_str()); }

// Reads regular files only, never blocking on a FIFO under a drop file's name.
std::optional<Loaded> load(const std::string &path) {
  std::optional<os::FileBytes> read = os::read_regular_file(path, kMaxDropFile);
  if (!read) return std::nullopt;
  return Loaded{std::move(read->bytes), read->complete};
}

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string join(const std::string &dir, const std::string &name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<std::string> preferred_names(int node) {
  std::vector<std::string> names = {"DOOR32.SYS", "DOOR.SYS", "EXITINFO.BBS"};
  for (std::string &n : drop::dorinfo_names(node)) names.push_back(n);
  for (const char *n : {"CHAIN.TXT", "SFDOORS.DAT", "CALLINFO.BBS"}) names.emplace_back(n);
  return names;
}

// The drop files in dir, names matched without regard to case, in the order to try them: those
// written together with the newest by preference, then older ones, newest first.
std::vector<Candidate> scan_dir(const std::string &dir, int node) {
  std::vector<Candidate> found;
  std::vector<std::string> names = preferred_names(node);
  for (const std::string &entry : os::list_dir(dir)) {
    std::string name = upper(entry);
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) continue;
    std::string path = join(dir, entry);
    os::FileInfo info = os::file_info(path);
    if (info.kind != os::FileKind::kRegular) continue;
    found.push_back(
        {path, drop::kind_of_name(name), static_cast<size_t>(it - names.begin()), info.mtime});
  }
  if (found.empty()) return found;
  time_t newest = std::max_element(found.begin(), found.end(), [](auto &a, auto &b) {
                    return a.mtime < b.mtime;
                  })->mtime;
  auto fresh = [newest](const Candidate &c) { return c.mtime >= newest - kSameMoment; };
  std::sort(found.begin(), found.end(), [&](const Candidate &a, const Candidate &b) {
    if (fresh(a) != fresh(b)) return fresh(a);
    if (!fresh(a) && a.mtime != b.mtime) return a.mtime > b.mtime;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.path < b.path;
  });
  return found;
}

// info_path naming a file: that file, or a file of that name in another case.
std::optional<Candidate> named_file(const std::string &path) {
  std::string dir, base;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    base = path;
  } else {
    dir = path.substr(0, slash + 1);
    base = path.substr(slash + 1);
  }
  if (base.empty()) return std::nullopt;
  std::string real = path;
  os::FileInfo info = os::file_info(path);
  if (info.kind == os::FileKind::kMissing || info.kind == os::FileKind::kUnknown) {
    std::string want = upper(base);
    real.clear();
    for (const std::string &entry : os::list_dir(dir)) {
      if (upper(entry) == want) {
        real = join(dir, entry);
        break;
      }
    }
    if (real.empty()) return std::nullopt;
    info = os::file_info(real);
  }
  if (info.kind != os::FileKind::kRegular) return std::nullopt;
  return Candidate{real, drop::kind_of_name(base), 0, info.mtime};
}

void copy_text(char *field, size_t size, const std::optional<std::string> &value) {
  if (value) copy_field(field, size, value->c_str());
}

void apply_info(const drop::Info &in) {
  copy_text(od_control.user_name, sizeof od_control.user_name, in.user_name);
  copy_text(od_control.user_alias, sizeof od_control.user_alias, in.user_alias);
  copy_text(od_control.user_location, sizeof od_control.user_location, in.user_location);
  copy_text(od_control.sysop_name, sizeof od_control.sysop_name, in.sysop_name);
  copy_text(od_control.system_name, sizeof od_control.system_name, in.system_name);
  if (in.security) od_control.user_security = *in.security;
  if (in.minutes_left) od_control.user_timelimit = *in.minutes_left;
  if (in.ansi) od_control.user_ansi = *in.ansi ? 1 : 0;
  if (in.screen_length) od_control.user_screen_length = *in.screen_length;
  if (in.node) od_control.od_node = static_cast<uint16_t>(*in.node);
}

// RemoteAccess-style boards write a DORINFO beside EXITINFO.BBS; it carries what the binary
// record lacks (sysop, board, port) and a plainer time left, which wins.
void merge_dorinfo(drop::Info &exit_info, const drop::Info &dor) {
  if (!dor.valid) return;
  if (!exit_info.sysop_name) exit_info.sysop_name = dor.sysop_name;
  if (!exit_info.system_name) exit_info.system_name = dor.system_name;
  if (!exit_info.user_location) exit_info.user_location = dor.user_location;
  if (!exit_info.port) exit_info.port = dor.port;
  if (dor.minutes_left) exit_info.minutes_left = dor.minutes_left;
  if (dor.local) {
    exit_info.local = true;
    exit_info.baud.reset();
  }
}

void set_local() {
  od_control.od_comm_method = COM_LOCAL;
  od_control.baud = 0;
  od_control.port = -1;
  od_control.od_open_handle = -1;
}

// Chooses the caller's line. The command line's -STDIO and -SOCKET beat everything but local
// mode; a serial port asked for by SerialPort or -P beats the drop file in a remote call; the
// file's COM fields never decide the line, they only tell a console visit.
void settle_line(const drop::Info *info) {
  const CommandLine &cl = command_line();
  od_control.od_open_handle = -1;
  if (od_control.od_force_local) {
    set_local();
    return;
  }
  int method;
  if (cl.stdio) {
    method = COM_STDIO;
  } else if (cl.socket >= 0) {
    method = COM_SOCKET;
    od_control.od_open_handle = cl.socket;
  } else if (info && info->local) {
    set_local();
    return;
  } else if (info && info->comm_type == 1 && os::serial_handle_refusal() != nullptr) {
    // Start-up fails on it; until then the line is what a file without one would give.
    visit().drop.serial_refused = true;
    method = COM_STDIO;
  } else if (od_control.od_locked_port >= 0 || (cl.port_given && cl.port >= 0)) {
    method = COM_SERIAL;
  } else if (info && info->comm_type == 2 && info->handle > 0 &&
             os::is_inherited_socket(info->handle)) {
    method = COM_SOCKET;
    od_control.od_open_handle = static_cast<int>(info->handle);
  } else {
    method = COM_STDIO;
  }
  od_control.od_comm_method = method;
  if (info && info->baud) od_control.baud = *info->baud;
  if (od_control.baud == 0) od_control.baud = kNominalBaud;  // 0 would mean a console visit
  if (info && info->port) od_control.port = *info->port;
  apply_line_overrides();
  if (method != COM_SERIAL) od_control.port = -1;
}

void apply_max_time() {
  int max = od_control.od_maxtime;
  if (max >= 1 && max <= 1440 && max < od_control.user_timelimit) {
    od_control.od_maxtime_deduction += od_control.user_timelimit - max;
    od_control.user_timelimit = max;
  }
}

int info_type(drop::Kind kind) {
  switch (kind) {
    case drop::Kind::kDoorSys:
      return DROPFILE_DOORSYS;
    case drop::Kind::kDorinfo:
      return DROPFILE_DORINFO;
    case drop::Kind::kChainTxt:
      return DROPFILE_CHAINTXT;
    case drop::Kind::kSfdoors:
      return DROPFILE_SFDOORS;
    case drop::Kind::kCallinfo:
      return DROPFILE_CALLINFO;
    case drop::Kind::kExitinfo:
      return DROPFILE_EXITINFO;
    case drop::Kind::kDoor32:
      return DROPFILE_DOOR32;
    default:
      return DROPFILE_NONE;
  }
}

struct Chosen {
  Candidate file;
  Loaded loaded;
  drop::Info info;
};

std::optional<Chosen> try_file(const Candidate &c) {
  std::optional<Loaded> loaded = load(c.path);
  if (!loaded) return std::nullopt;
  drop::Kind kind = c.kind != drop::Kind::kNone ? c.kind : drop::sniff(loaded->bytes);
  if (kind == drop::Kind::kNone) return std::nullopt;
  drop::Info info = drop::parse(kind, loaded->bytes);
  if (!info.valid) return std::nullopt;
  Candidate file = c;
  file.kind = kind;
  return Chosen{file, std::move(*loaded), std::move(info)};
}

std::optional<Chosen> search() {
  std::string path = info_path();
  int node = od_control.od_node;
  std::vector<std::string> dirs;
  if (!path.empty()) {
    if (os::file_info(path).kind == os::FileKind::kDirectory) {
      dirs.push_back(path);
    } else if (std::optional<Candidate> named = named_file(path)) {
      if (std::optional<Chosen> chosen = try_file(*named)) return chosen;
    }
  }
  dirs.emplace_back();  // the current directory
  for (const std::string &dir : dirs) {
    std::vector<Candidate> found = scan_dir(dir, node);
    for (const Candidate &c : found) {
      std::optional<Chosen> chosen = try_file(c);
      if (!chosen) continue;
      if (chosen->file.kind == drop::Kind::kExitinfo) {
        for (const Candidate &other : found) {
          if (other.kind != drop::Kind::kDorinfo || other.mtime < c.mtime - kSameMoment) continue;
          if (std::optional<Chosen> dor = try_file(other)) {
            merge_dorinfo(chosen->info, dor->info);
            break;
          }
        }
      }
      return chosen;
    }
  }
  return std::nullopt;
}

// Replaces the file atomically, so that a crash leaves either the old file or the new one, never
// a short one. Writes through a symbolic link to the file it names. Returns 0 or the errno of the
// failure.
int replace_file(const std::string &path, const std::string &bytes) {
  std::string target = os::real_path(path).value_or(path);
  return os::replace_file(target, bytes.data(), bytes.size());
}

}  // namespace

bool read_drop_file() {
  visit().drop = DropReadBack{};
  od_control.od_info_type = DROPFILE_NONE;
  if (od_control.od_force_local) {
    set_local();
    apply_max_time();
    return false;
  }
  if (custom_drop_file_read()) {
    // The configuration reader has applied its lines and overrides; only the line is left.
    od_control.od_info_type = DROPFILE_CUSTOM;
    if (od_control.od_force_local || od_control.baud == 0) {
      set_local();
    } else {
      drop::Info none;
      settle_line(&none);
    }
    apply_max_time();
    return true;
  }
  std::optional<Chosen> chosen = search();
  if (!chosen) {
    settle_line(nullptr);
    apply_max_time();
    return false;
  }
  apply_info(chosen->info);
  if (visit().config.caller_handle && chosen->info.user_alias && !chosen->info.user_alias->empty())
    copy_field(od_control.user_name, sizeof od_control.user_name, chosen->info.user_alias->c_str());
  od_control.od_info_type = info_type(chosen->file.kind);
  settle_line(&chosen->info);
  visit().drop.have = true;
  visit().drop.path = chosen->file.path;
  visit().drop.kind = chosen->file.kind;
  visit().drop.original = std::move(chosen->loaded.bytes);
  visit().drop.complete = chosen->loaded.complete;
  visit().drop.start_minutes = od_control.user_timelimit;
  apply_max_time();
  return true;
}

std::string drop_file_tried() {
  std::string here = os::current_dir().value_or(".");
  std::string tried = "Looked for ";
  if (!visit().config.custom_tried.empty()) tried += visit().config.custom_tried + ", then for ";
  std::string path = info_path();
  if (!path.empty()) path = path_from(here, path);
  if (path.empty())
    tried += "a drop file in " + here;
  else if (os::file_info(path).kind == os::FileKind::kDirectory)
    tried += "a drop file in " + path + " and in " + here;
  else
    tried += path + ", then for a drop file in " + here;
  return tried + ".";
}

bool drop_file_line_refused() { return visit().drop.serial_refused; }

void write_back_drop_file() {
  if (!visit().drop.have || visit().drop.done) return;
  visit().drop.done = true;
  if (od_control.od_force_local) return;
  const std::string &path = visit().drop.path;
  if (!visit().drop.complete) {
    log_line("Drop file " + path + " is too large to write back");
    return;
  }
  // Minutes taken away by the maximum door time were never the caller's to lose; time the sysop
  // added is not handed to the board.
  int remaining = std::max(0, od_control.user_timelimit + od_control.od_maxtime_deduction);
  int used = std::clamp(visit().drop.start_minutes - remaining, 0, visit().drop.start_minutes);
  std::optional<Loaded> now = load(path);
  if (!now || !now->complete || now->bytes != visit().drop.original) {
    log_line("Drop file " + path + " changed or vanished while the door ran; not written back");
    return;
  }
  std::optional<std::string> updated =
      drop::rewrite(visit().drop.kind, visit().drop.original, used);
  if (!updated) {
    log_line("Drop file " + path + " is of an unknown layout; not written back");
    return;
  }
  // An untouched file keeps its time stamp: some boards charge the door time themselves then.
  if (*updated == visit().drop.original) return;
  if (int err = replace_file(path, *updated))
    log_line("Unable to write back drop file " + path + ": " + std::strerror(err));
}

}  // namespace door
