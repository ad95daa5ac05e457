// Fake platform services for in-process tests: a clock that moves only when
// told (or when the door waits), a console whose keys the test queues, and a
// caller's line that records what the door sends, and child programs that
// only pretend to run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "support/null_line.h"

namespace quelm::test {

class FakeClock final : public platform::Clock {
 public:
  int64_t MonotonicNanoseconds() override { return now_; }
  platform::DateTime Now() override;
  // A wait jumps to its deadline at once, unless input is pending.
  void WaitUntil(int64_t deadline, std::span<const int> descriptors) override;

  void Advance(int64_t nanoseconds) { now_ += nanoseconds; }
  void AdvanceMilliseconds(int64_t milliseconds) { now_ += milliseconds * 1'000'000; }
  // The local time at monotonic 0.
  platform::DateTime start{2026, 12, 22, 2, 12, 0, 0, 0};
  int64_t waits = 0;
  // When set, WaitUntil returns at once without moving the clock, so a test
  // sees every pass of a loop; used with a budget to stop runaway loops.
  bool frozen = false;

 private:
  int64_t now_ = 0;
};

// The fake clock with an action at every wait, so that a test can make
// things happen while the door waits (the caller's next bytes arrive, a
// carrier drops).
class ActingClock final : public platform::Clock {
 public:
  explicit ActingClock(FakeClock& base) : base_(base) {}
  int64_t MonotonicNanoseconds() override { return base_.MonotonicNanoseconds(); }
  platform::DateTime Now() override { return base_.Now(); }
  void WaitUntil(int64_t deadline, std::span<const int> descriptors) override {
    base_.WaitUntil(deadline, descriptors);
    if (on_wait) on_wait();
  }
  std::function<void()> on_wait;

 private:
  FakeClock& base_;
};

class FakeConsole final : public platform::Console {
 public:
  bool KeyPressed() override { return !keys.empty(); }
  platform::BiosKey ReadKey() override;
  void Present(const platform::LocalScreen&) override {
    ++presents;
    if (on_present) on_present();
  }

  void Type(std::string_view text);
  void Press(uint8_t scan_code) { keys.push_back({0, scan_code}); }

  std::deque<platform::BiosKey> keys;
  int presents = 0;
  // Runs at each Present, for a test that looks at the order of events.
  std::function<void()> on_present;
};

class FakeLine final : public NullLine {
 public:
  uint16_t Initialise(uint16_t) override {
    ++initialised;
    return answers ? platform::kFossilSignature : 0;
  }
  void Deinitialise(uint16_t) override { ++deinitialised; }
  uint16_t Status(uint16_t) override;
  void Transmit(uint16_t, uint8_t byte) override {
    sent.push_back(static_cast<char>(byte));
    ++unflushed;
  }
  void Flush() override { unflushed = 0; }
  uint8_t Receive(uint16_t) override;
  void SetDtr(uint16_t, bool raised) override { if (!raised) { dtr_dropped = true; carrier = false; } }
  void PurgeOutput(uint16_t) override { ++purges; }
  void SetBreak(uint16_t, bool on) override { breaks += on ? 1 : 0; }
  bool NeedsCarrierChecks() const override { return !reports_hang_up; }

  // Bytes the caller sends.
  void Receive(std::string_view bytes) { incoming.append(bytes); }
  // Takes what the door sent so far.
  std::string TakeSent();

  bool answers = true;
  bool carrier = true;
  bool drained = true;
  bool dtr_dropped = false;
  // A line whose hang-up wakes a wait (a socket); otherwise its carrier is
  // seen only when asked (a serial port's DCD).
  bool reports_hang_up = false;
  int initialised = 0;
  int deinitialised = 0;
  int purges = 0;
  int breaks = 0;
  std::string sent;
  // Bytes sent since the last Flush: not on the line yet.
  size_t unflushed = 0;
  std::string incoming;
};

// Child programs that never start a process: each run is recorded, and the
// test's action stands in for the program (it may look at the drop files,
// change them, or say how the run went).
class FakeChildPrograms final : public platform::ChildPrograms {
 public:
  platform::ChildOutcome Run(const platform::ChildRun& run) override;

  std::vector<platform::ChildRun> runs;
  std::function<platform::ChildOutcome(const platform::ChildRun&)> action;
};

// Installs the fakes for the life of the object and puts the real services
// back after.
class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  FakeClock clock;
  FakeConsole console;
  FakeLine line;
  FakeChildPrograms programs;
};

}  // namespace quelm::test
