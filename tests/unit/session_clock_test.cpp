// The session clock on a fake clock: minutes taken off the time left with
// their warnings and the end at zero, the carrier watch, inactivity through
// the default hook, the live fields of the status line, AdjustTime, the
// frozen clock, midnight, and the event wait that wakes the door only when
// a deadline needs it yet acts on the same ticks as polling every tick.
#include "door/supervision/session_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "door/supervision/status_line.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/key_input.h"
#include "door/terminal/multitasker.h"
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "platform/runtime.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using test::Caller;

constexpr int64_t kSecond = 1'000'000'000;
constexpr std::string_view kCarrierLost = "Carrier lost.\r\n";
constexpr std::string_view kInactivityLogLine = "Keyboard inactivity timeout. User disconnected.\r\n";

class SessionClockTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    StartSession(fakes.clock);
  }
  void TearDown() override {
    platform::InstallClock(&fakes.clock);
    ConfigImage().Clear();
    DoorTest::TearDown();
  }

  // A caller with an hour left on status page 1, the default hooks, and the
  // first tick taken, as door start-up leaves it.
  void StartSession(platform::Clock& clock, uint8_t page = 1, uint16_t time_left = 60) {
    platform::InstallClock(&clock);
    fakes.line.carrier = true;
    fakes.line.dtr_dropped = false;
    test::ResetDoorUnits();
    ConfigImage().Clear();
    ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
    test::ActivateDoor(Caller::kAnsi, page);
    Door().ExitInfoLoaded = true;
    ExitInfo().SetTimeLeft(time_left);
    ExitInfo().SetMinutesUsedToday(10);
    ShowStatusPage(static_cast<uint8_t>(page + kForcedPageOffset));
    InstallSessionEventHooks();
    SessionTick();
    fakes.line.TakeSent();
  }

  // Waits for keys that never come, as GetKey does, for that long; the exit
  // code if the session ended.
  std::optional<int> IdleFor(int64_t nanoseconds, bool every_tick = false) {
    const int64_t end = fakes.clock.MonotonicNanoseconds() + nanoseconds;
    try {
      while (fakes.clock.MonotonicNanoseconds() < end) {
        PollKeys();
        if (every_tick) {
          platform::IdleWaitForTick();
        } else {
          ReleaseTimeSlice();
        }
      }
    } catch (const platform::ProgramEnd& ended) {
      return ended.exit_code;
    }
    return std::nullopt;
  }
  std::optional<int> Poll() {
    try {
      PollKeys();
    } catch (const platform::ProgramEnd& ended) {
      return ended.exit_code;
    }
    return std::nullopt;
  }
  std::string Log() const { return bbs.Exists("RA.LOG") ? bbs.Read("RA.LOG") : ""; }
  static std::string Row(int row) { return test::ScreenRow(row); }

  test::TempDir bbs;
};

std::string Warning(int minutes) {
  return "WARNING -- Time remaining: " + std::to_string(minutes) + " minutes!\a\r\n";
}
constexpr std::string_view kLimitExceeded = "Sorry, daily time limit exceeded -- call back tomorrow.\r\n";

// The caller's text without the colour codes: the prompts' colours go out
// as ANSI codes before each text.
std::string Text(const std::string& sent) {
  std::string text;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\x1b') {
      while (i < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[i]))) ++i;
      continue;
    }
    text.push_back(sent[i]);
  }
  return text;
}

struct MinuteCase {
  uint16_t time_left;
  int minutes;                 // idle minutes (and a second) waited
  std::string caller_text;     // what the caller is told meanwhile
  bool ends;
  uint16_t time_left_after;
};

TEST_F(SessionClockTest, MinutesTakeTimeLeftWarnAndEndAtZero) {
  const MinuteCase cases[] = {
      {60, 1, "", false, 59},
      {5, 2, Warning(3), false, 3},
      {3, 3, Warning(2) + Warning(1) + std::string(kLimitExceeded), true, 0},
      {1, 1, std::string(kLimitExceeded), true, 0},
      // A count the BBS took below zero is used up: it counts on down, the
      // hook hears nothing it shows, and the record gets the count back.
      {65000, 1, "", true, 64999},
      {60001, 1, "", true, 60000},
  };
  for (const MinuteCase& row : cases) {
    SCOPED_TRACE("time left " + std::to_string(row.time_left));
    StartSession(fakes.clock, 1, row.time_left);
    SysopHooks().InactivityHook = nullptr;
    const std::optional<int> ended = IdleFor(row.minutes * 60 * kSecond + kSecond);
    EXPECT_EQ(Text(fakes.line.TakeSent()), row.caller_text);
    EXPECT_EQ(ended, row.ends ? std::optional<int>(0) : std::nullopt);
    EXPECT_EQ(ExitInfo().TimeLeft(), row.time_left_after);
    EXPECT_EQ(ExitInfo().MinutesUsedToday(), 10 + row.minutes);
  }
}

TEST_F(SessionClockTest, MinutesBetweenTwoPollsAreTakenInOrderAndTheLimitToldOnce) {
  const struct {
    uint16_t time_left;
    std::vector<uint16_t> heard;
    std::string caller_text;
    bool ends;
  } cases[] = {
      {4, {3, 2}, Warning(3) + Warning(2), false},
      // The message's own output polls, and the second minute is due there.
      {1, {0}, std::string(kLimitExceeded), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("time left " + std::to_string(c.time_left));
    StartSession(fakes.clock, 1, c.time_left);
    std::vector<uint16_t> heard;
    SysopHooks().TimeLeftHook = [&heard](uint16_t left) {
      heard.push_back(left);
      DefaultTimeLeftHook(left);
    };
    fakes.clock.Advance(121 * kSecond);
    EXPECT_EQ(Poll(), c.ends ? std::optional<int>(0) : std::nullopt);
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(Text(fakes.line.TakeSent()), c.caller_text);
    EXPECT_EQ(ExitInfo().MinutesUsedToday(), 10 + static_cast<int>(c.heard.size()));
  }
}

TEST_F(SessionClockTest, ALongGapBetweenPollsTakesAnHourAtMost) {
  StartSession(fakes.clock, 1, 100);
  SysopHooks() = SysopHookTable{};
  fakes.clock.Advance(70 * 60 * kSecond);
  EXPECT_EQ(Poll(), std::nullopt);
  // 65535 ticks are gathered at most, rather than the count wrapping.
  EXPECT_EQ(ExitInfo().TimeLeft(), 40);
  EXPECT_EQ(ExitInfo().MinutesUsedToday(), 70);
}

TEST_F(SessionClockTest, ALostCarrierEndsTheSessionWithItsLogLine) {
  const struct {
    Caller caller;
    bool ends;
  } cases[] = {{Caller::kAnsi, true}, {Caller::kPlain, true}, {Caller::kLocal, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(static_cast<int>(row.caller));
    StartSession(fakes.clock);
    test::ActivateDoor(row.caller, 1);
    fakes.line.carrier = false;
    fakes.line.TakeSent();
    EXPECT_EQ(Poll(), row.ends ? std::optional<int>(0) : std::nullopt);
    EXPECT_EQ(Log().find(kCarrierLost) != std::string::npos, row.ends) << Log();
    EXPECT_EQ(fakes.line.TakeSent(), "") << "nothing is written to the caller";
    fakes.line.carrier = true;
    bbs.Write("RA.LOG", "");
  }
}

TEST_F(SessionClockTest, ALineLostDuringAKeyWaitIsNoticedWithinASecond) {
  test::ActingClock clock{fakes.clock};
  StartSession(clock);
  // The carrier goes at some moment of the fifth wait, which no descriptor
  // reports (a serial line's DCD): the wait still ends within a second.
  int64_t last_seen = 0;
  int waits = 0;
  clock.on_wait = [&] {
    if (++waits == 4) last_seen = fakes.clock.MonotonicNanoseconds();
    if (waits == 5) fakes.line.carrier = false;
  };
  try {
    GetKey();
    FAIL() << "the session did not end";
  } catch (const platform::ProgramEnd& ended) {
    EXPECT_EQ(ended.exit_code, 0);
  }
  EXPECT_EQ(waits, 5) << "ended at the first poll after the carrier went";
  EXPECT_LE(fakes.clock.MonotonicNanoseconds() - last_seen, kSecond);
  EXPECT_NE(Log().find(kCarrierLost), std::string::npos);
}

TEST_F(SessionClockTest, InactivityWarnsAfterThreeMinutesAndDisconnectsAfterFour) {
  ExitInfo().SetTimeLeft(60);
  std::vector<uint32_t> idle_ticks;
  SysopHooks().InactivityHook = [&idle_ticks](uint16_t minutes) {
    idle_ticks.push_back(KeyInput().IdleTicks);
    return DefaultInactivityHook(minutes);
  };
  EXPECT_EQ(IdleFor(3 * 60 * kSecond + kSecond), std::nullopt);
  EXPECT_EQ(Text(fakes.line.TakeSent()), "You are about to be disconnected for inactivity!\a\r\n");
  EXPECT_EQ(IdleFor(60 * kSecond), 0);
  EXPECT_EQ(Text(fakes.line.TakeSent()), "* User Inactivity Timeout, Disconnecting *\a\r\n");
  EXPECT_TRUE(fakes.line.dtr_dropped);
  EXPECT_NE(Log().find(kInactivityLogLine), std::string::npos) << Log();
  // Each call needs more than a minute of idle ticks since the one before.
  EXPECT_EQ(idle_ticks, (std::vector<uint32_t>{1093, 2186, 3279, 4372}));
  EXPECT_EQ(ExitInfo().TimeLeft(), 56);
}

TEST_F(SessionClockTest, AFrozenClockCostsNoTimeAndNoIdleTime) {
  SetClockFrozen(true);
  fakes.clock.Advance(5 * 60 * kSecond);
  SetClockFrozen(false);
  EXPECT_EQ(Poll(), std::nullopt);
  EXPECT_EQ(ExitInfo().TimeLeft(), 60);
  EXPECT_LT(KeyInput().IdleTicks, 2);
  EXPECT_EQ(IdleFor(61 * kSecond), std::nullopt);
  EXPECT_EQ(ExitInfo().TimeLeft(), 59) << "and runs on after it";
}

TEST_F(SessionClockTest, ASessionAcrossMidnightLosesAtMostOnePollInterval) {
  fakes.clock.start = {2026, 12, 22, 2, 23, 59, 30, 0};
  StartSession(fakes.clock);
  SysopHooks().InactivityHook = nullptr;
  // Two minutes and two seconds: at most a second's ticks are lost where
  // the count restarts.
  EXPECT_EQ(IdleFor(122 * kSecond), std::nullopt);
  EXPECT_LT(platform::BiosTicks(), 3000u) << "the count restarted";
  EXPECT_EQ(ExitInfo().TimeLeft(), 58);
}

// A line that reports its own hang-up is not looked at every second: the
// door sleeps from one deadline to the next, and the wake-up after midnight
// still counts the ticks since the one before, session and idle alike.
TEST_F(SessionClockTest, DeadlineWaitsAcrossMidnightLoseNoTicks) {
  fakes.line.reports_hang_up = true;
  fakes.clock.start = {2026, 12, 22, 2, 23, 59, 30, 0};
  StartSession(fakes.clock);
  const int64_t waits_before = fakes.clock.waits;
  EXPECT_EQ(IdleFor(122 * kSecond), std::nullopt);
  fakes.line.reports_hang_up = false;
  EXPECT_LT(fakes.clock.waits - waits_before, 10) << "the door slept from deadline to deadline";
  EXPECT_LT(platform::BiosTicks(), 3000u) << "the count restarted";
  EXPECT_EQ(ExitInfo().TimeLeft(), 58);
  EXPECT_GE(KeyInput().IdleTicks, 2 * kTicksPerSessionMinute);
}

TEST_F(SessionClockTest, PageOneShowsTheTimeLeftAndTheChatFlagAsTheyChange) {
  EXPECT_EQ(Row(25).substr(22, 10), "60 mins   ");
  EXPECT_EQ(IdleFor(61 * kSecond), std::nullopt);
  EXPECT_EQ(Row(25).substr(22, 10), "59 mins   ");
  ExitInfo().SetWantsChat(true);
  EXPECT_EQ(Poll(), std::nullopt);
  EXPECT_EQ(Row(25).substr(56, 12), "[WANTS CHAT]");
  ExitInfo().SetWantsChat(false);
  EXPECT_EQ(Poll(), std::nullopt);
  EXPECT_EQ(Row(25).substr(56, 12), std::string(12, ' '));
  AdjustTime(5);
  EXPECT_EQ(Row(25).substr(22, 10), "64 mins   ");
}

TEST_F(SessionClockTest, PageFourShowsTheClockAboutOnceAMinute) {
  StartSession(fakes.clock, 4);
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:12:00]");
  EXPECT_EQ(IdleFor(59 * kSecond), std::nullopt);
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:12:00]");
  EXPECT_EQ(IdleFor(2 * kSecond), std::nullopt);
  EXPECT_EQ(Row(24).substr(67, 12), "[Time:12:01]");
}

struct AdjustCase {
  uint16_t time_left;
  int16_t minutes;
  uint16_t time_left_after;
  int16_t used_after;  // from 10
};

TEST_F(SessionClockTest, AdjustTimeGivesAndTakesMinutesWithinBounds) {
  const AdjustCase cases[] = {
      {10, 1, 11, 9},
      {10, -3, 7, 13},
      {10, 0, 10, 10},
      // Never below zero and never past the used-up mark.
      {2, -5, 0, 12},
      {kMostTimeLeft - 1, 3, kMostTimeLeft, 9},
  };
  for (const AdjustCase& row : cases) {
    SCOPED_TRACE(std::to_string(row.time_left) + " by " + std::to_string(row.minutes));
    StartSession(fakes.clock, 1, row.time_left);
    AdjustTime(row.minutes);
    EXPECT_EQ(ExitInfo().TimeLeft(), row.time_left_after);
    EXPECT_EQ(ExitInfo().MinutesUsedToday(), row.used_after);
  }
}

TEST_F(SessionClockTest, TimeTakenToZeroEndsTheSessionAtTheNextMinute) {
  AdjustTime(-60);
  EXPECT_EQ(ExitInfo().TimeLeft(), 0);
  EXPECT_EQ(Text(fakes.line.TakeSent()), "") << "no end before the minute";
  EXPECT_EQ(IdleFor(61 * kSecond), 0);
  EXPECT_EQ(Text(fakes.line.TakeSent()), kLimitExceeded);
  EXPECT_EQ(ExitInfo().TimeLeft(), 0);
  EXPECT_EQ(ExitInfo().MinutesUsedToday(), 71);
}

TEST_F(SessionClockTest, TakeMinuteNowDropsTheTicksGatheredTowardsTheMinute) {
  EXPECT_EQ(IdleFor(30 * kSecond), std::nullopt);
  TakeMinuteNow();
  EXPECT_EQ(ExitInfo().TimeLeft(), 59);
  EXPECT_EQ(IdleFor(59 * kSecond), std::nullopt);
  EXPECT_EQ(ExitInfo().TimeLeft(), 59) << "the next minute is a whole one";
  EXPECT_EQ(IdleFor(2 * kSecond), std::nullopt);
  EXPECT_EQ(ExitInfo().TimeLeft(), 58);
}

TEST_F(SessionClockTest, WithoutTheCallersRecordNoMinutesAreTaken) {
  Door().ExitInfoLoaded = false;
  ExitInfo().SetTimeLeft(0);
  EXPECT_EQ(IdleFor(120 * kSecond), std::nullopt);
  EXPECT_EQ(ExitInfo().TimeLeft(), 0);
}

TEST_F(SessionClockTest, DoorClockScaleMakesMinutesPassQuickly) {
  const struct {
    const char* value;
    int64_t wait;
    uint16_t time_left_after;
  } cases[] = {
      {"60", kSecond + kSecond / 10, 59},  // a minute a second
      {"3600", kSecond, 0},                // an hour a second: the hour is gone
      {"0", 61 * kSecond, 59},             // not a scale: real minutes
      {"many", 61 * kSecond, 59},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value);
    setenv("DOOR_CLOCK_SCALE", row.value, 1);
    StartSession(fakes.clock);
    SysopHooks() = SysopHookTable{};
    EXPECT_EQ(IdleFor(row.wait), row.time_left_after == 0 ? std::optional<int>(0) : std::nullopt);
    EXPECT_EQ(ExitInfo().TimeLeft(), row.time_left_after);
  }
  unsetenv("DOOR_CLOCK_SCALE");
  ResetSessionClock();
  EXPECT_EQ(SessionClock().ClockScale, 1);
}

// What happened in an idle session, at which tick from the start.
struct Event {
  uint32_t tick;
  std::string what;
  bool operator==(const Event&) const = default;
};
void PrintTo(const Event& event, std::ostream* out) { *out << event.tick << ": " << event.what; }

struct IdleRun {
  std::vector<Event> events;
  std::string sent;
  std::optional<int> exit_code;
  int64_t waits = 0;
};

class EventWaitTest : public SessionClockTest {
 protected:
  // Five minutes left, the clock of status page 4 shown, no key: minutes,
  // warnings, the inactivity warning and the disconnection, each noted with
  // its tick.
  IdleRun RunIdleSession(bool every_tick, bool line_reports_hang_up) {
    test::FakeClock clock;
    fakes.line.reports_hang_up = line_reports_hang_up;
    StartSession(clock, 4, 5);
    const uint32_t start = platform::BiosTicks();
    IdleRun run;
    const auto note = [&run, start](std::string what) {
      run.events.push_back({platform::BiosTicks() - start, std::move(what)});
    };
    SysopHooks().TimeLeftHook = [note](uint16_t left) {
      note("time left " + std::to_string(left));
      DefaultTimeLeftHook(left);
    };
    SysopHooks().InactivityHook = [note](uint16_t idle) {
      note("idle " + std::to_string(idle));
      return DefaultInactivityHook(idle);
    };
    std::string shown_clock = Row(24).substr(67, 12);
    try {
      for (int turn = 0; turn < 100'000; ++turn) {
        PollKeys();
        if (Row(24).substr(67, 12) != shown_clock) {
          shown_clock = Row(24).substr(67, 12);
          note(shown_clock);
        }
        if (every_tick) {
          platform::IdleWaitForTick();
        } else {
          ReleaseTimeSlice();
        }
      }
    } catch (const platform::ProgramEnd& ended) {
      run.exit_code = ended.exit_code;
    }
    run.sent = fakes.line.TakeSent();
    run.waits = clock.waits;
    platform::InstallClock(&fakes.clock);
    fakes.line.reports_hang_up = false;
    return run;
  }
};

TEST_F(EventWaitTest, WakingAtDeadlinesActsOnTheSameTicksAsPollingEveryTick) {
  // The clock changes at the first tick of each minute of the day.
  const std::vector<Event> expected = {
      {1092, "time left 4"}, {1093, "idle 1"},       {1093, "[Time:12:01]"}, {2184, "time left 3"},
      {2186, "idle 2"},      {2186, "[Time:12:02]"}, {3276, "time left 2"},  {3278, "[Time:12:03]"},
      {3279, "idle 3"},      {4368, "time left 1"},  {4370, "[Time:12:04]"}, {4372, "idle 4"},
  };
  struct Case {
    bool line_reports_hang_up;
    int64_t most_waits;  // in the four minutes
  };
  const Case cases[] = {
      // Only the deadlines: each minute the session minute, the inactivity
      // check and the clock, and a few waits cut short by output.
      {true, 4 * 3 + 16},
      // A serial port's DCD: a wake-up a second as well.
      {false, 4 * 60 + 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_reports_hang_up ? "a line that reports its hang-up" : "a line that cannot");
    const IdleRun polled = RunIdleSession(true, c.line_reports_hang_up);
    const IdleRun waited = RunIdleSession(false, c.line_reports_hang_up);
    EXPECT_EQ(polled.events, expected);
    EXPECT_EQ(waited.events, expected);
    EXPECT_EQ(waited.sent, polled.sent);
    EXPECT_EQ(polled.exit_code, 0);
    EXPECT_EQ(waited.exit_code, 0);
    EXPECT_GE(polled.waits, 4372);
    EXPECT_LE(waited.waits, c.most_waits);
  }
}

TEST_F(EventWaitTest, DeadlineSourcesAreAskedAtEveryWait) {
  platform::ResetWakeDeadlineSources();
  static int64_t wanted = 0;
  platform::AddWakeDeadlineSource([] { return wanted; });
  platform::AddWakeDeadlineSource([] { return platform::kNoWakeDeadline; });
  const auto waited = [this](const std::function<void()>& wait) {
    const int64_t before = fakes.clock.MonotonicNanoseconds();
    wait();
    return fakes.clock.MonotonicNanoseconds() - before;
  };
  wanted = fakes.clock.MonotonicNanoseconds() + kSecond / 4;
  EXPECT_EQ(waited(ReleaseTimeSlice), kSecond / 4);
  wanted = platform::kNoWakeDeadline;
  EXPECT_EQ(waited([this] { ReleaseTimeSliceUntil(fakes.clock.MonotonicNanoseconds() + 1000); }), 1000)
      << "a delay's own end";
  EXPECT_EQ(waited(ReleaseTimeSlice), kSecond) << "at most a second";
  wanted = fakes.clock.MonotonicNanoseconds() + 3 * kSecond;
  EXPECT_EQ(waited([this] { ReleaseTimeSliceUntil(fakes.clock.MonotonicNanoseconds() + 2 * kSecond); }), kSecond);
  platform::ResetWakeDeadlineSources();
}

TEST_F(EventWaitTest, TickDeadlinesAreNeverEarly) {
  for (uint32_t ticks : {0u, 1u, 2u, 18u, 1092u, 65535u}) {
    SCOPED_TRACE(ticks);
    fakes.clock.Advance(12'345'678);
    const uint32_t start = platform::BiosTicks();
    const int64_t deadline = platform::TicksFromNowNanoseconds(ticks);
    fakes.clock.Advance(deadline - fakes.clock.MonotonicNanoseconds());
    EXPECT_EQ(platform::BiosTicks() - start, ticks);
    if (ticks > 0) {
      // At most a nanosecond late.
      fakes.clock.Advance(-2);
      EXPECT_EQ(platform::BiosTicks() - start, ticks - 1);
      fakes.clock.Advance(2);
    }
    fakes.clock.Advance(7'654'321);
    const int64_t later = fakes.clock.MonotonicNanoseconds() + static_cast<int64_t>(ticks) * 54'925'000 + 1;
    const int64_t tick_start = platform::TickStartAtOrAfter(later);
    EXPECT_GE(tick_start, later);
    const uint32_t before_start = platform::BiosTicks();
    fakes.clock.Advance(tick_start - fakes.clock.MonotonicNanoseconds());
    const uint32_t at_start = platform::BiosTicks();
    fakes.clock.Advance(-2);
    EXPECT_EQ(platform::BiosTicks() + 1, at_start) << "a tick begins there";
    fakes.clock.Advance(2);
    EXPECT_GE(at_start, before_start);
  }
}

}  // namespace
}  // namespace quelm
