/*
 * Puts a test's clock, links, exit function and observers into the environment of the process-wide
 * visit record, then starts, inspects or prods the visit. The install calls only store pointers,
 * so they come before start_preset, which passes that environment to start_visit. After reset the
 * record is blank, and a further visit needs them installed again.
 */
#include "testing.h"

#include <cstdio>

#include "core.h"
#include "door.h"
#include "formats.h"
#include "formats_internal.h"
#include "start.h"

namespace door {
tODControl default_control();
}

namespace door::testing {

void install_clock(Clock *clock) { visit().env.clock = clock; }

void install_caller(Link *link) {
  // Tells an installed null, meaning no caller, from nothing installed.
  visit().env.caller_given = true;
  visit().env.caller = link;
}

void install_console(Link *link, bool utf8) {
  visit().env.console_given = true;
  visit().env.console = link;
  visit().env.console_utf8 = utf8;
}

void replace_exit(void (*exit_fn)(int)) { visit().env.exit_fn = exit_fn; }

void observe_model(void (*on_clear)(uint8_t), void (*on_repaint)()) {
  visit().env.on_clear = on_clear;
  visit().env.on_repaint = on_repaint;
}

void reset() {
  Visit &v = visit();
  if (v.phase == Visit::Phase::kOpen) {
    v.phase = Visit::Phase::kClosed;
    if (v.console != nullptr) v.console->close();
    if (v.caller != nullptr) v.caller->close();
  }
  // A log left open by the last visit is closed without a closing entry of its own; the
  // configuration's custom drop file is closed and DoorDir left.
  if (v.log.file != nullptr) std::fclose(v.log.file);
  reset_config_state();
  restore_start_directory();
  // Overwrites the log pointer, start_dir and the installed environment, so the steps that need
  // the old record come first.
  v = Visit{};
  od_control = default_control();
}

void start_preset() {
  Environment env = visit().env;
  env.preset = true;
  start_visit(env);
}

const Screen &screen() { return visit().screen; }

// A local visit has a null caller, whatever user_ansi says.
bool caller_is_screen() { return visit().caller != nullptr && od_control.user_ansi != 0; }

bool awaiting_reply() { return visit().awaiting_reply; }

bool sleeping() { return visit().sleeping; }

bool telnet_serving() { return visit().telnet_filter.serving(); }

void serve_telnet() {
  visit().telnet = true;
  std::string requests;
  visit().telnet_filter.serve(requests);
  send_negotiation(requests);
}

void send_behind_encoder(const std::string &bytes) {
  Visit &d = visit();
  // Pending output goes first; the bytes then bypass caller_screen and caller_out, which keep no
  // trace of them.
  flush_output();
  if (d.caller != nullptr)
    d.caller->write(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

}  // namespace door::testing
