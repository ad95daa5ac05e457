// The BBS's configuration: finding the BBS, the images of CONFIG.RA and
// MODEM.RA, and the security levels of LIMITS.RA.
#include "door/core/ra_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/session/drop_files.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

// The end an operation took: its exit code, or nothing when it returned.
template <class Operation>
std::optional<platform::ProgramEnd> EndOf(Operation operation) {
  // Only ProgramEnd is caught. Any other exception passes through and fails the test, so an empty
  // result means that the operation really returned.
  try {
    operation();
  } catch (const platform::ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

// Each row is searched by itself, so a text that wraps onto the next row is not found.
bool ScreenShows(std::string_view text) {
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    if (test::ScreenRow(row).find(text) != std::string::npos) return true;
  }
  return false;
}

template <size_t N>
std::string ImageBytes(const ByteImage<N>& image) {
  // Built from the whole range, since an image is full of zero bytes at which a C string would
  // stop.
  return std::string(image.bytes().begin(), image.bytes().end());
}

// A door started in one folder (the node's) with RA naming another (the
// BBS's system folder).
class RaConfigTest : public test::DoorTest {
 protected:
  void SetUp() override {
    test::DoorTest::SetUp();
    ResetRaConfig();
    ResetDropFiles();
    // Remembered before the change of folder, because TearDown has to go back there.
    start_dir = platform::CurrentDirectory();
    ASSERT_EQ(platform::ChangeDirectory(platform::DosPath(node.path())), 0);
    DoorState& door = Door();
    door.WorkDir = node.DosDirectory();
    // The node's file is the starting value. Detection keeps it for a multi-line system and moves
    // it to the system folder for a single-line one.
    door.ExitInfoPath = door.WorkDir + "EXITINFO.BBS";
    // The RA variable is the one pointer from the node's folder to the BBS. Without it a test that
    // puts no CONFIG.RA in the node's folder would find no BBS.
    setenv("RA", system.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("RA");
    // The process must leave the node's folder before the TempDir members are destroyed, which
    // happens after TearDown.
    platform::ChangeDirectory(start_dir);
    ResetRaConfig();
    test::DoorTest::TearDown();
  }

  // A failed ASSERT here returns from this helper alone: the test is marked as failed but its next
  // lines still run.
  void MakeSystem(DemoBbsOptions options = {}) { ASSERT_TRUE(MakeDemoBbs(system.path(), options)); }

  test::TempDir node;
  test::TempDir system;
  std::string start_dir;
};

// The node's folder has no CONFIG.RA, so the search has to go on to the folder that RA names. The
// log name and the modem text show that both images were really filled from there.
TEST_F(RaConfigTest, ConfigurationOnlyInTheRaFolderIsFoundAndItsSystemDirectoryUsed) {
  MakeSystem();
  ASSERT_FALSE(EndOf(DetectRemoteAccess));
  const DoorState& door = Door();
  EXPECT_TRUE(door.BbsFound);
  EXPECT_TRUE(door.ConfigRead);
  EXPECT_EQ(door.SystemDir, system.DosDirectory());
  EXPECT_EQ(door.ExitInfoPath, system.DosDirectory() + "EXITINFO.BBS") << "a single-line system";
  EXPECT_EQ(ConfigImage().Version(), 0x202);
  EXPECT_EQ(ConfigImage().LogFile(), system.DosDirectory() + "RA.LOG");
  EXPECT_EQ(ModemImage().ErrorFreeText(), "ARQ");
}

TEST_F(RaConfigTest, ConfigurationInTheStartFolderComesFirst) {
  MakeSystem();
  // Made from the same demo settings and naming the same system folder, so the log name and the
  // multi-line flag are what tell which of the two files was read.
  ConfigRaImage local = DemoConfig(system.DosDirectory(), {});
  local.SetMultiLine(1);
  local.SetLogFile("LOCAL.LOG");
  // Written in lower case, so the search in the start folder must not depend on the spelling
  // either.
  node.Write("config.ra", ImageBytes(local));
  ASSERT_FALSE(EndOf(DetectRemoteAccess));
  EXPECT_EQ(ConfigImage().LogFile(), "LOCAL.LOG");
  EXPECT_EQ(Door().ExitInfoPath, node.DosDirectory() + "EXITINFO.BBS") << "a multi-line system";
}

TEST_F(RaConfigTest, StartsThatEndTheDoor) {
  struct Case {
    const char* name;
    bool config;
    uint16_t version;
    const char* message;
  };
  // 0x1FF is the highest version refused, one below the 0x200 that the next test accepts.
  const Case cases[] = {
      {"no configuration", false, 0x202, " \xFE No BBS system detected, halting !"},
      {"version 1.11", true, 0x1FF, " \xFE Incompatible Remote Access version"},
      {"version 0", true, 0, " \xFE Incompatible Remote Access version"},
  };
  for (const Case& c : cases) {
    // Every case starts afresh, or a configuration read or a message shown by the case before
    // could pass for its own.
    test::ResetDoorUnits();
    ResetRaConfig();
    DemoBbsOptions options;
    options.config_version = c.version;
    if (!c.config) options.leave_out = {DemoFile::kConfig};
    MakeSystem(options);
    // Leaves no CONFIG.RA behind from another case, whatever the order of the table. A file that
    // is not there is no error.
    if (!c.config) std::remove(system.File("CONFIG.RA").c_str());
    const std::optional<platform::ProgramEnd> end = EndOf(DetectRemoteAccess);
    ASSERT_TRUE(end) << c.name;
    // Exit code 0 without an error address is an orderly halt with a message, as opposed to a
    // run-time error.
    EXPECT_EQ(end->exit_code, 0) << c.name;
    EXPECT_FALSE(end->error_address) << c.name;
    EXPECT_TRUE(ScreenShows(c.message)) << c.name;
  }
}

TEST_F(RaConfigTest, VersionTwoIsTheOldestAccepted) {
  DemoBbsOptions options;
  options.config_version = 0x200;
  MakeSystem(options);
  EXPECT_FALSE(EndOf(DetectRemoteAccess));
}

TEST_F(RaConfigTest, MissingModemConfigurationIsReportedAndTheDoorGoesOn) {
  DemoBbsOptions options;
  options.leave_out = {DemoFile::kModem};
  MakeSystem(options);
  EXPECT_FALSE(EndOf(DetectRemoteAccess));
  EXPECT_TRUE(ScreenShows("\xFE Error opening MODEM.RA"));
  // The image stays as a new one is, so readers of the modem settings get blank values and no
  // remains of an earlier read.
  EXPECT_EQ(ModemImage(), ModemRaImage{});
}

TEST_F(RaConfigTest, LowerCaseFilesAndHostPathsOfALinuxBbs) {
  DemoBbsOptions options;
  options.lower_case_names = true;
  options.host_paths = true;
  MakeSystem(options);
  ASSERT_FALSE(EndOf(DetectRemoteAccess));
  // A host path keeps its own separator: the directory ends in a slash, where a DOS path ends in a
  // backslash.
  EXPECT_EQ(Door().SystemDir, system.path() + "/");
  EXPECT_EQ(ModemImage().ErrorFreeText(), "ARQ");
  // Going on to the drop files shows that lower-case names are found there too, and not just for
  // the configuration.
  ReadExitInfo();
  ReadDorInfo();
  EXPECT_EQ(ExitInfo().CallerName(), "Demo Caller");
  EXPECT_EQ(Door().UserOnIndex, 0);
}

// With the field empty, the folder from RA stays in use, and a backslash is added so that file
// names can be appended directly.
TEST_F(RaConfigTest, AConfigurationWithoutASystemDirectoryKeepsTheRaFolder) {
  MakeSystem();
  ConfigRaImage config = DemoConfig(system.DosDirectory(), {});
  config.SetSystemDirectory("");
  system.Write("CONFIG.RA", ImageBytes(config));
  ASSERT_FALSE(EndOf(DetectRemoteAccess));
  EXPECT_EQ(Door().SystemDir, system.path() + "\\");
}

TEST_F(RaConfigTest, PresetsStayWhereTheFileIsTooShortToCoverThem) {
  const std::string home = "\\doors\\quelm\\";
  PresetConfigImages(home);
  EXPECT_EQ(ConfigImage().LogFile(), home + "YARV.LOG");
  PresetConfigImages(std::string(70, 'h'));
  EXPECT_EQ(ConfigImage().LogFile(), std::string(60, 'h')) << "cut to the field";
  // Set again because the 70-character folder above has replaced the preset log name.
  PresetConfigImages(home);
  MakeSystem();
  const std::string full = ImageBytes(DemoConfig(system.DosDirectory(), {}));
  // 1526 bytes cover offsets 0 to 1525. Offset 1522 therefore takes the file's 0, while 1527 and
  // those after it keep the presets. A read that cleared the image first would lose them.
  system.Write("CONFIG.RA", full.substr(0, 1526));
  ASSERT_FALSE(EndOf(DetectRemoteAccess));
  const ConfigRaImage& image = ConfigImage();
  EXPECT_EQ(image.LogFile(), system.DosDirectory() + "RA.LOG") << "the file replaces the preset";
  EXPECT_EQ(image.U8(1522), 0) << "the file covers it";
  EXPECT_EQ(image.U8(1527), 15);
  EXPECT_EQ(image.ChatRequestForeground(), 7);
  EXPECT_EQ(image.U8(1543), 15);
  EXPECT_EQ(image.U8(2586), 15);
  EXPECT_EQ(image.U8(2953), 15);
}

// A LIMITS.RA of (level, minutes, download limit at every speed) records.
std::string LimitsFile(std::initializer_list<std::array<uint16_t, 3>> levels) {
  std::string bytes;
  for (const auto& [level, minutes, kilobytes] : levels) {
    // A new record for each level, so no field carries over from the one before.
    LimitsRecord record;
    record.SetLevel(level);
    record.SetTimeLimit(minutes);
    for (size_t offset = LimitsRecord::kDownloadLimits.offset; offset < LimitsRecord::kDownloadLimits.End(); offset += 2) {
      // Each speed's limit is the base plus the field's own offset, so the result tells which
      // field was read: with a base of 500, 508 can only come from offset 8.
      record.SetU16(offset, static_cast<uint16_t>(kilobytes + offset));
    }
    bytes += ImageBytes(record);
  }
  return bytes;
}

TEST_F(RaConfigTest, ApplyLimitsTakesTheFirstRecordOfTheHighestLevelNotAbove) {
  struct Case {
    std::string file;
    uint16_t level;
    int16_t used;
    uint16_t baud;
    uint16_t time_left;
    uint16_t download;
  };
  const std::string levels = LimitsFile({{10, 30, 100}, {50, 60, 500}, {100, 90, 1000}});
  // Time left is the record's limit less the minutes used, kept between 1 and 60000: 60 - 10 = 50,
  // 60 - 75 gives 1, and 65535 + 5 gives 60000 where 16 bits would wrap to 4. Level 99 takes the
  // record for 50, and of two equal levels the first wins. Level 5 finds none, so the limit counts
  // as 0: used 0 gives 1, used -7 gives 7. A record of level 0 is passed over. Baud rate 0 takes
  // the field at offset 26.
  const Case cases[] = {
      {levels, 50, 10, 2400, 50, 500 + 8},
      {levels, 99, 0, 300, 60, 500 + 4},
      {levels, 100, 0, 19200, 90, 1000 + 22},
      {levels, 50, 0, 38400, 60, 500 + 24},
      {levels, 50, 0, 0, 60, 500 + 26},
      {levels, 50, 60, 2400, 1, 500 + 8},
      {levels, 50, 75, 2400, 1, 500 + 8},
      {LimitsFile({{50, 60, 500}, {50, 20, 900}}), 50, 0, 2400, 60, 500 + 8},
      {levels, 5, 0, 2400, 1, 0},
      {levels, 5, -7, 2400, 7, 0},
      {LimitsFile({{0, 60, 500}}), 5, 0, 2400, 1, 0},
      // The session clock's bound: more would read as time used up.
      {LimitsFile({{20, 65535, 0}}), 20, -5, 2400, 60000, 8},
      {LimitsFile({{20, 65000, 0}}), 20, 0, 2400, 60000, 8},
      {LimitsFile({{20, 60000, 0}}), 20, 0, 2400, 60000, 8},
      // A damaged file that ends inside a record: its whole records count.
      {levels + "short", 50, 0, 2400, 60, 500 + 8},
  };
  for (const Case& c : cases) {
    ExitInfoRecord& exit_info = ExitInfo();
    exit_info.SetMinutesUsedToday(c.used);
    exit_info.SetBaudRate(c.baud);
    // The file changes between calls, so ApplyLimits has to read it anew each time; a kept copy
    // would fail the later rows.
    system.Write("LIMITS.RA", c.file);
    Door().SystemDir = system.DosDirectory();
    ApplyLimits(c.level);
    EXPECT_EQ(exit_info.SecurityLevel(), c.level);
    EXPECT_EQ(exit_info.TimeLeft(), c.time_left) << "level " << c.level << " used " << c.used;
    EXPECT_EQ(exit_info.DownloadLimitK(), c.download) << "level " << c.level << " baud " << c.baud;
  }
}

// The two files differ in minutes alone, so 33 can only come from the node's folder, and 60 would
// mean the system folder was read.
TEST_F(RaConfigTest, ApplyLimitsLooksInTheStartFolderFirst) {
  Door().SystemDir = system.DosDirectory();
  system.Write("LIMITS.RA", LimitsFile({{50, 60, 500}}));
  node.Write("limits.ra", LimitsFile({{50, 33, 500}}));
  ApplyLimits(50);
  EXPECT_EQ(ExitInfo().TimeLeft(), 33);
}

// Counts the times text occurs in haystack.
size_t Count(const std::string& haystack, const std::string& text) {
  size_t count = 0;
  // The search goes on one character after each hit, so overlapping hits count as well.
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++count;
  return count;
}

// A CONFIG.RA in the start folder that is a FIFO whose writer never writes,
// and a LIMITS.RA there that leads to /dev/zero, are missing files: the
// door takes the BBS's own, and the log names each once, however often the
// door looks. (Before, the first read waited for ever, deaf to SIGTERM, and
// the second never ended.)
TEST_F(RaConfigTest, AFifoOrADeviceInTheStartFolderIsAMissingFile) {
  MakeSystem();
  system.Write("LIMITS.RA", LimitsFile({{50, 60, 500}}));
  ASSERT_EQ(mkfifo(node.File("CONFIG.RA").c_str(), 0600), 0);
  // Opened for reading and writing, so the open does not wait for a reader. While this end is
  // open, a reader of the FIFO would wait for data and never see an end of file.
  const int writer = open(node.File("CONFIG.RA").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::filesystem::create_symlink("/dev/zero", node.File("LIMITS.RA"));
  // Until a CONFIG.RA is read, messages go to this log. The FIFO is met before that and the device
  // after it, which is why the two counts below look in different files.
  ConfigImage().SetLogFile(node.DosDirectory() + "START.LOG");
  // The door runs in a child, so that a read which never ends cannot hang the whole test program.
  const pid_t child = fork();
  if (child == 0) {
    // If the child hangs, SIGALRM kills it after ten seconds. It has then not exited by itself,
    // and WIFEXITED below is false.
    alarm(10);
    // The exit status tells the parent what failed: 2 for detection, 3 for the limits. _exit skips
    // destructors and exit handlers, which would otherwise remove the parent's folders from inside
    // the child.
    if (EndOf(DetectRemoteAccess) || !Door().ConfigRead || Door().SystemDir != system.DosDirectory()) _exit(2);
    // Three looks at the same device must leave a single line in the log.
    for (int look = 0; look < 3; ++look) ApplyLimits(50);
    _exit(ExitInfo().TimeLeft() == 60 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(writer);
  ASSERT_TRUE(WIFEXITED(status)) << "the door waited or spun on a FIFO or a device";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Count(node.Read("START.LOG"), node.File("CONFIG.RA") + " is a FIFO or pipe, not a regular file: not used."),
            1u)
      << node.Read("START.LOG");
  EXPECT_EQ(Count(system.Read("RA.LOG"), node.File("LIMITS.RA") + " is a device, not a regular file: not used."), 1u)
      << system.Read("RA.LOG");
}

// A missing LIMITS.RA differs from one without a fitting record: that one brings the time down to
// 1 minute and the download limit to 0, while here both stay as they were.
TEST_F(RaConfigTest, WithoutLimitsOnlyTheLevelChanges) {
  Door().SystemDir = system.DosDirectory();
  ExitInfo().SetTimeLeft(44);
  ExitInfo().SetDownloadLimitK(123);
  ApplyLimits(70);
  EXPECT_EQ(ExitInfo().SecurityLevel(), 70);
  EXPECT_EQ(ExitInfo().TimeLeft(), 44);
  EXPECT_EQ(ExitInfo().DownloadLimitK(), 123);
}

TEST_F(RaConfigTest, ChooseLimitsLooksOnlyAtWholeRecords) {
  const std::string file = LimitsFile({{10, 30, 100}, {50, 60, 500}});
  EXPECT_EQ(ChooseLimits(file, 60).Level(), 50);
  // 159 bytes hold the first record whole and the second only in part, so level 50 is out of reach
  // and 10 is chosen. With no record at all, the result is a blank one of level 0.
  EXPECT_EQ(ChooseLimits(file.substr(0, 159), 60).Level(), 10);
  EXPECT_EQ(ChooseLimits("", 60).Level(), 0);
}

TEST_F(RaConfigTest, IndexedFieldsOutsideTheirRangeReadEmpty) {
  ConfigRaImage& image = ConfigImage();
  image.SetSysopMacro(10, "last");
  // Macros count from 1 to 10 and weekdays from 0 to 6. A set outside the range must write
  // nothing: a start time for weekday 7 would land on the end time for weekday 0.
  image.SetSysopMacro(11, "none");
  image.SetPagingStart(6, "07:00");
  image.SetPagingStart(7, "99:99");
  EXPECT_EQ(image.SysopMacro(10), "last");
  // ElementOffset counts from 0, so macro 10 is element 9. Its first byte is the length of the
  // text, 4 for "last".
  EXPECT_EQ(image.U8(ConfigRaImage::kSysopMacros.ElementOffset(9)), 4);
  EXPECT_EQ(image.SysopMacro(0), "");
  EXPECT_EQ(image.SysopMacro(11), "");
  EXPECT_EQ(image.PagingStart(6), "07:00");
  EXPECT_EQ(image.PagingStart(-1), "");
  EXPECT_EQ(image.PagingEnd(0), "") << "the end times follow the start times";
}

}  // namespace
}  // namespace quelm
