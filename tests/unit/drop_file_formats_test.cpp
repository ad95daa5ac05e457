// The text drop-file formats of the drop-file table as the door reads them
// from a file: the caller's record each fills, and the message for a file
// it cannot use. One table of cases per format: well formed, short, long,
// LF-only, damaged lines, huge and negative numbers, a local session.
#include "door/session/drop_file_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/session/drop_files.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

// Lines joined with CR LF (or with another line end).
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  // The line end follows the last line too, so a file cut short with First lacks whole lines and
  // does not stop in the middle of one. An empty list gives an empty text.
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Lines with some of them (numbered from 1) changed.
std::vector<std::string> With(std::vector<std::string> lines, std::vector<std::pair<size_t, std::string>> changes) {
  // The numbers count from 1 as in the door's messages, so {15, "thirty"} replaces element 14. A
  // number must lie between 1 and the count of lines, since the index is not checked: 0 would wrap
  // around. The list is a copy, which keeps the shared sample files unchanged for the next case.
  for (auto& [number, text] : changes) lines[number - 1] = text;
  return lines;
}
std::vector<std::string> First(std::vector<std::string> lines, size_t count) {
  // The count must not exceed the lines there are: resize would then add blank lines, and a blank
  // line is present in the file, which is not the same as a missing one.
  lines.resize(count);
  return lines;
}

constexpr const char* kPassword = "SECRET-PW";

// DOOR.SYS as a host writes all 52 lines: remote on COM1 at 38400, node 2,
// 45 minutes (2700 seconds) left, ANSI, 24 lines a page, user 12, alias Janey.
const std::vector<std::string> kDoorSys = {"COM1:",
                                           "38400",
                                           "8",
                                           "2",
                                           "38400",
                                           "Y",
                                           "N",
                                           "Y",
                                           "Y",
                                           "Jane Caller",
                                           "Springfield",
                                           "555-1234",
                                           "555-5678",
                                           kPassword,
                                           "30",
                                           "12",
                                           "12/24/26",
                                           "2700",
                                           "45",
                                           "GR",
                                           "24",
                                           "N",
                                           "1,2",
                                           "1",
                                           "12/31/99",
                                           "12",
                                           "Z",
                                           "0",
                                           "0",
                                           "0",
                                           "1000",
                                           "01/01/80",
                                           "C:\\BBS\\USERS\\",
                                           "C:\\BBS\\",
                                           "The Sysop",
                                           "Janey",
                                           "23:00",
                                           "Y",
                                           "Y",
                                           "Y",
                                           "7",
                                           "0",
                                           "12/01/26",
                                           "21:30",
                                           "20:00",
                                           "100",
                                           "0",
                                           "0",
                                           "0",
                                           "a comment",
                                           "3",
                                           "1"};

// CHAIN.TXT: user 12, alias Janey, 2700.5 seconds left, ANSI, remote on
// COM 2 at 38400, node 3.
const std::vector<std::string> kChainTxt = {"12",
                                            "Janey",
                                            "Jane Caller",
                                            "",
                                            "33",
                                            "F",
                                            "100",
                                            "12/24/26",
                                            "80",
                                            "24",
                                            "30",
                                            "0",
                                            "0",
                                            "1",
                                            "1",
                                            "2700.5",
                                            "C:\\WWIV\\GFILES\\",
                                            "C:\\WWIV\\DATA\\",
                                            "20261224.log",
                                            "38400",
                                            "2",
                                            "Some WWIV BBS",
                                            "The Sysop",
                                            "36000",
                                            "60",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "8N1",
                                            "38400",
                                            "3"};

// DORINFO1.DEF: remote on COM2 at 38400, JANE CALLER, ANSI, 45 minutes.
const std::vector<std::string> kDorInfo = {"Some BBS", "The",  "Sysop",  "COM2",        "38400 BAUD,N,8,1",
                                           "0",        "JANE", "CALLER", "Springfield", "1",
                                           "30",       "45",   "-1"};

struct Case {
  // Shown by the trace when a check fails, which is how a failing case is told from the others in
  // the loop.
  std::string name;
  DropFileFormat format;
  // The exact bytes written to disk, line ends included.
  std::string file;
  // "": the door starts; otherwise the message on the local screen.
  std::string refused = "";
  std::string caller_name = "Jane Caller";
  std::string handle = "Janey";
  // Whole minutes. The cases expect 1 for a negative time and 60000 for one that is too large.
  uint16_t time_left = 45;
  uint16_t security = 30;
  uint16_t baud_rate = 38400;
  // 0 stands for a local session, and the local cases expect a rate of 0 along with it.
  uint8_t com_port = 1;
  uint8_t node = 2;
  bool ansi = true;
  bool avatar = false;
  // Only the DOOR.SYS cases change this line. There 1000 becomes 255, the most a byte holds, and
  // -1 leaves the expected 24.
  uint16_t page_length = 24;
};

// For each of the three text formats one case has a file one line too short: 30 lines of DOOR.SYS,
// 20 of CHAIN.TXT, 12 of DORINFO1.DEF. The refusal names the first line that is missing, so these
// cases pin the least count at 31, 21 and 13. Where a longer file may still stop early, another
// case has exactly the least count and expects defaults for the rest, such as the caller's name as
// the alias or node 1.
std::vector<Case> Cases() {
  using F = DropFileFormat;
  const std::string door_sys = Joined(kDoorSys);
  const std::string chain = Joined(kChainTxt);
  const std::string dor_info = Joined(kDorInfo);
  // A number out of range is not damage: the door starts with the nearest value the field allows.
  // Security and rate stop at 65535 and the node at 255, a negative security level becomes 0, and
  // a negative node becomes 1. Only text that is not a number at all leads to a refusal, and then
  // only on a line the door cannot do without.
  std::vector<Case> cases = {
      // DOOR.SYS
      {.name = "DOOR.SYS whole", .format = F::kDoorSys, .file = door_sys},
      {.name = "DOOR.SYS of 31 lines: the alias and the rest take their defaults",
       .format = F::kDoorSys,
       .file = Joined(First(kDoorSys, 31)),
       .handle = "Jane Caller"},
      {.name = "DOOR.SYS LF only, with lines after the 52nd",
       .format = F::kDoorSys,
       .file = Joined(kDoorSys, "\n") + "more\nlines\n"},
      {.name = "DOOR.SYS of 30 lines",
       .format = F::kDoorSys,
       .file = Joined(First(kDoorSys, 30)),
       .refused = "\xFE DOOR.SYS is damaged: line 31 (daily download KB limit) is missing"},
      {.name = "DOOR.SYS empty",
       .format = F::kDoorSys,
       .file = "",
       .refused = "\xFE DOOR.SYS is damaged: line 1 (COM port) is missing"},
      {.name = "DOOR.SYS without a port",
       .format = F::kDoorSys,
       .file = Joined(With(kDoorSys, {{1, "LOCAL"}})),
       .refused = "\xFE DOOR.SYS is damaged: line 1 (COM port) is not valid"},
      {.name = "DOOR.SYS with a damaged security level",
       .format = F::kDoorSys,
       .file = Joined(With(kDoorSys, {{15, "thirty"}})),
       .refused = "\xFE DOOR.SYS is damaged: line 15 (security level) is not valid"},
      {.name = "DOOR.SYS without a name",
       .format = F::kDoorSys,
       .file = Joined(With(kDoorSys, {{10, " "}, {36, ""}})),
       .refused = "\xFE DOOR.SYS is damaged: line 10 (caller's name) is not valid"},
      {.name = "DOOR.SYS with neither minutes nor seconds",
       .format = F::kDoorSys,
       .file = Joined(With(kDoorSys, {{18, "x"}, {19, "y"}})),
       .refused = "\xFE DOOR.SYS is damaged: line 19 (minutes left) is not valid"},
      {.name = "DOOR.SYS: the seconds where the minutes line is damaged",
       .format = F::kDoorSys,
       .file = Joined(With(kDoorSys, {{18, "600"}, {19, "lots"}})),
       .time_left = 10},
      {.name = "DOOR.SYS: the minutes line before the seconds",
       .format = F::kDoorSys,
       .file = Joined(With(kDoorSys, {{18, "600"}})),
       .time_left = 45},
      {.name = "DOOR.SYS huge numbers",
       .format = F::kDoorSys,
       .file = Joined(
           With(kDoorSys,
                {{2, "99999999999999999999"}, {4, "300"}, {15, "999999"}, {19, "99999999999999999999"}, {21, "1000"}})),
       .time_left = 60000,
       .security = 65535,
       .baud_rate = 65535,
       .node = 255,
       .page_length = 255},
      {.name = "DOOR.SYS negative numbers",
       .format = F::kDoorSys,
       .file = Joined(With(kDoorSys, {{2, "-5"}, {4, "-2"}, {15, "-3"}, {19, "-45"}, {21, "-1"}})),
       .time_left = 1,
       .security = 0,
       .node = 1},
      {.name = "DOOR.SYS local, plain",
       .format = F::kDoorSys,
       .file = Joined(With(kDoorSys, {{1, "COM0:"}, {2, "0"}, {20, "NG"}})),
       .baud_rate = 0,
       .com_port = 0,
       .ansi = false},
      // CHAIN.TXT
      {.name = "CHAIN.TXT whole: seconds with a decimal point",
       .format = F::kChainTxt,
       .file = chain,
       .com_port = 2,
       .node = 3},
      {.name = "CHAIN.TXT of 21 lines: no node line",
       .format = F::kChainTxt,
       .file = Joined(First(kChainTxt, 21), "\n"),
       .com_port = 2,
       .node = 1},
      {.name = "CHAIN.TXT with lines after the 32nd",
       .format = F::kChainTxt,
       .file = chain + "33\r\n34\r\n",
       .com_port = 2,
       .node = 3},
      {.name = "CHAIN.TXT of 20 lines",
       .format = F::kChainTxt,
       .file = Joined(First(kChainTxt, 20)),
       .refused = "\xFE CHAIN.TXT is damaged: line 21 (COM port) is missing"},
      {.name = "CHAIN.TXT with a damaged remote flag",
       .format = F::kChainTxt,
       .file = Joined(With(kChainTxt, {{15, "maybe"}})),
       .refused = "\xFE CHAIN.TXT is damaged: line 15 (remote) is not valid"},
      {.name = "CHAIN.TXT with damaged seconds",
       .format = F::kChainTxt,
       .file = Joined(With(kChainTxt, {{16, "lots"}})),
       .refused = "\xFE CHAIN.TXT is damaged: line 16 (seconds left) is not valid"},
      {.name = "CHAIN.TXT huge numbers",
       .format = F::kChainTxt,
       .file = Joined(With(kChainTxt, {{1, "99999999"},
                                       {11, "77777777"},
                                       {16, "99999999999999999999.9"},
                                       {20, "115200 KB"},
                                       {21, "99"},
                                       {32, "999"}})),
       .time_left = 60000,
       .security = 65535,
       .baud_rate = 65535,
       .com_port = 99,
       .node = 255},
      {.name = "CHAIN.TXT negative numbers",
       .format = F::kChainTxt,
       .file = Joined(With(kChainTxt, {{11, "-30"}, {16, "-2700"}, {21, "-2"}, {32, "-3"}})),
       .time_left = 1,
       .security = 0,
       .node = 1},
      {.name = "CHAIN.TXT local, plain",
       .format = F::kChainTxt,
       .file = Joined(With(kChainTxt, {{14, "0"}, {15, "0"}, {20, "0"}, {21, "0"}})),
       .baud_rate = 0,
       .com_port = 0,
       .node = 3,
       .ansi = false},
      // DORINFO1.DEF alone
      {.name = "DORINFO1.DEF whole",
       .format = F::kDorInfo,
       .file = dor_info,
       .caller_name = "JANE CALLER",
       .handle = "JANE CALLER",
       .com_port = 2,
       .node = 1},
      {.name = "DORINFO1.DEF LF only, with more lines, AVATAR",
       .format = F::kDorInfo,
       .file = Joined(With(kDorInfo, {{10, "2"}}), "\n") + "more\n",
       .caller_name = "JANE CALLER",
       .handle = "JANE CALLER",
       .com_port = 2,
       .node = 1,
       .avatar = true},
      {.name = "DORINFO1.DEF of 12 lines",
       .format = F::kDorInfo,
       .file = Joined(First(kDorInfo, 12)),
       .refused = "\xFE DORINFO1.DEF is damaged: line 13 (FOSSIL) is missing"},
      {.name = "DORINFO1.DEF with damaged minutes",
       .format = F::kDorInfo,
       .file = Joined(With(kDorInfo, {{12, "45 min"}})),
       .refused = "\xFE DORINFO1.DEF is damaged: line 12 (minutes left) is not valid"},
      {.name = "DORINFO1.DEF huge and negative numbers",
       .format = F::kDorInfo,
       .file = Joined(With(kDorInfo, {{5, "99999999 BAUD"}, {11, "-1"}, {12, "123456789012345678901234"}})),
       .caller_name = "JANE CALLER",
       .handle = "JANE CALLER",
       .time_left = 60000,
       .security = 0,
       .baud_rate = 65535,
       .com_port = 2,
       .node = 1},
      {.name = "DORINFO1.DEF local",
       .format = F::kDorInfo,
       .file = Joined(With(kDorInfo, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}, {10, "0"}, {12, "-10"}})),
       .caller_name = "JANE CALLER",
       .handle = "JANE CALLER",
       .time_left = 1,
       .baud_rate = 0,
       .com_port = 0,
       .node = 1,
       .ansi = false},
      // DOOR32.SYS goes through the same fill: its "unlimited" too.
      {.name = "DOOR32.SYS local with unlimited minutes",
       .format = F::kDoor32,
       .file = "0\r\n0\r\n0\r\nBBS\r\n13\r\nJane Caller\r\nJaney\r\n30\r\n99999\r\n1\r\n2\r\n",
       .time_left = 60000,
       .baud_rate = 0,
       .com_port = 0},
  };
  return cases;
}

// Gives each test one directory and a way to start the door on a file in it. A test may call Read
// many times, so the fixture's own set-up does not separate one case from the next; Read does that
// itself.
class DropFileFormatsTest : public test::DoorTest {
 protected:
  // Reads the file as start-up reads it; the first local screen row of its
  // message when the door ends, "" when it starts.
  std::string Read(const Case& c) {
    // Clears what the case before left behind, so that a field the new file does not fill cannot
    // pass on an old value. The working directory is set after this, so the reset cannot undo it.
    test::ResetDoorUnits();
    // Directory and file name are joined below with nothing between them, so this path has to end
    // in its separator.
    Door().WorkDir = dir_.DosDirectory();
    // The name comes from the format's row in the table, which means that a case cannot pair a
    // format with the wrong file name.
    const std::string name(FormatRow(c.format).name);
    dir_.Write(name, c.file);
    // The line comes from the sysop's variable: a file's own comm handle is
    // DOOR32.SYS's matter (door32_test).
    setenv("FOSSIL_COM1", "stdio", 1);
    // A refused file ends the program, which arrives here as an exception. Only that one is
    // caught: any other leaves Read and fails the test.
    try {
      ReadTextDropFile(c.format, Door().WorkDir + name);
    } catch (const platform::ProgramEnd& end) {
      // A refusal counts as an ordinary end of the door, with exit code 0. EXPECT is needed here
      // because the ASSERT macros return without a value and do not compile in a function that
      // returns a string.
      EXPECT_EQ(end.exit_code, 0);
      // The variable belongs to the whole process, so both ways out of Read remove it before
      // another test can see it.
      unsetenv("FOSSIL_COM1");
      return test::ScreenRow(1);
    }
    unsetenv("FOSSIL_COM1");
    return "";
  }
  // Shared by all the cases of one test. Files of the same format have the same name, so each
  // Write has to replace the file of the case before.
  test::TempDir dir_;
};

// Runs every case through the real reader and then looks in two places: the record for the
// caller's data, and the door's state for port and node.
TEST_F(DropFileFormatsTest, EachFormatFillsTheCallersRecordWithinItsBounds) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string message = Read(c);
    if (!c.refused.empty()) {
      // Trailing blanks of the screen row are cut before the comparison. For a row of blanks alone
      // find_last_not_of gives npos, npos + 1 wraps to 0, and the result is an empty string, which
      // fails as a plain mismatch.
      EXPECT_EQ(message.substr(0, message.find_last_not_of(' ') + 1), c.refused);
      // After a refusal the record has no defined content to compare, so the case ends here.
      continue;
    }
    // An unexpected refusal stops the whole test, not just this case, because the checks that
    // follow would read a record that was never filled. The EXPECT checks below let the remaining
    // cases run.
    ASSERT_EQ(message, "");
    const ExitInfoRecord& record = ExitInfo();
    EXPECT_EQ(record.CallerName(), c.caller_name);
    EXPECT_EQ(record.CallerHandle(), c.handle);
    EXPECT_EQ(record.TimeLeft(), c.time_left);
    EXPECT_EQ(record.SecurityLevel(), c.security);
    EXPECT_EQ(record.BaudRate(), c.baud_rate);
    EXPECT_EQ(Door().ComPort, c.com_port);
    EXPECT_EQ(Door().NodeNumber, c.node);
    // The flag bytes hold other bits too, so each flag is masked out and turned into a bool before
    // it is compared.
    EXPECT_EQ((record.UserFlags1() & ExitInfoRecord::kAnsiFlag) != 0, c.ansi);
    EXPECT_EQ((record.UserFlags2() & ExitInfoRecord::kAvatarFlag) != 0, c.avatar);
    EXPECT_EQ(record.PageLength(), c.page_length);
    EXPECT_TRUE(Door().ExitInfoLoaded);
    // No format but EXITINFO.BBS is written back, at the end or around a
    // program, and none is read back after one.
    EXPECT_FALSE(SessionHasExitInfoFile());
    // Both calls must do nothing in such a session. A write would leave EXITINFO.BBS in the
    // directory, and a read could replace the caller, which is why the name is compared a second
    // time afterwards.
    WriteExitInfo();
    ReadExitInfo();
    EXPECT_FALSE(dir_.Exists("EXITINFO.BBS"));
    EXPECT_EQ(ExitInfo().CallerName(), c.caller_name);
    EXPECT_EQ(Door().PortFile, FormatRow(c.format).name);
    // The whole record is searched and not just its named fields, so a password copied anywhere
    // into it is found. Only the DOOR.SYS sample contains one; for the other formats this check
    // holds by itself.
    const std::string bytes(record.bytes().begin(), record.bytes().end());
    EXPECT_EQ(bytes.find(kPassword), std::string::npos);
  }
}

// Covers two values that Case has no field for. The files number the caller 12, and the record
// must hold 12 - 1 = 11.
TEST_F(DropFileFormatsTest, RipAndTheUserRecord) {
  Case c{.name = "DOOR.SYS RIP", .format = DropFileFormat::kDoorSys, .file = Joined(With(kDoorSys, {{20, "RIP"}}))};
  ASSERT_EQ(Read(c), "");
  EXPECT_TRUE(ExitInfo().RipMode());
  EXPECT_EQ(ExitInfo().UserRecordNumber(), 11) << "the record counts users from 0";
  // The second file is read after the RIP one on purpose of order: its graphics line only turns
  // ANSI on, so RIP must be off again and not carried over from the first read.
  c = {.name = "CHAIN.TXT", .format = DropFileFormat::kChainTxt, .file = Joined(kChainTxt)};
  ASSERT_EQ(Read(c), "");
  EXPECT_FALSE(ExitInfo().RipMode());
  EXPECT_EQ(ExitInfo().UserRecordNumber(), 11);
}

// Every row of the table is complete, and every name it matches is found
// in any case, DORINFO<n>.DEF with its node.
TEST(DropFileTableTest, RowsAndNames) {
  size_t index = 0;
  for (const DropFileFormatRow& row : DropFileFormats()) {
    // The rows must stand in the order of the enumerators, which count from 0 without gaps. A
    // format added in the middle of the enum needs its row at the same place in the table.
    EXPECT_EQ(static_cast<size_t>(row.format), index++) << row.name;
    EXPECT_FALSE(row.where.empty()) << row.name;
    EXPECT_FALSE(row.local_session.empty()) << row.name;
    EXPECT_FALSE(row.write_back.empty()) << row.name;
    EXPECT_EQ(row.written_back, row.format == DropFileFormat::kExitInfo) << row.name;
    // A row has either both a parser and a list of lines or neither of them. A parser without its
    // lines would have no line names for the messages about damage.
    EXPECT_EQ(row.parse == nullptr, row.lines.empty()) << row.name;
    // The list may be longer than the least count, since the lines beyond it are optional:
    // DOOR.SYS has 52 lines and is accepted with 31.
    EXPECT_LE(row.least_lines, row.lines.size()) << row.name;
  }
  // The node argument may be left out, as the calls without it show. It is a byte, which limits
  // the numbers in a DORINFO name to 1 through 255.
  uint8_t node = 0;
  // The directory part is ignored and only the file name is matched.
  EXPECT_EQ(FormatOfName("/srv/bbs/node1/door.sys"), DropFileFormat::kDoorSys);
  EXPECT_EQ(FormatOfName("Chain.Txt"), DropFileFormat::kChainTxt);
  EXPECT_EQ(FormatOfName("exitinfo.bbs"), DropFileFormat::kExitInfo);
  EXPECT_EQ(FormatOfName("DOOR32.SYS"), DropFileFormat::kDoor32);
  EXPECT_EQ(FormatOfName("dorinfo1.def", &node), DropFileFormat::kDorInfo);
  EXPECT_EQ(node, 1);
  EXPECT_EQ(FormatOfName("DorInfo12.Def", &node), DropFileFormat::kDorInfo);
  EXPECT_EQ(node, 12);
  // The near misses: 0 and 256 lie just outside the range of nodes, 01 has a leading zero, X is no
  // digit, and one name has no number. The rest show that the whole name must match, with nothing
  // added or cut off.
  for (const char* name : {"DORINFO0.DEF", "DORINFO256.DEF", "DORINFO01.DEF", "DORINFOX.DEF", "DORINFO.DEF",
                           "DOOR.SYS.bak", "CHAIN.TX", ""}) {
    EXPECT_EQ(FormatOfName(name), std::nullopt) << name;
  }
}

// An empty optional means that the text is not a number, which the reader can then report as a
// line that is not valid. Blanks around the number, a sign and one decimal fraction are accepted,
// and the fraction is dropped without rounding. A second point, an exponent, a second sign or a
// trailing letter makes the whole text invalid.
TEST(DropFileTableTest, NumbersAsTheLenientFormatsWriteThem) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {{"45", 45},
               {" 45 ", 45},
               {"-45", -45},
               {"+7", 7},
               {"2700.5", 2700},
               {"0", 0},
               {"", {}},
               {"-", {}},
               {"4x", {}},
               {"1.2.3", {}},
               {"1e5", {}},
               {"--1", {}},
               {"99999999999999999999999", int64_t{1} << 52}};
  // The last case has far more digits than 64 bits can hold. It must come back as the cap of 2 to
  // the power 52, not as an error or a wrapped value, so that each field can then bring it down to
  // its own limit, such as 60000 minutes.
  for (const auto& c : cases) EXPECT_EQ(DropFileNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace quelm
