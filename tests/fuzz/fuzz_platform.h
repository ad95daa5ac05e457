// Platform stand-ins the fuzz targets share: a clock that never moves but
// to end each wait at once, and a sysop who keeps pressing Enter so that
// whatever waits for it goes on.
#pragma once

#include <cstdint>
#include <span>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/local_screen.h"

namespace quelm::fuzz {

class StillClock final : public platform::Clock {
 public:
  int64_t MonotonicNanoseconds() override { return now_; }
  platform::DateTime Now() override { return {}; }
  void WaitUntil(int64_t deadline, std::span<const int>) override {
    if (deadline > now_) now_ = deadline;
  }

 private:
  int64_t now_ = 0;
};

class EnterKeys final : public platform::Console {
 public:
  bool KeyPressed() override { return true; }
  platform::BiosKey ReadKey() override { return {'\r', 28}; }
  void Present(const platform::LocalScreen&) override {}
};

}  // namespace quelm::fuzz
