// The od_* calls about the visit itself: the kernel, pauses, the status line, terminal detection,
// the log and the end.
#include <cstdint>
#include <string>

#include "core.h"
#include "door.h"
#include "formats.h"
#include "formats_internal.h"
#include "start.h"

extern "C" void od_exit(int nErrorlevel, BOOL bTermCall) {
  (void)bTermCall;  // every line is let go at close; an inherited socket is never shut down
  door::Visit &d = door::visit();
  if (d.phase == door::Visit::Phase::kClosed && d.console_late) {
    // A local visit's farewell went to the console after it was handed back: again, then.
    door::hand_back_console();
    d.console_late = false;
  }
  if (d.exiting || d.phase == door::Visit::Phase::kStarting) {
    // Called from an exit handler (the process is already ending with its own code), or
    // during a start that is failing.
    door::close_door(door::EndReason::kExitCall, nErrorlevel);
    return;
  }
  door::end_visit(door::EndReason::kExitCall, nErrorlevel);
}

extern "C" void od_kernel(void) {
  if (door::ensure_started()) door::kernel_pass();
}

extern "C" void od_sleep(long lMilliseconds) {
  door::ensure_started();
  door::sleep_ms(lMilliseconds);
}

extern "C" void od_set_statusline(int nSetting) {
  door::ensure_started();
  // The door draws no status line of its own; every setting leaves all 25 rows to the program.
  door::visit().status_setting = nSetting;
}

extern "C" void od_autodetect(int nFlags) {
  (void)nFlags;
  door::Visit &d = door::visit();
  if (!door::ensure_started()) return;
  if (d.caller == nullptr) {
    od_control.user_ansi = 1;
    return;
  }
  // A character set the sysop forced (or the program set) is not asked for.
  bool charset =
      d.command_line.charset == door::CallerCharset::kFindOut && od_control.user_utf8 == 0;
  bool ansi_known = od_control.user_ansi != 0;
  if (ansi_known && !charset) return;
  // Ask for the cursor position (only an ANSI terminal answers); the character set only of a
  // terminal known to be ANSI (in the same round trip) or that has just answered.
  d.cursor_reports.clear();
  std::string ask;
  d.caller_screen.ask_cursor_position(ask);
  d.awaiting_reply = true;
  struct Leave {
    ~Leave() { door::visit().awaiting_reply = false; }
  } leave;
  door::Clock &c = door::clock();
  // What the terminal begins to send from the question on is taken for its answers however
  // slowly it comes; an answer that ends after the wait is dropped, never a key.
  auto await = [&](size_t wanted) {
    int64_t asked = c.mono_ms();
    d.caller_keys.expect_answers(asked + door::probe::kLongestMs);
    door::kernel_pass();
    for (;;) {
      if (d.cursor_reports.size() >= wanted) {
        d.caller_keys.expect_answers(-1);
        break;
      }
      int64_t heard = d.caller_keys.last_byte_ms() > asked ? d.caller_keys.last_byte_ms() : asked;
      int64_t end = heard + door::probe::kQuietMs;
      if (end > asked + door::probe::kLongestMs) end = asked + door::probe::kLongestMs;
      if (c.mono_ms() >= end) break;
      door::wait_for_input(end - c.mono_ms());
      door::kernel_pass();
    }
  };
  // The test's ENQ teaches the door the terminal's answerback, once: what arrives between the
  // test's first answer and its next.
  bool learning = false;
  auto enq_goes = [&](int answers_before) {
    if (!d.answerback.tried()) {
      d.answerback.learn(answers_before);
      learning = true;
    } else {
      d.answerback.sent(1, c.mono_ms(), (d.reply_ms > 0 ? d.reply_ms : 0) + door::kReplyBoundMs);
    }
  };
  bool tested = charset && ansi_known;
  int64_t asked = c.mono_ms();
  if (tested) enq_goes(2);
  door::send_raw(tested ? ask + door::probe::charset_test(ask) : ask);
  await(tested ? door::probe::answers_wanted(true) : 1);
  if (!d.cursor_reports.empty()) d.reply_ms = c.mono_ms() - asked;
  if (charset && !tested && !d.cursor_reports.empty()) {
    tested = true;
    enq_goes(1);
    door::send_raw(door::probe::charset_test(ask));
    await(door::probe::answers_wanted(true));
  }
  if (learning) door::give_back_input(d.answerback.learnt());
  // The erase goes out before the findings change how the door writes: nothing may be
  // painted in between, or the screen would not be where the probe left it.
  door::probe::Finding found = door::probe::read(d.cursor_reports, tested);
  if (tested) {
    std::string erase = door::probe::erase(d.cursor_reports);
    if (!erase.empty()) {
      door::send_raw(erase);
    } else {
      // Where the test character went, or where the cursor was, is not known: the screen is
      // painted afresh instead.
      d.caller_screen.forget();
    }
  }
  d.caller_screen.use_rep(found.rep);
  d.caller_screen.use_save_restore(found.save_restore);
  if (found.ansi) od_control.user_ansi = 1;
  if (charset) od_control.user_utf8 = found.utf8 ? 1 : 0;
}

extern "C" void od_set_logfile_name(const char *pszName) {
  door::set_log_name(pszName != nullptr ? pszName : "");
}

extern "C" BOOL od_log_write(char *pszMessage) {
  od_init();
  return door::log_entry(pszMessage) ? TRUE : FALSE;
}
