// The drop files: what the door takes from EXITINFO.BBS, DORINFO1.DEF and
// USERON.BBS, and what it leaves in them.
#include "door/session/drop_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/session/drop_file_lines.h"
#include "door/terminal/screen.h"
#include "platform/runtime.h"
#include "platform/termination.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

// Runs an operation that is expected to end the program; its exit code, or
// -1 when it returned.
template <class Operation>
int EndCode(Operation operation) {
  try {
    operation();
  } catch (const platform::ProgramEnd& end) {
    return end.exit_code;
  }
  return -1;
}

// Also where the text wraps from one row to the next.
bool ScreenShows(std::string_view text) {
  std::string screen;
  for (int row = 1; row <= platform::kScreenRows; ++row) screen += test::ScreenRow(row);
  return screen.find(text) != std::string::npos;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

template <size_t N>
std::string ImageBytes(const ByteImage<N>& image) {
  return std::string(image.bytes().begin(), image.bytes().end());
}

class DropFilesTest : public test::DoorTest {
 protected:
  void SetUp() override {
    test::DoorTest::SetUp();
    ResetDropFiles();
    ResetRaConfig();
    DoorState& door = Door();
    door.WorkDir = dir.DosDirectory();
    door.SystemDir = dir.DosDirectory();
    door.ExitInfoPath = door.WorkDir + "EXITINFO.BBS";
  }
  void TearDown() override {
    ResetDropFiles();
    ResetRaConfig();
    test::DoorTest::TearDown();
  }

  // An EXITINFO.BBS of the demo caller with every unnamed byte non-zero.
  std::string CallerFile(const DemoBbsOptions& options = {}) {
    std::string bytes = RandomBytes(ExitInfoRecord::kSize, 7);
    const ExitInfoRecord demo = DemoExitInfo(options);
    // The named fields from the demo record, the rest random.
    const std::string named = ImageBytes(demo);
    for (size_t i = 0; i < named.size(); ++i) {
      if (named[i] != '\0') bytes[i] = named[i];
    }
    return bytes;
  }

  test::TempDir dir;
};

TEST_F(DropFilesTest, ReadExitInfoTakesTheRecordAndItsGraphicsFlags) {
  struct Case {
    uint8_t flags1;
    uint8_t flags2;
    bool ansi;
    bool avatar;
  };
  const Case cases[] = {
      {0x00, 0x00, false, false},
      {0x08, 0x00, true, false},
      {0x00, 0x02, false, true},
      {0xFF, 0xFF, true, true},
      {0xF7, 0xFD, false, false},
  };
  for (const Case& c : cases) {
    ExitInfoRecord record = DemoExitInfo({});
    record.SetUserFlags1(c.flags1);
    record.SetUserFlags2(c.flags2);
    dir.Write("EXITINFO.BBS", ImageBytes(record));
    ReadExitInfo();
    EXPECT_EQ(Terminal().Graphics.Ansi, c.ansi) << int(c.flags1);
    EXPECT_EQ(Terminal().Graphics.Avatar, c.avatar) << int(c.flags2);
    EXPECT_TRUE(Door().ExitInfoLoaded);
    EXPECT_EQ(ExitInfo().CallerName(), "Demo Caller");
    EXPECT_EQ(ExitInfo().TimeLeft(), 60);
  }
}

TEST_F(DropFilesTest, ShortAndLongFilesAndNoTimeLeft) {
  struct Case {
    size_t size;
    uint16_t time_left;
    uint16_t expected_time_left;
    size_t size_after_write;
  };
  const Case cases[] = {
      {2000, 30, 30, 2363},
      {2363, 0, 1, 2363},
      {2363, 45, 45, 2363},
      {3000, 45, 45, 3000},
  };
  for (const Case& c : cases) {
    ExitInfo() = ExitInfoRecord{};
    ExitInfoRecord record = DemoExitInfo({});
    record.SetTimeLeft(c.time_left);
    std::string file = ImageBytes(record) + RandomBytes(c.size > 2363 ? c.size - 2363 : 0, 3);
    file.resize(c.size);
    dir.Write("EXITINFO.BBS", file);
    ReadExitInfo();
    EXPECT_EQ(ExitInfo().TimeLeft(), c.expected_time_left) << c.size;
    if (c.size == 2000) {
      EXPECT_EQ(ExitInfo().StatusPage(), 0) << "bytes beyond a short file stay zero";
    }
    WriteExitInfo();
    const std::string after = dir.Read("EXITINFO.BBS");
    EXPECT_EQ(after.size(), c.size_after_write);
    if (c.size > 2363) {
      EXPECT_EQ(after.substr(2363), file.substr(2363)) << "bytes beyond the record are kept";
    }
  }
}

TEST_F(DropFilesTest, WriteBackChangesOnlyChangedFieldsAndWrittenAt) {
  fakes.clock.start.hour = 21;
  fakes.clock.start.minute = 7;
  const std::string before = CallerFile();
  dir.Write("EXITINFO.BBS", before);
  ReadExitInfo();
  ExitInfoRecord& exit_info = ExitInfo();
  exit_info.SetTimeLeft(17);
  exit_info.SetStatusPage(3);
  exit_info.SetCallerName(exit_info.CallerName());  // the same value changes nothing
  WriteExitInfo();
  const std::string after = dir.Read("EXITINFO.BBS");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    const bool time_left = i >= ExitInfoRecord::kTimeLeft.offset && i < ExitInfoRecord::kTimeLeft.offset + 2;
    const bool written_at = i >= ExitInfoRecord::kWrittenAt.offset && i < ExitInfoRecord::kWrittenAt.offset + 6;
    const bool status_page = i == ExitInfoRecord::kStatusPage.offset;
    if (!time_left && !written_at && !status_page) {
      EXPECT_EQ(after[i], before[i]) << "offset " << i;
    }
  }
  ExitInfoRecord written;
  written.SetBytes(0, after);
  EXPECT_EQ(written.TimeLeft(), 17);
  EXPECT_EQ(written.StatusPage(), 3);
  EXPECT_EQ(written.WrittenAt(), "21:07");
}

TEST_F(DropFilesTest, CountedStringsAreCutToTheirPlaces) {
  ExitInfoRecord record;
  record.SetBytes(ExitInfoRecord::kCallerName.offset, "\xFF" + std::string(35, 'a') + "NEXT");
  EXPECT_EQ(record.CallerName(), std::string(35, 'a'));
  record.SetCallerName("Bob");
  EXPECT_EQ(record.Bytes(ExitInfoRecord::kCallerName.offset, 6), "\x03" "Bobaa");
  record.SetCallerName(std::string(40, 'x'));
  EXPECT_EQ(record.CallerName(), std::string(35, 'x'));
  EXPECT_EQ(record.Bytes(ExitInfoRecord::kCallerLocation.offset, 4), "NEXT") << "the next field is untouched";
}

TEST_F(DropFilesTest, MissingExitInfoEndsTheDoorAndIsNotWrittenBack) {
  EXPECT_EQ(EndCode(ReadExitInfo), 0);
  EXPECT_TRUE(ScreenShows("\xFE Error opening EXITINFO.BBS! (READ)"));
  EXPECT_FALSE(Door().ExitInfoLoaded);
  EXPECT_EQ(EndCode(WriteExitInfo), 0);
  EXPECT_FALSE(dir.Exists("EXITINFO.BBS"));
}

TEST_F(DropFilesTest, WriteBackThatCannotOpenTheFileSaysSo) {
  dir.Write("EXITINFO.BBS", CallerFile());
  ReadExitInfo();
  std::remove(dir.File("EXITINFO.BBS").c_str());
  EXPECT_EQ(EndCode(WriteExitInfo), 0);
  // The path as the system spells it, not in the door's DOS form.
  EXPECT_TRUE(ScreenShows("Error while opening: " + dir.File("EXITINFO.BBS") + " (Write)"));
  EXPECT_TRUE(ScreenShows("Please check this out and run again."));
  EXPECT_FALSE(dir.Exists("EXITINFO.BBS")) << "the write-back never creates the file";
}

// The end of a session: a caller who hung up, whose BBS has already
// removed EXITINFO.BBS, gets no write-back, no new file and no message;
// every other case is written back, or says why not, as before.
TEST_F(DropFilesTest, TheWriteBackAtTheEndSkipsAFileTheBbsRemovedAfterAHangUp) {
  const struct {
    bool carrier_gone;
    bool file_there;
    bool ends;  // with the message
  } cases[] = {{true, false, false}, {true, true, false}, {false, false, true}, {false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.carrier_gone ? "carrier gone" : "carrier there") + (c.file_there ? ", file" : ""));
    test::ResetDoorUnits();
    SetUp();
    dir.Write("EXITINFO.BBS", CallerFile());
    ReadExitInfo();
    if (!c.file_there) std::remove(dir.File("EXITINFO.BBS").c_str());
    EXPECT_EQ(EndCode([&] { WriteExitInfoAtEnd(c.carrier_gone); }), c.ends ? 0 : -1);
    EXPECT_EQ(ScreenShows("Error while opening"), c.ends);
    EXPECT_EQ(dir.Exists("EXITINFO.BBS"), c.file_there) << "the write-back never creates the file";
  }
}

// A writer on the other end of a FIFO, as a wrapper that converts drop
// files hands one over: it writes the bytes once the door opens the FIFO,
// and then closes it, or holds it open saying nothing more.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, std::string bytes, bool hold_open)
      : thread_([this, path, bytes = std::move(bytes), hold_open] {
          int fd = -1;
          while (!stop_ && (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (fd < 0) return;
          if (!bytes.empty()) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
          }
          while (hold_open && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          close(fd);
        }) {}
  ~FifoWriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(DropFilesTest, ADorInfoThatIsAFifoIsReadAsFarAsTheDoorNeedsIt) {
  ASSERT_EQ(mkfifo(dir.File("DORINFO1.DEF").c_str(), 0600), 0);
  {
    // The writer keeps the FIFO open: the fourth line is enough.
    FifoWriter writer(dir.File("DORINFO1.DEF"), "BBS\r\nSysop\r\nName\r\nCOM2\r\n", true);
    ReadDorInfo();
    EXPECT_EQ(Door().ComPort, 2);
  }
  {
    // A writer that says nothing while a request to end the door comes.
    FifoWriter writer(dir.File("DORINFO1.DEF"), "", true);
    platform::InstallTerminationHandlers();
    std::thread terminate([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(getpid(), SIGTERM);
    });
    EXPECT_EQ(EndCode(ReadDorInfo), 0);
    terminate.join();
    platform::ResetTermination();
  }
}

TEST_F(DropFilesTest, AnExitInfoThatIsNoRegularFileEndsTheStartNamingIt) {
  ASSERT_EQ(mkfifo(dir.File("EXITINFO.BBS").c_str(), 0600), 0);
  FifoWriter writer(dir.File("EXITINFO.BBS"), "", true);
  EXPECT_EQ(EndCode(ReadExitInfo), 0);
  EXPECT_TRUE(ScreenShows("\xFE Error opening EXITINFO.BBS! (READ)"));
  EXPECT_TRUE(ScreenShows(dir.File("EXITINFO.BBS") + " is a FIFO or pipe, not a regular file"))
      << test::ScreenRow(1) << "\n"
      << test::ScreenRow(2);
  EXPECT_FALSE(Door().ExitInfoLoaded);
}

// A RemoteAccess set-up whose CONFIG.RA is not found (RA unset or wrong)
// also writes DOOR32.SYS; its EXITINFO.BBS, written with it, tells it from a
// host that writes only DOOR32.SYS. An older one is a leftover.
TEST_F(DropFilesTest, ARemoteAccessSetUpThatLostItsConfigurationIsToldFromADoor32Host) {
  namespace fs = std::filesystem;
  test::TempDir ra;
  const struct {
    const char* name;
    const char* exit_info_in;  // "" (none), "here", "ra"
    int age_seconds;           // of EXITINFO.BBS against DOOR32.SYS; negative: newer
    bool ra_set;
    bool door32_named;
    bool remote_access;
  } cases[] = {
      {"newer, here", "here", -60, false, false, true},
      {"written together", "here", 0, false, false, true},
      {"newer, in RA's folder", "ra", -60, true, false, true},
      {"in RA's folder, RA unset", "ra", -60, false, false, false},
      {"a leftover", "here", 3600, true, false, false},
      {"none", "", 0, true, false, false},
      {"DOOR32 names the file", "here", -60, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.File("EXITINFO.BBS"));
    fs::remove(ra.File("EXITINFO.BBS"));
    dir.Write("DOOR32.SYS", "2\r\n-1\r\n");
    const std::string exit_info =
        std::string(c.exit_info_in) == "ra" ? ra.File("EXITINFO.BBS") : dir.File("EXITINFO.BBS");
    if (!std::string_view(c.exit_info_in).empty()) {
      std::FILE* file = std::fopen(exit_info.c_str(), "w");
      std::fclose(file);
      fs::last_write_time(exit_info, fs::last_write_time(dir.File("DOOR32.SYS")) - std::chrono::seconds(c.age_seconds));
    }
    if (c.ra_set) setenv("RA", ra.path().c_str(), 1);
    if (c.door32_named) setenv("DOOR32", dir.File("DOOR32.SYS").c_str(), 1);
    EXPECT_EQ(RemoteAccessWithoutItsConfiguration(ChooseDropFile()), c.remote_access);
    unsetenv("RA");
    unsetenv("DOOR32");
  }

  EXPECT_EQ(EndCode(EndForMissingConfiguration), 0);
  EXPECT_TRUE(ScreenShows("\xFE No BBS system detected, halting !"));
  EXPECT_TRUE(ScreenShows("RA is not set; no CONFIG.RA in " + dir.path())) << test::ScreenRow(2);
  test::ResetDoorUnits();
  SetUp();
  setenv("RA", (ra.path() + "/").c_str(), 1);
  EXPECT_EQ(EndCode(EndForMissingConfiguration), 0);
  unsetenv("RA");
  EXPECT_TRUE(ScreenShows("RA gives " + ra.path() + "; no CONFIG.RA in " + dir.path() + " and " + ra.path()))
      << test::ScreenRow(2);
}

TEST_F(DropFilesTest, LowerCaseFilesAreReadAndWrittenBackInPlace) {
  DemoBbsOptions options;
  options.lower_case_names = true;
  options.caller_node = 3;
  ASSERT_TRUE(MakeDemoBbs(dir.path(), options));
  ReadExitInfo();
  ReadDorInfo();
  EXPECT_EQ(ExitInfo().CallerName(), "Demo Caller");
  EXPECT_EQ(Door().NodeNumber, 3);
  ExitInfo().SetTimeLeft(5);
  WriteExitInfo();
  EXPECT_FALSE(std::filesystem::exists(dir.File("EXITINFO.BBS")));
  ExitInfoRecord written;
  written.SetBytes(0, dir.Read("exitinfo.bbs"));
  EXPECT_EQ(written.TimeLeft(), 5);
}

// Which drop file the door starts from when a host leaves several, as the
// RemoteAccess-compatible host writes four at once and another host three:
// EXITINFO.BBS (with CONFIG.RA), then DOOR32.SYS, DOOR.SYS, CHAIN.TXT and
// DORINFO1.DEF alone; a file DROPFILE names wins over the search.
TEST_F(DropFilesTest, TheFirstFormatOfTheTableThatIsThereWins) {
  namespace fs = std::filesystem;
  const auto lines = [](std::vector<std::string> each) {
    std::string text;
    for (const std::string& line : each) text += line + "\r\n";
    return text;
  };
  std::vector<std::string> door_sys(52, "0");
  door_sys[0] = "COM1:";
  door_sys[9] = "From DoorSys";
  door_sys[18] = "45";
  std::vector<std::string> chain(32, "0");
  chain[2] = "From Chain";
  chain[14] = "1";
  chain[15] = "2700";
  ExitInfoRecord exit_info;
  exit_info.SetCallerName("From ExitInfo");
  exit_info.SetBaudRate(38400);
  const std::map<std::string, std::string> files = {
      {"config.ra", std::string(100, '\0')},
      {"exitinfo.bbs", ImageBytes(exit_info)},
      {"door32.sys", "2\r\n-1\r\n38400\r\nBBS\r\n1\r\nFrom Door32\r\n\r\n10\r\n60\r\n1\r\n1\r\n"},
      {"door.sys", lines(door_sys)},
      {"chain.txt", lines(chain)},
      {"dorinfo1.def", lines({"BBS", "A", "B", "COM1", "38400", "0", "FROM", "DORINFO", "", "1", "10", "45", "-1"})},
      {"dorinfo3.def", lines({"BBS", "A", "B", "COM1", "38400", "0", "NODE", "THREE", "", "1", "10", "45", "-1"})},
  };
  const struct {
    std::vector<std::string> present;
    std::string variable;  // "NAME=file", the file in the folder
    std::string caller;    // the caller the door starts with; "refused" when it ends
    uint8_t node = 1;
  } cases[] = {
      // The RemoteAccess-compatible host: all its files at once.
      {{"config.ra", "exitinfo.bbs", "dorinfo1.def", "door.sys", "door32.sys"}, "", "From ExitInfo"},
      {{"config.ra", "dorinfo1.def", "door.sys", "door32.sys"}, "", "From Door32"},
      {{"config.ra", "dorinfo1.def", "door.sys"}, "", "From DoorSys"},
      // Beside CONFIG.RA, DORINFO1.DEF is EXITINFO.BBS's companion: the missing record is told.
      {{"config.ra", "dorinfo1.def"}, "", "refused"},
      // Without its CONFIG.RA, a RemoteAccess set-up is not taken for a host of the text formats.
      {{"exitinfo.bbs", "dorinfo1.def", "door.sys", "door32.sys"}, "", "refused"},
      {{"exitinfo.bbs", "door.sys"}, "", "refused"},
      // The host that writes CHAIN.TXT, DOOR.SYS and DOOR32.SYS.
      {{"chain.txt", "door.sys", "door32.sys"}, "", "From Door32"},
      {{"chain.txt", "door.sys"}, "", "From DoorSys"},
      {{"chain.txt", "dorinfo1.def"}, "", "From Chain"},
      {{"dorinfo1.def", "dorinfo3.def"}, "", "FROM DORINFO"},
      {{"dorinfo3.def"}, "", "NODE THREE", 3},
      // Named files.
      {{"config.ra", "exitinfo.bbs", "door32.sys", "chain.txt"}, "DROPFILE=chain.txt", "From Chain"},
      {{"exitinfo.bbs", "door32.sys", "dorinfo3.def"}, "DROPFILE=DorInfo3.Def", "NODE THREE", 3},
      {{"config.ra", "exitinfo.bbs", "door32.sys"}, "DROPFILE=exitinfo.bbs", "From ExitInfo"},
      {{"exitinfo.bbs", "door.sys", "door32.sys"}, "DOOR32=door32.sys", "From Door32"},
      // DOOR32 names the file where no EXITINFO.BBS is, as it always has.
      {{"config.ra", "exitinfo.bbs", "door32.sys"}, "DOOR32=door32.sys", "From ExitInfo"},
  };
  setenv("FOSSIL_COM1", "stdio", 1);
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& name : c.present) trace += name + " ";
    SCOPED_TRACE(trace + c.variable);
    test::ResetDoorUnits();
    SetUp();
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    for (const std::string& name : c.present) dir.Write(name, files.at(name));
    setenv("RA", dir.path().c_str(), 1);
    std::string variable;
    if (!c.variable.empty()) {
      variable = c.variable.substr(0, c.variable.find('='));
      setenv(variable.c_str(), dir.File(c.variable.substr(c.variable.find('=') + 1)).c_str(), 1);
    }
    const int end = EndCode([] {
      const DropFileChoice choice = ChooseDropFile();
      if (choice.without_config && RemoteAccessWithoutItsConfiguration(choice)) EndForMissingConfiguration();
      ReadDropFiles(choice);
    });
    if (!variable.empty()) unsetenv(variable.c_str());
    unsetenv("RA");
    if (c.caller == "refused") {
      EXPECT_EQ(end, 0);
      continue;
    }
    EXPECT_EQ(end, -1) << test::ScreenRow(1);
    EXPECT_EQ(ExitInfo().CallerName(), c.caller);
    EXPECT_EQ(Door().NodeNumber, c.node);
    EXPECT_EQ(SessionHasExitInfoFile(), c.caller == "From ExitInfo");
  }
  unsetenv("FOSSIL_COM1");

  // A DROPFILE of no format the door reads ends the start, naming it.
  test::ResetDoorUnits();
  setenv("DROPFILE", "/srv/bbs/node1/notes.txt", 1);
  EXPECT_EQ(EndCode(ChooseDropFile), 0);
  unsetenv("DROPFILE");
  EXPECT_TRUE(ScreenShows("\xFE DROPFILE names no drop file the door reads"));
  EXPECT_TRUE(
      ScreenShows("/srv/bbs/node1/notes.txt: the name is none of EXITINFO.BBS, DOOR32.SYS, DOOR.SYS, "
                  "CHAIN.TXT, DORINFO<n>.DEF"));
}

TEST_F(DropFilesTest, ComPortComesFromTheFourthCharacterOfTheFourthLine) {
  struct Case {
    std::string file;
    uint8_t port;
  };
  const Case cases[] = {
      {"BBS\r\nSys\r\nOp\r\nCOM1\r\n38400 BAUD,N,8,1\r\n", 1},
      {"BBS\r\nSys\r\nOp\r\nCOM2\r\n", 2},
      {"BBS\r\nSys\r\nOp\r\nCOM0\r\n", 0},
      {"BBS\nSys\nOp\nCOM3\n", 3},
      {"BBS\rSys\rOp\rCOM4\r", 4},
      {"BBS\r\nSys\r\nOp\r\nCOM5", 5},
      {"BBS\r\nSys\r\nOp\r\nCOM\r\n", 0},
      {"BBS\r\nSys\r\nOp\r\nCOMX\r\n", 0},
      {"BBS\r\nSys\r\nOp\r\n", 0},
      {"BBS\r\nSys\r\nCOM7\r\nCO\r\n", 0},  // never from an earlier line
      {"BBS\r\nSys\r\nOp\x1a\r\nCOM1\r\n", 0},
      {"", 0},
      {std::string(5000, 'x') + "\r\nSys\r\nOp\r\nCOM8\r\n", 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DorInfoComPort(c.file), c.port) << c.file.substr(0, 40);
    Door().ComPort = 9;
    dir.Write("DORINFO1.DEF", c.file);
    ReadDorInfo();
    EXPECT_EQ(Door().ComPort, c.port) << c.file.substr(0, 40);
  }
}

TEST_F(DropFilesTest, DorInfoIsLookedForInTheFolderOfItsKindOfSystemThenInTheOther) {
  test::TempDir system;
  Door().SystemDir = system.DosDirectory();
  const struct {
    bool multi_line;
    bool in_work, in_system;
    uint8_t port;
  } cases[] = {
      {false, true, true, 3},   // single line: the system folder's
      {true, true, true, 2},    // multi-line: the node's folder's
      {false, true, false, 2},  // a single-line host started elsewhere writes it there
      {true, false, true, 3},
      {false, false, false, 0},  // none: the port stays as it was
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.multi_line) + std::to_string(c.in_work) + std::to_string(c.in_system));
    ConfigImage().SetMultiLine(c.multi_line ? 1 : 0);
    std::remove(dir.File("DORINFO1.DEF").c_str());
    std::remove(system.File("DORINFO1.DEF").c_str());
    if (c.in_work) dir.Write("DORINFO1.DEF", "a\r\nb\r\nc\r\nCOM2\r\n");
    if (c.in_system) system.Write("DORINFO1.DEF", "a\r\nb\r\nc\r\nCOM3\r\n");
    Door().ComPort = 0;
    ReadDorInfo();
    EXPECT_EQ(Door().ComPort, c.port);
  }
}

std::string UserOnFile(std::initializer_list<std::pair<std::string, uint8_t>> callers) {
  std::string bytes;
  for (const auto& [name, node] : callers) {
    OnlineRecord record;
    record.SetBytes(0, RandomBytes(OnlineRecord::kSize, node));
    record.SetOnlineName(name);
    record.SetOnlineNode(node);
    bytes += ImageBytes(record);
  }
  return bytes;
}

TEST_F(DropFilesTest, TheCallerIsFoundInUserOnByExactName) {
  struct Case {
    std::string file;
    std::string caller;
    uint8_t node;
    int32_t index;
  };
  const std::string four = UserOnFile({{"Ann", 1}, {"Bob", 2}, {"", 3}, {"Demo Caller", 4}});
  const Case cases[] = {
      {four, "Demo Caller", 4, 3},
      {four, "DEMO CALLER", 1, -1},  // case counts
      {four, "Nobody", 1, -1},
      {four, "", 1, -1},  // a free slot is nobody's record
      {UserOnFile({{"Ann", 1}, {"Ann", 6}}), "Ann", 6, 1},
      {four.substr(0, 3 * 214 + 100), "Demo Caller", 1, -1},  // a broken last record is not read
  };
  for (const Case& c : cases) {
    Door().NodeNumber = 1;
    Door().UserOnIndex = -1;
    ExitInfo().SetCallerName(c.caller);
    dir.Write("USERON.BBS", c.file);
    ReadUserOn();
    EXPECT_EQ(Door().NodeNumber, c.node) << c.caller;
    EXPECT_EQ(Door().UserOnIndex, c.index) << c.caller;
    EXPECT_EQ(FindOnlineRecord(c.file, c.caller), c.index) << c.caller;
  }
}

TEST_F(DropFilesTest, WriteUserOnRewritesOnlyTheCallersRecord) {
  const std::string before = UserOnFile({{"Ann", 1}, {"Demo Caller", 2}, {"Bob", 3}});
  dir.Write("USERON.BBS", before);
  ExitInfo().SetCallerName("Demo Caller");
  ExitInfo().SetCallerHandle("Demo");
  ExitInfo().SetCallerLocation("Springfield");
  ReadUserOn();
  UserOnRecord().SetOnlineStatus(OnlineRecord::kStatusText);
  UserOnRecord().SetOnlineStatusText("Quelm");
  WriteUserOn();
  const std::string after = dir.Read("USERON.BBS");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 214), before.substr(0, 214));
  EXPECT_EQ(after.substr(428), before.substr(428));
  OnlineRecord record;
  record.SetBytes(0, after.substr(214, 214));
  EXPECT_EQ(record.OnlineName(), "Demo Caller");
  EXPECT_EQ(record.OnlineHandle(), "Demo");
  EXPECT_EQ(record.OnlineLocation(), "Springfield");
  EXPECT_EQ(record.OnlineStatusText(), "Quelm");
  EXPECT_EQ(record.OnlineNode(), 2);
}

TEST_F(DropFilesTest, WriteUserOnWithoutTheCallersRecordWritesNothing) {
  const std::string before = UserOnFile({{"Ann", 1}, {"Bob", 2}});
  dir.Write("USERON.BBS", before);
  ExitInfo().SetCallerName("Demo Caller");
  ReadUserOn();
  WriteUserOn();
  EXPECT_EQ(dir.Read("USERON.BBS"), before);
  std::remove(dir.File("USERON.BBS").c_str());
  ReadUserOn();
  WriteUserOn();
  EXPECT_FALSE(dir.Exists("USERON.BBS"));
  EXPECT_EQ(Door().NodeNumber, 1);
}

// The one splitter of the text drop files: the lines a file splits into,
// and the same lines whatever pieces it comes in (a CR LF cut in two is one
// line end).
TEST(DropFileLinesTest, SplitsAsTheBbsWritesAndAlikeInPieces) {
  struct Case {
    std::string file;
    size_t most;
    std::vector<std::string> lines;
    bool complete;
  };
  const Case cases[] = {
      {"a\r\nb\nc\rd", 9, {"a", "b", "c", "d"}, false},
      {"a\n\rb\r\r\nc\r\n", 9, {"a", "", "b", "", "c"}, false},
      {"a\r\nb\r\nc\r\n", 2, {"a", "b"}, true},
      {"a\r\nb\x1a\r\nc\r\n", 9, {"a", "b"}, true},
      {"\x1a", 9, {}, true},
      {"", 9, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> expected(c.lines.begin(), c.lines.end());
    EXPECT_EQ(DropFileTextLines(c.file, c.most), expected) << c.file;
    for (size_t cut = 0; cut <= c.file.size(); ++cut) {
      DropFileLineSplitter splitter(c.most);
      splitter.Scan(std::string_view(c.file).substr(0, cut));
      splitter.Scan(c.file);
      std::vector<std::string> lines;
      for (const DropFileLine& line : splitter.Lines()) lines.push_back(c.file.substr(line.offset, line.length));
      EXPECT_EQ(lines, c.lines) << c.file << " cut at " << cut;
      EXPECT_EQ(splitter.Complete(), c.complete) << c.file << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace quelm
