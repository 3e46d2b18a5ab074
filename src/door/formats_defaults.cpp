// Default vocabularies of the configuration file and the log, and the command-line record.
//
// A program may replace any entry before start-up; only empty entries get these texts, so
// filling them twice changes nothing.
#include <cstdio>
#include <cstring>

#include "door.h"
#include "formats.h"
#include "formats_internal.h"
#include "visit.h"

namespace door {
namespace {

// In the order whose index the reader acts on.
const char *const kKeywords[OD_CFG_KEYWORDS] = {
    "Node",
    "BBSDir",
    "DoorDir",
    "LogFileName",
    "DisableLogging",
    "SundayPagingHours",
    "MondayPagingHours",
    "TuesdayPagingHours",
    "WednesdayPagingHours",
    "ThursdayPagingHours",
    "FridayPagingHours",
    "SaturdayPagingHours",
    "MaximumDoorTime",
    "SysopName",
    "SystemName",
    "SwappingDisable",
    "SwappingDir",
    "SwappingNoEMS",
    "LockedBPS",
    "SerialPort",
    "CustomFileName",
    "CustomFileLine",
    "InactivityTimeout",
    "PageDuration",
    "ChatUserColour",
    "ChatSysopColour",
    "FileListTitleColour",
    "FileListNameColour",
    "FileListSizeColour",
    "FileListDescriptionColour",
    "FileListOfflineColour",
    "Personality",
    "NoFossil",
    "PortAddress",
    "PortIRQ",
    "ReceiveBuffer",
    "TransmitBuffer",
    "PagePromptColour",
    "LocalMode",
    "PopupMenuTitleColour",
    "PopupMenuBorderColour",
    "PopupMenuTextColour",
    "PopupMenuKeyColour",
    "PopupMenuHighlightColour",
    "PopupMenuHighKeyColour",
    "NoFIFO",
    "FIFOTriggerSize",
    "DisableDTR",
    "NoDTRDisable",
};

// The position of a text is its line type's index, and fill_format_defaults copies entry i to
// od_cfg_lines[i], so new types go at the end together with a larger OD_CFG_LINETYPES. A list
// shorter than that constant still compiles and leaves null pointers in the last places.
const char *const kLineTypes[OD_CFG_LINETYPES] = {
    "Ignore",       "ComPort",        "FossilPort",    "ModemBPS",   "LocalMode",
    "UserName",     "UserFirstName",  "UserLastName",  "Alias",      "HoursLeft",
    "MinutesLeft",  "SecondsLeft",    "ANSI",          "AVATAR",     "PagePausing",
    "ScreenLength", "ScreenClearing", "Security",      "City",       "Node",
    "SysopName",    "SysopFirstName", "SysopLastName", "SystemName", "RIP",
};

// Entry 5 holds a %d and entries 11 and 12 a %s. Each text must fit the 64-byte copy made in
// fill_format_defaults, so 63 characters at most; the longest here, entry 3, has 58.
const char *const kMessages[OD_LOG_MESSAGES] = {
    "Carrier lost, exiting door",
    "System operator terminating call, exiting door",
    "User's time limit expired, exiting door",
    "User keyboard inactivity time limit exceeded, exiting door",
    "System operator returning user to BBS, exiting door",
    "Exiting door with errorlevel %d",
    "Invoking operating system shell",
    "Returning from operating system shell",
    "User paging system operator",
    "Entering sysop chat mode",
    "Terminating sysop chat mode",
    "%s entering door",
    "Reason for chat: %s",
    "Exiting door",
};

// Sunday comes first, as in tm_wday of std::tm. Three letters and the terminator exactly fill an
// od_day entry of 4 bytes.
const char *const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// N is deduced from the array itself, so the limit is the field's real size: 33 for a keyword, 4
// for a day. A plain pointer does not compile here, which is why the log messages are filled
// separately.
template <size_t N>
void fill_if_empty(char (&field)[N], const char *text) {
  if (field[0] == '\0') copy_field(field, N, text);
}

}  // namespace

CommandLine &command_line() { return visit().command_line; }

// Not called by fill_format_defaults; start-up needs both. An entry counts as empty when its first
// byte is zero.
void fill_color_names() {
  static const char *const kNames[12] = {"BLACK",  "BLUE",  "GREEN", "CYAN", "RED",    "MAGENTA",
                                         "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};
  for (int i = 0; i < 12; ++i)
    if (od_control.od_color_names[i][0] == '\0')
      std::snprintf(od_control.od_color_names[i], sizeof od_control.od_color_names[i], "%s",
                    kNames[i]);
}

void fill_format_defaults() {
  for (int i = 0; i < OD_CFG_KEYWORDS; ++i) fill_if_empty(od_control.od_cfg_text[i], kKeywords[i]);
  for (int i = 0; i < OD_CFG_LINETYPES; ++i)
    fill_if_empty(od_control.od_cfg_lines[i], kLineTypes[i]);
  for (int i = 0; i < OD_LOG_MESSAGES; ++i) {
    // A reference to the pointer, so that the assignment below changes od_control and not a local
    // copy.
    char *&message = od_control.od_logfile_messages[i];
    // The null test must come first, since message[0] would otherwise read through a null pointer.
    if (message == nullptr || message[0] == '\0') {
      // The text lives in the visit's record, so the pointer stored in od_control is good only as
      // long as that record. Being a reference to an array, copy keeps its size of 64 for sizeof.
      char(&copy)[64] = visit().log.messages[i];
      copy_field(copy, sizeof copy, kMessages[i]);
      message = copy;
    }
  }
  for (int i = 0; i < 7; ++i) fill_if_empty(od_control.od_day[i], kDays[i]);
  for (int i = 0; i < 12; ++i) fill_if_empty(od_control.od_month[i], kMonths[i]);
  fill_if_empty(od_control.od_logfile_name, "DOOR.LOG");
}

}  // namespace door
