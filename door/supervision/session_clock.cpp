#include "door/supervision/session_clock.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/utilities.h"
#include "door/supervision/status_line.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/event_wait.h"
#include "platform/key_codes.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

constexpr std::string_view kCarrierLostLogLine = "Carrier lost.";
constexpr std::string_view kClockScaleVariable = "DOOR_CLOCK_SCALE";
// The fastest scale, an hour a second: each tick already holds a few
// minutes, and a faster clock would only take larger steps.
constexpr uint16_t kFastestClockScale = 3600;
// The status page whose bottom row shows the time left, and the one whose
// top row shows the clock.
constexpr uint8_t kTimeLeftPage = 1;
constexpr uint8_t kClockPage = 4;
// The warnings count down from this many minutes left.
constexpr uint16_t kFirstWarningMinutes = 3;
// The default inactivity hook warns at this many idle minutes and
// disconnects at the next.
constexpr uint16_t kInactivityWarningMinutes = 3;
constexpr uint16_t kInactivityDisconnectMinutes = 4;
constexpr char kBell = static_cast<char>(platform::ascii::kBell);

uint16_t ClockScaleFromEnvironment() {
  const std::optional<std::string> value = platform::GetEnvironment(kClockScaleVariable);
  if (!value) return 1;
  const long scale = std::strtol(value->c_str(), nullptr, 10);
  return static_cast<uint16_t>(std::clamp<long>(scale, 1, kFastestClockScale));
}

SessionClockState FreshState() {
  SessionClockState state;
  state.ClockScale = ClockScaleFromEnvironment();
  return state;
}

SessionClockState& State() {
  static SessionClockState state = FreshState();
  return state;
}

uint16_t SaturatedSum(uint16_t a, uint64_t b) {
  return static_cast<uint16_t>(std::min<uint64_t>(a + b, std::numeric_limits<uint16_t>::max()));
}

int16_t SaturatedSum(int16_t a, int b) {
  return static_cast<int16_t>(std::clamp<int>(a + b, std::numeric_limits<int16_t>::min(),
                                              std::numeric_limits<int16_t>::max()));
}

bool TimeUsedUp(uint16_t time_left) { return time_left == 0 || time_left > kMostTimeLeft; }

// The BIOS ticks it takes for that many session ticks to pass.
uint64_t BiosTicksFor(uint32_t session_ticks) {
  const uint16_t scale = State().ClockScale;
  return (session_ticks + scale - 1u) / scale;
}

// Session minutes are the caller's, taken off the record the BBS handed
// over: until it is read there is no time limit to keep.
bool MinutesCount() { return !State().ClockFrozen && DoorSettings().ExitInfoLoaded; }

// Counts the ticks since the previous call, across the restart of the
// count at midnight: the door may sleep a minute or more between two turns
// (up to its next deadline), and those ticks are the caller's as much as
// any. Minutes gathered across a long gap between polls saturate rather
// than wrap, so a gap of more than an hour still takes the hour.
void AccumulateTicks() {
  SessionClockState& clock = State();
  const uint32_t now = platform::BiosTicks();
  if (clock.LastTickCount) {
    const uint64_t delta = uint64_t{TicksBetween(*clock.LastTickCount, now)} * clock.ClockScale;
    AddIdleTicks(static_cast<uint16_t>(std::min<uint64_t>(delta, std::numeric_limits<uint16_t>::max())));
    if (MinutesCount()) clock.MinuteTicks = SaturatedSum(clock.MinuteTicks, delta);
  }
  clock.LastTickCount = now;
}

void CheckCarrier() {
  if (DoorSettings().LocalSession || CarrierPresent()) return;
  WriteLogLine(kCarrierLostLogLine);
  platform::Halt(0);
}

// The time of day as page 4 shows it.
std::string ClockText() { return TimeText(false, false); }

// The page was drawn whole just now: its live fields are current.
void NoteLiveFieldsShown() {
  SessionClockState& clock = State();
  clock.ShownTime = ExitInfo().TimeLeft();
  clock.ShownChatFlag = ExitInfo().WantsChat();
  if (ExitInfo().StatusPage() == kClockPage) clock.ShownClock = ClockText();
}

// A minute is taken before the hook runs, so that a tick nested in the
// hook's output sees only the ticks that remain. A time left of 0 stays at
// 0 rather than wrapping round to 65535. One above kMostTimeLeft is a
// count the BBS itself took below zero in the 16-bit record: it counts on
// down and goes back as it stands, for the BBS to go on with; the hook
// hears it (the default shows nothing for it) and the session ends, even
// where the minute brings it to kMostTimeLeft.
void TakeMinutes() {
  SessionClockState& clock = State();
  ExitInfoRecord& exit_info = ExitInfo();
  // The hook is giving the time-limit message: the end follows it, and a
  // second minute taken meanwhile would give the message again.
  if (clock.TimeUpHeard) return;
  while (clock.MinuteTicks >= kTicksPerSessionMinute) {
    clock.MinuteTicks = static_cast<uint16_t>(clock.MinuteTicks - kTicksPerSessionMinute);
    const uint16_t before = exit_info.TimeLeft();
    const uint16_t left = before == 0 ? 0 : static_cast<uint16_t>(before - 1);
    const bool used_up = TimeUsedUp(before) || TimeUsedUp(left);
    exit_info.SetTimeLeft(left);
    exit_info.SetMinutesUsedToday(SaturatedSum(exit_info.MinutesUsedToday(), 1));
    // A copy: the hook may replace itself.
    const std::function<void(uint16_t)> hook = SysopHooks().TimeLeftHook;
    if (used_up) clock.TimeUpHeard = true;
    if (hook) hook(left);
    RedrawStatusPage();
    NoteLiveFieldsShown();
    // A hook that gave time back keeps the session going.
    const uint16_t now = exit_info.TimeLeft();
    if (TimeUsedUp(now) || (used_up && now == left)) platform::Halt(0);
    clock.TimeUpHeard = false;
  }
}

void RefreshLiveFields() {
  SessionClockState& clock = State();
  const ExitInfoRecord& exit_info = ExitInfo();
  switch (exit_info.StatusPage()) {
    case kTimeLeftPage:
      if (exit_info.TimeLeft() == clock.ShownTime && exit_info.WantsChat() == clock.ShownChatFlag) return;
      ShowStatusTimeLeft();
      clock.ShownTime = exit_info.TimeLeft();
      clock.ShownChatFlag = exit_info.WantsChat();
      return;
    case kClockPage: {
      // Written as the minute of the day changes, so the sysop never sees
      // a time a minute old.
      std::string now = ClockText();
      if (now == clock.ShownClock) return;
      ShowStatusClock();
      clock.ShownClock = std::move(now);
      return;
    }
    default:
      return;
  }
}

// The first tick at which the time of day shows the next minute. The time
// of day comes in whole hundredths, so the moment worked out from it may be
// up to a hundredth late: the tick looked for is the first from a hundredth
// earlier, which may be one early; the turn there finds the old minute and
// looks for a tick after it.
int64_t NextClockMinute() {
  platform::Clock& clock = platform::TheClock();
  const platform::DateTime now = clock.Now();
  const int64_t monotonic = clock.MonotonicNanoseconds();
  constexpr int64_t kSecond = 1'000'000'000;
  constexpr int64_t kHundredth = 10'000'000;
  const int64_t to_next_minute = (60 - now.second) * kSecond - (now.hundredths + 1) * kHundredth;
  return platform::TickStartAtOrAfter(std::max(monotonic + to_next_minute, monotonic + 1));
}

// The earliest time the clock must turn again to act as a poll on every
// tick would: the next session minute, the next inactivity check, and the
// next minute of the clock on status page 4. The first two are counted in
// ticks from the last turn, across midnight as the turn counts them.
int64_t ClockWakeDeadline() {
  const SessionClockState& clock = State();
  if (!clock.LastTickCount) return platform::kNoWakeDeadline;
  const uint32_t elapsed = TicksBetween(*clock.LastTickCount, platform::BiosTicks());
  uint64_t due = std::numeric_limits<uint64_t>::max();  // BIOS ticks after the last turn
  if (MinutesCount()) {
    due = BiosTicksFor(kTicksPerSessionMinute - std::min(clock.MinuteTicks, kTicksPerSessionMinute));
  }
  if (SysopHooks().InactivityHook) {
    // The watch acts once more than a minute of idle ticks has gathered.
    const auto idle = static_cast<uint16_t>(KeyInput().IdleTicks - KeyInput().IdleCheckpoint);
    const uint32_t needed = idle > kTicksPerSessionMinute ? 0u : kTicksPerSessionMinute + 1u - idle;
    due = std::min(due, BiosTicksFor(needed));
  }
  int64_t deadline = platform::kNoWakeDeadline;
  if (due != std::numeric_limits<uint64_t>::max()) {
    const uint64_t ahead = due > elapsed ? due - elapsed : 0;
    deadline = platform::TicksFromNowNanoseconds(static_cast<uint32_t>(std::min<uint64_t>(ahead, platform::kTicksPerDay)));
  }
  if (ExitInfo().StatusPage() == kClockPage) deadline = std::min(deadline, NextClockMinute());
  return deadline;
}

}  // namespace

const SessionClockState& SessionClock() { return State(); }

void ResetSessionClock() { State() = FreshState(); }

void SetClockFrozen(bool frozen) {
  SessionClockState& clock = State();
  if (clock.ClockFrozen && !frozen) clock.LastTickCount = platform::BiosTicks();
  clock.ClockFrozen = frozen;
}

void SessionTick() {
  platform::AddWakeDeadlineSource(ClockWakeDeadline);
  AccumulateTicks();
  CheckCarrier();
  TakeMinutes();
  RefreshLiveFields();
}

void TakeMinuteNow() {
  // The ticks since the last poll belong to the minute that is dropped.
  AccumulateTicks();
  State().MinuteTicks = kTicksPerSessionMinute;
  SessionTick();
}

void AdjustTime(int16_t minutes) {
  ExitInfoRecord& exit_info = ExitInfo();
  const int steps = std::abs(static_cast<int>(minutes));
  for (int step = 0; step < steps; ++step) {
    const uint16_t left = exit_info.TimeLeft();
    if (minutes < 0 && left > 0) {
      exit_info.SetTimeLeft(static_cast<uint16_t>(left - 1));
      exit_info.SetMinutesUsedToday(SaturatedSum(exit_info.MinutesUsedToday(), 1));
    } else if (minutes > 0 && left < kMostTimeLeft) {
      exit_info.SetTimeLeft(static_cast<uint16_t>(left + 1));
      exit_info.SetMinutesUsedToday(SaturatedSum(exit_info.MinutesUsedToday(), -1));
    }
    SessionTick();
  }
}

void DefaultTimeLeftHook(uint16_t minutes_left) {
  if (minutes_left == 0) {
    WriteLine(GetPrompt(prompt::kDailyLimitExceeded));
    WaitOutputDrained();
  } else if (minutes_left <= kFirstWarningMinutes) {
    WriteLine(GetPrompt(prompt::kTimeRemaining) + " " + NumberText(minutes_left) + " " + GetPrompt(prompt::kMinutes) +
              "!" + kBell);
  }
}

bool DefaultInactivityHook(uint16_t idle_minutes) {
  if (idle_minutes == kInactivityWarningMinutes) {
    WriteLine(GetPrompt(prompt::kInactivityWarning) + kBell);
  } else if (idle_minutes == kInactivityDisconnectMinutes) {
    WriteLine(GetPrompt(prompt::kInactivityTimeout) + kBell);
    WaitOutputDrained();
    return true;
  }
  return false;
}

}  // namespace quelm
