// The standard output and input texts. Before door start-up they are the
// plain local console; BindTextDevices routes them through the door's text
// device, which processes every write for both screens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelm {

// One write request (Pascal's Write): processed in steps of at most 128
// characters, and followed by one PollKeys.
void Write(std::string_view text);
// One write request of the text and a line end, CR LF (Pascal's WriteLn).
void WriteLine(std::string_view text = {});
// Reads one line from the standard input text (Pascal's ReadLn): typed at
// either keyboard and echoed on both screens; at most max_length characters
// are kept, as a shorter destination string keeps the first ones.
std::string ReadLine(size_t max_length = 255);

void BindTextDevices();
// Puts the plain local console back as the binding of both texts.
void RestoreConsoleBindings();
bool TextDevicesBound();

// Writes to LocalConsoleOutput: the local screen only, with the console's
// character handling.
void WriteLocal(std::string_view text);

// Back to the start state (unbound, nothing pending), for tests.
void ResetOutputDevice();

}  // namespace quelm
