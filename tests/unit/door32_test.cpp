// DOOR32.SYS: the lines the door takes, the caller's record it fills from
// them, and the message for a file it cannot use.
#include "door/session/door32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <optional>
#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/session/drop_files.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/screen.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "platform/startup_descriptors.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

// Reads DOOR32.SYS as start-up does: where DOOR32 names it, else in the
// current folder.
void ReadDoor32() {
  // An empty DOOR32 counts as not set. WorkDir has to end in a backslash, since the file name is
  // simply appended to it.
  const char* named = getenv("DOOR32");
  ReadTextDropFile(DropFileFormat::kDoor32, named && *named ? platform::DosPath(named) : Door().WorkDir + "DOOR32.SYS");
}

// Eleven lines as a telnet host writes them.
constexpr const char* kTelnetFile =
    "2\r\n7\r\n115200\r\nSome BBS v1.0\r\n12\r\nJane Caller\r\nJaney\r\n30\r\n45\r\n1\r\n3\r\n";

TEST(Door32ParseTest, TakesEachLine) {
  const Door32Parse parse = ParseDoor32(kTelnetFile);
  // The optional is asserted before it is dereferenced; a refused file then fails the test here.
  ASSERT_TRUE(parse.info);
  const Door32Info& info = *parse.info;
  // The eleven values all differ, so two lines taken in the wrong order would show.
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
      {"3\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n1\r\n", false,
       "line 1 (comm type) is not valid"},
      // Whether the handle will do is asked at start-up, and only without FOSSIL_COM1.
      {"2\r\n-1\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n1\r\n", true, ""},
      {"2\r\nCOM1\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n1\r\n", true, ""},
      {"2\r\n7\r\nfast\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n1\r\n", false,
       "line 3 (baud rate) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\n \r\n\r\n10\r\n60\r\n1\r\n1\r\n", false, "line 6 (real name) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n65536\r\n60\r\n1\r\n1\r\n", false,
       "line 8 (security level) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n99999999999\r\n1\r\n1\r\n", false,
       "line 9 (minutes left) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\nANSI\r\n1\r\n", false,
       "line 10 (emulation) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n0\r\n", false,
       "line 11 (node number) is not valid"},
      {"2\r\n7\r\n38400\r\nBBS\r\n1\r\nName\r\nName\r\n10\r\n60\r\n1\r\n256\r\n", false,
       "line 11 (node number) is not valid"},
  };
  for (const Case& c : cases) {
    const Door32Parse parse = ParseDoor32(c.file);
    ASSERT_EQ(parse.info.has_value(), c.valid) << c.file;
    if (!c.valid) {
      // Parses again through the format's table row, so the row's own parse function and the full
      // message are checked along with ParseDoor32.
      EXPECT_EQ(DropFileErrorText(FormatRow(DropFileFormat::kDoor32), FormatRow(DropFileFormat::kDoor32).parse(c.file)),
                "\xFE DOOR32.SYS is damaged: " + c.message)
          << c.file;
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
  // Speeds are fitted to the record's 16 bits: 115200 is held at 65535, and 0 from a remote host
  // becomes 38400. A local session gets speed 0 and port 0 even though its file says 38400.
  // Emulations 2 and 3 add Avatar or RIP to ANSI, and 4 counts as ANSI alone.
  const Case cases[] = {
      {"0\r\n0\r\n38400", "1", 0, 0, true, false, false},  // local
      {"2\r\n7\r\n115200", "0", 65535, 1, false, false, false},
      {"2\r\n7\r\n0", "2", 38400, 1, true, true, false},  // a telnet host that gives no speed
      {"1\r\n4\r\n19200", "3", 19200, 1, true, false, true},
      {"2\r\n7\r\n2400", "4", 2400, 1, true, false, false},
  };
  for (const Case& c : cases) {
    // The record, the door's state and the terminal's modes are shared, so without the reset a
    // mode set by one case could pass for the next one's.
    test::ResetDoorUnits();
    const std::string file = std::string(c.comm_and_speed) + "\r\nBBS\r\n12\r\nJane Caller\r\nJaney\r\n30\r\n0\r\n" +
                             c.emulation + "\r\n3\r\n";
    const Door32Parse parse = ParseDoor32(file);
    ASSERT_TRUE(parse.info) << file;
    LoadDropFileCaller(Door32Caller(*parse.info));
    // Has to follow the load: the graphics modes are taken from the record, not from the parsed
    // file.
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

TEST_F(Door32LoadTest, MinutesLeftAreHeldToTheClocksRangeSoUnlimitedLastsPastAMinute) {
  // 60000 is the most the record takes and 1 the least. The last row is the largest 32-bit number,
  // which would become 65535 if it were merely cut to 16 bits.
  const struct {
    const char* minutes;
    uint16_t time_left;
  } cases[] = {{"0", 1}, {"45", 45}, {"60000", 60000}, {"60001", 60000}, {"99999", 60000}, {"4294967295", 60000}};
  const auto parse = [](const std::string& minutes) {
    return ParseDoor32("2\r\n7\r\n38400\r\nBBS\r\n1\r\nSysop\r\n\r\n255\r\n" + minutes + "\r\n1\r\n1\r\n");
  };
  for (const auto& c : cases) {
    test::ResetDoorUnits();
    const Door32Parse parse_result = parse(c.minutes);
    ASSERT_TRUE(parse_result.info) << c.minutes;
    LoadDropFileCaller(Door32Caller(*parse_result.info));
    EXPECT_EQ(ExitInfo().TimeLeft(), c.time_left) << c.minutes;
  }

  // A host's 99999 for a sysop: a minute later there are 59999 left, and the
  // caller is not told the daily limit is used up.
  test::ResetDoorUnits();
  test::ActivateDoor(test::Caller::kAnsi, 1);
  LoadDropFileCaller(Door32Caller(*parse("99999").info));
  Door().ExitInfoLoaded = true;
  InstallSessionEventHooks();
  // The caller types nothing for 61 seconds here; without the inactivity hook, only the time limit
  // is left to end the session.
  SysopHooks().InactivityHook = nullptr;
  // A tick at the starting time comes first, so that the clock's advance is counted from there.
  SessionTick();
  // One second over a minute, so exactly one minute is taken off. The clock is the fake one and
  // nothing really waits.
  fakes.clock.Advance(61'000'000'000);
  try {
    PollKeys();
  } catch (const platform::ProgramEnd&) {
    ADD_FAILURE() << "the session ended after one minute";
  }
  // 99999 was held to 60000 at the load, and one minute less is 59999.
  EXPECT_EQ(ExitInfo().TimeLeft(), 59999);
}

// The comm handle against the descriptors the program started with: only
// a socket or a terminal open then is the caller's line.
class Door32HandleTest : public test::DoorTest {
 protected:
  // The descriptors are closed before the set is recorded again. In the other order their numbers
  // would stay in the set, and a descriptor that a later test opens under the same number would
  // count as open at the start.
  void TearDown() override {
    for (int descriptor : opened_) close(descriptor);
    platform::RecordStartupDescriptors();
    unsetenv("FOSSIL_COM1");
    test::DoorTest::TearDown();
  }
  // Hands the descriptor back so that opening and registering fit in one expression; TearDown
  // closes whatever was registered, also when an assertion ends the test early.
  int Keep(int descriptor) {
    EXPECT_GE(descriptor, 0);
    opened_.push_back(descriptor);
    return descriptor;
  }
  static std::string FileWithHandle(const std::string& handle, const char* comm_type = "2") {
    return std::string(comm_type) + "\r\n" + handle +
           "\r\n115200\r\nSome BBS\r\n5\r\nJane Caller\r\nJaney\r\n30\r\n546\r\n1\r\n1\r\n";
  }
  // No value means the handle will do; otherwise it is the message shown to the sysop. A file that
  // does not parse also returns no value, but has by then failed the test.
  std::optional<std::string> Refusal(const std::string& handle, const char* comm_type = "2") {
    const Door32Parse parse = ParseDoor32(FileWithHandle(handle, comm_type));
    EXPECT_TRUE(parse.info) << handle;
    return parse.info ? CallerLineRefusal(FormatRow(DropFileFormat::kDoor32), Door32Caller(*parse.info)) : std::nullopt;
  }
  std::vector<int> opened_;
  test::TempDir dir;
};

TEST_F(Door32HandleTest, OnlyASocketOrATerminalOpenAtTheStartIsTheCallersLine) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  Keep(sockets[0]);
  Keep(sockets[1]);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  Keep(pipe_ends[0]);
  Keep(pipe_ends[1]);
  // O_NOCTTY keeps the new terminal from becoming the test program's controlling terminal.
  const int terminal = Keep(posix_openpt(O_RDWR | O_NOCTTY));
  dir.Write("file", "keys");
  const int file = Keep(open(dir.File("file").c_str(), O_RDWR));
  // A character device, as a terminal is, but not a terminal: the file type alone is not enough to
  // accept a handle.
  const int zero = Keep(open("/dev/zero", O_RDWR));
  const int folder = Keep(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  // Draws the line between the two groups: what is open at this point counts as there at the
  // start, and what is opened below does not.
  platform::RecordStartupDescriptors();
  // Opened after the start, as the door's own wake pipe is.
  int own[2];
  ASSERT_EQ(pipe(own), 0);
  Keep(own[0]);
  Keep(own[1]);
  // The right kind of descriptor but opened too late, so it shows that the time of opening is
  // checked and not just the type.
  int socket_later[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socket_later), 0);
  Keep(socket_later[0]);
  Keep(socket_later[1]);

  const auto n = [](int descriptor) { return std::to_string(descriptor); };
  // A handle that is no number is quoted in the message if it is plain text, as COM1 is, but one
  // with an escape sequence is only called "not a number", so the sequence never reaches the
  // screen. 977 stands for a number that nobody has opened.
  const struct {
    std::string handle;
    std::string shown;  // in the message; empty: the handle will do
  } cases[] = {
      {n(sockets[0]), ""},
      {n(terminal), ""},
      {"-1", "-1"},
      {"-7", "-7"},
      {"COM1", "COM1"},
      {"", "empty"},
      {"\x1b[2J", "not a number"},
      {"977", "977, not open when the door started"},
      {n(file), n(file) + ", a regular file"},
      {n(pipe_ends[0]), n(pipe_ends[0]) + ", a FIFO or pipe"},
      {n(zero), n(zero) + ", a device"},
      {n(folder), n(folder) + ", a directory"},
      {n(own[0]), n(own[0]) + ", not open when the door started"},
      {n(socket_later[0]), n(socket_later[0]) + ", not open when the door started"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> refusal = Refusal(c.handle);
    if (c.shown.empty()) {
      EXPECT_EQ(refusal, std::nullopt) << c.handle;
    } else {
      EXPECT_EQ(refusal,
                "\xFE DOOR32.SYS names no usable comm handle (line 2: " + c.shown + ") and FOSSIL_COM1 is not set")
          << c.handle;
    }
    // A serial caller's handle is held to the same; a local session has none.
    EXPECT_EQ(Refusal(c.handle, "1").has_value(), !c.shown.empty()) << c.handle;
    EXPECT_EQ(Refusal(c.handle, "0"), std::nullopt) << c.handle;
  }
}

TEST_F(Door32HandleTest, ARefusedHandleEndsTheDoorUnlessFossilCom1NamesTheLine) {
  platform::RecordStartupDescriptors();
  Door().WorkDir = dir.DosDirectory();
  dir.Write("door32.sys", FileWithHandle("-1"));
  // Returns the exit code if the door ended, or -1 if it went on. Since -1 is none of the codes
  // expected of a refused start, the two cannot be confused.
  const auto end_code = [] {
    try {
      ReadDoor32();
    } catch (const platform::ProgramEnd& end) {
      return end.exit_code;
    }
    return -1;
  };
  // A refused drop file ends the door with code 0, so the text on the screen is what tells it from
  // an ordinary end.
  EXPECT_EQ(end_code(), 0);
  EXPECT_NE(test::ScreenRow(1).find("DOOR32.SYS names no usable comm handle (line 2: -1) and FOSSIL_COM1 is not set"),
            std::string::npos)
      << test::ScreenRow(1);

  // The sysop's FOSSIL_COM1 is the line, whatever line 2 says.
  test::ResetDoorUnits();
  // Set again because the reset cleared the door's state; without it the file in the temporary
  // folder would not be found.
  Door().WorkDir = dir.DosDirectory();
  setenv("FOSSIL_COM1", "connect:127.0.0.1:4000", 1);
  EXPECT_EQ(end_code(), -1);
  EXPECT_EQ(ExitInfo().CallerName(), "Jane Caller");
  EXPECT_EQ(Door().ComPort, 1);
  EXPECT_EQ(CallerLineSetting(), "connect:127.0.0.1:4000");
}

class Door32ReadTest : public test::DoorTest {
 protected:
  // The paths are set after the base fixture's SetUp so that its preparation cannot undo them.
  // EXITINFO.BBS is pointed at the same temporary folder, where a test can see whether it was
  // written.
  void SetUp() override {
    test::DoorTest::SetUp();
    Door().WorkDir = dir.DosDirectory();
    Door().ExitInfoPath = Door().WorkDir + "EXITINFO.BBS";
  }
  // -1 means that the door read the file and went on; any other value is the exit code it ended
  // with.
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
  // The file has a lower-case name while ReadDoor32 asks for DOOR32.SYS, so the lookup has to
  // ignore case.
  dir.Write("door32.sys", kTelnetFile);
  ASSERT_EQ(ChooseDropFile().text_format, DropFileFormat::kDoor32);
  setenv("FOSSIL_COM1", "fd:7,telnet", 1);  // descriptor 7 is no socket of this test's
  EXPECT_EQ(EndCode(), -1);
  // The environment belongs to the whole test program, so a value left here would reach later
  // tests.
  unsetenv("FOSSIL_COM1");
  EXPECT_EQ(ExitInfo().CallerName(), "Jane Caller");
  EXPECT_FALSE(SessionHasExitInfoFile());
  // With DOOR32.SYS as the source there is no EXITINFO.BBS to keep up to date. Writing must
  // therefore create nothing, and reading must leave the record as it is; the caller's name,
  // checked last, would be lost if it were cleared or read anew.
  WriteExitInfo();
  ReadExitInfo();
  EXPECT_FALSE(dir.Exists("EXITINFO.BBS"));
  EXPECT_EQ(ExitInfo().CallerName(), "Jane Caller");
}

TEST_F(Door32ReadTest, DamagedOrMissingFilesEndWithAMessage) {
  // Three whole lines, so the fourth is the first one missing.
  dir.Write("DOOR32.SYS", "2\r\n7\r\n38400\r\n");
  EXPECT_EQ(EndCode(), 0);
  EXPECT_NE(test::ScreenRow(1).find("DOOR32.SYS is damaged: line 4 (BBS name) is missing"), std::string::npos)
      << test::ScreenRow(1);

  test::ResetDoorUnits();
  Door().WorkDir = dir.DosDirectory();
  // The folder "elsewhere" does not exist, while the damaged file still lies in the current
  // folder. The expected "not found" shows that a named path is not replaced by the file there.
  setenv("DOOR32", dir.File("elsewhere/door32.sys").c_str(), 1);
  EXPECT_EQ(ChooseDropFile().text_format, DropFileFormat::kDoor32) << "the sysop named a file";
  EXPECT_EQ(EndCode(), 0);
  unsetenv("DOOR32");
  EXPECT_NE(test::ScreenRow(1).find("Error opening DOOR32.SYS!"), std::string::npos) << test::ScreenRow(1);
  // The path tried, as the system spells it.
  EXPECT_EQ(test::ScreenRow(2).find("  " + dir.File("elsewhere/door32.sys") + ": not found"), 0u) << test::ScreenRow(2);

  test::ResetDoorUnits();
  // Takes away the damaged file, so that the current folder holds none and the default path is the
  // one reported.
  std::filesystem::remove(dir.File("DOOR32.SYS"));
  Door().WorkDir = dir.DosDirectory();
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(test::ScreenRow(2).find("  " + dir.File("DOOR32.SYS") + ": not found"), 0u) << test::ScreenRow(2);
}

// A wrapper that converts drop files on the fly hands the door a FIFO: it
// is read as far as the eleven lines (or to its end), however late its
// writer comes and however long it holds the FIFO open; one whose writer
// says nothing ends the start after 5 seconds, naming it.
TEST_F(Door32ReadTest, AFifoIsReadToItsEndWithinItsBound) {
  ASSERT_EQ(mkfifo(dir.File("door32.sys").c_str(), 0600), 0);
  setenv("FOSSIL_COM1", "stdio", 1);
  {
    std::atomic<bool> read{false};
    // The writer needs a thread of its own: opening a FIFO for writing blocks until a reader opens
    // it, and the reader is EndCode on this thread.
    std::thread writer([this, &read] {
      const int fd = open(dir.File("door32.sys").c_str(), O_WRONLY | O_CLOEXEC);  // waits for the door
      // The file comes in two parts with a pause before each, so the door has to go on reading
      // after the first four lines instead of taking them for the whole file.
      for (const char* part :
           {"2\r\n-1\r\n115200\r\nSome BBS\r\n", "5\r\nJane Caller\r\nJaney\r\n30\r\n546\r\n1\r\n1\r\n"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(write(fd, part, std::strlen(part)), 0);
      }
      // The writer holds the FIFO open until the door has read it: the
      // eleven lines are all the door waits for.
      while (!read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      close(fd);
    });
    EXPECT_EQ(EndCode(), -1);
    // Set only after the door has returned. If the door waited for the end of the FIFO instead of
    // the eleventh line, the writer would still be holding it open, and EndCode could not give -1.
    read = true;
    writer.join();
    EXPECT_EQ(ExitInfo().CallerName(), "Jane Caller");
    EXPECT_EQ(ExitInfo().TimeLeft(), 546);
  }
  {
    test::ResetDoorUnits();
    Door().WorkDir = dir.DosDirectory();
    std::atomic<bool> done{false};
    std::thread writer([this, &done] {
      int fd = -1;
      // With O_NONBLOCK the open fails at once while there is no reader, so the loop can try again
      // and still notice done. A blocking open would leave the join below waiting forever if the
      // door never opened the FIFO.
      while (!done && (fd = open(dir.File("door32.sys").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Until here the FIFO stays open without a byte written, so the door sees neither data nor
      // an end and only its time limit can stop the wait.
      if (fd >= 0) close(fd);
    });
    EXPECT_EQ(EndCode(), 0);
    // Must come before the join, since the writer loops until it is set.
    done = true;
    writer.join();
    EXPECT_NE(test::ScreenRow(1).find("Error opening DOOR32.SYS!"), std::string::npos) << test::ScreenRow(1);
    // The second row names the FIFO and the limit, which tells this end from that of a missing
    // file, whose first row is the same.
    EXPECT_NE(test::ScreenRow(2).find("door32.sys did not come within 5 s"), std::string::npos) << test::ScreenRow(2);
  }
  unsetenv("FOSSIL_COM1");
}

}  // namespace
}  // namespace quelm
