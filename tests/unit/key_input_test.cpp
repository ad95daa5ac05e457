// Key input: the caller's bytes translated to PC key codes (also when they
// arrive in pieces), the merge with the local keyboard, status and hot keys,
// inactivity, termination, the delays and the plain console before start-up.
#include "door/terminal/key_input.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "door/core/door_state.h"
#include "door/core/ra_config.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/status_line.h"
#include "door/supervision/sysop_keys.h"
#include "door/terminal/stop_keys.h"
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "platform/fossil_driver.h"
#include "platform/runtime.h"
#include "platform/termination.h"
#include "support/door_fixture.h"
#include "support/null_line.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using namespace std::string_literals;
using test::Caller;

constexpr int64_t kMillisecond = 1'000'000;
// One BIOS tick in nanoseconds: 65536 / 1193182 s.
constexpr double kTickNanoseconds = 65536.0 / 1193182.0 * 1e9;

class KeyInputTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    platform::InstallClock(&clock);
    ResetSupervision();
    ConfigImage().Clear();
    ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
    test::ActivateDoor(Caller::kAnsi);
    SetStatusPageObserver([this](uint8_t page) { pages.push_back(page); });
    clock.on_wait = [this] {
      if (arrivals.empty()) return;
      fakes.line.Receive(arrivals.front());
      arrivals.pop_front();
    };
  }
  void TearDown() override {
    ResetSupervision();
    ConfigImage().Clear();
    platform::ResetTermination();
    platform::InstallClock(&fakes.clock);
    DoorTest::TearDown();
  }
  static void ResetSupervision() {
    ResetSysopHooks();
    ResetStopKeys();
    ResetStatusLine();
    ResetSessionClock();
  }

  // The caller sends the first piece now and each further piece at the next
  // wait of the door.
  void CallerSends(const std::vector<std::string>& pieces) {
    if (pieces.empty()) return;
    fakes.line.Receive(pieces.front());
    arrivals.assign(pieces.begin() + 1, pieces.end());
  }
  // Every key the application reads until nothing more is waiting or coming.
  std::string KeysRead() {
    std::string keys;
    for (;;) {
      const bool waiting = PollKeys();
      if (waiting) {
        keys.push_back(static_cast<char>(GetKey()));
      } else if (fakes.line.incoming.empty() && arrivals.empty()) {
        return keys;
      } else {
        platform::IdleWaitForTick();
      }
    }
  }
  std::string Log() const { return bbs.Exists("RA.LOG") ? bbs.Read("RA.LOG") : ""; }
  int64_t Now() { return fakes.clock.MonotonicNanoseconds(); }

  test::TempDir bbs;
  test::ActingClock clock{fakes.clock};
  std::deque<std::string> arrivals;
  std::vector<uint8_t> pages;
};

struct TranslationCase {
  std::vector<std::string> pieces;  // the first now, each further one at the next wait
  std::string keys;                 // what the application reads
};

const TranslationCase kTranslations[] = {
    {{"\x1b[A"}, "\0H"s},
    {{"\x1b[B"}, "\0P"s},
    {{"\x1b[C"}, "\0M"s},
    {{"\x1b[D"}, "\0K"s},
    {{"\x1b[H"}, "\0G"s},
    {{"\x1b[K"}, "\0O"s},
    {{"\x1b[2~"}, "\x1b[2~"},   // one byte after [ only; the rest are plain keys
    {{"\x1b[Z"}, "\x1b[Z"},
    {{"\x1bx"}, "\x1bx"},
    {{"\x1b\x1b[A"}, "\x1b\x1b[A"},
    {{"\x1b"}, "\x1b"},
    {{"\x01"}, "\0s"s},
    {{"\x03"}, "\0Q"s},
    {{"\x06"}, "\0t"s},
    {{"\x07"}, "\0S"s},
    {{"\x12"}, "\0I"s},
    {{"\x16"}, "\0R"s},
    {{"\x7f"}, "\0S"s},
    {{"\0;"s}, "\0;"s},          // a PC extended key from the caller: F1 is not the status line
    {{"\0"s}, ""},               // NUL with nothing after it is dropped
    {{"\x1b\0H"s}, "\x1b\0H"s},    // a NUL in a sequence starts an extended key
    {{"\x1b[\0"s}, "\x1b["},        // ... and is never left alone in the buffer
    {{"a\r\b\t\x02\xb0\xff"}, "a\r\b\t\x02\xb0\xff"},
    {{"\x1b", "[", "D"}, "\0K"s},
    {{"\x1b[", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "B"}, "\0P"s},
    {{"\x1b", "", "", "", "", "", "", "", "", "[A"}, "\0H"s},      // seen at the last turn
    {{"\x1b", "", "", "", "", "", "", "", "", "", "[A"}, "\x1b[A"},  // after the tenth: ESC alone
    {{"\0"s, "H"}, "H"},         // the second half of an extended key is not waited for
};

TEST_F(KeyInputTest, BytesFromTheCallerBecomeKeys) {
  for (const TranslationCase& row : kTranslations) {
    SCOPED_TRACE(::testing::PrintToString(row.pieces));
    CallerSends(row.pieces);
    EXPECT_EQ(KeysRead(), row.keys);
  }
}

TEST_F(KeyInputTest, SequencesSplitAnywhereGiveTheSameKeys) {
  for (const TranslationCase& row : kTranslations) {
    if (row.pieces.size() != 1 || row.pieces[0].find('\0') != std::string::npos) continue;
    const std::string& bytes = row.pieces[0];
    for (size_t split = 1; split < bytes.size(); ++split) {
      SCOPED_TRACE(::testing::PrintToString(bytes) + " split at " + std::to_string(split));
      CallerSends({bytes.substr(0, split), bytes.substr(split)});
      EXPECT_EQ(KeysRead(), row.keys);
    }
  }
}

TEST_F(KeyInputTest, ALoneEscapeIsGivenAboutATenthOfASecond) {
  CallerSends({"\x1b"});
  const int64_t start = Now();
  EXPECT_TRUE(PollKeys());
  EXPECT_EQ(Now() - start, 100 * kMillisecond);
  EXPECT_EQ(GetKey(), 27);
}

TEST_F(KeyInputTest, LocalKeysComeFirstButNeverSplitACallersExtendedKey) {
  fakes.console.Type("x");
  CallerSends({"\x1b[D"});
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_TRUE(KeyInput().LastKeyLocal);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_FALSE(KeyInput().LastKeyLocal);
  fakes.console.Type("y");
  fakes.console.Press(scan_code::kRight);
  EXPECT_EQ(GetKey(), scan_code::kLeft) << "the scan code before the local key";
  EXPECT_EQ(GetKey(), 'y');
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), scan_code::kRight);
  EXPECT_TRUE(KeyInput().LastKeyLocal);
}

TEST_F(KeyInputTest, ALocalSessionDoesNotReadTheLine) {
  test::ActivateDoor(Caller::kLocal);
  fakes.line.Receive("abc");
  fakes.console.Type("z");
  EXPECT_EQ(GetKey(), 'z');
  EXPECT_FALSE(PollKeys());
  EXPECT_EQ(fakes.line.incoming, "abc");
}

TEST_F(KeyInputTest, AFullBufferIsNotReadInto) {
  fakes.line.Receive(std::string(260, 'a'));
  for (int poll = 0; poll < 260; ++poll) PollKeys();
  EXPECT_EQ(KeyInput().RemoteKeyBuffer.size(), 250u);
  EXPECT_EQ(fakes.line.incoming.size(), 10u) << "left in the line's own buffer";
  GetKey();
  PollKeys();
  EXPECT_EQ(KeyInput().RemoteKeyBuffer.size(), 250u);
  EXPECT_EQ(fakes.line.incoming.size(), 9u) << "read again once there is room";
}

struct LocalExtendedCase {
  uint8_t scan;
  bool has_slot;
  int slot_calls;
  std::string keys;               // what the application reads
  std::vector<uint8_t> pages;     // the status pages asked for
};

TEST_F(KeyInputTest, LocalExtendedKeysGoToStatusPagesSlotsOrTheApplication) {
  const LocalExtendedCase cases[] = {
      {scan_code::kF1, false, 0, "", {11}},
      {61, false, 0, "", {13}},                 // F3: status page 3, nothing returned
      {61, true, 0, "", {13}},                  // F1 to F7 never run a slot
      {scan_code::kF10, true, 0, "", {20}},
      {scan_code::kF8, false, 0, "", {18}},     // F8 and F9 never reach the application
      {scan_code::kF9, true, 1, "", {19}},      // ... but run their slot, and switch the page too
      {scan_code::kUp, true, 1, "", {}},
      {scan_code::kLeft, false, 0, "\0K"s, {}},
      {46, false, 0, "\0."s, {}},               // ALT-C with no handler
      {150, true, 1, "", {}},
      {151, true, 0, "\0\x97"s, {}},            // past the last slot
  };
  for (const LocalExtendedCase& row : cases) {
    SCOPED_TRACE("scan code " + std::to_string(row.scan));
    ResetSysopHooks();
    int calls = 0;
    if (row.has_slot) {
      for (KeyHook& slot : SysopHooks().KeySlots) slot = [&calls] { ++calls; };
    }
    pages.clear();
    fakes.console.Press(row.scan);
    EXPECT_EQ(KeysRead(), row.keys);
    EXPECT_EQ(calls, row.slot_calls);
    EXPECT_EQ(pages, row.pages);
  }
}

TEST_F(KeyInputTest, AHotKeyRunsWithoutStopKeysAndHotKeysDoNotNest) {
  StopKeys() = "sS";
  int calls = 0;
  std::string read_inside;
  std::string stop_keys_inside = "?";
  SysopHooks().KeySlots[38] = [&] {
    ++calls;
    stop_keys_inside = StopKeys();
    fakes.console.Press(38);
    read_inside.push_back(static_cast<char>(GetKey()));
    read_inside.push_back(static_cast<char>(GetKey()));
  };
  fakes.console.Press(38);
  EXPECT_FALSE(PollKeys());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_inside, "\0&"s) << "the hot key inside the slot reaches the code that reads";
  EXPECT_EQ(stop_keys_inside, "");
  EXPECT_EQ(StopKeys(), "sS");
  fakes.console.Press(38);
  PollKeys();
  EXPECT_EQ(calls, 2) << "slots are enabled again";
}

TEST_F(KeyInputTest, ASlotThatReplacesItselfFinishesItsRun) {
  size_t seen = 0;
  // A capture too large for the function's own storage lives on the heap,
  // where a freed handler would show.
  SysopHooks().KeySlots[49] = [&seen, note = std::string(40, 'n')] {
    SysopHooks().KeySlots[49] = nullptr;
    seen = note.size();
  };
  fakes.console.Press(49);
  PollKeys();
  EXPECT_EQ(seen, 40u);
  fakes.console.Press(49);
  EXPECT_EQ(KeysRead(), "\x00\x31"s);
}

// Polls once a second of fake time for the given number of seconds.
void PollForSeconds(test::FakeClock& clock, int seconds) {
  for (int second = 0; second < seconds; ++second) {
    clock.AdvanceMilliseconds(1000);
    PollKeys();
  }
}

TEST_F(KeyInputTest, InactivityHookHearsTheIdleMinutesAndAKeyStartsAgain) {
  std::vector<uint16_t> minutes;
  SysopHooks().InactivityHook = [&minutes](uint16_t idle) {
    minutes.push_back(idle);
    return false;
  };
  PollForSeconds(fakes.clock, 60);
  EXPECT_TRUE(minutes.empty()) << "a minute is 1092 ticks, and more are needed";
  PollForSeconds(fakes.clock, 2);
  EXPECT_EQ(minutes, (std::vector<uint16_t>{1}));
  fakes.line.Receive("k");
  PollForSeconds(fakes.clock, 1);
  PollForSeconds(fakes.clock, 58);
  EXPECT_EQ(minutes, (std::vector<uint16_t>{1})) << "a waiting key resets the idle count";
  GetKey();
  PollForSeconds(fakes.clock, 185);
  EXPECT_EQ(minutes, (std::vector<uint16_t>{1, 1, 2, 3}));
}

TEST_F(KeyInputTest, InactivityHookSayingYesHangsUpWithExitCodeZero) {
  SysopHooks().InactivityHook = [](uint16_t idle) { return idle == 2; };
  try {
    PollForSeconds(fakes.clock, 200);
    FAIL() << "the session did not end";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_TRUE(fakes.line.dtr_dropped);
  EXPECT_NE(Log().find("Keyboard inactivity timeout. User disconnected.\r\n"), std::string::npos) << Log();
}

TEST_F(KeyInputTest, ATerminationSignalEndsTheSessionWithItsLogLine) {
  const struct {
    int signal_number;
    bool line_up;
    const char* logged;
  } cases[] = {
      {SIGTERM, true, "Terminated by signal.\r\n"},
      {SIGTERM, false, "Terminated by signal.\r\n"},
      // The caller's terminal hung up: however the signal and the line's
      // end race, a lost carrier.
      {SIGHUP, false, "Carrier lost.\r\n"},
      // Some other terminal hung up, or someone sent it by hand.
      {SIGHUP, true, "Terminated by signal.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal_number) + (c.line_up ? ", line up" : ", line gone"));
    platform::ResetTermination();
    std::remove(bbs.File("RA.LOG").c_str());
    fakes.line.carrier = c.line_up;
    platform::InstallTerminationHandlers();
    std::raise(c.signal_number);
    try {
      PollKeys();
      FAIL() << "the session did not end";
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, 0);
    }
    EXPECT_TRUE(Log().ends_with(std::string(" RA01 ") + c.logged)) << Log();
    EXPECT_EQ(Log().find("\r\n"), Log().size() - 2) << "one line";
  }
}

TEST_F(KeyInputTest, TheEndlessWaitAfterEscapeBracketStillSupervisesTheSession) {
  platform::InstallTerminationHandlers();
  CallerSends({"\x1b["});
  int waits = 0;
  clock.on_wait = [&waits] {
    if (++waits == 50) std::raise(SIGTERM);
  };
  EXPECT_THROW(PollKeys(), platform::ProgramEnd);
  EXPECT_GE(waits, 50);
  EXPECT_NE(Log().find("Terminated by signal."), std::string::npos);
}

TEST_F(KeyInputTest, ADelayOfOneSecondEndsAtTheEighteenthTickAndServesKeys) {
  const uint32_t start = platform::BiosTicks();
  fakes.line.Receive("\x1b[A");
  fakes.console.Press(62);  // F4
  DoorDelay(1000);
  EXPECT_EQ(platform::BiosTicks() - start, 18u);
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "\0H"s);
  EXPECT_EQ(pages, (std::vector<uint8_t>{14}));
}

TEST_F(KeyInputTest, DelaysRoundToTheNearestTick) {
  const struct {
    uint16_t milliseconds;
    uint32_t ticks;
  } cases[] = {{0, 0}, {27, 0}, {28, 1}, {55, 1}, {82, 1}, {83, 2}, {65535, 1192}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.milliseconds);
    const uint32_t start = platform::BiosTicks();
    DoorDelay(row.milliseconds);
    EXPECT_EQ(platform::BiosTicks() - start, row.ticks);
  }
}

// The tick count is read at every poll and kept between readings; it turns
// exactly where the next tick begins, also after the clock steps back.
TEST_F(KeyInputTest, TheTickTurnsWhereTheNextTickBegins) {
  uint32_t expected = platform::BiosTicks();
  for (int turn = 0; turn < 40; ++turn) {
    const int64_t next = platform::NextTickNanoseconds();
    fakes.clock.Advance(next - 1 - Now());
    EXPECT_EQ(platform::BiosTicks(), expected) << turn;
    fakes.clock.Advance(1);
    EXPECT_EQ(platform::BiosTicks(), ++expected) << turn;
    if (turn % 8 == 7) {
      fakes.clock.Advance(-2);  // back into the tick before
      EXPECT_EQ(platform::BiosTicks(), expected - 1) << turn;
      fakes.clock.Advance(2);
    }
  }
}

TEST_F(KeyInputTest, ADelayAcrossMidnightEndsOnTime) {
  fakes.clock.start = {2026, 12, 22, 2, 23, 59, 59, 0};
  platform::ResetBiosTicks();
  const uint32_t start = platform::BiosTicks();
  const int64_t started = Now();
  DoorDelay(1000);
  EXPECT_LT(platform::BiosTicks(), start) << "the count restarted";
  const double elapsed_ticks = static_cast<double>(Now() - started) / kTickNanoseconds;
  EXPECT_GT(elapsed_ticks, 17.0);
  EXPECT_LE(elapsed_ticks, 18.0);
}

// A line whose input is always ready and whose descriptor is always
// readable, so an event wait on it returns at once.
class AlwaysReadyLine final : public test::NullLine {
 public:
  AlwaysReadyLine() {
    if (pipe(pipe_) == 0) (void)!write(pipe_[1], "a", 1);
  }
  ~AlwaysReadyLine() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  uint16_t Status(uint16_t) override {
    return platform::kStatusCarrier | platform::kStatusInputReady | platform::kStatusOutputEmpty;
  }
  uint8_t Receive(uint16_t) override { return 'a'; }
  // Every wait of the door sends what is queued first.
  void Flush() override { ++waits; }
  int InputDescriptor() const override { return pipe_[0]; }
  int waits = 0;

 private:
  int pipe_[2] = {-1, -1};
};

TEST_F(KeyInputTest, ADelayWithAFullBufferDoesNotSpin) {
  AlwaysReadyLine line;
  platform::InstallFossilDriver(&line);
  platform::InstallClock(nullptr);  // the real event wait, which wakes on the readable line
  DoorDelay(110);
  platform::InstallClock(&clock);
  platform::InstallFossilDriver(&fakes.line);
  EXPECT_EQ(KeyInput().RemoteKeyBuffer.size(), 250u);
  EXPECT_LT(line.waits, 260) << "a turn for each byte read, then one a tick";
}

TEST_F(KeyInputTest, WaitForKeyInIgnoresEveryOtherKey) {
  fakes.console.Press(scan_code::kLeft);
  fakes.console.Type("A");
  CallerSends({"\x1b[Bq\r\x01x"});
  EXPECT_EQ(WaitForKeyIn("\r"), '\r');
  EXPECT_EQ(KeysRead(), "\0sx"s) << "the keys after the match stay";

  CallerSends({"yY"});
  EXPECT_EQ(WaitForKeyIn("Y"), 'Y') << "case matters";

  CallerSends({"\x1b[C"});
  EXPECT_EQ(WaitForKeyIn("\0"s), 0) << "an extended key counts as NUL";
  EXPECT_EQ(KeysRead(), "") << "its scan code is gone";
}

TEST_F(KeyInputTest, UnreadKeyPutsTheKeyBackWhereItCameFrom) {
  fakes.console.Type("l");
  CallerSends({"r"});
  const uint8_t local = GetKey();
  UnreadKey(local);
  EXPECT_EQ(KeyInput().LocalKeyBuffer, "l");
  GetKey();
  const uint8_t remote = GetKey();
  UnreadKey(remote);
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "r");
  ClearKeyBuffers();
  EXPECT_FALSE(PollKeys());
}

TEST_F(KeyInputTest, BeforeStartUpThePlainConsoleIsUsed) {
  Door().DoorActive = false;
  fakes.line.Receive("z");
  EXPECT_FALSE(PollKeys());
  fakes.console.Type("a");
  fakes.console.Press(scan_code::kF1);
  EXPECT_TRUE(PollKeys());
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), 0);
  EXPECT_TRUE(PollKeys());
  EXPECT_EQ(GetKey(), scan_code::kF1);
  EXPECT_TRUE(pages.empty()) << "no status line yet";
  EXPECT_EQ(fakes.line.incoming, "z");

  fakes.console.Type("b");
  const int64_t started = Now();
  DoorDelay(1000);
  EXPECT_EQ(Now() - started, 1000 * kMillisecond);
  EXPECT_EQ(fakes.console.keys.size(), 1u) << "a plain delay reads no keys";
}

TEST_F(KeyInputTest, GetKeyWaitsOnTheEventWaitBetweenPolls) {
  fakes.clock.waits = 0;
  arrivals = {"", "", "", "k"};
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(fakes.clock.waits, 4) << "one event wait per empty poll";
}

}  // namespace
}  // namespace quelm
