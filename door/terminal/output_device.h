// The standard output and input texts. Before door start-up they are the
// plain local console; BindTextDevices routes them through the door's text
// device, which processes every write for both screens: centring, stop keys,
// the AVATAR stage, the control-code expander (backquote codes first), the
// caller's line, and the ANSI stage that draws on the local screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelm {

// The text buffer of each standard text: one processing step of a write sees
// at most this many characters, and a typed line fits in it with its CR LF.
constexpr size_t kTextBufferSize = 128;

// One write request (Pascal's Write): processed in steps of at most 128
// characters, each full step and the last one followed by one PollKeys.
// Unbound, the text goes to the local console alone, with no stages.
void Write(std::string_view text);
// One write request of the text and a line end, CR LF (Pascal's WriteLn).
void WriteLine(std::string_view text = {});
// Reads one line from the standard input text (Pascal's ReadLn): typed at
// either keyboard and echoed on both screens; at most max_length characters
// are kept, as a shorter destination string keeps the first ones. Unbound,
// the line is typed and echoed at the local console.
std::string ReadLine(size_t max_length = 255);

// Text that a caller wrote (a wall line, a node message) is outside input
// wherever it goes: it may colour and move, never act. While it is written
// through this path, the backquote codes (but clearing the screen) and the
// ^F and ^K codes that show information keep working, and nothing else
// does: of the control characters only CR, LF and BS reach the line, and
// ESC only as the start of a whole ANSI colour or cursor sequence that both
// screens carry out alike; every other control character and 127 is
// dropped, AVATAR commands included, whether typed or made by a repeat
// code. Codes that run a command, show a file, hang up, pause or wait do
// nothing, and a code the text leaves open ends with the text. Writes the
// text's own codes make are part of it; the sysop's keys that run inside
// the text's key polls are not. One call is one write request.
void WriteCallerText(std::string_view text);
// True while the text being processed is a caller's.
bool CallerTextInProgress();

void BindTextDevices();
// Puts the plain local console back as the binding of both texts.
void RestoreConsoleBindings();
bool TextDevicesBound();

// Writes to LocalConsoleOutput: the local screen only, with the console's
// character handling.
void WriteLocal(std::string_view text);

// Back to the start state (unbound, nothing pending in any stage), for tests.
void ResetOutputDevice();

}  // namespace quelm
