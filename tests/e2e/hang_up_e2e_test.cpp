// The built door hanging up on its caller by itself, on every line that is
// a socket: one the BBS hands over as a descriptor (fd:) or as the standard
// streams (stdio), one the door accepted (listen:) and one it connected to
// (connect:). The door ends the call for inactivity, at the sysop's ALT-H and
// after a lockout; each time the caller sees the connection close. Where the
// BBS hands the socket over it keeps its own copy open, as a BBS does, so
// the close the caller sees is the door's shutdown and not the door's exit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/caller.h"
#include "support/demo_bbs_run.h"
#include "support/door_run.h"
#include "support/loopback.h"
#include "support/program_run.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

using test::DoorProcess;
using test::kExitWait;
using test::kScreenWait;
using test::MenuShown;
using test::RemoteCaller;

enum class Line { kDescriptor, kStandardStreams, kListen, kConnect };
enum class End { kInactivity, kAltH, kLockout };

struct HangUpCase {
  const char* name;
  Line line;
  End end;
};

class HangUpRunTest : public test::DemoBbsRun, public ::testing::WithParamInterface<HangUpCase> {
 protected:
  void Start(Line line, End end) {
    options_.remote = true;
    options_.terminal = DemoTerminal::kAnsi;
    ASSERT_NO_FATAL_FAILURE(MakeBbs());
    DoorProcess::Options run = Run(Environment(""));
    // A session minute every two seconds: the inactivity watch ends the
    // call after about eight.
    if (end == End::kInactivity) run.environment.push_back("DOOR_CLOCK_SCALE=30");
    switch (line) {
      case Line::kDescriptor:
      case Line::kStandardStreams:
        caller_ = RemoteCaller::OnTcpConnection();
        ASSERT_TRUE(caller_);
        run.environment.push_back(line == Line::kDescriptor ? "FOSSIL_COM1=fd:3" : "FOSSIL_COM1=stdio");
        run.caller_descriptor = caller_->door_end();
        run.caller_on_standard_streams = line == Line::kStandardStreams;
        door_ = std::make_unique<DoorProcess>(run);
        break;
      case Line::kListen: {
        const uint16_t port = test::FreeLoopbackPort();
        run.environment.push_back("FOSSIL_COM1=listen:127.0.0.1:" + std::to_string(port));
        door_ = std::make_unique<DoorProcess>(run);
        ASSERT_TRUE(test::WaitForLoopbackListener(port, kScreenWait));
        const int connection = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        caller_ = RemoteCaller::OnConnection(connection);
        break;
      }
      case Line::kConnect: {
        const test::LoopbackListener loopback = test::ListenOnLoopback();
        ASSERT_GE(loopback.descriptor, 0);
        const int listener = loopback.descriptor;
        run.environment.push_back("FOSSIL_COM1=connect:127.0.0.1:" + std::to_string(loopback.port));
        door_ = std::make_unique<DoorProcess>(run);
        caller_ = RemoteCaller::OnConnection(accept(listener, nullptr, nullptr));
        close(listener);
        break;
      }
    }
    ASSERT_TRUE(caller_);
    ASSERT_NO_FATAL_FAILURE(WaitForScreen(*door_, *caller_, MenuShown, "the wall's menu"));
  }

  std::string Log() const { return bbs_.Exists("RA.LOG") ? bbs_.Read("RA.LOG") : ""; }

  std::unique_ptr<RemoteCaller> caller_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_P(HangUpRunTest, TheDoorHangsUpTheSocket) {
  const HangUpCase& hang_up = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(hang_up.line, hang_up.end));
  std::string logged;
  std::string shown;
  switch (hang_up.end) {
    case End::kInactivity:
      logged = "Keyboard inactivity timeout. User disconnected.\r\n";
      shown = "* User Inactivity Timeout, Disconnecting *";
      break;
    case End::kAltH:
      door_->TypeOnConsole(test::xterm::kAltH);
      logged = "Carrier lost.\r\n";
      break;
    case End::kLockout:
      door_->TypeOnConsole(test::xterm::kAltL);
      logged = "User disconnected after lockout message.\r\n";
      shown = "Sorry, but your access to this system has been suspended by the sysop.";
      break;
  }
  EXPECT_EQ(caller_->WaitForExit(*door_, kExitWait), 0);
  EXPECT_TRUE(caller_->line_closed()) << "the caller is still connected";
  EXPECT_NE(Log().find(logged), std::string::npos) << Log();
  EXPECT_NE(caller_->received().find(shown), std::string::npos) << caller_->received();
}

INSTANTIATE_TEST_SUITE_P(SocketLines, HangUpRunTest,
                         ::testing::Values(HangUpCase{"DescriptorInactivity", Line::kDescriptor, End::kInactivity},
                                           HangUpCase{"DescriptorAltH", Line::kDescriptor, End::kAltH},
                                           HangUpCase{"DescriptorLockout", Line::kDescriptor, End::kLockout},
                                           HangUpCase{"StandardStreamsInactivity", Line::kStandardStreams,
                                                      End::kInactivity},
                                           HangUpCase{"StandardStreamsAltH", Line::kStandardStreams, End::kAltH},
                                           HangUpCase{"StandardStreamsLockout", Line::kStandardStreams, End::kLockout},
                                           HangUpCase{"ListenInactivity", Line::kListen, End::kInactivity},
                                           HangUpCase{"ListenAltH", Line::kListen, End::kAltH},
                                           HangUpCase{"ListenLockout", Line::kListen, End::kLockout},
                                           HangUpCase{"ConnectInactivity", Line::kConnect, End::kInactivity},
                                           HangUpCase{"ConnectAltH", Line::kConnect, End::kAltH},
                                           HangUpCase{"ConnectLockout", Line::kConnect, End::kLockout}),
                         [](const ::testing::TestParamInfo<HangUpCase>& hang_up) { return hang_up.param.name; });

}  // namespace
}  // namespace quelm
