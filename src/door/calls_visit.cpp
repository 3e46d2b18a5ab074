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
  // A caller the sysop gave CP437 gets its clubs as ENQ: its terminal's answerback is asked
  // for all the same (once), or its replies would be keys.
  bool answerback_only = !charset && d.command_line.charset == door::CallerCharset::kCp437 &&
                         od_control.user_utf8 == 0 && !d.answerback.tried();
  bool ansi_known = od_control.user_ansi != 0;
  if (ansi_known && !charset && !answerback_only) return;
  // Ask for the cursor position (only an ANSI terminal answers); the character set, or the
  // answerback alone, only of a terminal known to be ANSI (in the same round trip) or that has
  // just answered.
  d.cursor_reports.clear();
  std::string ask;
  d.caller_screen.ask_cursor_position(ask);
  d.awaiting_reply = true;
  struct Leave {
    ~Leave() {
      door::visit().awaiting_reply = false;
      door::visit().first_picture_held = false;
    }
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
  // The answerback alone: the ENQ between two requests of its own, where the first answer of
  // that write (from enq_from on) opens it.
  bool enq_asked = answerback_only && ansi_known;
  size_t enq_from = 0;
  int64_t asked = c.mono_ms();
  std::string first = ask;
  size_t wanted = 1;
  if (tested) {
    enq_goes(2);
    first += door::probe::charset_test(ask);
    wanted = door::probe::answers_wanted(true);
  } else if (enq_asked) {
    // Nothing else asked, nothing else sent: where nothing is painted yet the caller's bytes
    // are those it got without the exchange, but for the exchange itself.
    d.first_picture_held = !d.caller_was_ansi;
    enq_goes(1);
    first += door::probe::answerback_test(ask);
    wanted = 2;
  }
  door::send_raw(first);
  await(wanted);
  if (!d.cursor_reports.empty()) d.reply_ms = c.mono_ms() - asked;
  if (charset && !tested && !d.cursor_reports.empty()) {
    tested = true;
    enq_goes(1);
    door::send_raw(door::probe::charset_test(ask));
    await(door::probe::answers_wanted(true));
  }
  if (answerback_only && !enq_asked && !d.cursor_reports.empty()) {
    enq_asked = true;
    enq_from = d.cursor_reports.size();
    enq_goes(1);
    door::send_raw(ask + door::probe::answerback_test(ask));
    await(enq_from + 2);
  }
  if (learning) door::give_back_input(d.answerback.learnt());
  // A terminal that drew the club has it where its cursor was: the next picture puts that cell
  // right. One whose answers do not say what it did is painted afresh.
  if (enq_asked) {
    switch (door::probe::enq_trace(d.cursor_reports, enq_from)) {
      case door::probe::EnqTrace::kNone:
        break;
      case door::probe::EnqTrace::kClub:
        d.caller_screen.drawn_by_terminal(d.cursor_reports[enq_from].row,
                                          d.cursor_reports[enq_from].col, '\x05');
        break;
      case door::probe::EnqTrace::kUnknown:
        d.caller_screen.forget();
        break;
    }
  }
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
