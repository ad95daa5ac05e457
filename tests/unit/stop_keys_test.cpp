// Stop keys as a display uses them: the set with its drain, the check
// between blocks, the wait for the stop key with its purge, and the flush
// of keys typed ahead; with the output device's watch between characters.
#include "door/terminal/stop_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/core/door_state.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "platform/clock.h"
#include "support/door_fixture.h"

namespace quelm {
namespace {

using namespace std::string_literals;
using test::Caller;

// Puts an acting clock in front of the fake one. Its on_wait hook lets a test change the line or
// type a key in the middle of a wait, which would otherwise have nothing to end it.
class StopKeysTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    platform::InstallClock(&clock);
    test::ActivateDoor(Caller::kAnsi);
    // Discards what activating the door sent, so that Sent returns only the output of the test
    // itself.
    fakes.line.TakeSent();
  }
  void TearDown() override {
    // The installed clock is a member of this fixture, so the fake one is put back before that
    // member is destroyed.
    platform::InstallClock(&fakes.clock);
    DoorTest::TearDown();
  }
  std::string Sent() { return fakes.line.TakeSent(); }

  test::ActingClock clock{fakes.clock};
};

TEST_F(StopKeysTest, SettingTheKeysLetsQueuedOutputDrainFirstExceptLocally) {
  const struct {
    Caller caller;
    int waits;
  } cases[] = {{Caller::kAnsi, 3}, {Caller::kLocal, 0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(static_cast<int>(row.caller));
    test::ActivateDoor(row.caller);
    fakes.line.drained = false;
    int waits = 0;
    // The line reports itself drained at the third wait, so a remote caller needs exactly three. A
    // local session must not wait at all, though the line still holds output.
    clock.on_wait = [&] {
      if (++waits == 3) fakes.line.drained = true;
    };
    SetStopKeys("sS");
    EXPECT_EQ(StopKeys(), "sS");
    EXPECT_EQ(waits, row.waits);
    fakes.line.drained = true;
  }
  SetStopKeys(std::string(300, 'k'));
  EXPECT_EQ(StopKeys().size(), kMostStopKeys);
}

TEST_F(StopKeysTest, AKeyNotInTheSetIsDroppedAndOutputGoesOn) {
  SetStopKeys("sS");
  fakes.line.Receive("x");
  // Write looks at the keyboard between characters, so it is Write that takes the x and drops it.
  Write("abc");
  EXPECT_EQ(Sent(), "abc");
  EXPECT_FALSE(StopKeyPressed());
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "");
  // Each call takes one key: first the y, then the three bytes of the arrow key as one.
  fakes.line.Receive("y\x1b[A");
  EXPECT_FALSE(StopKeyPressed()) << "another key: dropped";
  EXPECT_FALSE(StopKeyPressed()) << "an extended key: dropped whole";
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "");
  EXPECT_FALSE(StopKeyPressed()) << "nothing waiting";
}

TEST_F(StopKeysTest, AStopKeyEndsOutputAndIsHandedBackByWaitStopKey) {
  SetStopKeys("sS");
  fakes.line.Receive("S");
  Write("abc");
  EXPECT_EQ(Sent(), "a") << "the character at hand is still written";
  // The stop key has marked the set, so writes send nothing until WaitStopKey takes the key and
  // empties the set.
  Write("def");
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(StopKeyPressed());
  EXPECT_EQ(WaitStopKey(), 'S');
  EXPECT_EQ(fakes.line.purges, 1) << "what was queued for the caller is thrown away";
  EXPECT_EQ(StopKeys(), "");
  Write("ghi");
  EXPECT_EQ(Sent(), "ghi");
}

TEST_F(StopKeysTest, StopKeyPressedBetweenBlocksPutsTheKeyBack) {
  SetStopKeys("sS");
  fakes.line.Receive("s");
  EXPECT_TRUE(StopKeyPressed());
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "s") << "put back for WaitStopKey";
  EXPECT_EQ(StopKeys(), "sS") << "only the output device marks the set";
  EXPECT_EQ(WaitStopKey(), 's');
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "");
}

TEST_F(StopKeysTest, WithNoSetAnyWaitingKeyCountsAndStaysWaiting) {
  EXPECT_FALSE(StopKeyPressed());
  fakes.line.Receive("q");
  // Asked twice to show that asking does not use up the key; GetKey still finds it.
  EXPECT_TRUE(StopKeyPressed());
  EXPECT_TRUE(StopKeyPressed());
  EXPECT_EQ(GetKey(), 'q');
}

TEST_F(StopKeysTest, ALocalStopKeyComesBeforeTheCallersQueuedKeys) {
  SetStopKeys("sS");
  fakes.line.Receive("s");
  // Moves the caller's s into its buffer before the local key is typed, so the local S wins
  // although it came later.
  PollKeys();
  fakes.console.Type("S");
  EXPECT_EQ(WaitStopKey(), 'S');
  EXPECT_TRUE(KeyInput().LastKeyLocal);
}

TEST_F(StopKeysTest, WaitStopKeyWaitsOnTheEventWaitAndALocalSessionPurgesNothing) {
  test::ActivateDoor(Caller::kLocal);
  SetStopKeys("sS");
  int waits = 0;
  // The key arrives during the fourth wait, so a loop that polled without waiting would never get
  // it.
  clock.on_wait = [&] {
    if (++waits == 4) fakes.console.Type("s");
  };
  EXPECT_EQ(WaitStopKey(), 's');
  EXPECT_EQ(waits, 4) << "one wait for each poll that found nothing";
  EXPECT_EQ(fakes.line.purges, 0);
}

TEST_F(StopKeysTest, FlushInputEmptiesBothKeyboards) {
  // Keys are left waiting at both devices, with an extended key at the end of each, so a flush
  // that stopped at the first key or split a sequence would leave something behind.
  fakes.console.Type("local");
  fakes.console.Press(72);
  fakes.line.Receive("remote\x1b[B");
  FlushInput();
  EXPECT_EQ(KeyInput().LocalKeyBuffer, "");
  EXPECT_EQ(KeyInput().RemoteKeyBuffer, "");
  EXPECT_TRUE(fakes.console.keys.empty());
  EXPECT_EQ(fakes.line.incoming, "");
  EXPECT_FALSE(PollKeys());
}

}  // namespace
}  // namespace quelm
