// The drop-file path: used whole, however long; the control record's field keeps what fits.
#include <cstring>
#include <string>

#include "door.h"
#include "formats_internal.h"
#include "visit.h"

namespace door {

void set_info_path(const char *path) {
  visit().info_path = path;
  copy_field(od_control.info_path, sizeof od_control.info_path, path);
}

std::string info_path() {
  std::string field(od_control.info_path,
                    strnlen(od_control.info_path, sizeof od_control.info_path));
  // A cut copy must never stand for the path: it may name another node's file.
  const std::string &whole = visit().info_path;
  if (whole.size() > field.size() && whole.compare(0, field.size(), field) == 0 &&
      field.size() == sizeof od_control.info_path - 1)
    return whole;
  return field;
}

}  // namespace door
