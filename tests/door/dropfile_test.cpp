// Drop files as boards write them: the search, what lands in od_control, the choice of line, and
// the time written back at exit, byte for byte.
#include "dropfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door.h"
#include "dropfile_parse.h"
#include "formats.h"
#include "formats_internal.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using door::drop::Kind;

// Appends the line end after the last line too, so {"a","b"} with "\n" gives "a\nb\n", and an
// empty vector gives an empty string. The write-back tests build both the input and the expected
// bytes here, so the two differ only where a test changed an entry.
std::string join(const std::vector<std::string> &lines, const std::string &eol) {
  std::string out;
  for (const std::string &l : lines) out += l + eol;
  return out;
}

// A 52-line DOOR.SYS as a current board writes it for a remote caller.
std::vector<std::string> door_sys_lines() {
  // Tests patch entries by zero-based index, one less than the line number: l[0] is the port, l[3]
  // the node, l[9] the caller's name, l[14] the security, l[19] the graphics code. The time stands
  // twice and must agree: l[17] holds seconds and l[18] minutes, 3540 / 60 = 59. Inserting or
  // removing an entry shifts the indexes in every test that patches this list.
  return {"COM1:",
          "38400",
          "8",
          "3",
          "38400",
          "Y",
          "N",
          "Y",
          "Y",
          "Night Owl",
          "Springfield",
          "555-555-1212",
          "555-555-1213",
          "PASSWORD",
          "50",
          "12",
          "02/28/26",
          "3540",
          "59",
          "GR",
          "24",
          "N",
          "ABC",
          "1",
          "12/31/99",
          "7",
          "Z",
          "0",
          "0",
          "0",
          "9999",
          "01/01/80",
          "/sbbs/data",
          "/sbbs/data",
          "Ima Sysop",
          "Owl",
          "00:00",
          "Y",
          "N",
          "Y",
          "7",
          "25",
          "02/28/26",
          "10:00",
          "09:30",
          "999",
          "0",
          "0",
          "0",
          "Comment",
          "3",
          "10"};
}

std::vector<std::string> dorinfo_lines() {
  // Both names are split over two lines, l[1] with l[2] for the sysop and l[6] with l[7] for the
  // caller, so the reader has to join them. The speed in l[4] is followed by other text, from
  // which only the leading 19200 counts. l[9] is the graphics code, l[10] the security and l[11]
  // the minutes left.
  return {"The Rusty Anchor",
          "IMA",
          "SYSOP",
          "COM2",
          "19200 BAUD,N,8,1",
          "0",
          "NIGHT",
          "OWL",
          "Springfield",
          "1",
          "30",
          "45",
          "-1"};
}

std::vector<std::string> chain_lines() {
  // The time in l[15] is in seconds with a fraction and is padded with blanks to a width of ten;
  // the write-back test expects the width and the fraction to survive. l[14] is the remote flag
  // and l[19] the speed, and either one can mark a keyboard logon.
  std::vector<std::string> l = {"7",
                                "Owl",
                                "Night Owl",
                                "",
                                "33",
                                "M",
                                "   16097.00",
                                "02/28/26",
                                "80",
                                "25",
                                "40",
                                "0",
                                "0",
                                "1",
                                "1",
                                "   2225.78",
                                "/wwiv/gfiles/",
                                "/wwiv/data/",
                                "NOWL.LOG",
                                "2400",
                                "2",
                                "The Rusty Anchor",
                                "Ima Sysop",
                                "36000",
                                "120",
                                "10",
                                "1",
                                "20",
                                "2",
                                "8N1",
                                "2400",
                                "0"};
  return l;
}

std::vector<std::string> sfdoors_lines() {
  // Entries that no test looks at stay "0", so the list has its full 32 lines and each index used
  // below falls on its own line. l[6] is the minutes left, l[10] the security and l[23] the node.
  std::vector<std::string> l(32, "0");
  l[0] = "7";
  l[1] = "NIGHT OWL";
  l[2] = "SECRET";
  l[3] = "NIGHT";
  l[4] = "9600";
  l[5] = "2";
  l[6] = "33";
  l[8] = "C:\\SF";
  l[9] = "TRUE";
  l[10] = "25";
  l[16] = "FALSE";
  l[23] = "4";
  l[30] = "555-1212";
  l[31] = "Springfield, IL";
  return l;
}

std::vector<std::string> callinfo_lines() {
  // Carries the speed twice on purpose: l[1] is a code and l[30] the plain number, which has to
  // win. l[4] is the minutes left, l[22] the screen length, l[27] REMOTE or LOCAL and l[34] the
  // node.
  std::vector<std::string> l(36, "0");
  l[0] = "NIGHT OWL";
  l[1] = "3";
  l[2] = "SPRINGFIELD, IL";
  l[3] = "20";
  l[4] = "41";
  l[5] = "COLOR";
  l[22] = "23";
  l[27] = "REMOTE";
  l[28] = "COM3";
  l[30] = "14400";
  l[34] = "6";
  return l;
}

std::vector<std::string> door32_lines(const std::string &type, const std::string &handle,
                                      const std::string &speed) {
  // The three parameters are the lines that decide between socket, standard I/O and console. Of
  // the fixed entries, tests patch l[3] (the board's own name), l[5] (name), l[6] (handle), l[8]
  // (time), l[9] (graphics code) and l[10] (node).
  return {type, handle, speed, "Synchronet 3.20", "12", "Night Owl", "Owl", "55", "42", "1", "3"};
}

// EXITINFO.BBS of a RemoteAccess 2.x board: 2363 bytes.
std::string ra2_exitinfo(unsigned baud, unsigned time_limit, int elapsed, unsigned char attr) {
  std::string b(2363, '\0');
  // The pattern runs 3, 10, 17 and so on, wrapping at 256. Since hardly any byte is zero, a field
  // read from the wrong offset gives nonsense, and a write-back that clears or shifts bytes shows
  // up when the whole record is compared.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 7 + 3);  // junk everywhere
  // Stores 16 bits with the low byte first, whatever the byte order of the machine running the
  // test. A value above 65535 would lose its upper bits.
  auto word = [&](size_t off, unsigned v) {
    b[off] = static_cast<char>(v & 0xFF);
    b[off + 1] = static_cast<char>(v >> 8);
  };
  // Writes a length byte and then the characters. What follows the text within the field stays
  // junk, so a reader that ignores the length picks up garbage after "Night Owl".
  auto pascal = [&](size_t off, const std::string &s) {
    b[off] = static_cast<char>(s.size());
    b.replace(off + 1, s.size(), s);
  };
  // The field holds 16 bits and cannot express 115200, so a test passes 11520 and expects the
  // reader to report 115200.
  word(0, baud);
  pascal(241, "Night Owl");
  pascal(277, "Springfield");
  pascal(507, "Owl");
  // Only bit 0x08 of this byte decides about ANSI. The graphics test passes 0xF7, which is every
  // other bit set, and expects it off, then 0x08 alone and expects it on.
  b[675] = static_cast<char>(attr);
  word(691, 100);
  // The cast and mask keep the low 16 bits, so a negative elapsed time would be stored in two's
  // complement rather than spill into the next field.
  word(721, static_cast<unsigned>(elapsed) & 0xFFFF);
  word(723, 24);
  word(1293, time_limit);
  return b;
}

// QuickBBS 2.76+ layout, 903 bytes, ANSI only in ANSI_Capable.
std::string quick_exitinfo(unsigned time_limit, int elapsed) {
  std::string b(903, '\0');
  auto word = [&](size_t off, unsigned v) {
    b[off] = static_cast<char>(v & 0xFF);
    b[off + 1] = static_cast<char>(v >> 8);
  };
  word(0, 2400);
  // The text starts at 242 and the next field's length byte is at 277, which leaves 277 - 242 = 35
  // characters. Taken at its word, a length of 50 would run on into "Shelby"; clamped, the name is
  // followed by zero bytes, which must not become part of it either.
  b[241] = 50;  // a length byte past the field: must be clamped to 35
  std::string name = "Night Owl";
  b.replace(242, name.size(), name);
  b[277] = 6;
  b.replace(278, 6, "Shelby");
  word(373, 30);
  word(387, static_cast<unsigned>(elapsed) & 0xFFFF);
  word(389, 0);  // no screen length: keep ours
  word(435, time_limit);
  // The only mark for ANSI in this record, since all bytes not set here are zero. A reader that
  // looked at the attribute bit alone would report plain text.
  b[701] = 1;
  return b;
}

// The door keeps its state in globals: od_control, the parsed command line, the configuration, the
// log and the process's working directory. The fixture therefore resets them for each test and
// again for each table row through fresh(), and these tests cannot share a process with others
// running at the same moment.
class DropFileTest : public ::testing::Test {
 protected:
  // Sets up a door that has read its command line but no drop file yet. The order matters: the
  // globals are cleared first, then given defaults, then the values a test can recognise later,
  // and the search path comes last because clearing od_control would wipe it.
  void SetUp() override {
    dir_ = visit::make_temp_dir("dropfile-test");
    ASSERT_NE(dir_, "");
    empty_ = dir_ + "/empty";
    fs::create_directory(empty_);
    start_dir_ = fs::current_path().string();
    // The current directory is searched second: keep it free of drop files.
    std::error_code ec;
    // Moves into a subdirectory rather than into dir_ itself. Otherwise a file written to dir_
    // would be found through the current directory as well, and a test of the search order could
    // pass for the wrong reason.
    fs::current_path(empty_, ec);
    ASSERT_FALSE(ec) << ec.message();
    door::reset_config_state();
    door::command_line() = door::CommandLine{};
    std::memset(&od_control, 0, sizeof od_control);
    door::fill_format_defaults();
    // Zero is a real port number here, the first port, so "not given" has to be -1. After the
    // memset these fields would otherwise name a port and a handle that nobody chose.
    od_control.port = -1;
    od_control.od_locked_port = -1;
    od_control.od_open_handle = -1;
    // These values double as markers. When a drop file lacks a field, the tests expect to find 60
    // minutes, ANSI on, 24 lines, node 1 or the name "Command Line" still in place.
    od_control.user_timelimit = 60;  // the command line's defaults
    od_control.user_ansi = 1;
    od_control.user_screen_length = 24;
    od_control.od_node = 1;
    std::strcpy(od_control.user_name, "Command Line");
    std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%s/door.log",
                  dir_.c_str());
    set_info_path(dir_);
  }
  // Undoes SetUp in reverse. The log lies in dir_ and the working directory is below it, so both
  // have to be let go before the tree is removed; Windows refuses to delete an open file or a
  // directory in use.
  void TearDown() override {
    door::close_log(door::EndReason::kNone, 0);
    std::error_code ec;
    fs::current_path(start_dir_, ec);
    EXPECT_FALSE(ec) << ec.message();
    fs::remove_all(dir_);
  }

  // A new directory and a new od_control, for the next case of a table.
  void fresh() {
    // Everything set before the call is lost, including od_control, the command line and dir_. A
    // case therefore calls this first and only then writes its files, sets its options and builds
    // names with path().
    TearDown();
    SetUp();
  }
  void set_info_path(const std::string &p) { door::set_info_path(p.c_str()); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  void write(const std::string &name, const std::string &bytes, int age_seconds = 0) const {
    // The stream is a temporary that closes at the end of this statement. The time stamp set below
    // comes after the last write and so is not overwritten by it.
    std::ofstream(path(name), std::ios::binary) << bytes;
    if (age_seconds) {
#ifdef _WIN32
      fs::last_write_time(path(name),
                          fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
#else
      timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= age_seconds;
      // Access and modification time are both moved back by the same amount. With age_seconds 3600
      // the file looks an hour old without the test having to wait.
      times[1] = times[0];
      utimensat(AT_FDCWD, path(name).c_str(), times, 0);
#endif
    }
  }
  // Reads in binary so that CR, LF and 0x1A come back as written. A file that cannot be opened
  // yields an empty string, not an error, so a missing file shows as a failed comparison.
  std::string read(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort below. Subdirectories are skipped, so the
    // "empty" one made by SetUp does not appear, while a temporary file left by a write-back or a
    // log that was opened does.
    for (auto &e : fs::directory_iterator(dir_))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_, empty_, start_dir_;
};

TEST_F(DropFileTest, DoorSysFillsTheCallerAndTheBoard) {
  write("door.sys", join(door_sys_lines(), "\n"));  // lower case, LF: a native Unix board
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_DOORSYS);
  EXPECT_STREQ(od_control.user_name, "Night Owl");
  EXPECT_STREQ(od_control.user_alias, "Owl");
  EXPECT_STREQ(od_control.user_location, "Springfield");
  EXPECT_STREQ(od_control.sysop_name, "Ima Sysop");
  EXPECT_EQ(od_control.user_security, 50u);
  EXPECT_EQ(od_control.user_timelimit, 59);
  EXPECT_EQ(od_control.user_ansi, 1);
  EXPECT_EQ(od_control.user_screen_length, 24u);
  EXPECT_EQ(od_control.baud, 38400u);
  EXPECT_EQ(od_control.od_node, 3);
  EXPECT_EQ(od_control.od_comm_method, COM_STDIO);  // COM1: on Linux says nothing about the line
  EXPECT_EQ(od_control.port, -1);
}

TEST_F(DropFileTest, ShortAndOldDoorSysForms) {
  // The 31-line original from a console logon: no sysop line, no alias.
  std::vector<std::string> l = door_sys_lines();
  // Cutting after 31 lines drops l[34] and l[35], the sysop's name and the alias, so the sysop
  // name has to stay empty rather than be filled from some other line.
  l.resize(31);
  l[0] = "COM0:";
  l[19] = "NG";
  write("DOOR.SYS", join(l, "\r\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_comm_method, COM_LOCAL);
  EXPECT_EQ(od_control.baud, 0u);
  EXPECT_EQ(od_control.user_ansi, 0);
  EXPECT_STREQ(od_control.user_name, "Night Owl");
  EXPECT_STREQ(od_control.sysop_name, "");

  // Five lines of a cut-off file: what is there counts, the rest stays.
  fresh();
  // The last line has no line end and still counts. Name and time would come on later lines, so
  // both keep the values SetUp gave them.
  write("DOOR.SYS", "COM2:\r\n2400\r\n8\r\n5\r\n2400");
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_node, 5);
  EXPECT_EQ(od_control.baud, 2400u);
  EXPECT_STREQ(od_control.user_name, "Command Line");
  EXPECT_EQ(od_control.user_timelimit, 60);

  // The six-line file of the same name from an old door utility.
  fresh();
  write("DOOR.SYS", "NIGHT OWL\r\n2\r\n14400\r\n25\r\nG\r\nA\r\n");
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_STREQ(od_control.user_name, "NIGHT OWL");
  EXPECT_EQ(od_control.baud, 14400u);
  EXPECT_EQ(od_control.user_timelimit, 25);
  EXPECT_EQ(od_control.user_ansi, 1);
  EXPECT_EQ(od_control.od_comm_method, COM_STDIO);
}

TEST_F(DropFileTest, DorinfoForTheNodeInEachNamingScheme) {
  // Boards disagree from node 10 on. One scheme goes 9, 0, A, B, so node 10 is 0 and node 12 is B;
  // the other goes 9, A, B, C, so node 10 is A and node 12 is C. The reader has to accept both for
  // the same node.
  struct Case {
    int node;
    const char *file;
  } cases[] = {
      {1, "DORINFO1.DEF"},  {4, "dorinfo4.def"},  {10, "DORINFO0.DEF"}, {10, "DORINFOA.DEF"},
      {12, "DORINFOB.DEF"}, {12, "DORINFOC.DEF"}, {7, "DORINFO1.DEF"},  // written by boards that
                                                                        // always say 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    fresh();
    od_control.od_node = static_cast<uint16_t>(c.node);
    write(c.file, join(dorinfo_lines(), "\r\n"));
    ASSERT_TRUE(door::read_drop_file());
    EXPECT_EQ(od_control.od_info_type, DROPFILE_DORINFO);
    // These lines carry no node number, so the value from before the read must stay, even for node
    // 7, which is served by a file with a 1 in its name.
    EXPECT_EQ(od_control.od_node, c.node);
    EXPECT_STREQ(od_control.system_name, "The Rusty Anchor");
    EXPECT_STREQ(od_control.sysop_name, "IMA SYSOP");
    EXPECT_STREQ(od_control.user_name, "NIGHT OWL");
    EXPECT_STREQ(od_control.user_location, "Springfield");
    EXPECT_EQ(od_control.user_security, 30u);
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(od_control.baud, 19200u);
  }
  fresh();
  // Another node's file in a shared directory is not ours.
  od_control.od_node = 3;
  // The fallback covers the name ending in 1 and no other. Taking any file of this kind would put
  // node 3's session under node 2's caller.
  write("DORINFO2.DEF", join(dorinfo_lines(), "\r\n"));
  EXPECT_FALSE(door::read_drop_file());
}

TEST_F(DropFileTest, DorinfoOfTwelveLinesWithTheWholeSysopNameFirst) {
  std::vector<std::string> l = dorinfo_lines();
  l.resize(12);
  l[2] = "";
  l[1] = "Ima Sysop";
  l[7] = "";        // an alias on line 7 alone
  l[9] = "0";       // plain text
  // More minutes than a day's 1440 cannot be a time left, so the number is taken as seconds: 32767
  // / 60 = 546, with the remainder dropped.
  l[11] = "32767";  // a writer's cap: seconds, or simply a lot
  write("DORINFO1.DEF", join(l, "\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_STREQ(od_control.sysop_name, "Ima Sysop");
  EXPECT_STREQ(od_control.user_name, "NIGHT");
  EXPECT_EQ(od_control.user_ansi, 0);
  EXPECT_EQ(od_control.user_timelimit, 546);
}

TEST_F(DropFileTest, ChainTxtReadsSecondsAndTheKeyboardLogon) {
  write("CHAIN.TXT", join(chain_lines(), "\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_CHAINTXT);
  EXPECT_STREQ(od_control.user_name, "Night Owl");
  EXPECT_STREQ(od_control.user_alias, "Owl");
  EXPECT_STREQ(od_control.system_name, "The Rusty Anchor");
  EXPECT_STREQ(od_control.sysop_name, "Ima Sysop");
  EXPECT_EQ(od_control.user_timelimit, 37);  // 2225.78 seconds
  EXPECT_EQ(od_control.user_security, 40u);
  EXPECT_EQ(od_control.user_screen_length, 25u);
  EXPECT_EQ(od_control.baud, 2400u);
  EXPECT_EQ(od_control.od_comm_method, COM_STDIO);

  // The sysop at the keyboard: "KB" for the speed, or the remote flag off.
  for (auto [speed, remote] : {std::pair{"KB", "1"}, std::pair{"2400", "0"}}) {
    // Each row changes one mark and leaves the other at its remote value, so either alone must be
    // enough. In the second row the speed line still says 2400, and the session must report speed
    // 0 all the same.
    SCOPED_TRACE(speed);
    fresh();
    std::vector<std::string> l = chain_lines();
    l[19] = speed;
    l[14] = remote;
    write("chain.txt", join(l, "\r\n"));
    ASSERT_TRUE(door::read_drop_file());
    EXPECT_EQ(od_control.od_comm_method, COM_LOCAL);
    EXPECT_EQ(od_control.baud, 0u);
  }
}

TEST_F(DropFileTest, SfdoorsAndCallinfo) {
  // Name and place are taken from the lines that hold them whole, l[1] and l[31]. The caller's
  // first name also stands alone in l[3], and ending up with that instead would fail here.
  write("SFDOORS.DAT", join(sfdoors_lines(), "\r\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_SFDOORS);
  EXPECT_STREQ(od_control.user_name, "NIGHT OWL");
  EXPECT_STREQ(od_control.user_location, "Springfield, IL");
  EXPECT_EQ(od_control.user_timelimit, 33);
  EXPECT_EQ(od_control.user_security, 25u);
  EXPECT_EQ(od_control.od_node, 4);
  EXPECT_EQ(od_control.baud, 9600u);

  fresh();
  write("callinfo.bbs", join(callinfo_lines(), "\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_CALLINFO);
  EXPECT_STREQ(od_control.user_location, "SPRINGFIELD, IL");
  EXPECT_EQ(od_control.user_timelimit, 41);
  EXPECT_EQ(od_control.user_screen_length, 23u);
  EXPECT_EQ(od_control.baud, 14400u);  // line 31 beats the speed code
  EXPECT_EQ(od_control.od_node, 6);

  std::vector<std::string> l = callinfo_lines();
  // The speed lines still describe a remote call. The word LOCAL by itself must be enough to
  // choose the console.
  l[27] = "LOCAL";
  fresh();
  write("CALLINFO.BBS", join(l, "\r\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_comm_method, COM_LOCAL);
}

TEST_F(DropFileTest, ExitinfoWithItsDorinfo) {
  // The two files are read together: the record supplies name, alias, security and speed, and the
  // text file the sysop and board names the record leaves out. Their times differ on purpose, 50
  // in the record against 45 in the text, to show which one is kept.
  write("EXITINFO.BBS", ra2_exitinfo(11520, 50, 10, 0x08));
  write("DORINFO1.DEF", join(dorinfo_lines(), "\r\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_EXITINFO);
  EXPECT_STREQ(od_control.user_name, "Night Owl");
  EXPECT_STREQ(od_control.user_alias, "Owl");
  EXPECT_STREQ(od_control.user_location, "Springfield");
  EXPECT_EQ(od_control.user_security, 100u);
  EXPECT_EQ(od_control.user_ansi, 1);
  EXPECT_EQ(od_control.baud, 115200u);
  EXPECT_STREQ(od_control.sysop_name, "IMA SYSOP");  // from DORINFO
  EXPECT_STREQ(od_control.system_name, "The Rusty Anchor");
  EXPECT_EQ(od_control.user_timelimit, 45);  // DORINFO's plain minutes win

  fresh();
  write("exitinfo.bbs", quick_exitinfo(35, 5));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_STREQ(od_control.user_name, "Night Owl");
  EXPECT_STREQ(od_control.user_location, "Shelby");
  // The limit field counts as the time left as it stands. Subtracting the 5 elapsed minutes would
  // give 30 and charge the caller twice.
  EXPECT_EQ(od_control.user_timelimit, 35);
  EXPECT_EQ(od_control.user_ansi, 1);
  EXPECT_EQ(od_control.user_screen_length, 24u);

  // A record of no known size is no drop file; the DORINFO beside it is read instead.
  fresh();
  // The record carries no signature that is checked here; its size tells the layout. 1500 bytes
  // matches none, so the reader passes over it and the session gets its type from the neighbour.
  write("EXITINFO.BBS", std::string(1500, '\x01'));
  write("DORINFO1.DEF", join(dorinfo_lines(), "\r\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_DORINFO);
}

// Descriptors and Unix sockets: the Windows handles are win32/platform_test.cpp's.
#ifndef _WIN32
TEST_F(DropFileTest, Door32ChoosesTheLine) {
  // The pair supplies a descriptor that really is an open socket, and the directory opened below
  // supplies one that is open but no socket. Both have to stay open until the last case, because
  // the choice depends on what the descriptor is at the moment the drop file is read.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int file_fd = open(dir_.c_str(), O_RDONLY);
  ASSERT_GE(file_fd, 0);
  std::string sock = std::to_string(sv[0]);
  // Type and handle are judged together. Type 2 gives a socket only when the handle is a live
  // socket, and any other handle falls back to standard I/O. A live socket under type 0 is left
  // alone, as the board moves its data.
  struct Case {
    const char *what;
    std::string type, handle, speed;
    int method;
  } cases[] = {
      {"telnet on an inherited socket", "2", sock, "38400", COM_SOCKET},
      {"stdio with a live socket the board pumps itself", "0", sock, "38400", COM_STDIO},
      {"type 2 with the invalid handle", "2", "-1", "38400", COM_STDIO},
      {"type 2 with standard input", "2", "0", "38400", COM_STDIO},
      {"type 2 with a descriptor that is no socket", "2", std::to_string(file_fd), "0", COM_STDIO},
      {"type 2 with a closed descriptor", "2", "987", "38400", COM_STDIO},
      {"the sysop at the console", "0", "-1", "0", COM_LOCAL},
      {"serial type on a Unix board", "1", "1", "19200", COM_STDIO},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    write("DOOR32.SYS", join(door32_lines(c.type, c.handle, c.speed), "\r\n"));
    ASSERT_TRUE(door::read_drop_file());
    EXPECT_EQ(od_control.od_info_type, DROPFILE_DOOR32);
    EXPECT_EQ(od_control.od_comm_method, c.method);
    // The handle is kept only when the door will talk through it. In every other case it must be
    // -1, so that no later code uses or closes a descriptor that belongs to the board.
    EXPECT_EQ(od_control.od_open_handle, c.method == COM_SOCKET ? sv[0] : -1);
    // Speed 0 means local to the rest of the door, so it must appear for the console and nowhere
    // else. The row with the non-socket descriptor has "0" in the file and still needs a nonzero
    // speed, because its method is standard I/O.
    EXPECT_EQ(od_control.baud == 0, c.method == COM_LOCAL);
    EXPECT_STREQ(od_control.user_name, "Night Owl");
    EXPECT_EQ(od_control.user_timelimit, 42);
    EXPECT_EQ(od_control.od_node, 3);
  }
  fresh();
  // The command line wins over the file: -STDIO, then -SOCKET n.
  write("door32.sys", join(door32_lines("2", sock, "38400"), "\n"));
  door::command_line().stdio = true;
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_comm_method, COM_STDIO);
  // Without this reset the stdio flag would still be set and the next check could not tell which
  // option decided.
  door::command_line() = door::CommandLine{};
  door::command_line().socket = sv[1];
  write("door32.sys", join(door32_lines("0", "-1", "0"), "\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_comm_method, COM_SOCKET);
  EXPECT_EQ(od_control.od_open_handle, sv[1]);
  // The file describes a console session with speed 0. A socket forced from the command line makes
  // the session remote, so a speed has to be supplied.
  EXPECT_NE(od_control.baud, 0u);
  close(sv[0]);
  close(sv[1]);
  close(file_fd);
}
#endif

TEST_F(DropFileTest, GraphicsFieldOfEachFormat) {
  auto door_sys = [](const char *g) {
    std::vector<std::string> l = door_sys_lines();
    l[19] = g;
    return join(l, "\r\n");
  };
  auto door32 = [](const char *e) {
    std::vector<std::string> l = door32_lines("2", "-1", "38400");
    l[9] = e;
    return join(l, "\n");
  };
  auto dorinfo = [](const char *g) {
    std::vector<std::string> l = dorinfo_lines();
    l[9] = g;
    return join(l, "\r\n");
  };
  // The bytes are built by small helpers that change one field and keep the rest of a valid file,
  // so a difference in the result can come from that field alone.
  struct Case {
    const char *file;
    std::string bytes;
    int ansi;  // -1: the file says nothing, the earlier value stays
  } cases[] = {
      {"DOOR.SYS", door_sys("GR"), 1},
      {"DOOR.SYS", door_sys("RIP"), 1},
      {"DOOR.SYS", door_sys("NG"), 0},
      {"DOOR.SYS", door_sys("7E"), 0},
      {"DOOR.SYS", door_sys("??"), -1},
      {"DOOR32.SYS", door32("0"), 0},
      {"DOOR32.SYS", door32("1"), 1},
      {"DOOR32.SYS", door32("3"), 1},
      {"DOOR32.SYS", door32("9"), -1},
      {"DORINFO1.DEF", dorinfo("0"), 0},
      {"DORINFO1.DEF", dorinfo("2"), 1},
      {"EXITINFO.BBS", ra2_exitinfo(2400, 9, 0, 0xF7), 0},
      {"EXITINFO.BBS", ra2_exitinfo(2400, 9, 0, 0x08), 1},
  };
  for (const Case &c : cases) {
    // Each file is read with both earlier values. For a code nobody knows the result must equal
    // the earlier value, and a single run could not tell "kept" from "set to the same default".
    for (int before : {0, 1}) {
      SCOPED_TRACE(std::string(c.file) + " " + std::to_string(before) + " " +
                   testing::PrintToString(c.bytes));
      fresh();
      // Has to follow fresh(), which sets the field back to 1.
      od_control.user_ansi = static_cast<unsigned char>(before);
      write(c.file, c.bytes);
      ASSERT_TRUE(door::read_drop_file());
      EXPECT_EQ(od_control.user_ansi, c.ansi < 0 ? before : c.ansi);
    }
  }
}

TEST_F(DropFileTest, UntrustedFieldsAreMadeSafe) {
  std::vector<std::string> l = door32_lines("2", "-1", "38400");
  // Each control character becomes a blank and the one at the end is trimmed. The escape byte goes
  // and its harmless remainder "[2J" stays as text, so showing the name cannot clear the screen.
  l[5] = std::string("Night\aOwl\x1b[2J\t");
  // 3600 is above 1440 and is read as seconds: 3600 / 60 = 60 minutes.
  l[8] = "3600";    // seconds in a minutes field
  l[10] = "65535";  // would name SOL_65535.LOG
  write("DOOR32.SYS", join(l, "\n"));
  // Differs from the 1 that SetUp leaves, so the check below shows that an unusable node number
  // keeps the earlier value and does not reset it to a default. 65535 still fits the 16-bit type,
  // which makes this a range rule and not an overflow.
  od_control.od_node = 2;
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_STREQ(od_control.user_name, "Night Owl [2J");
  EXPECT_EQ(od_control.user_timelimit, 60);
  EXPECT_EQ(od_control.od_node, 2);

  struct Case {
    const char *what;
    std::string bytes;
  } damaged[] = {
      {"empty", ""},
      {"blank lines only", "\r\n\r\n  \r\n"},
      {"binary junk", std::string("\xff\xfe\x00\x01\x02"
                                  "COM",
                                  8) +
                          std::string(300, '\x9b')},
      {"huge numbers", "COM99999999999999999999:\n-99999999999999999999\n8\n0\n\n\n\n\n\n" +
                           std::string(5000, 'N') + "\n\n\n\n\n-5\n\n\n99999999999999999999\n-7\n"},
  };
  for (const Case &c : damaged) {
    SCOPED_TRACE(c.what);
    fresh();
    write("DOOR.SYS", c.bytes);
    // Either answer is accepted for damaged input. What must hold in both is that the name is at
    // most 35 printable bytes, the time lies between 0 and 1440 and the node is at least 1.
    bool found = door::read_drop_file();
    EXPECT_LE(std::strlen(od_control.user_name), 35u);
    // The cast keeps bytes from 0x80 up from being taken as negative where char is signed, which
    // would fail names with accented letters.
    for (const char *p = od_control.user_name; *p; ++p)
      EXPECT_GE(static_cast<unsigned char>(*p), 32);
    EXPECT_GE(od_control.user_timelimit, 0);
    EXPECT_LE(od_control.user_timelimit, 1440);
    EXPECT_GE(od_control.od_node, 1);
    if (!found) {
      EXPECT_EQ(od_control.od_info_type, DROPFILE_NONE);
    }
  }
}

TEST_F(DropFileTest, WhereTheFileIsLookedFor) {
  // -D naming the file itself, in another case than on disk, under its own name.
  write("Door32.Sys", join(door32_lines("2", "-1", "38400"), "\n"));
  set_info_path(path("DOOR32.SYS"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_DOOR32);

  fresh();
  write("node3.drop", join(door_sys_lines(), "\r\n"));  // a board's own name: recognised by content
  // With no known name to go by, the path has to point at the file itself; a search of the
  // directory would have no reason to pick it up.
  set_info_path(path("node3.drop"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_DOORSYS);

  // Nothing at the -D path: the current directory is next.
  fresh();
  set_info_path(path("missing"));
  // The working directory is empty_, so this is the second place searched. The path given first
  // does not exist, and that must lead on to the next place, not end the search.
  std::ofstream(empty_ + "/DORINFO1.DEF", std::ios::binary) << join(dorinfo_lines(), "\r\n");
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_DORINFO);
  fs::remove(empty_ + "/DORINFO1.DEF");

#ifndef _WIN32
  // A pipe under a drop file's name must not hang the node (FIFOs are POSIX's).
  fresh();
  // Opening a pipe for reading normally blocks until someone opens the other end. The reader has
  // to find out that it is no regular file before it waits on it, and report that no drop file was
  // found.
  ASSERT_EQ(mkfifo(path("DOOR.SYS").c_str(), 0600), 0);
  EXPECT_FALSE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_NONE);
#endif
}

TEST_F(DropFileTest, ALongPathIsUsedWholeAndItsCutFormNamesNothing) {
  // Node 10's directory is one character longer than the control record's field; cut, its path
  // would be node 1's.
  std::string base = dir_ + "/";
  // Pads so that base plus "node1" fills the field exactly. With a field of 60 bytes that is 59
  // characters, so base has 54, and "node10" makes 60: its cut form is exactly the path ending in
  // "node1". The temporary directory's own path has to be shorter than base for the subtraction to
  // work.
  base += std::string(sizeof od_control.info_path - 1 - base.size() - std::strlen("node1"), 'b');
  fs::create_directories(base + "node1");
  fs::create_directories(base + "node10");
  std::vector<std::string> one = door32_lines("2", "-1", "38400"), ten = one;
  one[5] = "Node One";
  ten[5] = "Node Ten";
  // Both directories hold a valid file with its own caller name. Had the reader used the cut path,
  // it would succeed and report "Node One", so the name is the check and not the return value.
  std::ofstream(base + "node1/DOOR32.SYS", std::ios::binary) << join(one, "\r\n");
  std::ofstream(base + "node10/DOOR32.SYS", std::ios::binary) << join(ten, "\r\n");
  ASSERT_EQ((base + "node1").size(), sizeof od_control.info_path - 1);

  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"-D", base + "node10"}}, {{"-D", base + "node10/DOOR32.SYS"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[1]);
    // The pointers refer to the strings in c.args, which outlive the loop body, so nothing is
    // copied. The first entry stands in for the program name, which parsing skips.
    std::vector<char *> argv{const_cast<char *>("tandrell")};
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    const char *option = nullptr;
    ASSERT_EQ(door::parse_command_line(static_cast<int>(argv.size()), argv.data(), &option),
              door::ParseOutcome::kDone);
    // The control record keeps the cut form, since it can hold no more. For the second case the
    // same 59 characters are expected, because the cut falls before the file name begins. The
    // whole path has to be kept elsewhere for the read below to work.
    EXPECT_EQ(std::string(od_control.info_path), (base + "node10").substr(0, 59));
    ASSERT_TRUE(door::read_drop_file());
    EXPECT_STREQ(od_control.user_name, "Node Ten");
    door::close_log(door::EndReason::kNone, 0);
  }

  // The configuration file's BBSDir likewise.
  std::ofstream(dir_ + "/long.cfg") << "BBSDir " << base << "node10\n";
  std::FILE *cfg = std::fopen((dir_ + "/long.cfg").c_str(), "r");
  ASSERT_NE(cfg, nullptr);
  door::read_config_stream(cfg);
  std::fclose(cfg);
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_STREQ(od_control.user_name, "Node Ten");
}

// CallerHandle puts the drop file's handle where the door keeps the caller's name; files with
// no handle, or a blank one, keep the name.
TEST_F(DropFileTest, CallerHandleTakesTheHandleWhereTheFileHasOne) {
  std::vector<std::string> door32 = door32_lines("0", "0", "38400");
  std::vector<std::string> blank_handle = door32;
  // Three blanks are present but clean up to nothing. Treating them as a handle would leave the
  // caller without a name.
  blank_handle[6] = "   ";
  std::vector<std::string> chain = chain_lines();
  struct Case {
    const char *file;
    std::string bytes;
    bool keyword;
    const char *name;
  } cases[] = {
      {"DOOR32.SYS", join(door32, "\r\n"), false, "Night Owl"},
      {"DOOR32.SYS", join(door32, "\r\n"), true, "Owl"},
      {"DOOR32.SYS", join(blank_handle, "\r\n"), true, "Night Owl"},
      {"DOOR.SYS", join(door_sys_lines(), "\r\n"), true, "Owl"},
      {"CHAIN.TXT", join(chain, "\n"), true, "Owl"},
      {"EXITINFO.BBS", ra2_exitinfo(11520, 50, 10, 0x08), true, "Owl"},
      {"DORINFO1.DEF", join(dorinfo_lines(), "\r\n"), true, "NIGHT OWL"},  // no handle there
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.keyword ? " with CallerHandle" : ""));
    fresh();
    write(c.file, c.bytes);
    // Both variants read a configuration, one without the keyword, so the only difference is the
    // keyword itself. It must be read before the drop file, because the name is chosen during that
    // read.
    std::ofstream(dir_ + "/door.cfg") << (c.keyword ? "CallerHandle\n" : "SysopName Sysop\n");
    std::FILE *cfg = std::fopen((dir_ + "/door.cfg").c_str(), "r");
    ASSERT_NE(cfg, nullptr);
    door::read_config_stream(cfg);
    std::fclose(cfg);
    ASSERT_TRUE(door::read_drop_file());
    EXPECT_STREQ(od_control.user_name, c.name);
  }
}

TEST_F(DropFileTest, AFreshFileBeatsALeftoverOfAnEarlierDoor) {
  // An hour's difference in age outweighs the format ranking, under which this file would win.
  write("DOOR32.SYS", join(door32_lines("2", "-1", "38400"), "\n"), 3600);
  std::vector<std::string> l = door_sys_lines();
  l[9] = "Fresh Caller";
  write("DOOR.SYS", join(l, "\r\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_STREQ(od_control.user_name, "Fresh Caller");

  // Written together, the richer format wins.
  fresh();
  write("DOOR.SYS", join(l, "\r\n"));
  // Written last, and still it must win by format and not by being a moment newer. A difference
  // this small counts as the same age.
  write("DOOR32.SYS", join(door32_lines("2", "-1", "38400"), "\n"));
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.od_info_type, DROPFILE_DOOR32);
}

TEST_F(DropFileTest, SerialPortAndSpeedAgainstTheFile) {
  std::vector<std::string> l = door_sys_lines();
  l[0] = "COM3:";
  l[1] = "2400";
  const std::string file = join(l, "\r\n");
  // From strongest to weakest, the port comes from SerialPort, -P above 0, then the file. The
  // speed comes from LockedBPS, -B, then the file, where -B 1 counts as no real speed. With
  // neither port option the file's port is ignored and the method is standard I/O.
  struct Case {
    const char *what;
    int p_value;      // -P, -1 when absent
    long b_value;     // -B, -1 when absent
    int serial_port;  // SerialPort, -1 when absent
    uint32_t locked;  // LockedBPS, 0 when absent
    int method, port;
    uint32_t baud;
  } cases[] = {
      {"the file alone", -1, -1, -1, 0, COM_STDIO, -1, 2400},
      {"-P 1 stays against the file", 1, -1, -1, 0, COM_SERIAL, 1, 2400},
      {"-P 0 gives way to the file's port", 0, -1, -1, 0, COM_SERIAL, 2, 2400},
      {"SerialPort beats -P", 1, -1, 0, 0, COM_SERIAL, 0, 2400},
      {"-B stays against the file", 1, 57600, -1, 0, COM_SERIAL, 1, 57600},
      {"-B 1 does not", 1, 1, -1, 0, COM_SERIAL, 1, 2400},
      {"LockedBPS beats -B", 1, 57600, -1, 115200, COM_SERIAL, 1, 115200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    write("DOOR.SYS", file);
    // An option leaves two traces: the flag and value in the command line, and the value in
    // od_control. Both are set, because od_control alone cannot show whether a number was given or
    // is a default.
    door::CommandLine &cl = door::command_line();
    if (c.p_value >= 0) {
      cl.port_given = true;
      cl.port = c.p_value;
      od_control.port = c.p_value;
    }
    if (c.b_value >= 0) {
      cl.bps_given = true;
      cl.bps = static_cast<uint32_t>(c.b_value);
      od_control.baud = static_cast<uint32_t>(c.b_value);
    }
    od_control.od_locked_port = c.serial_port;
    od_control.od_locked_bps = c.locked;
    ASSERT_TRUE(door::read_drop_file());
    EXPECT_EQ(od_control.od_comm_method, c.method);
    EXPECT_EQ(od_control.port, c.port);
    EXPECT_EQ(od_control.baud, c.baud);
  }
  fresh();
  // No drop file: -B with -P is a remote call on that port; -L is the console.
  door::command_line().port_given = door::command_line().bps_given = true;
  door::command_line().port = od_control.port = 1;
  door::command_line().bps = od_control.baud = 9600;
  EXPECT_FALSE(door::read_drop_file());
  EXPECT_EQ(od_control.od_comm_method, COM_SERIAL);
  EXPECT_EQ(od_control.port, 1);
  EXPECT_EQ(od_control.baud, 9600u);
  write("DOOR.SYS", file);
  // The file is there and readable, yet the read has to return false and leave the name alone:
  // forced local mode comes before any search. It also overrides the serial port and speed set
  // above.
  od_control.od_force_local = TRUE;
  EXPECT_FALSE(door::read_drop_file());
  EXPECT_EQ(od_control.od_comm_method, COM_LOCAL);
  EXPECT_EQ(od_control.baud, 0u);
  EXPECT_STREQ(od_control.user_name, "Command Line");
}

TEST_F(DropFileTest, MaximumDoorTimeCutsAndIsGivenBack) {
  std::vector<std::string> l = door_sys_lines();
  l[17] = "2700";
  l[18] = "45";
  write("DOOR.SYS", join(l, "\r\n"));
  od_control.od_maxtime = 30;
  ASSERT_TRUE(door::read_drop_file());
  EXPECT_EQ(od_control.user_timelimit, 30);
  // The caller has 45 minutes but may spend 30 here, so 45 - 30 = 15 are set aside. They have to
  // be remembered, or the write-back would take them from the caller.
  EXPECT_EQ(od_control.od_maxtime_deduction, 15);
  od_control.user_timelimit -= 10;  // ten minutes in the door
  door::write_back_drop_file();
  // The 20 minutes left plus the 15 set aside make 35. The seconds line follows by the same
  // charge: 2700 - 10 * 60 = 2100.
  l[17] = "2100";
  l[18] = "35";
  EXPECT_EQ(read("DOOR.SYS"), join(l, "\r\n"));

  for (int maxtime : {0, 20, 1441, -5}) {  // unset, not below the time left, out of range
    SCOPED_TRACE(maxtime);
    fresh();
    // The seconds line still says 2100, which would be 35 minutes. The result of 20 shows that the
    // minutes line is the one read.
    l[18] = "20";
    write("DOOR.SYS", join(l, "\r\n"));
    od_control.od_maxtime = maxtime;
    ASSERT_TRUE(door::read_drop_file());
    EXPECT_EQ(od_control.user_timelimit, 20);
    EXPECT_EQ(od_control.od_maxtime_deduction, 0);
  }
}

TEST_F(DropFileTest, WriteBackChangesOnlyTheTimeLines) {
  for (const char *eol : {"\r\n", "\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    fresh();
    std::vector<std::string> l = door_sys_lines();
    l[41] = "-25";  // time credits: a board takes this line as the new bank
    // The old end-of-file byte stands after the last line end and belongs to no line. The
    // write-back has to carry it over.
    write("DOOR.SYS", join(l, eol) + "\x1a");
#ifndef _WIN32
    // The file is replaced and not edited in place, so the new one would get default permissions
    // unless the old mode is copied to it.
    chmod(path("DOOR.SYS").c_str(), 0640);  // file modes are POSIX's
#endif
    ASSERT_TRUE(door::read_drop_file());
    od_control.user_timelimit = 47;  // 12 minutes used
    door::write_back_drop_file();
    l[17] = "2820";
    l[18] = "47";
    EXPECT_EQ(read("DOOR.SYS"), join(l, eol) + "\x1a");
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(path("DOOR.SYS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
    EXPECT_EQ(files(), (std::vector<std::string>{"DOOR.SYS"}));  // no temporary left behind
    // Closing twice writes once.
    od_control.user_timelimit = 10;
    door::write_back_drop_file();
    EXPECT_EQ(read("DOOR.SYS"), join(l, eol) + "\x1a");
  }
}

TEST_F(DropFileTest, WriteBackInEachFormatsOwnUnits) {
  std::vector<std::string> chain = chain_lines();
  std::vector<std::string> chain_after = chain;
  // The 10 minutes are taken off as 600 seconds: 2225.78 - 600 = 1625.78. The three blanks in
  // front and the two decimals stay, so the field keeps its width.
  chain_after[15] = "   1625.78";
  std::vector<std::string> d32 = door32_lines("2", "-1", "38400");
  // Above 1440, so these are seconds and must be written back as seconds: 3600 - 600 = 3000.
  // Writing the remaining 50 minutes would leave the caller less than one.
  d32[8] = "3600";
  std::vector<std::string> d32_after = d32;
  d32_after[8] = "3000";
  std::vector<std::string> dor = dorinfo_lines();
  std::vector<std::string> dor_after = dor;
  dor_after[11] = "35";
  std::vector<std::string> sf = sfdoors_lines();
  std::vector<std::string> sf_after = sf;
  sf_after[6] = "23";
  std::vector<std::string> ci = callinfo_lines();
  std::vector<std::string> ci_after = ci;
  ci_after[4] = "31";
  // The last row ends its lines with a lone CR, so the rewrite has to keep whichever line end it
  // finds and not settle on one.
  struct Case {
    const char *name;
    std::string before, after;
  } cases[] = {
      {"CHAIN.TXT", join(chain, "\n"), join(chain_after, "\n")},
      {"DOOR32.SYS", join(d32, "\r\n"), join(d32_after, "\r\n")},
      {"DORINFO1.DEF", join(dor, "\r\n"), join(dor_after, "\r\n")},
      {"SFDOORS.DAT", join(sf, "\r\n"), join(sf_after, "\r\n")},
      {"CALLINFO.BBS", join(ci, "\r"), join(ci_after, "\r")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write(c.name, c.before);
    ASSERT_TRUE(door::read_drop_file());
    od_control.user_timelimit -= 10;
    door::write_back_drop_file();
    EXPECT_EQ(read(c.name), c.after);
  }
}

// WWIV writes DOOR32.SYS line 9 in seconds and names itself on line 4; every other board's
// line 9 stays minutes (more than a day still reads as seconds).
TEST_F(DropFileTest, Door32TimeOfWwivIsSeconds) {
  struct Case {
    const char *bbsid;
    const char *line9;
    int minutes;        // read
    const char *after;  // line 9 after 3 minutes used
  } cases[] = {
      {"WWIV 5.7.2", "600", 10, "420"},
      {"wwiv", "600", 10, "420"},
      {"  WWIV BBS v5.8", "3599", 59, "3419"},
      {"WWIV 5.7.2", "90", 1, "30"},  // a minute and a half: one minute, and no more is used
      {"Synchronet 3.20", "600", 600, "597"},
      {"Mystic BBS 1.12", "42", 42, "39"},
      {"Night Board (not WWIV)", "600", 600, "597"},
      {"Synchronet 3.20", "3600", 60, "3420"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.bbsid) + " / " + c.line9);
    fresh();
    std::vector<std::string> l = door32_lines("2", "-1", "38400");
    l[3] = c.bbsid;
    l[8] = c.line9;
    write("DOOR32.SYS", join(l, "\n"));
    ASSERT_TRUE(door::read_drop_file());
    EXPECT_EQ(od_control.user_timelimit, c.minutes);
    // For the line "90" this leaves 1 - 3 = -2. The charge is capped at the one minute that was
    // read, so 90 - 60 = 30 and the odd half minute stays with the caller.
    od_control.user_timelimit -= 3;
    door::write_back_drop_file();
    l[8] = c.after;
    EXPECT_EQ(read("DOOR32.SYS"), join(l, "\n"));
  }
}

TEST_F(DropFileTest, ExitinfoWriteBackChargesTheMinutesUsed) {
  const std::string before = ra2_exitinfo(2400, 50, 10, 0);
  write("EXITINFO.BBS", before);
  ASSERT_TRUE(door::read_drop_file());
  od_control.user_timelimit -= 7;
  door::write_back_drop_file();
  std::string after = read("EXITINFO.BBS");
  ASSERT_EQ(after.size(), before.size());
  std::string expected = before;
  // Both new values are below 256 and the high bytes were zero, so changing one byte per field is
  // enough. The full comparison then shows that none of the junk around them moved.
  expected[721] = 17;   // elapsed 10 + 7
  expected[1293] = 43;  // limit 50 - 7
  EXPECT_EQ(after, expected);

  fresh();
  const std::string quick = quick_exitinfo(35, 5);
  write("EXITINFO.BBS", quick);
  ASSERT_TRUE(door::read_drop_file());
  // Leaves 35 - 40 = -5. The charge stops at the 35 minutes the file granted, so elapsed goes from
  // 5 to 5 + 35 = 40 and the limit to 0, not to a wrapped 16-bit value.
  od_control.user_timelimit -= 40;  // more than the file's own limit: not below 0
  door::write_back_drop_file();
  expected = quick;
  expected[387] = 40;
  expected[435] = 0;
  EXPECT_EQ(read("EXITINFO.BBS"), expected);
}

TEST_F(DropFileTest, WhenNothingIsWrittenBack) {
  // No time used, or time given by the sysop: the file keeps its bytes and its time stamp.
  for (int delta : {0, +30}) {
    SCOPED_TRACE(delta);
    fresh();
    // Made ten minutes old so that a rewrite with identical bytes would still show in the
    // modification time. The inode compared below shows a replacement by a new file.
    write("EXITINFO.BBS", ra2_exitinfo(2400, 50, 10, 0), 600);
    struct stat before;
    ASSERT_EQ(stat(path("EXITINFO.BBS").c_str(), &before), 0);
    ASSERT_TRUE(door::read_drop_file());
    od_control.user_timelimit += delta;
    door::write_back_drop_file();
    struct stat after;
    ASSERT_EQ(stat(path("EXITINFO.BBS").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
  }

  // A file changed by someone else while the door ran is left to them, and the log says so.
  fresh();
  const std::string original = join(door_sys_lines(), "\r\n");
  write("DOOR.SYS", original);
  ASSERT_TRUE(door::read_drop_file());
  // The added line is not one the door would touch. Any change to the file must stop the
  // write-back, since the door's copy no longer matches what the board will read.
  std::string replaced = original + "extra\r\n";
  write("DOOR.SYS", replaced);
  od_control.user_timelimit -= 5;
  door::write_back_drop_file();
  EXPECT_EQ(read("DOOR.SYS"), replaced);
  // Closes the log before it is read, so that the entry is on disk by then.
  door::close_log(door::EndReason::kNone, 0);
  EXPECT_NE(read("door.log").find("not written back"), std::string::npos) << read("door.log");

#ifndef _WIN32
  // A file that cannot be replaced (here: the disk refuses a file that long, which stops root
  // too) costs a log entry and no temporary file, nothing else. (A file-size limit is POSIX's.)
  fresh();
  write("DOOR.SYS", original);
  ASSERT_TRUE(door::read_drop_file());
  od_control.user_timelimit -= 5;
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Lowers only the soft limit, which a process may raise again without special rights.
  small.rlim_cur = 300;  // the log's entries fit, the drop file does not
  // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, the write fails
  // with an error instead, and that is the path under test. This has to be in place before the
  // limit takes effect.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  door::write_back_drop_file();
  // The limit is lifted before the signal is restored and before anything else is checked, so that
  // no other output of the test program can run into it.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read("DOOR.SYS"), original);
  // The log appears because the failure is recorded in it. A leftover temporary would be a third
  // name.
  EXPECT_EQ(files(), (std::vector<std::string>{"DOOR.SYS", "door.log"}));
  door::close_log(door::EndReason::kNone, 0);
  EXPECT_NE(read("door.log").find("Unable to write back drop file " + path("DOOR.SYS")),
            std::string::npos)
      << read("door.log");
#endif
}

// ---- The formats as bytes -----------------------------------------------------------------

TEST(DropFileBytes, LineEnds) {
  // CR LF counts as one end while CR CR counts as two, which gives the empty line in between. A
  // closing line end adds no empty line, and text without one still counts. From 0x1A on nothing
  // is read, yet the line before it is kept.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nc", {"a", "", "c"}},
      {"a\r\rc", {"a", "", "c"}},
      {"a\nb\x1a"
       "junk\n",
       {"a", "b"}},
      {"", {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> got;
    // Each span is a pair of offsets, begin and one past the end, without the line end. Offsets
    // let the rewriting replace one field and copy all other bytes as they are.
    for (auto [b, e] : door::drop::line_spans(c.bytes)) got.push_back(c.bytes.substr(b, e - b));
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(DropFileBytes, NumbersAndNames) {
  // Leading blanks are skipped and reading stops at the first character that does not belong to a
  // whole number, so the fraction is dropped.
  EXPECT_EQ(door::drop::leading_number("  3600.00 "), 3600);
  EXPECT_EQ(door::drop::leading_number("-1"), -1);
  EXPECT_EQ(door::drop::leading_number("19200 BAUD,N,8,1"), 19200);
  // No number at the front is reported as missing and not as 0, so a caller can keep the earlier
  // value.
  EXPECT_EQ(door::drop::leading_number("COM1"), std::nullopt);
  EXPECT_EQ(door::drop::leading_number(""), std::nullopt);
  // Too many digits end at a cap of 10^12 instead of overflowing, and that is large enough for the
  // range checks to reject.
  EXPECT_EQ(door::drop::leading_number("99999999999999999999999"), 1000000000000LL);
  EXPECT_EQ(door::drop::clean_text("\tNight\x01Owl  ", 35), "Night Owl");
  EXPECT_EQ(door::drop::clean_text("Abcdefghij", 4), "Abcd");
  // The cut to four characters gives "Ab" and two blanks, so blanks have to be trimmed after the
  // cut as well as before.
  EXPECT_EQ(door::drop::clean_text("Ab  cdef", 4), "Ab");
}

TEST(DropFileBytes, NamesOfEveryKind) {
  EXPECT_EQ(door::drop::kind_of_name("door32.sys"), Kind::kDoor32);
  EXPECT_EQ(door::drop::kind_of_name("Door.Sys"), Kind::kDoorSys);
  EXPECT_EQ(door::drop::kind_of_name("DORINFOZ.DEF"), Kind::kDorinfo);
  // The place for the node must be filled, and by a letter or digit: with nothing there or "!" the
  // name is refused. Letters run up to Z here, although the node itself is checked elsewhere.
  EXPECT_EQ(door::drop::kind_of_name("DORINFO.DEF"), Kind::kNone);
  EXPECT_EQ(door::drop::kind_of_name("DORINFO!.DEF"), Kind::kNone);
  EXPECT_EQ(door::drop::kind_of_name("exitinfo.bbs"), Kind::kExitinfo);
  EXPECT_EQ(door::drop::kind_of_name("door.sys.bak"), Kind::kNone);
  // Nodes out of any scheme still find only the one name some boards always write.
  for (int node : {0, 37, 9999, -3})
    EXPECT_EQ(door::drop::dorinfo_names(node), std::vector<std::string>{"DORINFO1.DEF"}) << node;
  EXPECT_EQ(door::drop::dorinfo_names(1), std::vector<std::string>{"DORINFO1.DEF"});
}

TEST(DropFileBytes, RewriteLeavesFieldsItCannotRead) {
  // A negative or missing time is left as written; a time never goes below zero.
  std::string neg = "COM1:\n2400\n8\n1\n2400\n\n\n\n\nA\nB\n\n\n\n10\n1\n\n-60\n\n";
  EXPECT_EQ(door::drop::rewrite(Kind::kDoorSys, neg, 5), neg);
  EXPECT_EQ(door::drop::rewrite(Kind::kDorinfo, "X\nX\nX\nCOM1\n0\n0\nA\nB\nC\n1\n10\n3\n", 5),
            "X\nX\nX\nCOM1\n0\n0\nA\nB\nC\n1\n10\n0\n");
  // 100 bytes fit no known record, so there are no offsets to write to, and the result is missing
  // rather than a guess.
  EXPECT_EQ(door::drop::rewrite(Kind::kExitinfo, std::string(100, 'x'), 5), std::nullopt);
  EXPECT_EQ(door::drop::rewrite(Kind::kNone, "x", 5), std::nullopt);
}

}  // namespace
