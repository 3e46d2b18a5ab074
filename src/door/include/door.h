// The door layer's interface: the control record od_control and the od_* operations.
//
// This is all the game sees of the door. Every operation starts the door on its first use
// (configuration file, drop file, caller's line), except od_parse_cmd_line, which must come
// first, od_color_config and od_exit. Text is CP437; colours are IBM text attributes (bits 0-2
// foreground, 3 bright, 4-6 background, 7 blink). Rows and columns count from 1 on an 80x25
// screen; row 25 is the sysop's only.
//
// Calls that may not return. A call that starts the door ends the program when the start fails
// (a message on standard output, exit code od_errorlevel[OD_ERRORLEVEL_CRITICAL]). A call that
// runs the kernel (marked "runs the kernel" below) ends the program when the kernel finds the
// visit over: the caller's line dropped, or the door was told to stop by SIGHUP, SIGTERM, SIGPIPE
// or SIGINT (OD_ERRORLEVEL_CARRIER); the time limit used up (OD_ERRORLEVEL_TIME); the caller idle
// past od_inactivity (OD_ERRORLEVEL_INACTIVITY); the sysop hung up or locked the caller out
// (OD_ERRORLEVEL_HANGUP) or sent the caller back to the board (OD_ERRORLEVEL_DROPTOBBS). The code
// is the od_errorlevel entry at that index. Every other call returns.
//
// How a visit ends. Every end, od_exit's and the kernel's alike, goes through exit(). Start-up
// registers the door's exit handler after whatever the program registered before its first door
// call, so exit() runs, in this order: handlers the program registered after start-up; the
// door's close (what the model holds is sent; the drop file gets the caller's remaining time; the
// log gets its closing entry; the directory before DoorDir is current again; the sysop's terminal
// is handed back as it was found; the lines are let go); then handlers registered before
// start-up, whose output (a farewell) still reaches a caller whose line is up. Closing happens
// once; door calls made after it do no harm. A crash signal restores the terminal's modes first.
// The door never hangs up a line it was handed: the board that handed it over hangs up once the
// door has ended.
#ifndef TANDRELLE_DOOR_H
#define TANDRELLE_DOOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Status-line settings for od_set_statusline.
#define STATUS_NONE 8

// Errors left in od_control.od_error.
#define ERR_NONE 0
#define ERR_MEMORY 1
#define ERR_NOGRAPHICS 2
#define ERR_PARAMETER 3
#define ERR_FILEOPEN 4
#define ERR_NOLOCAL 5

// Indexes of od_control.od_errorlevel: the exit code for each way the door can end.
#define OD_ERRORLEVEL_CRITICAL 1    // start-up failure (no configuration or drop file)
#define OD_ERRORLEVEL_CARRIER 2     // the caller's line dropped
#define OD_ERRORLEVEL_HANGUP 3      // sysop hung up
#define OD_ERRORLEVEL_TIME 4        // time limit used up
#define OD_ERRORLEVEL_INACTIVITY 5  // caller idle too long
#define OD_ERRORLEVEL_DROPTOBBS 6   // sysop returned the caller to the board
#define OD_ERRORLEVEL_EXIT 7        // ordinary end

// How the caller is connected (od_control.od_comm_method).
#define COM_LOCAL 0   // sysop at the console, no caller line
#define COM_STDIO 1   // standard input and output (pty or pipes), as boards start native doors
#define COM_SOCKET 2  // an inherited socket (DOOR32.SYS type 2, or -SOCKET n)
#define COM_SERIAL 3  // a serial device, /dev/ttyS<port>

// Bits of od_control.od_disable: supervision that a program may switch off.
#define DIS_CARRIERDETECT 0x0001
#define DIS_TIMEOUT 0x0002    // inactivity time-out
#define DIS_TIMELIMIT 0x0004  // caller's time limit

// Drop-file kinds read at start-up (od_control.od_info_type).
#define DROPFILE_NONE 0
#define DROPFILE_DOORSYS 1
#define DROPFILE_DORINFO 2
#define DROPFILE_CHAINTXT 3
#define DROPFILE_SFDOORS 4
#define DROPFILE_CALLINFO 5
#define DROPFILE_EXITINFO 6
#define DROPFILE_DOOR32 7
#define DROPFILE_CUSTOM 8

#define OD_CFG_KEYWORDS 49
#define OD_CFG_LINETYPES 25
#define OD_LOG_MESSAGES 14

typedef struct {
  // Program identity, set by the program before start-up.
  char od_prog_name[40];
  char od_prog_version[40];
  char od_prog_copyright[40];

  // Hooks and file names set by the program before start-up.
  void (*od_time_msg_func)(
      char *szMsg);              // time and inactivity warnings go here instead of the screen
  void (*od_config_file)(void);  // configuration reader (ODConfigInit), or 0 for none
  char *od_config_filename;      // configuration file; 0 means "door.cfg", optional
  void (*od_config_function)(char *szKeyWord, char *szOptions);  // unknown configuration keywords
  char *od_cmd_line_help;  // replaces the help text after its first line, or 0

  // Caller.
  char user_name[36];
  char user_alias[36];
  char user_location[26];
  unsigned int user_security;
  int user_timelimit;  // minutes left; the kernel takes one off per minute
  unsigned char user_ansi;
  unsigned char user_avatar;
  unsigned char user_rip;
  unsigned int user_screen_length;
  unsigned char user_screen_clearing;
  unsigned char user_page_pausing;
  unsigned char user_utf8;  // send UTF-8 instead of CP437 to the caller

  // Board and line.
  char system_name[40];
  char sysop_name[40];
  uint32_t baud;  // 0 = local visit
  int port;       // serial port, 0 = COM1 = /dev/ttyS0; -1 none
  uint16_t od_node;
  char info_path[60];  // drop-file directory or drop-file name
  int od_info_type;    // DROPFILE_*
  int od_comm_method;  // COM_*
  int od_open_handle;  // socket descriptor for COM_SOCKET, else -1
  char od_force_local;
  char od_silent_mode;
  char od_league_command;    // -LEAGUE: the program runs its league command, not a visit
  uint32_t od_locked_bps;    // LockedBPS, 0 when not set
  int od_locked_port;        // SerialPort, -1 when not set
  int od_maxtime;            // MaximumDoorTime / -MAXTIME in minutes, 0 when not set
  int od_maxtime_deduction;  // minutes taken away by od_maxtime, given back at exit
  unsigned int od_com_address;
  unsigned char od_com_irq;
  char od_no_fossil;
  char od_no_fifo;
  unsigned char od_fifo_trigger;
  unsigned int od_receive_buffer;
  unsigned int od_transmit_buffer;

  // Supervision.
  int od_inactivity;        // seconds; 0 = no inactivity time-out
  int od_inactive_warning;  // seconds before the time-out that the warning comes
  unsigned int od_disable;  // DIS_* bits
  char od_clear_on_exit;
  unsigned char od_chat_user_colour;   // ChatUserColour, default 15
  unsigned char od_chat_sysop_colour;  // ChatSysopColour, default 12

  // Sysop keys (console only): scan code in the high byte, character in the low byte; 0 = off.
  unsigned int key_chat;
  unsigned int key_dosshell;
  unsigned int key_drop2bbs;
  unsigned int key_hangup;
  unsigned int key_keyboardoff;
  unsigned int key_lesstime;
  unsigned int key_lockout;
  unsigned int key_moretime;
  unsigned int key_sysopnext;
  unsigned int key_status[9];
  unsigned char od_num_keys;
  unsigned int od_hot_key[16];

  // Colour mark-up.
  char od_color_delimiter;
  char od_color_char;
  char od_color_names[12][33];

  // Configuration and log vocabularies; empty entries get their defaults at start-up.
  char od_cfg_text[OD_CFG_KEYWORDS][33];
  char od_cfg_lines[OD_CFG_LINETYPES][33];
  char od_logfile_name[80];
  char od_logfile_disable;
  char *od_logfile_messages[OD_LOG_MESSAGES];
  char od_day[7][4];
  char od_month[12][4];

  // Exit codes for each way of ending (OD_ERRORLEVEL_*); index 0 unused.
  char od_errorlevel[8];

  // Last error (ERR_*).
  int od_error;
} tODControl;

extern tODControl od_control;

// Formats like printf into a 512-byte buffer (longer results are cut at 511 characters), then
// shows the text with its colour mark-up interpreted. The caller sees it at the next wait, sleep
// or whole-screen clear.
void od_printf(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Shows text as it stands, its colour delimiters included: for text from outside (a caller's
// name), which must never act as mark-up.
void od_disp_str(const char *pszText);
// Sets the current attribute to foreground + 16 * background, unmasked.
void od_set_color(int nForeground, int nBackground);
// Sets the current attribute; -1 changes nothing.
void od_set_attrib(int nAttribute);
// Turns a colour description ("bright white red") into an attribute byte; 7 for null. Does not
// start the door.
unsigned char od_color_config(char *pszColorDesc);
// Moves the cursor; a row outside 1..25 or a column outside 1..80 is refused (FALSE).
BOOL od_set_cursor(int nRow, int nColumn);
// Clears the screen in the current colour and homes the cursor.
void od_clr_scr(void);
// Clears from the cursor to the end of its row in the current colour; the cursor stays.
void od_clr_line(void);
// With bWait, waits for a key and returns it; without, returns the next key or 0 at once. 0 too
// when the door cannot be open (after it closed). Runs the kernel.
char od_get_key(BOOL bWait);
// Waits for one of the keys in pszOptions (letters in either case); returns it as listed. 0 at
// once for a null or empty pszOptions, or when the door cannot be open. Runs the kernel.
char od_get_answer(const char *pszOptions);
// Discards keys typed ahead. Runs the kernel.
void od_clear_keybuffer(void);
// Waits up to lMilliseconds for a key to arrive without reading it; TRUE when one waits, FALSE
// when none came in time or the door cannot be open. Runs the kernel.
BOOL od_input_wait(long lMilliseconds);
// Waits the given time, yielding the processor; keys typed meanwhile are kept for later. Runs
// the kernel.
void od_sleep(long lMilliseconds);
// Does the door's background work once: input, carrier, time limits, sysop keys (a chat or a
// shell the sysop asked for runs inside this call). Runs the kernel.
void od_kernel(void);
// Copies text, colours, cursor and attribute into or out of a 4004-byte buffer. A restore
// repaints the caller's screen to exactly what was saved. FALSE for a null buffer, and a restore
// refuses a buffer that od_save_screen did not fill (the model is then left as it was).
BOOL od_save_screen(void *pBuffer);
BOOL od_restore_screen(void *pBuffer);
// STATUS_NONE: no door status line; the door's output has all 25 rows of the local screen.
void od_set_statusline(int nSetting);
// For a caller whose drop file did not report ANSI, asks the terminal (waiting up to three
// seconds for its answer) and sets user_ansi when it answers; a local visit is ANSI. Runs the
// kernel.
void od_autodetect(int nFlags);
// Closes the door and ends the program through exit(nErrorlevel); does not return. Called from an
// exit handler, or while a start is failing, it closes the door and returns instead. bTermCall is
// accepted and changes nothing: the door lets go of the caller's line, and the board, which owns
// the connection, hangs up (an inherited socket or terminal is never shut down by the door).
void od_exit(int nErrorlevel, BOOL bTermCall);
// Reads the configuration file as start-up does (od_config_filename, else "door.cfg"; the
// program's keywords go to od_config_function), without starting the door: no drop file, no
// caller's line, no log. For a program's own commands that run without a visit (-LEAGUE). FALSE
// when a file that was named cannot be read (od_error is then ERR_FILEOPEN); nothing ends here.
BOOL od_read_config(void);
// Reads the door's options from the command line; call before any other door call. Sets
// od_error to ERR_PARAMETER for a null argv. Does not return for -HELP (the help on standard
// output) or an option missing its parameter (a message): exit code 1 in both cases.
void od_parse_cmd_line(int argc, char *argv[]);
// Appends one entry to the log file, opening it (with its header) at the first entry; TRUE when
// written or logging is off, FALSE for a null message or a log that cannot be opened.
BOOL od_log_write(char *pszMessage);
// Names the log file, however long the name: od_logfile_name keeps what fits of it, and the
// log is written to the whole name as long as od_logfile_name still holds that cut copy.
void od_set_logfile_name(const char *pszName);
// Starts the door explicitly (the first other call does it otherwise); later calls do nothing.
// Does not return when the start fails (OD_ERRORLEVEL_CRITICAL). A local visit without -USERNAME
// asks the sysop for the caller's name, which runs the kernel.
void od_init(void);
// The configuration-file reader to put in od_control.od_config_file: od_config_filename, else
// "door.cfg" (whose absence is no failure). A file that was named and cannot be read sets
// od_error to ERR_FILEOPEN and ends the program (OD_ERRORLEVEL_CRITICAL).
void ODConfigInit(void);

#ifdef __cplusplus
}
#endif

#endif
