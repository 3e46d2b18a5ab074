// The control record and the values it holds before anything else sets them.
#include <cstring>

#include "door.h"

namespace door {

tODControl default_control() {
  tODControl c;
  std::memset(&c, 0, sizeof c);
  c.user_timelimit = 60;
  c.user_screen_length = 24;
  c.user_screen_clearing = 1;
  c.port = -1;
  c.od_info_type = DROPFILE_NONE;
  c.od_comm_method = COM_STDIO;
  c.od_open_handle = -1;
  c.od_locked_port = -1;
  c.od_fifo_trigger = 4;
  c.od_receive_buffer = 256;
  c.od_transmit_buffer = 3072;
  c.od_inactivity = 200;
  c.od_inactive_warning = 10;
  c.od_clear_on_exit = 1;
  c.od_chat_user_colour = 15;
  c.od_chat_sysop_colour = 12;
  // Sysop keys: scan code in the high byte (Alt+letter, or a cursor or function key).
  c.key_chat = 0x2E00;                                            // Alt+C
  c.key_dosshell = 0x2400;                                        // Alt+J
  c.key_drop2bbs = 0x2000;                                        // Alt+D
  c.key_hangup = 0x2300;                                          // Alt+H
  c.key_keyboardoff = 0x2500;                                     // Alt+K
  c.key_lesstime = 0x5000;                                        // cursor down
  c.key_lockout = 0x2600;                                         // Alt+L
  c.key_moretime = 0x4800;                                        // cursor up
  c.key_sysopnext = 0x3100;                                       // Alt+N
  for (int i = 0; i < 9; ++i) c.key_status[i] = (0x3B + i) << 8;  // F1..F9
  c.od_color_delimiter = '`';
  c.od_color_char = 0;
  // Exit codes: 1 carrier lost, 2 sysop hang-up, 3 time used up, 4 inactivity, 5 back to the
  // board; a failed start and an ordinary end give 0 unless the program says otherwise.
  const char levels[8] = {0, 0, 1, 2, 3, 4, 5, 0};
  std::memcpy(c.od_errorlevel, levels, sizeof levels);
  return c;
}

}  // namespace door

tODControl od_control = door::default_control();
