// The command line: every option, word options, numbers, help and missing parameters (as real
// processes), and how the options stand against the configuration file and the drop file.
#include <functional>

#include "formats_fixture.h"

namespace {

using formats_test::Args;
using formats_test::FormatsTest;
using formats_test::run_child;

// Adds nothing to FormatsTest; it exists so that these tests form a suite of their own. The
// CmdLineProcess tests use plain TEST, and googletest does not allow TEST and TEST_F under one
// suite name, so the two groups need different names.
class CmdLineTest : public FormatsTest {};

// The options of this door's own, after the help text boards have known for decades.
const char kOwnHelp[] =
    " -STDIO           - The caller is on standard input and output (Linux boards).\n"
    " -SOCKET x        - The caller is on the inherited, connected socket x.\n"
    " -UTF8            - Always sends the caller UTF-8, without asking the terminal.\n"
    " -CP437           - Always sends the caller code page 437, without asking.\n"
    " -VERSION         - Displays the program's name and version and exits.\n"
    " -LEAGUE          - Runs the league command (for the board's events) and exits.\n";

// Compared byte for byte with the output, so the odd spellings and column blanks are part of the
// expected result. The first literal is wrapped in std::string because kOwnHelp is a char array,
// and two arrays cannot be joined with +.
const std::string kHelpText =
    std::string(
        "AVALIABLE COMMAND LINE OPTIONS (Some can be overriden by config/drop file)\n"
        " -C or -CONFIG    - Specfies configuration filename.\n"
        " -L or -LOCAL     - Causes door to operate in local mode, without requiring a\n"
        "                    door information (drop) file.\n"
        " -D or -DROPFILE  - Door information file directory and/or filename.\n"
        " -N x or -NODE x  - Sets the node number to use.\n"
        " -B x or -BPS x   - Sets the serial port <---> modem bps (baud) rate to use.\n"
        " -P x or -PORT x  - Sets serial port to use. For COM1: use -P 0 or -P COM1, for\n"
        "                    COM2: use -P 1 or -P COM2, etc.\n"
        " -ADDRESS x       - Sets serial port address in HEXIDECIMAL (if no FOSSIL).\n"
        " -IRQ x           - Sets the serial port IRQ line (if FOSSIL is not used).\n"
        " -NOFOSSIL        - Disables use of FOSSIL driver, even if available.\n"
        " -NOFIFO          - Disables use of 16550 FIFO buffers (only if no FOSSIL).\n"
        " -MAXTIME x       - Sets the maximum number of minutes that any user will be\n"
        "                    permitted to access the door, regardless of time left.\n"
        " -SILENT          - Operate in silent mode, with no local display.\n"
        " -G or -GRAPHICS  - Unless followed by 0 or N, turns on ANSI display mode.\n"
        " -BBSNAME x       - Name of BBS.\n"
        " -USERNAME x      - Name of user who is currently online.\n"
        " -TIMELEFT x      - User's time remaining online.\n"
        " -SECURITY x      - User's security level.\n"
        " -LOCATION x      - Location from which user is calling.\n"
        " -?, -H or -HELP  - Displays command-line help and exits.\n") +
    kOwnHelp;

// Each row is parsed from a fresh fixture and then checked by its own function. Besides the effect
// of each option, the rows fix the spellings: a dash or a slash may start an option, and letter
// case does not count.
TEST_F(CmdLineTest, Options) {
  struct Case {
    std::vector<std::string> args;
    // A function rather than an expected value, because the rows look at fields of different
    // types. Lambdas that read cmd capture it by reference; the others need no capture, as
    // od_control is global.
    std::function<void()> check;
  };
  // Bound once before the loop, so the checks rely on command_line() handing out the same object
  // after every parse.
  const door::CommandLine &cmd = door::command_line();
  // The two long values show different limits: a configuration filename of 100 characters arrives
  // whole, while a -DROPFILE value of 70 characters is cut to 59 in info_path.
  const Case cases[] = {
      {{"-local"}, [] { EXPECT_TRUE(od_control.od_force_local); }},
      {{"/LOCAL"}, [] { EXPECT_TRUE(od_control.od_force_local); }},
      {{"-L"}, [] { EXPECT_TRUE(od_control.od_force_local); }},
      {{"/l"}, [] { EXPECT_TRUE(od_control.od_force_local); }},
      {{"-C", "/etc/tandrell.cfg"},
       [] { EXPECT_STREQ(od_control.od_config_filename, "/etc/tandrell.cfg"); }},
      {{"-config", "a.cfg"}, [] { EXPECT_STREQ(od_control.od_config_filename, "a.cfg"); }},
      {{"/CONFIGFILE", "b.cfg"}, [] { EXPECT_STREQ(od_control.od_config_filename, "b.cfg"); }},
      {{"-CfgFile", "c.cfg"}, [] { EXPECT_STREQ(od_control.od_config_filename, "c.cfg"); }},
      {{"-CFG", std::string(100, 'f')},
       [] { EXPECT_EQ(std::string(od_control.od_config_filename), std::string(100, 'f')); }},
      {{"-B", "38400"},
       [&] {
         // The rate goes both to od_control and to the command line's own record. A drop file can
         // later overwrite od_control.baud, and the record is what lets apply_line_overrides()
         // bring the option's value back.
         EXPECT_EQ(od_control.baud, 38400u);
         EXPECT_TRUE(cmd.bps_given);
         EXPECT_EQ(cmd.bps, 38400u);
       }},
      {{"-BPS", "115200"}, [] { EXPECT_EQ(od_control.baud, 115200u); }},
      {{"/baud", "2400"}, [] { EXPECT_EQ(od_control.baud, 2400u); }},
      {{"-P", "COM2"},
       [&] {
         // COM names count from 1 and port numbers from 0, so COM2 and a plain 1 both give port 1.
         EXPECT_EQ(od_control.port, 1);
         EXPECT_TRUE(cmd.port_given);
         EXPECT_EQ(cmd.port, 1);
       }},
      {{"-P", "1"}, [] { EXPECT_EQ(od_control.port, 1); }},
      {{"-P", "com1"}, [] { EXPECT_EQ(od_control.port, 0); }},
      {{"-PORT", "3"}, [] { EXPECT_EQ(od_control.port, 3); }},
      {{"-N", "3"},
       [&] {
         EXPECT_EQ(od_control.od_node, 3);
         EXPECT_TRUE(cmd.node_given);
         EXPECT_EQ(cmd.node, 3);
       }},
      {{"-NODE", "12"}, [] { EXPECT_EQ(od_control.od_node, 12); }},
      {{"-N", "2", "-N", "5"}, [] { EXPECT_EQ(od_control.od_node, 5); }},
      {{"-N", "+7"}, [] { EXPECT_EQ(od_control.od_node, 7); }},
      {{"-N", "12abc"}, [] { EXPECT_EQ(od_control.od_node, 12); }},
      {{"-N", "abc"},
       [&] {
         // A parameter without digits reads as 0 but still counts as given. That matters later,
         // because settle_node() accepts 0 as a node and does not fall back to the default.
         EXPECT_EQ(od_control.od_node, 0);
         EXPECT_TRUE(cmd.node_given);
       }},
      {{"-N", "-L"},
       [] {
         // -N takes the next word whatever it looks like. Here "-L" is used up as the number,
         // reads as 0, and so does not turn on local mode.
         EXPECT_EQ(od_control.od_node, 0);
         EXPECT_FALSE(od_control.od_force_local);
       }},
      {{"-MAXTIME", "30"}, [] { EXPECT_EQ(od_control.od_maxtime, 30); }},
      {{"-ADDRESS", "3F8"}, [] { EXPECT_EQ(od_control.od_com_address, 0x3F8u); }},
      {{"-ADDRESS", "0x2f8"}, [] { EXPECT_EQ(od_control.od_com_address, 0x2F8u); }},
      {{"-ADDRESS", "xyz"}, [] { EXPECT_EQ(od_control.od_com_address, 0u); }},
      {{"-IRQ", "4"}, [] { EXPECT_EQ(od_control.od_com_irq, 4); }},
      {{"-NOFOSSIL"}, [] { EXPECT_TRUE(od_control.od_no_fossil); }},
      {{"-NOFIFO"}, [] { EXPECT_TRUE(od_control.od_no_fifo); }},
      {{"-D", "/sbbs/node1"}, [] { EXPECT_STREQ(od_control.info_path, "/sbbs/node1"); }},
      {{"-DROPFILE", std::string(70, 'p')},
       [] { EXPECT_EQ(std::string(od_control.info_path), std::string(59, 'p')); }},
      {{"-TIMELEFT", "45"}, [] { EXPECT_EQ(od_control.user_timelimit, 45); }},
      {{"-TIMELEFT", "-5"}, [] { EXPECT_EQ(od_control.user_timelimit, 0); }},
      {{"-SECURITY", "100"}, [] { EXPECT_EQ(od_control.user_security, 100u); }},
      {{"-SILENT"}, [] { EXPECT_TRUE(od_control.od_silent_mode); }},
      {{"-G", "0"}, [] { EXPECT_EQ(od_control.user_ansi, 0); }},
      {{"-G", "n"}, [] { EXPECT_EQ(od_control.user_ansi, 0); }},
      {{"-GRAPHICS", "N"}, [] { EXPECT_EQ(od_control.user_ansi, 0); }},
      {{"-G"}, [] { EXPECT_EQ(od_control.user_ansi, 1); }},
      {{"-G", "0", "-G"}, [] { EXPECT_EQ(od_control.user_ansi, 1); }},
      {{"-G", "1"}, [] { EXPECT_EQ(od_control.user_ansi, 1); }},
      {{"-G", "Y"}, [] { EXPECT_EQ(od_control.user_ansi, 1); }},
      {{"-G", "No"}, [] { EXPECT_EQ(od_control.user_ansi, 1); }},  // only "0" or "N" itself
      {{"-G", "-L"},
       [] {
         // Unlike -N, -G has an optional parameter: a following option is left to be processed, so
         // both ANSI and local mode end up on.
         EXPECT_EQ(od_control.user_ansi, 1);
         EXPECT_TRUE(od_control.od_force_local);
       }},
      {{"-PERSONALITY", "-N", "4"}, [] { EXPECT_EQ(od_control.od_node, 4); }},
      {{"-STDIO"}, [&] { EXPECT_TRUE(cmd.stdio); }},
      {{"-socket", "5"}, [&] { EXPECT_EQ(cmd.socket, 5); }},
      {{"/Utf8"},
       [&] {
         // The option sets the record and the caller's own field; a parser that filled just one of
         // them would fail here.
         EXPECT_TRUE(cmd.utf8);
         EXPECT_EQ(od_control.user_utf8, 1);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The framework has already called SetUp once and will call TearDown once at the end. Closing
    // first and then opening keeps those calls paired, and it stops a value set by one row from
    // satisfying the next.
    TearDown();
    SetUp();
    // A named object keeps the argument strings alive through c.check(). od_config_filename is a
    // pointer, so its text must still exist when the check reads it.
    Args args(c.args);
    const char *option = nullptr;
    ASSERT_EQ(door::parse_command_line(args.argc(), args.argv(), &option),
              door::ParseOutcome::kDone);
    EXPECT_TRUE(cmd.parsed);
    c.check();
  }
}

// The fields start with values other than the defaults, 0 for ANSI and 5 minutes, so the expected
// 1 and 60 can come only from the parse, even though it is given no options.
TEST_F(CmdLineTest, DefaultsForRunningWithoutADropFile) {
  od_control.user_ansi = 0;
  od_control.user_timelimit = 5;
  door::command_line().stdio = true;
  parse({});
  EXPECT_EQ(od_control.user_ansi, 1);
  EXPECT_EQ(od_control.user_timelimit, 60);
  EXPECT_TRUE(door::command_line().parsed);
  EXPECT_FALSE(door::command_line().stdio) << "a new parse starts a new record";
}

// The first parse puts the defaults in place, the snapshot is taken, and a second parse of the
// same words must leave od_control identical. Comparing with the state before the first parse
// would fail on the defaults alone.
TEST_F(CmdLineTest, OptionsThatChangeNothing) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-PERSONALITY", "Wildcat"}, {"-HANDLE", "5"}, {"stray", "-UNKNOWN", "/X", "-", "/"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Args a(args);
    const char *option = nullptr;
    door::parse_command_line(a.argc(), a.argv(), &option);  // the defaults are set here
    tODControl before;
    // Copied with memcpy because the check below is a memcmp over the whole structure. Plain
    // assignment need not copy padding bytes, and a difference there would look like a changed
    // field.
    std::memcpy(&before, &od_control, sizeof od_control);
    door::parse_command_line(a.argc(), a.argv(), &option);
    EXPECT_EQ(std::memcmp(&before, &od_control, sizeof od_control), 0);
  }
}

// Words after such an option are joined with single blanks until a known option comes; "-bogus"
// and "/x" are not known and become part of the name. Fields stop at 35 characters for the name,
// 25 for the location and 39 for the board: "San Diego, California, " is 23 characters, so two
// letters of "United" still fit.
TEST_F(CmdLineTest, WordOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string name, location, bbs;
    // Shows that parsing goes on correctly after the words: an -N behind a full field must still
    // be seen, and rows without a node option expect 0.
    int node;
  } cases[] = {
      {{"-USERNAME", "Night", "Owl", "-NODE", "3"}, "Night Owl", "", "", 3},
      {{"-USERNAME", "Night", "-bogus", "/x", "Owl"}, "Night -bogus /x Owl", "", "", 0},
      {{"-USERNAME", "-N", "3"}, "", "", "", 3},
      {{"-USERNAME", "abcdefghij", "klmnopqrst", "uvwxyzabcd", "efghijklmn", "-N", "2"},
       "abcdefghij klmnopqrst uvwxyzabcd ef",
       "",
       "",
       2},
      // Full at exactly 35: the next words are dropped, the option after them still counts.
      {{"-USERNAME", "abcdefghij", "klmnopqrst", "uvwxyzabcd", "ef", "dropped", "too", "-N", "4"},
       "abcdefghij klmnopqrst uvwxyzabcd ef",
       "",
       "",
       4},
      // Full after the blank before "b": no name ends in a blank.
      {{"-USERNAME", std::string(34, 'a'), "b", "c"}, std::string(34, 'a'), "", "", 0},
      {{"-LOCATION", "San", "Diego,", "California,", "United", "States"},
       "",
       "San Diego, California, Un",
       "",
       0},
      {{"-BBSNAME", "The", "Quillbrook", "Board", "-N", "5"}, "", "", "The Quillbrook Board", 5},
      {{"-BBSNAME", std::string(45, 'b')}, "", "", std::string(39, 'b'), 0},
      {{"-USERNAME", "Evil\x1b[2J", "Name\x7f"}, "Evil [2J Name", "", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TearDown();
    SetUp();
    Args args(c.args);
    const char *option = nullptr;
    ASSERT_EQ(door::parse_command_line(args.argc(), args.argv(), &option),
              door::ParseOutcome::kDone);
    EXPECT_EQ(std::string(od_control.user_name), c.name);
    EXPECT_EQ(std::string(od_control.user_location), c.location);
    EXPECT_EQ(std::string(od_control.system_name), c.bbs);
    EXPECT_EQ(od_control.od_node, c.node);
    // The name counts as given only when something was stored. "-USERNAME -N 3" leaves it empty,
    // so the flag stays false although the option was typed.
    EXPECT_EQ(door::command_line().user_name_given, !c.name.empty());
  }
}

// A slash option ends the words just as a dash option does. "/L" is known and therefore not added
// to the board name, unlike the "/x" in the table above.
TEST_F(CmdLineTest, LocalOptionAfterWordsIsStillProcessed) {
  parse({"-BBSNAME", "The", "Board", "/L", "-G", "0"});
  EXPECT_STREQ(od_control.system_name, "The Board");
  EXPECT_TRUE(od_control.od_force_local);
  EXPECT_EQ(od_control.user_ansi, 0);
}

// Help ends the process, so the parse runs in a child. The trailing -NODE has no parameter and
// would give an error with the same exit code 1, which is why the output is compared as well.
TEST(CmdLineProcess, HelpIsPrintedAndEndsWithCodeOne) {
  for (const char *option : {"-?", "/?", "-H", "/h", "-HELP", "/Help"}) {
    SCOPED_TRACE(option);
    formats_test::ChildResult r = run_child([&] {
      // Null selects the built-in text; a program's own text would replace most of it, as the next
      // test shows.
      od_control.od_cmd_line_help = nullptr;
      Args args{"-N", "3", option, "-NODE"};  // help comes before the missing parameter
      od_parse_cmd_line(args.argc(), args.argv());
    });
    EXPECT_EQ(r.out, kHelpText);
    EXPECT_EQ(r.exit_code, 1);
  }
}

// The heading is kept up to the blank before its bracket, then comes the program's text, then the
// door's own options. The program's text has to begin with a line break, or its first option would
// stand on the heading's line.
TEST(CmdLineProcess, ProgramHelpReplacesAllButTheFirstLine) {
  formats_test::ChildResult r = run_child([] {
    static char help[] = "\n -X  - our own.\n";
    od_control.od_cmd_line_help = help;
    Args args{"-?"};
    od_parse_cmd_line(args.argc(), args.argv());
  });
  EXPECT_EQ(r.out, std::string("AVALIABLE COMMAND LINE OPTIONS \n -X  - our own.\n") + kOwnHelp);
  EXPECT_EQ(r.exit_code, 1);
}

TEST(CmdLineProcess, VersionPrintsTheNameAndVersionAndEndsWithZero) {
  for (const char *option : {"-VERSION", "/version", "--version", "--Version"}) {
    SCOPED_TRACE(option);
    formats_test::ChildResult r = run_child([&] {
      std::strcpy(od_control.od_prog_name, "Tandrelle");
      std::strcpy(od_control.od_prog_version, "v9.8");
      std::strcpy(od_control.od_prog_copyright, "Copyright (c) Someone");
      Args args{"-N", "3", option, "-NODE"};  // ends before the missing parameter, like help
      od_parse_cmd_line(args.argc(), args.argv());
    });
    EXPECT_EQ(r.out, "Tandrelle v9.8\nCopyright (c) Someone\n");
    EXPECT_EQ(r.exit_code, 0);
  }
  // Only the double-dash spelling of the long form: "--node" stays a stray word.
  formats_test::ChildResult r = run_child([] {
    // Neither word is an option: the double dash works for "version" but not for "node", and three
    // dashes work for neither. The parse therefore returns and prints nothing.
    Args args{"--node", "3", "---version"};
    od_parse_cmd_line(args.argc(), args.argv());
  });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 99) << "returned to the program";
}

// The message repeats the option exactly as typed, with its slash and letter case, not a standard
// spelling. -HANDLE is in the list too: it has no effect on od_control, yet it still demands its
// parameter.
TEST(CmdLineProcess, MissingParameterNamesTheOptionAsTyped) {
  for (const char *option :
       {"-C",        "/cfg",     "-CONFIG",   "-B",        "/Baud",   "-P",        "-NODE",
        "-n",        "-MAXTIME", "-ADDRESS",  "-IRQ",      "-D",      "-DropFile", "-USERNAME",
        "-LOCATION", "/bbsname", "-TIMELEFT", "-SECURITY", "-HANDLE", "-SOCKET"}) {
    SCOPED_TRACE(option);
    formats_test::ChildResult r = run_child([&] {
      Args args{"-L", option};
      od_parse_cmd_line(args.argc(), args.argv());
    });
    EXPECT_EQ(r.out, std::string("Missing parameter for option: ") + option + "\n");
    EXPECT_EQ(r.exit_code, 1);
  }
}

// The counterpart of the test above: these options may end the line. -G and -PERSONALITY look at a
// following word, but do not insist on one. Exit code 99 shows that the parse came back to the
// caller.
TEST(CmdLineProcess, OptionsWithoutParameterMayStandLast) {
  for (const char *option :
       {"-L", "-G", "-SILENT", "-NOFOSSIL", "-NOFIFO", "-PERSONALITY", "-STDIO", "-UTF8"}) {
    SCOPED_TRACE(option);
    formats_test::ChildResult r = run_child([&] {
      Args args{option};
      od_parse_cmd_line(args.argc(), args.argv());
    });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 99) << "returned to the program";
  }
}

TEST(CmdLineProcess, HelpComesBeforeTheConfigurationFile) {
  formats_test::ChildResult r = run_child([] {
    static char name[] = "/no/such/dir/TANDRELL.CFG";
    od_control.od_config_filename = name;
    od_control.od_config_file = ODConfigInit;
    od_control.od_cmd_line_help = nullptr;
    Args args{"-?"};
    od_parse_cmd_line(args.argc(), args.argv());
    // Reached only if the parse returns. The file named above does not exist, so the output would
    // then carry the configuration error instead of the help text alone.
    od_control.od_config_file();
  });
  EXPECT_EQ(r.out, kHelpText);
  EXPECT_EQ(r.exit_code, 1);
}

// Runs the built program itself, so the real start-up order is tested. The log's name carries the
// node number: node 2 would write SOL_0002.LOG, and its absence shows that the run ended before
// logging began.
TEST_F(CmdLineTest, TheProgramPrintsHelpAndMissingParameters) {
  formats_test::ChildResult help = formats_test::run_binary(dir_, {"-N", "2", "/?"});
  EXPECT_EQ(help.out, kHelpText);
  EXPECT_EQ(help.exit_code, 1);
  EXPECT_FALSE(exists("SOL_0002.LOG"));

  formats_test::ChildResult version = formats_test::run_binary(dir_, {"-L", "--version"});
  // The version macro is a string literal, joined to its neighbours by the compiler, so this
  // expectation follows the build's version by itself.
  EXPECT_EQ(version.out, "Tandrelle v" TANDRELLE_VERSION "\nCopyright (c) Quillbrook\n");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_FALSE(exists("SOL_0001.LOG"));

  formats_test::ChildResult missing = formats_test::run_binary(dir_, {"-L", "-USERNAME"});
  EXPECT_EQ(missing.out, "Missing parameter for option: -USERNAME\n");
  EXPECT_EQ(missing.exit_code, 1);
}

// Runs in the test process itself, so the call has to report the error and return rather than
// exit. The record must also stay unparsed, because no arguments were read.
TEST_F(CmdLineTest, MissingArgumentListIsAParameterError) {
  od_parse_cmd_line(0, nullptr);
  EXPECT_EQ(od_control.od_error, ERR_PARAMETER);
  EXPECT_FALSE(door::command_line().parsed);
}

// The command line is parsed first and the file read second, and the file's values stand. BBSDir
// and -D share info_path, so the later writer wins there.
TEST_F(CmdLineTest, ConfigurationFileWinsWhereBothGiveAValue) {
  parse({"-MAXTIME", "60", "-ADDRESS", "2F8", "-IRQ", "3", "-D", "/cmd/dir", "-N", "2"});
  read_config("MaximumDoorTime 30\nPortAddress 3E8\nPortIRQ 4\nBBSDir /cfg/dir\nNode 6\n");
  // The node is decided only here, once both sources have been read, so its value in od_control
  // should not be relied on before this call.
  door::settle_node();
  EXPECT_EQ(od_control.od_maxtime, 30);
  EXPECT_EQ(od_control.od_com_address, 0x3E8u);
  EXPECT_EQ(od_control.od_com_irq, 4);
  EXPECT_STREQ(od_control.info_path, "/cfg/dir");
  EXPECT_EQ(od_control.od_node, 6);
}

// Reading a file must not reset what it does not mention. All the option values survive, including
// the three switches, for which the file has no line.
TEST_F(CmdLineTest, CommandLineStandsWhereTheFileIsSilent) {
  parse({"-MAXTIME", "60", "-ADDRESS", "2F8", "-IRQ", "3", "-D", "/cmd/dir", "-N", "2", "-NOFOSSIL",
         "-NOFIFO", "-L"});
  read_config("PortIRQ 15\n");  // an IRQ the door does not use leaves -IRQ alone
  door::settle_node();
  EXPECT_EQ(od_control.od_maxtime, 60);
  EXPECT_EQ(od_control.od_com_address, 0x2F8u);
  EXPECT_EQ(od_control.od_com_irq, 3);
  EXPECT_STREQ(od_control.info_path, "/cmd/dir");
  EXPECT_EQ(od_control.od_node, 2);
  EXPECT_TRUE(od_control.od_no_fossil);
  EXPECT_TRUE(od_control.od_no_fifo);
  EXPECT_TRUE(od_control.od_force_local);
}

TEST_F(CmdLineTest, ConfigFileNamedOnTheCommandLineIsRead) {
  write("elsewhere/my.cfg", "Node 11\n");
  write("TANDRELL.CFG", "Node 3\n");
  static char game_name[] = "TANDRELL.CFG";
  od_control.od_config_filename = game_name;
  // Parsed after the game has set its own file name, because -C has to replace that name. Node 11
  // shows that the named file was read and the game's file, with node 3, was not.
  parse({"-C", path("elsewhere/my.cfg")});
  ODConfigInit();
  door::settle_node();
  EXPECT_EQ(od_control.od_node, 11);
}

// Rates and ports are ranked: the sysop's locked value first, then the command line, then the drop
// file. A drop file rate of 0 marks a local call and switches off both overrides, so the last row
// keeps 0 and port 1.
TEST_F(CmdLineTest, LineSettingsAgainstTheDropFile) {
  struct Case {
    std::vector<std::string> args;
    uint32_t locked_bps;
    // No lock is -1 here, not 0, because 0 is a real port: the row with a lock of 0 ends on port 0
    // although the drop file says 1.
    int locked_port;
    uint32_t drop_baud;
    int drop_port;
    uint32_t baud;
    int port;
  } cases[] = {
      {{}, 0, -1, 19200, 1, 19200, 1},
      {{"-B", "38400", "-P", "2"}, 0, -1, 19200, 1, 38400, 2},
      {{"-B", "0", "-P", "0"}, 0, -1, 19200, 1, 19200, 1},  // -B 0 and COM1 give way
      {{"-B", "1", "-P", "COM1"}, 0, -1, 19200, 1, 19200, 1},
      {{"-B", "38400", "-P", "2"}, 57600, 3, 19200, 1, 57600, 3},
      {{}, 57600, 0, 19200, 1, 57600, 0},
      {{"-B", "38400", "-P", "2"}, 57600, 3, 0, 1, 0, 1},  // a local call keeps its values
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TearDown();
    SetUp();
    Args args(c.args);
    const char *option = nullptr;
    door::parse_command_line(args.argc(), args.argv(), &option);
    // Filled by hand in place of LockedBPS and SerialPort, the configuration keywords that set
    // these same two fields.
    od_control.od_locked_bps = c.locked_bps;
    od_control.od_locked_port = c.locked_port;
    od_control.baud = c.drop_baud;  // what the drop file said
    od_control.port = c.drop_port;
    // The two lines above have overwritten what the parse put into od_control, so this call must
    // work from the command line's own record.
    door::apply_line_overrides();
    EXPECT_EQ(od_control.baud, c.baud);
    EXPECT_EQ(od_control.port, c.port);
  }
}

// Reading stops at the first character that is no digit, so " 12x" gives 12 and "x12" gives 0. The
// limits differ by sign: too large a number becomes UINT32_MAX, too small a one INT32_MIN.
TEST(CmdLineNumbers, ReadFromTheStart) {
  struct Case {
    const char *text;
    // Wide enough for both UINT32_MAX and INT32_MIN; a 32-bit type could not hold the two.
    int64_t value;
  } cases[] = {{"42", 42},
               {"-7", -7},
               {"+7", 7},
               {" 12x", 12},
               {"x12", 0},
               {"", 0},
               {"99999999999", UINT32_MAX},
               {"-99999999999", INT32_MIN}};
  for (const Case &c : cases) EXPECT_EQ(door::arg_number(c.text), c.value) << c.text;
}

}  // namespace
