#include "testing.h"

#include "core.h"
#include "door.h"
#include "formats.h"
#include "formats_internal.h"
#include "sysop.h"

namespace door {
tODControl default_control();
}

namespace door::testing {

void install_clock(Clock *clock) { seam().clock = clock; }

void install_caller(Link *link) {
  seam().caller_set = true;
  seam().caller = link;
}

void install_console(Link *link, bool utf8) {
  seam().console_set = true;
  seam().console = link;
  seam().console_utf8 = utf8;
}

void replace_exit(void (*exit_fn)(int)) { seam().exit_fn = exit_fn; }

void reset() {
  Door &d = state();
  if (d.phase == Door::Phase::kOpen) {
    d.phase = Door::Phase::kClosed;
    if (d.console != nullptr) d.console->close();
    if (d.caller != nullptr) d.caller->close();
  }
  // A log left open by the last visit is closed without a closing entry of its own; the
  // configuration's leftovers and DoorDir go too.
  reset_formats();
  d = Door{};
  sysop_state() = SysopState{};
  seam() = Seam{};
  od_control = default_control();
  command_line() = CommandLine{};
}

void start_preset() {
  Door &d = state();
  if (d.phase != Door::Phase::kIdle) return;
  d.phase = Door::Phase::kStarting;
  d.clock = seam().clock;
  fill_format_defaults();
  fill_color_names();
  od_control.od_color_delimiter = '`';
  od_control.od_color_char = 0;
  if (od_control.od_force_local || od_control.baud == 0) {
    d.local = true;
    od_control.baud = 0;
    od_control.od_comm_method = COM_LOCAL;
  } else if (seam().caller_set) {
    d.caller = seam().caller;
  }
  d.telnet = d.caller != nullptr;
  if (seam().console_set) {
    d.console = seam().console;
    d.console_utf8 = seam().console_utf8;
  }
  d.start_ms = clock().mono_ms();
  d.last_input_ms = d.start_ms;
  d.phase = Door::Phase::kOpen;
}

const Screen &screen() { return state().screen; }

bool caller_is_screen() { return state().caller != nullptr && od_control.user_ansi != 0; }

bool awaiting_reply() { return state().awaiting_reply; }

bool sleeping() { return state().sleeping; }

bool telnet_serving() { return state().telnet_filter.serving(); }

void send_behind_encoder(const std::string &bytes) {
  Door &d = state();
  flush_output();
  if (d.caller != nullptr)
    d.caller->write(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

}  // namespace door::testing
