// The smallest door: greets the caller by name, shows the minutes left,
// waits for a key and goes back to the BBS.
#include <quelm/door.h>

#include <string>

namespace door = quelm::door;

int main() {
  return door::RunDoor([] {
    const door::Caller caller = door::CurrentCaller();
    door::ClearScreen();
    door::SetTextColour(door::colour::kYellow);
    door::Write("Hello, ");
    door::WriteCallerText(caller.name);  // the name is the caller's text
    door::WriteLine("!");
    door::SetTextColour(door::colour::kLightGrey);
    door::WriteLine("You have " + std::to_string(caller.minutes_left) + " minutes left.");
    door::Write("Press any key to go back to the BBS.");
    door::GetKey();
    door::WriteLine();
  });
}
