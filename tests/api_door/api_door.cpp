// A door built on the public API alone (nothing but include/ and
// Quelm::door): it greets the caller, takes a one-liner for a wall that
// every node shares, shows the wall as callers wrote it, logs the line and
// leaves at a key. door_api_e2e_test runs it with a caller on a socket.
#include <string>

#include "quelm/door.h"

namespace door = quelm::door;

int main() {
  return door::RunDoor([] {
    const door::Caller caller = door::CurrentCaller();
    door::SetTextColour(door::colour::kYellow);
    door::WriteLine("Hello, " + caller.name + "! " + std::to_string(caller.minutes_left) + " minutes left.");
    door::Write("Your line: ");
    const std::string line = door::ReadLine(40);
    const door::SharedFile wall(door::DataFilePath("ONELINER.DAT"));
    wall.Replace([&line](std::string_view bytes) { return std::string(bytes) + line + "\r\n"; });
    door::LogLine("one-liner from " + caller.name);
    door::WriteLine();
    door::WriteCallerText(wall.Read().value_or(""));
    door::Write("Press a key");
    door::GetKey();
  });
}
