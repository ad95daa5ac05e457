// DOOR32.SYS: the lines the door takes, the caller's record it fills from
// them, and the message for a file it cannot use.
#include "door/session/door32.h"

#include <gtest/gtest.h>

#include <string>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/session/drop_files.h"
#include "door/terminal/screen.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

// Eleven lines as a telnet host writes them.
constexpr const char* kTelnetFile =
    "2\r\n7\r\n115200\r\nSome BBS v1.0\r\n12\r\nJane Caller\r\nJaney\r\n30\r\n45\r\n1\r\n3\r\n";

TEST(Door32ParseTest, TakesEachLine) {
  const Door32Parse parse = ParseDoor32(kTelnetFile);
  ASSERT_TRUE(parse.info);
  const Door32Info& info = *parse.info;
  EXPECT_EQ(info.comm_type, Door32CommType::kTelnet);
  EXPECT_EQ(info.comm_handle, 7);
  EXPECT_EQ(info.baud_rate, 115200u);
  EXPECT_EQ(info.bbs_name, "Some BBS v1.0");
  EXPECT_EQ(info.user_record, 12u);
  EXPECT_EQ(info.real_name, "Jane Caller");
  EXPECT_EQ(info.alias, "Janey");
  EXPECT_EQ(info.security_level, 30);
  EXPECT_EQ(info.minutes_left, 45u);
  EXPECT_EQ(info.emulation, Door32Emulation::kAnsi);
  EXPECT_EQ(info.node, 3);
}

TEST(Door32ParseTest, DamagedAndShortFiles) {
  struct Case {
    std::string file;
    bool valid;
    std::string message;  // for a file that is not
  };
  const Case cases[] = {
      {"0\nx\n0\n\n1\nSysop\n\n255\n60\n0\n1", true, ""},  // LF lines, local: the handle is not read
      {"1\r3\r9600\rBBS\r1\r\rAlias Only\r10\r5\r2\r1\r", true, ""},
      {std::string(kTelnetFile) + "more lines\r\nthat are not read\r\n", true, ""},
      {"  2 \r\n 7\t\r\n0\r\nBBS\r\n1\r\nName\r\nName\r\n0\r\n0\r\n9\r\n255\r\n", true, ""},
      {"", false, "line 1 (comm type) is missing"},
      {"2\r\n7\r\n", false, "line 3 (baud rate) is missing"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n", false, "line 11 (node number) is missing"},
      {"2\r\n7\r\n38400\r\nBBS\x1a\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n1\r\n", false,
       "line 5 (user record number) is missing"},
      {"3\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n1\r\n", false, "line 1 (comm type) is not valid"},
      {"2\r\n-1\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n1\r\n", false,
       "line 2 (comm handle) is not valid"},
      {"2\r\n7\r\nfast\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n1\r\n", false, "line 3 (baud rate) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\n \r\n\r\n10\r\n60\r\n1\r\n1\r\n", false, "line 6 (real name) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n65536\r\n60\r\n1\r\n1\r\n", false,
       "line 8 (security level) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n99999999999\r\n1\r\n1\r\n", false,
       "line 9 (minutes left) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\nANSI\r\n1\r\n", false, "line 10 (emulation) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n0\r\n", false, "line 11 (node number) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n256\r\n", false, "line 11 (node number) is not valid"},
  };
  for (const Case& c : cases) {
    const Door32Parse parse = ParseDoor32(c.file);
    ASSERT_EQ(parse.info.has_value(), c.valid) << c.file;
    if (!c.valid) {
      EXPECT_EQ(Door32ErrorText(parse), "\xFE DOOR32.SYS is damaged: " + c.message) << c.file;
    }
  }
}

class Door32LoadTest : public test::DoorTest {};

TEST_F(Door32LoadTest, FillsTheCallersRecord) {
  struct Case {
    const char* comm_and_speed;  // lines 1 to 3
    const char* emulation;
    uint16_t baud_rate;          // as the record holds it
    uint8_t com_port;
    bool ansi;
    bool avatar;
    bool rip;
  };
  const Case cases[] = {
      {"0\r\n0\r\n38400", "1", 0, 0, true, false, false},  // local
      {"2\r\n7\r\n115200", "0", 65535, 1, false, false, false},
      {"2\r\n7\r\n0", "2", 38400, 1, true, true, false},  // a telnet host that gives no speed
      {"1\r\n4\r\n19200", "3", 19200, 1, true, false, true},
      {"2\r\n7\r\n2400", "4", 2400, 1, true, false, false},
  };
  for (const Case& c : cases) {
    test::ResetDoorUnits();
    const std::string file = std::string(c.comm_and_speed) + "\r\nBBS\r\n12\r\nJane Caller\r\nJaney\r\n30\r\n0\r\n" +
                             c.emulation + "\r\n3\r\n";
    const Door32Parse parse = ParseDoor32(file);
    ASSERT_TRUE(parse.info) << file;
    LoadDoor32(*parse.info);
    TakeGraphicsModeFromExitInfo();
    const ExitInfoRecord& record = ExitInfo();
    EXPECT_EQ(record.BaudRate(), c.baud_rate) << file;
    EXPECT_EQ(Door().ComPort, c.com_port) << file;
    EXPECT_EQ(Door().NodeNumber, 3) << file;
    EXPECT_EQ(record.CallerName(), "Jane Caller");
    EXPECT_EQ(record.CallerHandle(), "Janey");
    EXPECT_EQ(record.SecurityLevel(), 30);
    EXPECT_EQ(record.TimeLeft(), 1) << "no minutes left still lets the door say goodbye";
    EXPECT_EQ(record.UserRecordNumber(), 11);
    EXPECT_EQ(record.StatusPage(), 1);
    EXPECT_EQ(Terminal().Graphics.Ansi, c.ansi) << file;
    EXPECT_EQ(Terminal().Graphics.Avatar, c.avatar) << file;
    EXPECT_EQ(Terminal().Graphics.Rip, c.rip) << file;
  }
}

class Door32ReadTest : public test::DoorTest {
 protected:
  void SetUp() override {
    test::DoorTest::SetUp();
    Door().WorkDir = dir.DosDirectory();
    Door().ExitInfoPath = Door().WorkDir + "EXITINFO.BBS";
  }
  int EndCode() {
    try {
      ReadDoor32();
    } catch (const platform::ProgramEnd& end) {
      return end.exit_code;
    }
    return -1;
  }
  test::TempDir dir;
};

TEST_F(Door32ReadTest, ALowerCaseFileInTheCurrentFolderAndNothingWrittenBack) {
  dir.Write("door32.sys", kTelnetFile);
  ASSERT_TRUE(Door32Present());
  EXPECT_EQ(EndCode(), -1);
  EXPECT_EQ(ExitInfo().CallerName(), "Jane Caller");
  EXPECT_FALSE(SessionHasExitInfoFile());
  WriteExitInfo();
  ReadExitInfo();
  EXPECT_FALSE(dir.Exists("EXITINFO.BBS"));
  EXPECT_EQ(ExitInfo().CallerName(), "Jane Caller");
}

TEST_F(Door32ReadTest, DamagedOrMissingFilesEndWithAMessage) {
  dir.Write("DOOR32.SYS", "2\r\n7\r\n38400\r\n");
  EXPECT_EQ(EndCode(), 0);
  EXPECT_NE(test::ScreenRow(1).find("DOOR32.SYS is damaged: line 4 (BBS name) is missing"), std::string::npos)
      << test::ScreenRow(1);

  test::ResetDoorUnits();
  Door().WorkDir = dir.DosDirectory();
  setenv("DOOR32", dir.File("elsewhere/door32.sys").c_str(), 1);
  EXPECT_TRUE(Door32Present()) << "the sysop named a file";
  EXPECT_EQ(EndCode(), 0);
  unsetenv("DOOR32");
  EXPECT_NE(test::ScreenRow(1).find("Error opening DOOR32.SYS!"), std::string::npos) << test::ScreenRow(1);
}

}  // namespace
}  // namespace quelm
