// The configuration file: line syntax, value forms, every keyword, the custom drop file, the
// node's precedence, the after-start values and the failure to find the file.
#include <climits>
#include <functional>
#include <utility>

#include "formats_fixture.h"

namespace {

using formats_test::FormatsTest;
using formats_test::run_child;

// Global because the configuration hook is a plain function pointer and cannot carry state of its
// own. SetUp empties it, so each test sees just its own calls.
std::vector<std::pair<std::string, std::string>> hook_calls;
// Copies both strings at once, so the recorded calls do not depend on how long the reader keeps
// its buffers.
void record_hook(char *keyword, char *options) { hook_calls.emplace_back(keyword, options); }

class ConfigTest : public FormatsTest {
 protected:
  // The base class goes first, so that nothing it does to od_control can undo the hook installed
  // here. Tests that restart the fixture inside a loop come through this override too, and so get
  // an empty list and the hook again.
  void SetUp() override {
    FormatsTest::SetUp();
    hook_calls.clear();
    od_control.od_config_function = record_hook;
  }
  // Reads the configuration and completes start-up the way the kernel does around the drop file.
  void start(const std::string &text) {
    // The order matters: settle_node() needs the node the file gave, and the last call puts in
    // place what must override a drop file. Tests that need to act between these steps call
    // read_config() directly.
    read_config(text);
    door::settle_node();
    door::apply_config_after_start();
  }
};

// ---- Value forms ----------------------------------------------------------------------------

TEST(ConfigValueForms, Numbers) {
  // More lenient than the command line's arg_number(): everything before the first digit is
  // skipped, so "abc12x7" gives 12 where arg_number("x12") gives 0, and no result is negative. Too
  // large a number stops at INT32_MAX.
  struct Case {
    const char *text;
    int64_t value;
  } cases[] = {
      {"30", 30},
      {"  42 minutes", 42},
      {"abc12x7", 12},  // everything before the first digit is skipped
      {"-5", 5},        // so is a sign
      {"", 0},
      {"none", 0},
      {"99999999999999", INT32_MAX},
  };
  for (const Case &c : cases) EXPECT_EQ(door::cfg_number(c.text), c.value) << c.text;
}

// Reading starts at the first hexadecimal digit and stops at the first other character: "zz-2F8"
// gives 2F8 and "3e8h" gives 3E8. A leading 0x is accepted, and too large a value stops at
// UINT32_MAX.
TEST(ConfigValueForms, HexadecimalNumbers) {
  struct Case {
    const char *text;
    uint32_t value;
  } cases[] = {
      {"3F8", 0x3F8},   {"2f8", 0x2F8}, {"  3e8h", 0x3E8}, {"zz-2F8", 0x2F8},
      {"0x3F8", 0x3F8}, {"", 0},        {"xyz", 0},        {"FFFFFFFFFFFF", UINT32_MAX},
  };
  for (const Case &c : cases) EXPECT_EQ(door::cfg_hex(c.text), c.value) << c.text;
}

TEST(ConfigValueForms, Booleans) {
  // The first character after blanks and tabs decides: 1, Y, T or G in either case means yes, and
  // the rest of the word is not looked at.
  for (const char *yes : {"1", "Y", "y", "Yes", "T", "true", "G", "g", "  \tyes"})
    EXPECT_TRUE(door::cfg_bool(yes)) << yes;
  // Whatever does not begin with one of the yes characters is no, an empty value included. "on" is
  // therefore false.
  for (const char *no : {"0", "N", "no", "F", "false", "", "  ", "x", "on"})
    EXPECT_FALSE(door::cfg_bool(no)) << no;
}

TEST(ConfigValueForms, Times) {
  // The return value counts the numbers read, three at most, and out receives them. Reading ends
  // where a separator is not directly followed by another number, so "1::2" and "45:" both count
  // one.
  struct Case {
    const char *text;
    bool semicolon;
    int count;
    int64_t a, b, c;
  } cases[] = {
      {"1:30", false, 2, 1, 30, 0},   {"  9.15,20", false, 3, 9, 15, 20},
      {"1:2:3:4", false, 3, 1, 2, 3},  // three at most
      {"1::2", false, 1, 1, 0, 0},     // one separator after a number, not two
      {"12 30", false, 1, 12, 0, 0},   // a blank ends the reading
      {"1;2", false, 1, 1, 0, 0},      // ';' only in a custom drop file
      {"1;2", true, 2, 1, 2, 0},      {"45:", false, 1, 45, 0, 0},
      {"abc", false, 0, 0, 0, 0},     {"", false, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Zeroed for every row, so the expected zeros also show that slots beyond the count are left
    // alone or set to 0.
    int64_t out[3] = {0, 0, 0};
    ASSERT_EQ(door::cfg_time(c.text, c.semicolon, out), c.count) << c.text;
    EXPECT_EQ(out[0], c.a) << c.text;
    EXPECT_EQ(out[1], c.b) << c.text;
    EXPECT_EQ(out[2], c.c) << c.text;
  }
}

// A letter becomes a capital at the start and after a blank, tab, comma, dash or full stop, and is
// made small elsewhere. An apostrophe does not count, so "o'BRIEN" turns into "O'brien". A line
// end at the end of the text is removed.
TEST(ConfigValueForms, NameForm) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"SAN DIEGO,CA", "San Diego,Ca"},
      {"mary-ann o'BRIEN", "Mary-Ann O'brien"},
      {"j.r.r. tolkien", "J.R.R. Tolkien"},
      {"tab\tsep", "Tab\tSep"},
      {"night owl\n", "Night Owl"},
      {"  two  blanks", "  Two  Blanks"},
      {"", ""},
  };
  for (const Case &c : cases) {
    // The conversion works in place, so it needs a writable copy; the inputs above are all far
    // shorter than 64 characters.
    char buf[64];
    std::strcpy(buf, c.in);
    door::name_form(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

// One trailing separator is removed, except where it is the root itself. Without its separator
// "C:\" would become "C:", which on Windows means the current directory of that drive, and "/"
// would become an empty path.
TEST(ConfigValueForms, DoorDirSeparator) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"C:\\DOORS\\CARDS\\", "C:\\DOORS\\CARDS"},
      {"C:\\", "C:\\"},
      {"\\", "\\"},
      {"/srv/doors/", "/srv/doors"},
      {"/", "/"},
      {"/srv/doors", "/srv/doors"},
      {"", ""},
  };
  for (const Case &c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    door::trim_dir_separator(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(ConfigValueForms, FieldsAreCutAndControlsBlanked) {
  char field[6];
  // Filled with x so that a write outside the field can be seen. The size of 4 includes the end of
  // the string, so three characters of "abcdef" fit and field[4] must still hold its x.
  std::memset(field, 'x', sizeof field);
  door::copy_field(field, 4, "abcdef");
  EXPECT_STREQ(field, "abc");
  EXPECT_EQ(field[4], 'x') << "nothing written past the field";

  // Split after \x01 because a hexadecimal escape takes in all the hexadecimal digits that follow;
  // written together, the b would become part of the number.
  char name[] =
      "a\x01"
      "b\x1b[2Jc\x7f\xb3";
  door::blank_controls(name);
  EXPECT_STREQ(name, "a b [2Jc \xb3") << "CP437 characters above 127 stay";
}

// ---- Line syntax ----------------------------------------------------------------------------

TEST_F(ConfigTest, LinesSplitIntoKeywordAndValueForTheHook) {
  // At 40 characters it is longer than a keyword may be; the hook is expected to receive the first
  // 32, in capitals.
  std::string long_key(40, 'k');
  // Covers blanks and tabs around both parts, comments after a keyword and on lines of their own,
  // empty lines, CR LF line ends, a lone CR, an overlong keyword and a last line without a line
  // end.
  read_config(
      "  MyKey   some  value  \n"
      "\tmykey\tv1\tv2\t\n"
      "key ; a comment\n"
      "; a whole comment line\n"
      "\n"
      "   \t \n"
      "CrLf value\r\n"
      "Lone\rCR ignored after it\n" +
      long_key + " value\n" + "Last line without end");
  // Keywords arrive in capitals, while values keep their case and inner spacing and lose the
  // blanks at their ends. Comment lines and empty lines cause no call at all, whereas a keyword
  // without a value causes one with an empty string.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"MYKEY", "some  value"},
      {"MYKEY", "v1\tv2"},
      {"KEY", ""},
      {"CRLF", "value"},
      {"LONE", ""},
      {std::string(32, 'K'), "value"},
      {"LAST", "line without end"},
  };
  EXPECT_EQ(hook_calls, expected);
}

TEST_F(ConfigTest, LongLinesAreReadInPiecesOf256) {
  // "Key " is 4 characters and the value 252, together 256. The next piece thus begins exactly at
  // "Tail", which is then read as a keyword although the file has no line end before it.
  std::string first = "Key " + std::string(252, 'v');  // exactly 256 characters
  read_config(first + "Tail rest\n" + "Next 1\n");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"KEY", std::string(252, 'v')}, {"TAIL", "rest"}, {"NEXT", "1"}};
  EXPECT_EQ(hook_calls, expected);
}

TEST_F(ConfigTest, NulInsideALineEndsIt) {
  // The length of 23 is given explicitly because the string constructor would otherwise stop at
  // the NUL: 14 characters for the first line with its line end and 9 for the second. "two" behind
  // the NUL is lost, and the next line is read normally.
  read_config(std::string("Alpha one\0two\nBeta two\n", 23));
  std::vector<std::pair<std::string, std::string>> expected = {{"ALPHA", "one"}, {"BETA", "two"}};
  EXPECT_EQ(hook_calls, expected);
}

// Takes the keywords from od_cfg_text itself, so one added to that table is covered without
// changing this test.
TEST_F(ConfigTest, EveryKeywordIsKnownInAnyCase) {
  std::string text;
  for (int i = 0; i < OD_CFG_KEYWORDS; ++i) {
    std::string kw = od_control.od_cfg_text[i];
    // Makes the characters at positions 0, 2, 4 and so on small, which gives a mixed spelling that
    // has to be matched without regard to case.
    for (size_t j = 0; j < kw.size(); j += 2) kw[j] = static_cast<char>(std::tolower(kw[j]));
    text += kw + " 1\n";
  }
  // The unknown keyword at the end is the control: because it does reach the hook, the silence
  // about the others means they were recognised and not that the hook was never called.
  read_config(text + "DEBUGLOGGING\n");
  std::vector<std::pair<std::string, std::string>> expected = {{"DEBUGLOGGING", ""}};
  EXPECT_EQ(hook_calls, expected) << "only the unknown keyword reaches the hook";
}

// The texts in od_cfg_text are what the reader compares with, so a program can rename keywords.
// Once entry 0 is "Knoten", "Node" is unknown and goes to the hook, and its 5 does not replace the
// 4.
TEST_F(ConfigTest, ProgramVocabularyReplacesKeywords) {
  std::strcpy(od_control.od_cfg_text[0], "Knoten");
  std::string key32(32, 'Q');
  // Copies 32 characters and the terminator, so an entry has to have room for 33. The file then
  // uses these 32 plus 8 more, and the two still match because the comparison ends at 32.
  std::strcpy(od_control.od_cfg_text[4], key32.c_str());  // DisableLogging under a long name
  start("knoten 4\nNode 5\n" + key32 + "EXTRA8CH\n");
  EXPECT_EQ(od_control.od_node, 4);
  EXPECT_TRUE(od_control.od_logfile_disable) << "a 40-character keyword is compared by 32";
  std::vector<std::pair<std::string, std::string>> expected = {{"NODE", "5"}};
  EXPECT_EQ(hook_calls, expected);
}

// The hook is optional: with a null pointer an unknown line is passed over, and the lines after it
// are still read.
TEST_F(ConfigTest, NoHookMeansUnknownKeywordsAreIgnored) {
  od_control.od_config_function = nullptr;
  start("Whatever 1\nNode 3\n");
  EXPECT_EQ(od_control.od_node, 3);
}

// ---- Keywords -------------------------------------------------------------------------------

TEST_F(ConfigTest, KeywordEffects) {
  struct Case {
    std::string text;
    std::function<void()> check;
  };
  // Longer than the 59 characters that info_path keeps.
  std::string long70(70, 'd');
  // Several rows show a value being refused. A rate of 1 is no lock, IRQ 15 and 0 leave the IRQ at
  // 0, and a trigger size of 5 becomes 4. An inactivity time or buffer size of 0 gives the
  // default, and a later InactivityTimeout 0 also cancels an earlier 300. When Node is repeated,
  // the last line counts.
  const Case cases[] = {
      {"Node 7", [] { EXPECT_EQ(od_control.od_node, 7); }},
      {"CallerUTF8", [] { EXPECT_EQ(od_control.user_utf8, 1); }},
      {"node 3 ; and a comment", [] { EXPECT_EQ(od_control.od_node, 3); }},
      // Alone, Node is node 0; numbers past 9999 are no node: the default stays.
      {"Node", [] { EXPECT_EQ(od_control.od_node, 0); }},
      {"Node 70000", [] { EXPECT_EQ(od_control.od_node, 1); }},
      {"BBSDir /sbbs/node1/", [] { EXPECT_STREQ(od_control.info_path, "/sbbs/node1/"); }},
      {"BBSDir " + long70,
       [&] { EXPECT_EQ(std::string(od_control.info_path), long70.substr(0, 59)); }},
      {"LogFileName /var/log/x.log",
       [] { EXPECT_STREQ(od_control.od_logfile_name, "/var/log/x.log"); }},
      {"LogFileName " + std::string(100, 'l'),
       [] { EXPECT_EQ(std::string(od_control.od_logfile_name), std::string(79, 'l')); }},
      {"DisableLogging", [] { EXPECT_TRUE(od_control.od_logfile_disable); }},
      {"MaximumDoorTime 30", [] { EXPECT_EQ(od_control.od_maxtime, 30); }},
      {"SysopName Jane Doe", [] { EXPECT_STREQ(od_control.sysop_name, "Jane Doe"); }},
      {"SysopName", [] { EXPECT_STREQ(od_control.sysop_name, ""); }},
      {"SystemName The  Board", [] { EXPECT_STREQ(od_control.system_name, "The  Board"); }},
      {"SystemName " + std::string(50, 's'),
       [] { EXPECT_EQ(std::string(od_control.system_name), std::string(39, 's')); }},
      {"SystemName Evil\x1b[2J\x07"
       "Board",
       [] { EXPECT_STREQ(od_control.system_name, "Evil [2J Board"); }},
      {"LockedBPS 115200", [] { EXPECT_EQ(od_control.od_locked_bps, 115200u); }},
      {"LockedBPS 1", [] { EXPECT_EQ(od_control.od_locked_bps, 0u); }},
      {"SerialPort 2", [] { EXPECT_EQ(od_control.od_locked_port, 2); }},
      {"SerialPort 0", [] { EXPECT_EQ(od_control.od_locked_port, 0); }},
      {"InactivityTimeout 300", [] { EXPECT_EQ(od_control.od_inactivity, 300); }},
      {"InactivityTimeout 0", [] { EXPECT_EQ(od_control.od_inactivity, 200); }},
      {"InactivityTimeout 300\nInactivityTimeout 0",
       [] { EXPECT_EQ(od_control.od_inactivity, 200); }},
      {"NoFossil", [] { EXPECT_TRUE(od_control.od_no_fossil); }},
      {"PortAddress 2F8", [] { EXPECT_EQ(od_control.od_com_address, 0x2F8u); }},
      {"PortIRQ 5", [] { EXPECT_EQ(od_control.od_com_irq, 5); }},
      {"PortIRQ 14", [] { EXPECT_EQ(od_control.od_com_irq, 14); }},
      {"PortIRQ 15", [] { EXPECT_EQ(od_control.od_com_irq, 0); }},
      {"PortIRQ 0", [] { EXPECT_EQ(od_control.od_com_irq, 0); }},
      {"ReceiveBuffer 1024", [] { EXPECT_EQ(od_control.od_receive_buffer, 1024u); }},
      {"ReceiveBuffer 0", [] { EXPECT_EQ(od_control.od_receive_buffer, 256u); }},
      {"TransmitBuffer 8192", [] { EXPECT_EQ(od_control.od_transmit_buffer, 8192u); }},
      {"TransmitBuffer none", [] { EXPECT_EQ(od_control.od_transmit_buffer, 3072u); }},
      {"LocalMode", [] { EXPECT_TRUE(od_control.od_force_local); }},
      {"NoFIFO", [] { EXPECT_TRUE(od_control.od_no_fifo); }},
      {"FIFOTriggerSize 1", [] { EXPECT_EQ(od_control.od_fifo_trigger, 1); }},
      {"FIFOTriggerSize 8", [] { EXPECT_EQ(od_control.od_fifo_trigger, 8); }},
      {"FIFOTriggerSize 14", [] { EXPECT_EQ(od_control.od_fifo_trigger, 14); }},
      {"FIFOTriggerSize 5", [] { EXPECT_EQ(od_control.od_fifo_trigger, 4); }},
      {"ChatUserColour", [] { EXPECT_EQ(od_control.od_chat_user_colour, 15); }},
      {"Node 2\nNode 6", [] { EXPECT_EQ(od_control.od_node, 6); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Every row starts from a new fixture; otherwise a switch such as DisableLogging, once on,
    // would stay on for the rows that follow.
    TearDown();
    SetUp();
    // With a name already in place, the row with a bare SysopName shows that an empty value clears
    // the field. On an empty field that row would pass without anything having been done.
    std::strcpy(od_control.sysop_name, "DROP SYSOP");  // as a drop file would have set them
    std::strcpy(od_control.system_name, "DROP BOARD");
    start(c.text + "\n");
    c.check();
    // A keyword the reader knows is not passed on to the hook, even when its value was refused.
    EXPECT_TRUE(hook_calls.empty());
  }
}

// The expected values come from od_color_config(), so what is tested is that the text reaches the
// right field by way of that function, not the colour numbers themselves.
TEST_F(ConfigTest, ColoursGoThroughTheColourDescription) {
  // Writable arrays, since a string literal cannot be passed where a plain char pointer is
  // expected.
  char user[] = "bright yellow";
  char sysop[] = "red on blue";
  unsigned char want_user = od_color_config(user);
  unsigned char want_sysop = od_color_config(sysop);
  ASSERT_NE(want_user, 15) << "the test needs a colour other than the default";
  start("ChatUserColour bright yellow\nChatSysopColour red on blue\n");
  EXPECT_EQ(od_control.od_chat_user_colour, want_user);
  EXPECT_EQ(od_control.od_chat_sysop_colour, want_sysop);
}

// These keywords must be recognised, so they do not reach the hook, and must still leave
// od_control unchanged. The fixture is not restarted between rows, because no row may leave
// anything behind.
TEST_F(ConfigTest, KeywordsWithoutEffectChangeNothing) {
  const char *lines[] = {
      "SundayPagingHours 9:00 22:00",
      "MondayPagingHours 9:00 22:00",
      "TuesdayPagingHours 9.00 22.00",
      "WednesdayPagingHours 0 0",
      "ThursdayPagingHours",
      "FridayPagingHours 9:00 22:00",
      "SaturdayPagingHours 9:00 22:00",
      "SwappingDisable",
      "SwappingDir /tmp",
      "SwappingNoEMS",
      "PageDuration 20",
      "FileListTitleColour bright white",
      "FileListNameColour yellow",
      "FileListSizeColour red",
      "FileListDescriptionColour cyan",
      "FileListOfflineColour blue",
      "Personality Wildcat",
      "PagePromptColour green",
      "PopupMenuTitleColour red",
      "PopupMenuBorderColour red",
      "PopupMenuTextColour red",
      "PopupMenuKeyColour red",
      "PopupMenuHighlightColour red",
      "PopupMenuHighKeyColour red",
      "DisableDTR ATZ",
      "NoDTRDisable",
  };
  for (const char *line : lines) {
    SCOPED_TRACE(line);
    tODControl before;
    // A byte copy, so that the memcmp below finds padding equal too and reports only real changes.
    std::memcpy(&before, &od_control, sizeof od_control);
    // read_config() may change the file name pointer as part of its own work, so the pointer is
    // cleared on both sides and left out of the comparison.
    before.od_config_filename = nullptr;
    read_config(std::string(line) + "\n");
    od_control.od_config_filename = nullptr;
    EXPECT_EQ(std::memcmp(&before, &od_control, sizeof od_control), 0);
    EXPECT_TRUE(hook_calls.empty());
  }
}

// ---- After start-up -------------------------------------------------------------------------

TEST_F(ConfigTest, SysopAndSystemNameOverrideTheDropFile) {
  // Uses read_config() and not start(), because the drop file's values have to arrive between
  // reading the configuration and applying it.
  read_config("SysopName Jane Doe\nSystemName Night Board\nInactivityTimeout 90\n");
  // What a drop file read between the configuration and the end of start-up would set.
  std::strcpy(od_control.sysop_name, "DROP SYSOP");
  std::strcpy(od_control.system_name, "DROP BOARD");
  // Overwrites the 90 that was just read. The reader must therefore have kept its own copy, or
  // apply_config_after_start() could not bring it back.
  od_control.od_inactivity = 200;
  door::apply_config_after_start();
  EXPECT_STREQ(od_control.sysop_name, "Jane Doe");
  EXPECT_STREQ(od_control.system_name, "Night Board");
  EXPECT_EQ(od_control.od_inactivity, 90);
}

// The counterpart of the test above: a keyword missing from the file must not blank the drop
// file's name, and the inactivity time stays at its default of 200.
TEST_F(ConfigTest, WithoutTheKeywordsTheDropFileValuesStay) {
  read_config("Node 1\n");
  std::strcpy(od_control.sysop_name, "DROP SYSOP");
  door::apply_config_after_start();
  EXPECT_STREQ(od_control.sysop_name, "DROP SYSOP");
  EXPECT_EQ(od_control.od_inactivity, 200);
}

TEST_F(ConfigTest, DoorDirIsEnteredAfterStartAndLeftAtExit) {
  std::filesystem::create_directories(path("doors/cards"));
  std::string start_dir = std::filesystem::current_path().string();
  // The trailing slash has to be tolerated. Reading the line merely remembers the directory;
  // changing into it is left to apply_config_after_start().
  read_config("DoorDir " + path("doors/cards") + "/\n");
  EXPECT_EQ(std::filesystem::current_path(), start_dir) << "not before start-up is complete";
  door::apply_config_after_start();
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(path("doors/cards")));
  door::restore_start_directory();
  EXPECT_EQ(std::filesystem::current_path(), start_dir);
  const std::filesystem::path root = std::filesystem::current_path().root_path();
  // Moves somewhere else first, so that the second restore has something to spoil: if it still
  // remembered the start directory, it would change back and the last check would fail.
  std::filesystem::current_path(root);
  door::restore_start_directory();  // a second call must not return anywhere
  EXPECT_EQ(std::filesystem::current_path(), root);
}

// A directory that cannot be entered is no fatal error: start-up goes on where it was. Restoring
// afterwards has to be harmless as well, although no change of directory took place.
TEST_F(ConfigTest, MissingDoorDirLeavesTheDirectoryAlone) {
  std::string start_dir = std::filesystem::current_path().string();
  start("DoorDir " + path("no/such/dir") + "\n");
  EXPECT_EQ(std::filesystem::current_path(), start_dir);
  door::restore_start_directory();
  EXPECT_EQ(std::filesystem::current_path(), start_dir);
}

// ---- Node precedence ------------------------------------------------------------------------

TEST_F(ConfigTest, NodePrecedence) {
  // The sources are asked in the order TASK, configuration file, command line, and then the
  // default of 1. One that holds no usable number is passed over, while 0 is usable and ends the
  // search.
  struct Case {
    const char *task;  // null: not set
    const char *config;
    std::vector<std::string> args;
    int node;
  } cases[] = {
      {"5", "Node 3\n", {"-N", "2"}, 5},
      {" 6", "", {}, 6},
      {nullptr, "Node 3\n", {"-N", "2"}, 3},
      // An empty Node reads as 0, and node 0 is a node, from every source.
      {nullptr, "Node\n", {"-N", "2"}, 0},
      {"0", "Node 3\n", {}, 0},
      {nullptr, "", {"-N", "0"}, 0},
      {nullptr, "", {"-N", "-L"}, 0},
      // Beyond 9999 a number is passed over for the next source.
      {"10000", "", {"-N", "2"}, 2},
      {"10000", "", {"-N", "0"}, 0},
      {"65535", "", {}, 1},
      {nullptr, "Node 10000\n", {"-N", "9999"}, 9999},
      {nullptr, "", {"-N", "12345"}, 1},
      {nullptr, "", {"-N", "99999"}, 1},
      {nullptr, "", {"-N", "2"}, 2},
      {nullptr, "", {}, 1},
      {"abc", "Node 3\n", {}, 3},  // a TASK without a number is not a node
      {"", "", {"-NODE", "4"}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.task ? c.task : "(no TASK)") << " / " << c.config);
    TearDown();
    SetUp();
    // Set after SetUp, row by row. The rows without TASK depend on the fixture having removed the
    // variable again, or the " 6" of the second row would decide the third.
    if (c.task != nullptr) visit::set_env("TASK", c.task);
    formats_test::Args args(c.args);
    const char *option = nullptr;
    // Parsed before the configuration is read, so the -N value is already waiting when start()
    // settles the node. In the row with "-N -L" the option takes "-L" as its number, and the node
    // becomes 0.
    door::parse_command_line(args.argc(), args.argv(), &option);
    start(c.config);
    EXPECT_EQ(od_control.od_node, c.node);
  }
}

// ---- Locating the file ----------------------------------------------------------------------

TEST_F(ConfigTest, MissingFileIsTakenFromTheCurrentDirectory) {
  write("TANDRELL.CFG", "Node 9\n");
  // The name to try in the current directory is what follows the last slash, backslash or colon,
  // so DOS paths work on other systems too. The last entry has no directory to remove.
  const char *names[] = {"/no/such/dir/TANDRELL.CFG", "C:\\DOORS\\CARDS\\TANDRELL.CFG",
                         "D:TANDRELL.CFG", "TANDRELL.CFG"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    // od_config_filename is a pointer to writable text, so each name needs a copy that lives until
    // the end of the pass.
    std::string copy = name;
    od_control.od_config_filename = copy.data();
    // Cleared so that the 9 has to come from this pass and cannot be left over from the one
    // before.
    od_control.od_node = 0;
    ODConfigInit();
    door::settle_node();
    EXPECT_EQ(od_control.od_node, 9);
  }
}

TEST_F(ConfigTest, FileNameCaseDoesNotMatter) {
  // The file on disk is in small letters and the name asked for in capitals. On a file system that
  // tells them apart, a plain open would miss it.
  write("sub/tandrell.cfg", "Node 8\n");
  std::string name = path("sub/TANDRELL.CFG");
  od_control.od_config_filename = name.data();
  ODConfigInit();
  door::settle_node();
  EXPECT_EQ(od_control.od_node, 8);
}

// With no name set, a missing door.cfg is accepted: no error is recorded and the node falls back
// to 1. That differs from a file that was named and cannot be found, which ends the program.
TEST_F(ConfigTest, WithoutAFileNameDoorCfgIsOptional) {
  od_control.od_config_filename = nullptr;
  ODConfigInit();  // no door.cfg here: carries on
  door::settle_node();
  EXPECT_EQ(od_control.od_node, 1);
  EXPECT_EQ(od_control.od_error, ERR_NONE);

  write("door.cfg", "Node 4\n");
  ODConfigInit();
  door::settle_node();
  EXPECT_EQ(od_control.od_node, 4);
}

// Its line in the output proves two things: the program left through the normal exit path, which
// runs such handlers, and od_error had been set by then.
void report_at_exit() { std::printf("[exit handler ran, od_error %d]\n", od_control.od_error); }

TEST_F(ConfigTest, MissingFileEndsTheProgramWithTheMessage) {
  // Taken with forward slashes, the form the message is expected to use.
  const std::string here = std::filesystem::current_path().generic_string();
  const std::string tried =
      "Looked for /no/such/dir/TANDRELL.CFG, then for TANDRELL.CFG in " + here + ".\n";
  struct Case {
    // Whether od_parse_cmd_line() ran in the child. The hint about command line options is
    // expected only then, since a program that did not hand its arguments over may not support
    // them.
    bool parsed;
    std::vector<std::string> args;
    std::string name;
    // Also the expected exit code: 0 stays 0 although the start failed, and 7 comes through
    // unchanged.
    char errorlevel;
    std::string out;
  } cases[] = {
      {true,
       {},
       "/no/such/dir/TANDRELL.CFG",
       0,
       "Tandrelle: Unable to access configuration file.\n" + tried +
           "Use the -HELP command line option for help, or -LOCAL for local mode.\n"
           "[exit handler ran, od_error 4]\n"},
      {false,
       {},
       "/no/such/dir/TANDRELL.CFG",
       7,
       "Tandrelle: Unable to access configuration file.\n" + tried +
           "[exit handler ran, od_error 4]\n"},
      // Local mode was asked for: the hint does not suggest it again.
      {true,
       {"-N", "2", "/local"},
       "/no/such/dir/TANDRELL.CFG",
       0,
       "Tandrelle: Unable to access configuration file.\n" + tried +
           "Use the -HELP command line option for help.\n"
           "[exit handler ran, od_error 4]\n"},
      // A name without a directory is looked for here only, once.
      {true,
       {"-L"},
       "NAMED.CFG",
       0,
       "Tandrelle: Unable to access configuration file.\nLooked for " + here +
           "/NAMED.CFG.\nUse the -HELP command line option for help.\n"
           "[exit handler ran, od_error 4]\n"},
      {true,
       {"-L"},
       "sub/NAMED.CFG",
       0,
       "Tandrelle: Unable to access configuration file.\nLooked for " + here +
           "/sub/NAMED.CFG, then for NAMED.CFG in " + here +
           ".\nUse the -HELP command line option for help.\n"
           "[exit handler ran, od_error 4]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    formats_test::ChildResult r = run_child([&] {
      // Registered inside the child, before anything that can end it, so the handler is in place
      // when ODConfigInit() exits.
      std::atexit(report_at_exit);
      if (c.parsed) {
        formats_test::Args args(c.args);
        od_parse_cmd_line(args.argc(), args.argv());
      }
      // Static so that the text od_config_filename points to remains when the lambda's own
      // variables are gone.
      static std::string name;
      name = c.name;
      od_control.od_config_filename = name.data();
      od_control.od_errorlevel[OD_ERRORLEVEL_CRITICAL] = c.errorlevel;
      ODConfigInit();
    });
    EXPECT_EQ(formats_test::same_paths(r.out), formats_test::same_paths(c.out));
    EXPECT_EQ(r.exit_code, c.errorlevel);
  }
}

// FIFOs are POSIX's: Windows has none in its file system.
#ifndef _WIN32
TEST_F(ConfigTest, OnlyARegularFileIsAConfigurationFile) {
  // Both places that are searched hold something with the right name but the wrong kind: a
  // directory where the name points, and a FIFO in the current directory. Opening a FIFO for
  // reading normally blocks until a writer comes, so its type has to be known before it is opened.
  std::filesystem::create_directories(path("dir/TANDRELL.CFG"));
  ASSERT_EQ(::mkfifo(path("TANDRELL.CFG").c_str(), 0600), 0);  // must not hang the node
  formats_test::ChildResult r = run_child([&] {
    std::string name = path("dir/TANDRELL.CFG");
    od_control.od_config_filename = name.data();
    od_control.od_errorlevel[OD_ERRORLEVEL_CRITICAL] = 0;
    ODConfigInit();
  });
  // The message ends after the places searched. No command line was parsed in this child, so the
  // hint about options is missing.
  EXPECT_EQ(r.out, "Tandrelle: Unable to access configuration file.\nLooked for " + dir_ +
                       "/dir/TANDRELL.CFG, then for TANDRELL.CFG in " + dir_ + ".\n");
  EXPECT_EQ(r.exit_code, 0);
}
#endif

// Goes through the whole program start instead of calling ODConfigInit() directly. As -L was
// given, the hint leaves out -LOCAL, and no log may exist for node 1, because logging had not
// begun.
TEST(ConfigRuns, MissingFileEndsARealStartWithTheHint) {
  visit::ProgramOptions o;
  o.entry = formats_test::door_program;
  o.args = {"-L"};
  o.console_is_tty = true;
  visit::ProgramRun run = visit::run_program(o);
  const std::string &dir = run.dir;
  EXPECT_EQ(
      formats_test::same_paths(run.stdout_text),
      formats_test::same_paths("Tandrelle: Unable to access configuration file.\nLooked for " +
                               dir + "/TANDRELL.CFG, then for TANDRELL.CFG in " + dir +
                               ".\nUse the -HELP command line option for help.\n"));
  EXPECT_EQ(run.exit_code, visit::kFailedStartCode);
  EXPECT_FALSE(std::filesystem::exists(run.dir + "/SOL_0001.LOG"));
}

// The same failure in the built program, now without -L, so the hint does offer -LOCAL. The exit
// code is 0 here, which means a caller cannot tell this failure from success by the code alone.
TEST_F(ConfigTest, TheProgramWithoutItsFileEndsWithTheMessage) {
  formats_test::ChildResult r = formats_test::run_binary(dir_, {"-N", "1"});
  const std::string &dir = dir_;
  EXPECT_EQ(formats_test::same_paths(r.out),
            formats_test::same_paths(
                "Tandrelle: Unable to access configuration file.\nLooked for " + dir +
                "/TANDRELL.CFG, then for TANDRELL.CFG in " + dir +
                ".\nUse the -HELP command line option for help, or -LOCAL for local mode.\n"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(exists("SOL_0001.LOG"));
}

// Without a drop file the program says where it looked: -D's directory or file, a custom file's
// directories, and the current directory; the exit code stays the one for a failed start.
TEST_F(ConfigTest, TheProgramWithoutADropFileSaysWhereItLooked) {
  const std::string &dir = dir_;
  const std::string first = "Tandrelle: Unable to read door information (drop) file.\n";
  const std::string hint =
      "Use the -HELP command line option for help, or -LOCAL for local mode.\n";
  // Only node1 is created. The row with node2 names a file that does not exist, in a directory
  // that does not exist either, and the message must then name that file.
  std::filesystem::create_directories(path("node1"));
  // Inherited by the program that is started. It shows up only in the row with a custom file,
  // whose search includes the directories named in the environment.
  visit::set_env("RA", path("ra"));
  struct Case {
    std::string config;
    std::vector<std::string> args;
    std::string tried;
  } cases[] = {
      {"", {}, "Looked for a drop file in " + dir + "."},
      {"", {"-D", "node1"}, "Looked for a drop file in " + dir + "/node1 and in " + dir + "."},
      {"",
       {"-D", path("node2/DOOR32.SYS")},
       "Looked for " + dir + "/node2/DOOR32.SYS, then for a drop file in " + dir + "."},
      {"CustomFileName custom.txt\n",
       {"-D", "node1"},
       "Looked for custom.txt in node1, the current directory, " + dir +
           "/ra, then for a drop file in " + dir + "/node1 and in " + dir + "."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tried);
    // Written anew for each row, and empty for the first three. An empty file is still a valid
    // configuration, so the start gets as far as the drop file.
    write("TANDRELL.CFG", c.config);
    formats_test::ChildResult r = formats_test::run_binary(dir_, c.args);
    EXPECT_EQ(formats_test::same_paths(r.out),
              formats_test::same_paths(first + c.tried + "\n" + hint));
    EXPECT_EQ(r.exit_code, 0);
  }
}

// ---- Custom drop file -----------------------------------------------------------------------

class CustomFileTest : public ConfigTest {
 protected:
  // Reads a configuration naming custom.txt (written with lines) and one CustomFileLine per type.
  void read_custom(const std::vector<std::string> &types, const std::string &lines,
                   const std::string &before = "") {
    // Has to exist before start(), which opens it while reading the configuration.
    write("custom.txt", lines);
    // The before text goes ahead of CustomFileName so that settings such as LocalMode are already
    // known when the name is met; that keyword decides whether the file is opened at all.
    std::string text = before + "CustomFileName custom.txt\n";
    // The types go in order, since each CustomFileLine takes the next line of the custom file.
    for (const std::string &t : types) text += "CustomFileLine " + t + "\n";
    start(text);
  }
};

TEST_F(CustomFileTest, OpeningSetsTheCallerDefaults) {
  // The three fields start out opposite to the defaults, so the checks below show that opening the
  // file sets them and does not merely leave them.
  od_control.user_ansi = 0;
  od_control.user_avatar = 1;
  od_control.user_rip = 1;
  // No line types and an empty file, so whatever is found afterwards comes from opening the file
  // alone.
  read_custom({}, "");
  ASSERT_TRUE(door::custom_drop_file_read());
  EXPECT_STREQ(od_control.user_name, "Unknown User");
  EXPECT_STREQ(od_control.user_location, "Unknown Location");
  EXPECT_EQ(od_control.user_security, 1u);
  EXPECT_EQ(od_control.user_timelimit, 60) << "no time from the file becomes 60 minutes";
  EXPECT_EQ(od_control.user_screen_length, 23u);
  EXPECT_EQ(od_control.user_ansi, 1);
  EXPECT_EQ(od_control.user_avatar, 0);
  EXPECT_EQ(od_control.user_rip, 0);
  EXPECT_EQ(od_control.user_screen_clearing, 1);
  EXPECT_EQ(od_control.user_page_pausing, 1);
  EXPECT_EQ(od_control.od_info_type, DROPFILE_CUSTOM);
}

// Each row has one line type and a file of one line. Among the times, HoursLeft uses only its
// first number, so "1:45" gives 60 minutes, while MinutesLeft takes "1:30" as hours and minutes,
// 90. SecondsLeft drops the seconds: 150 gives 2. Names are brought into name form and cut; a
// system name keeps its case.
TEST_F(CustomFileTest, LineTypes) {
  struct Case {
    const char *type;
    std::string line;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"ComPort", "2",
       [] {
         // ComPort counts from 1, so 2 means port 1. FossilPort further down counts from 0 and is
         // stored as it is.
         EXPECT_EQ(od_control.port, 1);
         EXPECT_FALSE(od_control.od_force_local);
       }},
      {"comport", "COM3", [] { EXPECT_EQ(od_control.port, 2); }},
      {"ComPort", "0",
       [] {
         // For ComPort, 0 means no port at all: the port becomes -1 and the door runs in local
         // mode.
         EXPECT_EQ(od_control.port, -1);
         EXPECT_TRUE(od_control.od_force_local);
       }},
      {"FossilPort", "1", [] { EXPECT_EQ(od_control.port, 1); }},
      {"FossilPort", "0",
       [] {
         // The same 0 that means a local caller under ComPort is an ordinary port under
         // FossilPort, so local mode must stay off.
         EXPECT_EQ(od_control.port, 0);
         EXPECT_FALSE(od_control.od_force_local);
       }},
      {"ModemBPS", "38400", [] { EXPECT_EQ(od_control.baud, 38400u); }},
      {"ModemBPS", "115200", [] { EXPECT_EQ(od_control.baud, 115200u); }},
      {"LocalMode", "Y", [] { EXPECT_TRUE(od_control.od_force_local); }},
      {"LocalMode", "N", [] { EXPECT_FALSE(od_control.od_force_local); }},
      {"UserName", "JOHN q. SMITH-JONES",
       [] { EXPECT_STREQ(od_control.user_name, "John Q. Smith-Jones"); }},
      {"UserFirstName", "NIGHT", [] { EXPECT_STREQ(od_control.user_name, "Night"); }},
      {"UserName", std::string(40, 'A'),
       [] { EXPECT_EQ(std::string(od_control.user_name), "A" + std::string(33, 'a')); }},
      {"UserName", "EVIL\x1b[2J NAME", [] { EXPECT_STREQ(od_control.user_name, "Evil [2j Name"); }},
      {"Alias", "the,WIZARD", [] { EXPECT_STREQ(od_control.user_alias, "The,Wizard"); }},
      {"Alias", std::string(40, 'b'),
       [] { EXPECT_EQ(std::string(od_control.user_alias), "B" + std::string(34, 'b')); }},
      {"HoursLeft", "2", [] { EXPECT_EQ(od_control.user_timelimit, 120); }},
      {"HoursLeft", "1:45", [] { EXPECT_EQ(od_control.user_timelimit, 60); }},
      {"MinutesLeft", "45", [] { EXPECT_EQ(od_control.user_timelimit, 45); }},
      {"MinutesLeft", "1:30", [] { EXPECT_EQ(od_control.user_timelimit, 90); }},
      {"MinutesLeft", "1;30;10", [] { EXPECT_EQ(od_control.user_timelimit, 90); }},
      {"SecondsLeft", "150", [] { EXPECT_EQ(od_control.user_timelimit, 2); }},
      {"SecondsLeft", "10:30", [] { EXPECT_EQ(od_control.user_timelimit, 10); }},
      {"SecondsLeft", "1:30:59", [] { EXPECT_EQ(od_control.user_timelimit, 90); }},
      {"SecondsLeft", "59", [] { EXPECT_EQ(od_control.user_timelimit, 60); }},  // 0, then 60
      {"ANSI", "N", [] { EXPECT_EQ(od_control.user_ansi, 0); }},
      {"AVATAR", "Y", [] { EXPECT_EQ(od_control.user_avatar, 1); }},
      {"PagePausing", "no", [] { EXPECT_EQ(od_control.user_page_pausing, 0); }},
      {"ScreenLength", "50", [] { EXPECT_EQ(od_control.user_screen_length, 50u); }},
      {"ScreenClearing", "F", [] { EXPECT_EQ(od_control.user_screen_clearing, 0); }},
      {"Security", "100", [] { EXPECT_EQ(od_control.user_security, 100u); }},
      {"Security", std::string(252, ' ') + "77", [] { EXPECT_EQ(od_control.user_security, 77u); }},
      {"Security", std::string(254, ' ') + "77", [] { EXPECT_EQ(od_control.user_security, 0u); }},
      {"City", "SAN DIEGO,CA", [] { EXPECT_STREQ(od_control.user_location, "San Diego,Ca"); }},
      {"City", std::string(30, 'c'),
       [] { EXPECT_EQ(std::string(od_control.user_location), "C" + std::string(24, 'c')); }},
      {"Node", "4", [] { EXPECT_EQ(od_control.od_node, 4); }},
      {"SysopName", "JANE DOE", [] { EXPECT_STREQ(od_control.sysop_name, "Jane Doe"); }},
      {"SysopFirstName", "jane", [] { EXPECT_STREQ(od_control.sysop_name, "Jane"); }},
      {"SysopName", std::string(45, 'S'),
       [] { EXPECT_EQ(std::string(od_control.sysop_name), "S" + std::string(37, 's')); }},
      {"SystemName", "THE board, Inc.",
       [] { EXPECT_STREQ(od_control.system_name, "THE board, Inc."); }},
      {"SystemName", std::string(45, 'B'),
       [] { EXPECT_EQ(std::string(od_control.system_name), std::string(39, 'B')); }},
      {"RIP", "T", [] { EXPECT_EQ(od_control.user_rip, 1); }},
      {"Ignore", "JOHN", [] { EXPECT_STREQ(od_control.user_name, "Unknown User"); }},
      {"NoSuchType", "JOHN", [] { EXPECT_STREQ(od_control.user_name, "Unknown User"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.line);
    TearDown();
    SetUp();
    // The line ends in CR LF, as DOS boards write it, so the CR must not turn up in any of the
    // values. Two Security rows find the usable length of a line: 252 blanks and "77" make 254
    // characters and are read, but behind 254 blanks the number is lost.
    read_custom({c.type}, c.line + "\r\n");
    c.check();
  }
}

// A last name is added after one blank and also brought into name form, so "van der DOE" becomes
// "Van Der Doe".
TEST_F(CustomFileTest, LastNamesAreAddedWithinTheField) {
  read_custom({"UserFirstName", "UserLastName", "SysopFirstName", "SysopLastName"},
              "NIGHT\nOWL\nJANE\nvan der DOE\n");
  EXPECT_STREQ(od_control.user_name, "Night Owl");
  EXPECT_STREQ(od_control.sysop_name, "Jane Van Der Doe");

  TearDown();
  SetUp();
  // With 33 characters, the blank and one letter fill the user name to 35, so just the L of
  // LASTNAME fits. The sysop name works the same way: 37 characters, the blank and one letter make
  // 39.
  std::string first(33, 'f');
  read_custom({"UserFirstName", "UserLastName", "SysopFirstName", "SysopLastName"},
              first + "\nLASTNAME\n" + std::string(37, 's') + "\nLASTNAME\n");
  EXPECT_EQ(std::string(od_control.user_name), "F" + std::string(32, 'f') + " L");
  EXPECT_EQ(std::string(od_control.sysop_name), "S" + std::string(36, 's') + " L");
}

TEST_F(CustomFileTest, LinesAreConsumedInOrder) {
  // Longer than one read of a line. What is left over has to be skipped, or it would be taken for
  // the Security line and shift everything after it.
  std::string long_line(300, 'x');
  // Ignore and the unknown type each use up a line without storing it, which keeps the types after
  // them in step with the file. Five lines serve six types, so MinutesLeft finds nothing.
  read_custom({"Ignore", "UserName", "NoSuchType", "City", "Security", "MinutesLeft"},
              "skipped\nnight owl\nconsumed\n" + long_line + "\n20\n");
  EXPECT_STREQ(od_control.user_name, "Night Owl");
  EXPECT_EQ(std::string(od_control.user_location), "X" + std::string(24, 'x'));
  EXPECT_EQ(od_control.user_security, 20u) << "the rest of a long line is skipped, not read";
  EXPECT_EQ(od_control.user_timelimit, 60) << "past the end of the file: no effect, then 0 -> 60";
}

TEST_F(CustomFileTest, OnlyTheFirstNameCountsAndOnlyOutsideLocalMode) {
  read_custom({"UserName"}, "FIRST\n");
  ASSERT_TRUE(door::custom_drop_file_read());

  TearDown();
  SetUp();
  write("second.txt", "SECOND\n");
  // The first name is not found and the second file does exist, yet it is not tried: the first
  // CustomFileName settles the matter even when it fails.
  start("CustomFileName missing.txt\nCustomFileName second.txt\nCustomFileLine UserName\n");
  EXPECT_FALSE(door::custom_drop_file_read());
  EXPECT_STREQ(od_control.user_name, "");

  TearDown();
  SetUp();
  // LocalMode stands ahead of the file name. The custom file is there, but a local session has no
  // caller to read about, so it is left unread.
  read_custom({"UserName"}, "FIRST\n", "LocalMode\n");
  EXPECT_FALSE(door::custom_drop_file_read());
  EXPECT_STREQ(od_control.user_name, "");

  TearDown();
  SetUp();
  // Local mode from the command line has the same effect as the keyword. It is parsed before the
  // configuration is read, so it is known when the file name is met.
  parse({"-L"});
  read_custom({"UserName"}, "FIRST\n");
  EXPECT_FALSE(door::custom_drop_file_read());
}

TEST_F(CustomFileTest, LinesBeforeTheNameHaveNoEffect) {
  write("custom.txt", "NIGHT OWL\n");
  // The Security line comes while no file is open, so it neither stores anything nor uses up a
  // line. Security keeps the 1 that opening the file sets.
  start("CustomFileLine Security\nCustomFileName custom.txt\nCustomFileLine UserName\n");
  EXPECT_STREQ(od_control.user_name, "Night Owl") << "the first line of the file is still first";
  EXPECT_EQ(od_control.user_security, 1u);
}

TEST_F(CustomFileTest, SearchOrder) {
  // Each place holds a file with its own caller name; the first place that has one wins.
  const char *places[] = {"bbsdir", ".", "ra", "quick", "pcb", "bbs"};
  for (size_t first = 0; first < 6; ++first) {
    SCOPED_TRACE(places[first]);
    TearDown();
    SetUp();
    // Writes the file in the place under test and in the later ones, so the expected place has to
    // win against all that follow it, while the earlier ones are searched without success.
    for (size_t i = first; i < 6; ++i)
      write(std::string(places[i]) + "/DOOR.INF", places[i] + std::string("\n"));
    visit::set_env("RA", path("ra"));
    visit::set_env("QUICK", path("quick"));
    visit::set_env("PCB", path("pcb"));
    visit::set_env("BBS", path("bbs"));
    // The name is given in small letters and the files are in capitals, so finding them also
    // depends on a search that ignores case.
    start("BBSDir " + path("bbsdir") + "\nCustomFileName door.inf\nCustomFileLine UserName\n");
    ASSERT_TRUE(door::custom_drop_file_read());
    std::string want = places[first];
    // The caller name goes through name form, so "ra" is expected as "Ra". For "." the capital
    // letter changes nothing.
    want[0] = static_cast<char>(std::toupper(want[0]));
    EXPECT_EQ(std::string(od_control.user_name), want);
  }
}

// Unlike a named configuration file, a custom file that is not found neither ends the program nor
// sets the caller defaults: the name stays empty and does not become "Unknown User".
TEST_F(CustomFileTest, MissingFileIsNoError) {
  start("CustomFileName nowhere.txt\nCustomFileLine UserName\n");
  EXPECT_FALSE(door::custom_drop_file_read());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_NONE);
  EXPECT_STREQ(od_control.user_name, "");
}

// The ranking is the same as for an ordinary drop file: locked values, then the command line, then
// the file. In the fourth row the lock of port 0 counts as a lock, while in the last row -P 0 is
// treated as not given.
TEST_F(CustomFileTest, LineSettingsOfTheSysopWinOverTheFile) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    uint32_t baud;
    int port;
  } cases[] = {
      {{}, "", 19200, 1},
      {{}, "LockedBPS 57600\nSerialPort 3\n", 57600, 3},
      {{"-B", "38400", "-P", "COM3"}, "", 38400, 2},
      {{"-B", "38400", "-P", "2"}, "LockedBPS 57600\nSerialPort 0\n", 57600, 0},
      {{"-B", "1", "-P", "0"}, "", 19200, 1},  // -B 1 and COM1 give way to the file
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.config);
    TearDown();
    SetUp();
    formats_test::Args args(c.args);
    const char *option = nullptr;
    door::parse_command_line(args.argc(), args.argv(), &option);
    // The file says 19200 and ComPort 2, which is port 1 because ComPort counts from 1. The locks
    // in c.config come ahead of the file name, and the overrides are applied within this call.
    read_custom({"ModemBPS", "ComPort"}, "19200\n2\n", c.config);
    EXPECT_EQ(od_control.baud, c.baud);
    EXPECT_EQ(od_control.port, c.port);
  }
}

}  // namespace
