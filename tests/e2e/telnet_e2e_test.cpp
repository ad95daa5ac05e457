// A person trying the door with the system's telnet client: the door
// listens on the loopback address, the client runs in a pseudo-terminal as
// it would for a person, and what its terminal shows is read by an
// independent emulator and held against the door's local screen.
#include <gtest/gtest.h>

#include "support/caller.h"
#include "support/door_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wall_checks.h"
#include "tools/demo_bbs.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;
using test::RemoteCaller;
using test::DoorProcess;
using test::ScreenDump;
using test::kScreenWait;
using test::RowShows;
using test::ExitChosen;

// Waits until the local screen is as wanted and the client's terminal shows
// the same in rows 1 to 23.
void ExpectClientSees(DoorProcess& door, RemoteCaller& client, const std::function<bool(const ScreenDump&)>& wanted,
                      const std::string& what) {
  std::optional<ScreenDump> dump;
  client.WaitUntil(door, [&] {
    dump = door.Dump();
    return dump && wanted(*dump) && test::CallerShowsScreen(client.screen(), *dump, 23);
  }, kScreenWait);
  ASSERT_TRUE(dump && wanted(*dump)) << "the local screen never showed " << what;
  EXPECT_TRUE(test::CallerShowsScreen(client.screen(), *dump, 23)) << what;
}

TEST(TelnetSessionTest, CallerWithATelnetClientAddsALine) {
  test::TempDir bbs;
  const std::string program = test::InstallDoor(bbs);
  DemoBbsOptions bbs_options;
  bbs_options.remote = true;
  bbs_options.terminal = DemoTerminal::kAnsi;
  std::string error;
  ASSERT_TRUE(MakeDemoBbs(bbs.path(), bbs_options, &error)) << error;
  bbs.Write("doors/QUELM.DAT", "11:already\xFFon the wall\r\n");

  const uint16_t port = test::FreeLoopbackPort();
  ASSERT_NE(port, 0);
  DoorProcess::Options options;
  options.working_directory = bbs.path();
  options.program = program;
  for (const std::string& entry : DemoBbsEnvironment(bbs.path(), bbs_options)) {
    if (!entry.starts_with("FOSSIL_COM1=")) options.environment.push_back(entry);
  }
  options.environment.push_back("FOSSIL_COM1=listen:127.0.0.1:" + std::to_string(port) + ",telnet");
  DoorProcess door(options);
  ASSERT_TRUE(test::WaitForLoopbackListener(port, kScreenWait)) << "the door never listened on port " << port;

  auto client = RemoteCaller::RunningTelnet("127.0.0.1", port);
  ASSERT_TRUE(client);
  ASSERT_NO_FATAL_FAILURE(ExpectClientSees(door, *client, ExitChosen, "the wall with its menu"));
  // Byte 255 is telnet's IAC: doubled on the way, one glyph on the screen.
  test::ExpectWallLine(*door.Dump(), 9, "already\xFFon the wall", 11);

  client->Send("\x1b[D\r");  // Left, Enter: NEW LINE
  ASSERT_NO_FATAL_FAILURE(ExpectClientSees(
      door, *client, [](const ScreenDump& d) { return RowShows(d, 11, "Enter Line"); }, "the entry screen"));
  client->Send("typed through telnet\r");
  ASSERT_NO_FATAL_FAILURE(ExpectClientSees(
      door, *client, [](const ScreenDump& d) { return RowShows(d, 19, "Choose Color"); }, "the colour choice"));
  client->Send("13\r");
  ASSERT_NO_FATAL_FAILURE(ExpectClientSees(
      door, *client, [](const ScreenDump& d) { return ExitChosen(d) && RowShows(d, 10, "typed through telnet"); },
      "the wall with the new line"));
  test::ExpectWallLine(*door.Dump(), 10, "typed through telnet", 13);

  client->Send("\r");  // EXIT
  EXPECT_EQ(client->WaitForExit(door, kScreenWait), 0);
  EXPECT_EQ(bbs.Read("doors/QUELM.DAT"), "11:already\xFFon the wall\r\n13:typed through telnet\r\n");
  // The door closed the connection, so the client ends by itself.
  EXPECT_TRUE(client->WaitUntil(door, [&] { return client->ClientExit().has_value(); }, kScreenWait));
}

}  // namespace
}  // namespace quelm
