// The door's serial layer over a scripted FOSSIL driver: what reaches the
// driver, in which order, and what the door does when the driver fails.
#include "door/terminal/fossil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/ra_config.h"
#include "platform/clock.h"
#include "platform/fossil_driver.h"
#include "platform/local_screen.h"
#include "platform/runtime.h"
#include "platform/termination.h"
#include "support/door_fixture.h"
#include "support/null_line.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

using platform::kStatusCarrier;
using platform::kStatusInputReady;
using platform::kStatusOutputEmpty;

// Records every call as a short word, so a test reads the conversation.
class ScriptedDriver final : public test::NullLine {
 public:
  uint16_t Initialise(uint16_t port) override {
    Log("init" + std::to_string(port));
    return answer;
  }
  void Deinitialise(uint16_t) override { Log("close"); }
  uint16_t Status(uint16_t) override {
    Log("?");
    if (carrier_for_bytes >= 0 && static_cast<int>(sent.size()) >= carrier_for_bytes) carrier = false;
    if (drained_after_requests > 0) --drained_after_requests;
    uint16_t status = 0;
    if (carrier) status |= kStatusCarrier;
    if (!incoming.empty()) status |= kStatusInputReady;
    if (drained_after_requests == 0) status |= kStatusOutputEmpty;
    return status;
  }
  void Transmit(uint16_t, uint8_t byte) override {
    Log(std::string(1, static_cast<char>(byte)));
    sent.push_back(static_cast<char>(byte));
  }
  uint8_t Receive(uint16_t) override {
    Log("get");
    if (incoming.empty()) return 0;
    const auto byte = static_cast<uint8_t>(incoming.front());
    incoming.erase(0, 1);
    return byte;
  }
  void SetDtr(uint16_t, bool raised) override { Log(raised ? "dtr+" : "dtr-"); }
  size_t UnsentBytes(uint16_t) override { return unsent; }
  void PurgeOutput(uint16_t) override { Log("purge"); }
  void SetBreak(uint16_t, bool on) override {
    const int64_t milliseconds = platform::TheClock().MonotonicNanoseconds() / 1'000'000;
    Log((on ? "break+@" : "break-@") + std::to_string(milliseconds));
  }

  uint16_t answer = platform::kFossilSignature;
  bool carrier = true;
  int carrier_for_bytes = -1;      // carrier drops once this many bytes were sent
  int drained_after_requests = 0;  // status requests until the output is empty
  size_t unsent = 0;               // bytes the driver says have not left
  std::string incoming;
  std::string sent;
  std::string calls;

 private:
  void Log(const std::string& call) { calls += calls.empty() ? call : " " + call; }
};

class CallerLineTest : public test::DoorTest {
 protected:
  void SetUp() override {
    test::DoorTest::SetUp();
    ResetRaConfig();
    platform::InstallFossilDriver(&driver);
  }
  void TearDown() override {
    ResetRaConfig();
    test::DoorTest::TearDown();
  }
  void SendText(const std::string& text) {
    for (char c : text) SendChar(static_cast<uint8_t>(c));
  }
  ScriptedDriver driver;
};

TEST_F(CallerLineTest, OpenCallerLineTakesThePortFromTheDropFile) {
  struct Case {
    const char* name;
    bool local;
    const char* caller_name;
    uint8_t com_port;
    uint16_t port;      // FossilPort afterwards
    const char* calls;  // what the driver saw
  };
  const Case cases[] = {
      {"COM1", false, "Ann Caller", 1, 0, "init0"},
      {"COM3", false, "Ann Caller", 3, 2, "init2"},
      {"local session", true, "Ann Caller", 1, kNoFossilPort, ""},
      {"no caller name", false, "", 1, kNoFossilPort, ""},
  };
  for (const Case& c : cases) {
    SetFossilPort(kNoFossilPort);
    driver.calls.clear();
    Door().LocalSession = c.local;
    Door().ComPort = c.com_port;
    ExitInfo().SetCallerName(c.caller_name);
    OpenCallerLine();
    EXPECT_EQ(FossilPort(), c.port) << c.name;
    EXPECT_EQ(driver.calls, c.calls) << c.name;
  }
}

TEST_F(CallerLineTest, ALineThatCannotBeOpenedEndsTheProgramWithCodeZero) {
  const struct {
    const char* name;
    uint8_t com_port;
    uint16_t answer;
  } cases[] = {
      {"a driver that does not answer", 1, 0x1953},
      // COM0, or no DORINFO1.DEF, for a remote caller: never wrapped round
      // to another port, and not left to look like a lost carrier later.
      {"COM0 in a remote session", 0, platform::kFossilSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Screen().Reset();
    SetFossilPort(kNoFossilPort);
    driver.calls.clear();
    driver.answer = c.answer;
    Door().LocalSession = false;
    Door().ComPort = c.com_port;
    ExitInfo().SetCallerName("Ann Caller");
    try {
      OpenCallerLine();
      FAIL() << "the program went on";
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, 0);
      EXPECT_FALSE(end.error_address.has_value());
    }
    // The devices are not bound yet: the sysop alone sees why.
    EXPECT_EQ(test::ScreenRow(1).substr(0, 36), "Unable to initialize fossil driver!!");
    EXPECT_EQ(platform::Screen().bells(), 3u);
    EXPECT_EQ(driver.sent, "");
  }
}

TEST_F(CallerLineTest, WithoutAPortNothingReachesTheDriver) {
  ASSERT_EQ(FossilPort(), kNoFossilPort);
  OpenFossil();
  SendText("hello");
  EXPECT_EQ(FossilStatus(), 0);
  EXPECT_EQ(ReceiveChar(), 0);
  EXPECT_FALSE(InputAvailable());
  EXPECT_FALSE(CarrierPresent());
  WaitOutputDrained();
  PurgeOutput();
  DropDtr();
  CloseFossil();
  EXPECT_EQ(driver.calls, "");
}

TEST_F(CallerLineTest, ALocalSessionSendsNothingEvenWithAPort) {
  Door().LocalSession = true;
  SetFossilPort(0);
  SendText("ab");
  EXPECT_EQ(driver.sent, "");
}

TEST_F(CallerLineTest, EachByteIsSentAfterItsOwnStatusRequest) {
  SetFossilPort(0);
  SendText("ab");
  EXPECT_EQ(driver.calls, "? a ? b");
}

TEST_F(CallerLineTest, CarrierDropInTheMiddleOfAString) {
  SetFossilPort(0);
  driver.carrier_for_bytes = 3;
  SendText("hello");
  EXPECT_EQ(driver.sent, "hel");
  // The rest is dropped byte by byte, each after its own status request.
  EXPECT_EQ(driver.calls, "? h ? e ? l ? ?");
  EXPECT_FALSE(CarrierPresent());
}

TEST_F(CallerLineTest, ReceivesWhatTheCallerTyped) {
  SetFossilPort(0);
  driver.incoming = "k";
  EXPECT_TRUE(InputAvailable());
  EXPECT_EQ(ReceiveChar(), 'k');
  EXPECT_FALSE(InputAvailable());
}

TEST_F(CallerLineTest, WaitOutputDrainedWaitsWithoutSpinning) {
  SetFossilPort(0);
  driver.drained_after_requests = 3;
  const int64_t before = fakes.clock.MonotonicNanoseconds();
  WaitOutputDrained();
  EXPECT_EQ(driver.calls, "? ? ?");
  // Time passed between the requests: the wait slept rather than spun.
  EXPECT_GT(fakes.clock.MonotonicNanoseconds(), before);

  driver.calls.clear();
  driver.drained_after_requests = 1000;
  driver.carrier = false;
  WaitOutputDrained();
  EXPECT_EQ(driver.calls, "?");
}

// A caller who stays connected but never reads: the wait ends after the
// time the unsent bytes take at the caller's baud rate plus a margin, a
// minute at most; the line is dropped and the door ends as for a lost
// carrier.
TEST_F(CallerLineTest, WaitOutputDrainedGivesUpOnACallerWhoNeverReads) {
  const test::TempDir bbs;
  ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
  struct Case {
    size_t unsent;
    uint16_t baud_rate;
    int64_t seconds;
  };
  const Case cases[] = {
      {0, 38400, 10},
      {4800, 2400, 30},
      {24000, 2400, 60},     // 100 s at 2400 baud, more than a minute
      {4800, 0, 60},         // no baud rate: taken as the slowest line
      {1 << 30, 38400, 60},
  };
  SetFossilPort(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unsent);
    bbs.Write("RA.LOG", "");
    driver.calls.clear();
    driver.drained_after_requests = 1 << 30;
    driver.unsent = c.unsent;
    ExitInfo().SetBaudRate(c.baud_rate);
    const int64_t start = fakes.clock.MonotonicNanoseconds();
    try {
      WaitOutputDrained();
      ADD_FAILURE() << "the wait did not end the door";
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, 0);
      EXPECT_FALSE(end.error_address);
    }
    const int64_t waited = fakes.clock.MonotonicNanoseconds() - start;
    EXPECT_GE(waited, c.seconds * 1'000'000'000);
    EXPECT_LT(waited, (c.seconds + 1) * 1'000'000'000);
    EXPECT_TRUE(driver.calls.ends_with("dtr-")) << driver.calls.substr(driver.calls.size() - 20);
    EXPECT_NE(bbs.Read("RA.LOG").find("Carrier lost.\r\n"), std::string::npos) << bbs.Read("RA.LOG");
  }
}

// A request to end the door that arrives during the wait ends the wait at
// once; in the exit procedure the wait drops the line and returns, so that
// the caller's record is still written back.
TEST_F(CallerLineTest, WaitOutputDrainedAnswersARequestToEndAndLetsTheExitProcedureFinish) {
  const test::TempDir bbs;
  ConfigImage().SetLogFile(bbs.DosDirectory() + "RA.LOG");
  bbs.Write("RA.LOG", "");
  Door().DoorActive = true;
  SetFossilPort(0);
  driver.drained_after_requests = 1 << 30;
  test::ActingClock clock{fakes.clock};
  platform::InstallClock(&clock);
  platform::InstallTerminationHandlers();
  int waits = 0;
  clock.on_wait = [&waits] {
    if (++waits == 10) std::raise(SIGTERM);
  };
  EXPECT_THROW(WaitOutputDrained(), platform::ProgramEnd);
  EXPECT_EQ(waits, 10);
  EXPECT_TRUE(driver.calls.ends_with("dtr-"));
  EXPECT_NE(bbs.Read("RA.LOG").find("Terminated by signal.\r\n"), std::string::npos) << bbs.Read("RA.LOG");
  platform::ResetTermination();
  platform::InstallClock(&fakes.clock);

  // The door ends for whatever reason; its last output never leaves.
  bbs.Write("RA.LOG", "");
  driver.calls.clear();
  bool finished = false;
  platform::SetExitProcedure([&finished] {
    WaitOutputDrained();
    finished = true;
  });
  EXPECT_EQ(platform::RunProgram([] { platform::Halt(0); }), 0);
  platform::SetExitProcedure(nullptr);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(driver.calls.ends_with("dtr-"));
  EXPECT_NE(bbs.Read("RA.LOG").find("Carrier lost.\r\n"), std::string::npos) << bbs.Read("RA.LOG");
}

TEST_F(CallerLineTest, PurgeOutputSendsABreakWhenModemSetupAsksForIt) {
  SetFossilPort(0);
  PurgeOutput();
  EXPECT_EQ(driver.calls, "purge");
  EXPECT_EQ(fakes.clock.MonotonicNanoseconds(), 0);

  driver.calls.clear();
  ModemImage().SetSendBreak(true);
  PurgeOutput();
  EXPECT_EQ(driver.calls, "purge break+@0 break-@250");
  EXPECT_EQ(fakes.clock.MonotonicNanoseconds(), 500'000'000);
}

TEST_F(CallerLineTest, HangUpAndCloseReachTheDriver) {
  SetFossilPort(0);
  DropDtr();
  CloseFossil();
  EXPECT_EQ(driver.calls, "dtr- close");
}

}  // namespace
}  // namespace quelm
