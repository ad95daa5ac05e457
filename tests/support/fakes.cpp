/*
 * Gives in-process tests a clock, console, caller's line and child programs that they control
 * through plain fields. FakePlatform installs its four members for as long as it lives, so the
 * door's calls reach them.
 */
#include "support/fakes.h"

namespace quelm::test {

platform::DateTime FakeClock::Now() {
  platform::DateTime result = start;
  // A start of 23:59:30 plus 45 seconds makes 86415 seconds: one day over and 00:00:15.
  int64_t seconds = now_ / 1'000'000'000 + ((start.hour * 60 + start.minute) * 60 + start.second);
  const int64_t days = seconds / 86400;
  seconds %= 86400;
  result.day += static_cast<int>(days);  // tests stay within a month
  result.day_of_week = static_cast<int>((start.day_of_week + days) % 7);
  result.hour = static_cast<int>(seconds / 3600);
  result.minute = static_cast<int>(seconds / 60 % 60);
  result.second = static_cast<int>(seconds % 60);
  result.hundredths = static_cast<int>(now_ / 10'000'000 % 100);
  return result;
}

void FakeClock::WaitUntil(int64_t deadline, std::span<const int>) {
  ++waits;
  if (frozen) return;
  // A deadline already past leaves the clock alone, so time never runs backwards here.
  if (deadline > now_) now_ = deadline;
}

platform::BiosKey FakeConsole::ReadKey() {
  // An empty queue yields an empty key at once instead of blocking.
  if (keys.empty()) return {};
  const platform::BiosKey key = keys.front();
  keys.pop_front();
  return key;
}

void FakeConsole::Type(std::string_view text) {
  for (char c : text) keys.push_back({static_cast<uint8_t>(c), 0});
}

uint16_t FakeLine::Status(uint16_t) {
  uint16_t status = 0;
  if (carrier) status |= platform::kStatusCarrier;
  if (!incoming.empty()) status |= platform::kStatusInputReady;
  if (drained) status |= platform::kStatusOutputEmpty;
  return status;
}

uint8_t FakeLine::Receive(uint16_t) {
  // A 0 may also be a real byte; the input-ready bit of Status() tells them apart.
  if (incoming.empty()) return 0;
  const auto byte = static_cast<uint8_t>(incoming.front());
  incoming.erase(0, 1);
  return byte;
}

std::string FakeLine::TakeSent() {
  std::string result;
  result.swap(sent);
  return result;
}

platform::ChildOutcome FakeChildPrograms::Run(const platform::ChildRun& run) {
  // Recorded before the action runs, so the action already finds its own run in runs.
  runs.push_back(run);
  if (action) return action(run);
  platform::ChildOutcome outcome;
  outcome.started = true;
  outcome.exit_code = 0;
  return outcome;
}

FakePlatform::FakePlatform() {
  platform::InstallChildPrograms(&programs);
  platform::InstallClock(&clock);
  platform::InstallConsole(&console);
  platform::InstallFossilDriver(&line);
}

FakePlatform::~FakePlatform() {
  platform::InstallFossilDriver(nullptr);
  platform::InstallConsole(nullptr);
  platform::InstallClock(nullptr);
  platform::InstallChildPrograms(nullptr);
}

}  // namespace quelm::test
