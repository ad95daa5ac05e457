// The paging state: PAGESTAT.RA as the BBS and the door share it, and
// whether paging is allowed now by the state and today's paging hours.
#include "door/supervision/paging_state.h"

#include <gtest/gtest.h>

#include <string>

#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

// Each test has its own BBS folder for PAGESTAT.RA and a fake clock to set, so both things that
// decide paging, the stored state and the time of day, are in the test's hands.
class PagingStateTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // Set after the base's set-up, so that nothing done there can replace it.
    Door().SystemDir = bbs.DosDirectory();
  }
  // Moves the time of day and leaves the date alone, so the weekday stays kToday.
  void At(int hour, int minute) {
    fakes.clock.start.hour = hour;
    fakes.clock.start.minute = minute;
  }
  // Paging hours for the fake clock's weekday, and other hours for the rest
  // of the week, so that the weekday is seen to count.
  static void PagingHoursToday(const std::string& start, const std::string& end) {
    for (int weekday = 0; weekday < 7; ++weekday) {
      // The other days get 00:00 to 00:01. Both ends are themselves outside the hours, so no
      // minute is allowed on those days, and a lookup of the wrong weekday fails every row that
      // expects paging.
      ConfigImage().SetPagingStart(weekday, weekday == kToday ? start : "00:00");
      ConfigImage().SetPagingEnd(weekday, weekday == kToday ? end : "00:01");
    }
  }
  static constexpr int kToday = 2;  // the fake clock's day, a Tuesday

  test::TempDir bbs;
};

struct FileCase {
  const char* content;  // nullptr: no file
  PagingState state;
};

// Blanks around the number and a plus sign are accepted, and a line end or ^Z ends it. The number
// is cut to its low byte: 258 is 0x102 and gives 2, -1 gives 255. Text that is no number, an empty
// first line or a number too large gives 1, the same as no file.
const FileCase kFiles[] = {
    {nullptr, 1},     {"1\r\n", 1}, {"2\r\n", 2},   {"3\r\n", 3},      {"3", 3},   {" 3 \r\n", 3},
    {"+2\r\n", 2},    {"2\n", 2},   {"3\x1a", 3},    {"2\r\n3\r\n", 2}, {"", 1},    {"\r\n3\r\n", 1},
    {"3x\r\n", 1},    {"x3\r\n", 1}, {"++3\r\n", 1}, {"3 3\r\n", 1},    {"258\r\n", 2},  // the low byte
    {"-1\r\n", 255},  {"99999999999\r\n", 1},
};

TEST_F(PagingStateTest, TheFirstLineOfTheFileIsTheState) {
  for (const FileCase& row : kFiles) {
    SCOPED_TRACE(row.content ? ::testing::PrintToString(std::string(row.content)) : "no file");
    // Clears away the file of the row before, so that a null row really runs without one.
    platform::DeleteFile(bbs.DosDirectory() + "PAGESTAT.RA");
    if (row.content) bbs.Write("PAGESTAT.RA", row.content);
    EXPECT_EQ(ReadPagingState(), row.state);
  }
}

// The file already there in lower case must be reused and its second line dropped. A new file in
// another spelling would leave two on a case-sensitive disk, and the BBS could go on reading the
// old one.
TEST_F(PagingStateTest, WritingReplacesTheFileAsTheBbsSpellsIt) {
  bbs.Write("pagestat.ra", "1\r\nsomething the BBS left\r\n");
  WritePagingState(paging_state::kOn);
  EXPECT_EQ(bbs.Read("pagestat.ra"), "3\r\n");
  EXPECT_FALSE(bbs.Exists("PageStat.RA"));
  EXPECT_EQ(ReadPagingState(), paging_state::kOn);
  WritePagingState(paging_state::kOff);
  EXPECT_EQ(bbs.Read("pagestat.ra"), "2\r\n");
}

TEST_F(PagingStateTest, AFileThatCannotBeWrittenIsARunTimeError) {
  Door().SystemDir = bbs.DosDirectory() + "MISSING\\";
  // RunProgram turns the run-time error into an exit code, which keeps it from ending the test
  // program.
  const int exit_code = platform::RunProgram([] { WritePagingState(paging_state::kOff); }, [](const char*) {});
  EXPECT_EQ(exit_code, platform::kPathNotFound);
}

// The fake clock, and another node that lets go of the file at a chosen wait.
class ReleasingClock final : public platform::Clock {
 public:
  // The clock keeps references to the base clock and the file, so both must outlive it. Waits are
  // counted from 1.
  ReleasingClock(test::FakeClock& base, platform::DosFile& held, int64_t release_at_wait)
      : base_(base), held_(held), release_at_wait_(release_at_wait) {}
  int64_t MonotonicNanoseconds() override { return base_.MonotonicNanoseconds(); }
  platform::DateTime Now() override { return base_.Now(); }
  void WaitUntil(int64_t deadline, std::span<const int> descriptors) override {
    // The base clock waits first, so the file is let go after the chosen wait has passed and the
    // next try finds it free.
    base_.WaitUntil(deadline, descriptors);
    if (++waits == release_at_wait_) held_.Close();
  }
  int64_t waits = 0;

 private:
  test::FakeClock& base_;
  platform::DosFile& held_;
  int64_t release_at_wait_;
};

TEST_F(PagingStateTest, AnotherNodeHoldingTheFileIsWaitedForBriefly) {
  // A release at wait 3 comes in time for a later try. Wait 1000 stands for a file that is never
  // let go: the writer must give up before it gets there.
  for (const int64_t release_at_wait : {3, 1000}) {
    SCOPED_TRACE(release_at_wait);
    bbs.Write("PAGESTAT.RA", "1\r\n");
    platform::DosFile reader;
    // Open for reading with writing denied to others, which is what makes the writer's open fail.
    ASSERT_EQ(reader.Open(bbs.DosDirectory() + "PAGESTAT.RA", platform::file_mode::kReadDenyWrite), 0);
    ReleasingClock clock(fakes.clock, reader, release_at_wait);
    platform::InstallClock(&clock);
    const int exit_code = platform::RunProgram([] { WritePagingState(paging_state::kOn); }, [](const char*) {});
    // The fake clock goes back in before the local one leaves scope, or the platform would keep a
    // pointer to a dead object.
    platform::InstallClock(&fakes.clock);
    if (release_at_wait == 3) {
      EXPECT_EQ(exit_code, 0);
      EXPECT_EQ(bbs.Read("PAGESTAT.RA"), "3\r\n");
    } else {
      EXPECT_EQ(exit_code, platform::kAccessDenied);
      EXPECT_GT(clock.waits, 0) << "tried again before giving up";
      EXPECT_EQ(bbs.Read("PAGESTAT.RA"), "1\r\n") << "a held file is left whole";
    }
  }
}

struct HoursCase {
  const char* start;
  const char* end;
  int hour;
  int minute;
  bool allowed;
};

// Neither the start nor the end minute is allowed. With start before end, the time must lie
// between them; otherwise it must be after the start or before the end, so 22:00 to 06:00 allows
// 23:00 and 05:59 but not 12:00. Empty hours need a rule of their own: read as 00:00 to 00:00 they
// would refuse midnight.
const HoursCase kHours[] = {
    {"08:00", "22:00", 8, 0, false},  {"08:00", "22:00", 8, 1, true},   {"08:00", "22:00", 21, 59, true},
    {"08:00", "22:00", 22, 0, false}, {"08:00", "22:00", 3, 0, false},
    // Over midnight.
    {"22:00", "06:00", 23, 0, true},  {"22:00", "06:00", 5, 59, true},  {"22:00", "06:00", 0, 0, true},
    {"22:00", "06:00", 6, 0, false},  {"22:00", "06:00", 12, 0, false}, {"22:00", "06:00", 22, 0, false},
    // Start and end the same: every minute but that one.
    {"12:00", "12:00", 12, 0, false}, {"12:00", "12:00", 12, 1, true},
    // No hours configured (no CONFIG.RA read): always.
    {"", "", 0, 0, true},             {"", "", 12, 34, true},           {"", "", 23, 59, true},
};

TEST_F(PagingStateTest, PagingHoursDecideInStateOne) {
  // A state of 7 is neither off nor on, so the hours decide as they do for 1. The cast is needed
  // because a bare nullptr among string literals leaves the list without a single type.
  for (const char* file : {static_cast<const char*>(nullptr), "1\r\n", "7\r\n"}) {
    platform::DeleteFile(bbs.DosDirectory() + "PAGESTAT.RA");
    if (file) bbs.Write("PAGESTAT.RA", file);
    for (const HoursCase& row : kHours) {
      SCOPED_TRACE(std::string(file ? file : "no file") + row.start + "-" + row.end + " at " +
                   std::to_string(row.hour) + ":" + std::to_string(row.minute));
      PagingHoursToday(row.start, row.end);
      At(row.hour, row.minute);
      EXPECT_EQ(PagingAllowed(), row.allowed);
    }
  }
}

TEST_F(PagingStateTest, OffAndOnOverrideTheHours) {
  PagingHoursToday("08:00", "22:00");
  // 3:00 lies outside the hours and 12:00 inside, so each state is seen to go against the hours
  // once: off at 12:00 and on at 3:00.
  for (const int hour : {3, 12}) {
    At(hour, 0);
    WritePagingState(paging_state::kOff);
    EXPECT_FALSE(PagingAllowed()) << hour;
    WritePagingState(paging_state::kOn);
    EXPECT_TRUE(PagingAllowed()) << hour;
  }
}

}  // namespace
}  // namespace quelm
