// The per-node log file. Opened at the first entry, never before, so a run that logs nothing
// leaves no trace; every entry is written at once, whole, so that a crash loses none.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "door.h"
#include "formats.h"
#include "formats_internal.h"
#include "os_files.h"
#include "os_time.h"
#include "visit.h"

namespace door {
namespace {

template <size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}

// Expands the %s, %d and %% of an event text; anything else is written as it stands, so a
// program's replacement text can never read arguments that are not there.
std::string expand(const char *format, const char *s, long d) {
  std::string out;
  for (const char *p = format; p != nullptr && *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += s;
      ++p;
    } else if (p[0] == '%' && p[1] == 'd') {
      out += std::to_string(d);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::tm local_now() {
  time_t now = visit().log.now(nullptr);
  std::tm t{};
  os::local_time(now, &t);
  return t;
}

// Writes a whole line or reports it lost: a file-size limit, a full disk or a failing device
// costs the entry, never the visit.
bool write_line(const std::string &line) {
  int err = os::append_whole(visit().log.file, line);
  if (err == 0) return true;
  os::tell_standard_error(
      "tandrell: a log entry was lost: " + log_name() + ": " + std::strerror(err),
      od_control.od_comm_method == COM_STDIO);
  return false;
}

// Why a log cannot be used, in the sysop's words.
std::string refusal(int err) {
  switch (err) {
    case EPERM:
      return "it belongs to another user";
    case EMLINK:
      return "it has more than one name (a hard link)";
    case ELOOP:
      return "it is a symbolic link";
    case EINVAL:
      return "it is not a regular file";
    default:
      return std::strerror(err);
  }
}

const char *message(int index) {
  const char *text = od_control.od_logfile_messages[index];
  return text != nullptr ? text : "";
}

bool open_log() {
  std::string name = log_name();
  if (name.empty()) return false;
  // Not blocking on a pipe or a device that stands under the log's name, and never writing
  // into a file someone else put there.
  errno = 0;
  visit().log.file = os::open_append_regular(name);
  if (visit().log.file == nullptr) {
    // The entries are lost; the sysop hears of it once a visit, not the caller.
    int err = errno != 0 ? errno : EIO;
    if (!visit().log.told) {
      visit().log.told = true;
      os::tell_standard_error("tandrell: no log is written to " + name + ": " + refusal(err),
                              od_control.od_comm_method == COM_STDIO);
    }
    return false;
  }
  std::tm t = local_now();
  std::string user = field_text(od_control.user_name);
  std::string entering = expand(message(11), user.c_str(), 0);
  write_line(log_header(t) + log_entry_line(t, entering.c_str()));
  return true;
}

}  // namespace

void set_log_name(const std::string &name) {
  visit().log.whole_name = name;
  copy_field(od_control.od_logfile_name, sizeof od_control.od_logfile_name, name.c_str());
}

std::string log_name() {
  std::string field = field_text(od_control.od_logfile_name);
  // A cut copy must never stand for the name: it may name another file.
  const std::string &whole = visit().log.whole_name;
  if (whole.size() > field.size() && whole.compare(0, field.size(), field) == 0 &&
      field.size() == sizeof od_control.od_logfile_name - 1)
    return whole;
  return field;
}

std::string log_header(const std::tm &t) {
  char buf[128];
  std::string day = field_text(od_control.od_day[(t.tm_wday % 7 + 7) % 7]);
  std::string month = field_text(od_control.od_month[(t.tm_mon % 12 + 12) % 12]);
  std::string program = field_text(od_control.od_prog_name);
  std::snprintf(buf, sizeof buf, "\n----------  %s %02d %s %02d, %s\n", day.c_str(), t.tm_mday,
                month.c_str(), t.tm_year, program.c_str());
  return buf;
}

std::string log_entry_line(const std::tm &t, const char *text) {
  char stamp[32];
  if (t.tm_hour < 10)
    std::snprintf(stamp, sizeof stamp, ">  %d:%02d:%02d  ", t.tm_hour, t.tm_min, t.tm_sec);
  else
    std::snprintf(stamp, sizeof stamp, "> %02d:%02d:%02d  ", t.tm_hour, t.tm_min, t.tm_sec);
  return std::string(stamp) + text + "\n";
}

bool log_entry(const char *text) {
  if (od_control.od_logfile_disable) return true;
  if (text == nullptr) return false;
  if (visit().log.file == nullptr && !open_log()) return false;
  return write_line(log_entry_line(local_now(), text));
}

void set_log_clock(time_t (*now)(time_t *)) { visit().log.now = now != nullptr ? now : std::time; }

void log_event(int index) {
  if (visit().log.file == nullptr || od_control.od_logfile_disable) return;
  if (index < 0 || index >= OD_LOG_MESSAGES) return;
  write_line(log_entry_line(local_now(), expand(message(index), "", 0).c_str()));
}

void close_log(EndReason reason, int exit_code) {
  if (visit().log.file == nullptr) return;
  if (!od_control.od_logfile_disable) {
    int index = 5;
    switch (reason) {
      case EndReason::kCarrierLost:
        index = 0;
        break;
      case EndReason::kHangup:
        index = 1;
        break;
      case EndReason::kTimeLimit:
        index = 2;
        break;
      case EndReason::kInactivity:
        index = 3;
        break;
      case EndReason::kDropToBbs:
        index = 4;
        break;
      case EndReason::kProcessExit:
        index = 13;
        break;
      case EndReason::kExitCall:
      case EndReason::kNone:
        index = 5;
        break;
    }
    write_line(log_entry_line(local_now(), expand(message(index), "", exit_code).c_str()));
  }
  std::fclose(visit().log.file);
  visit().log.file = nullptr;
}

}  // namespace door
