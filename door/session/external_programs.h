// Running another program in the middle of a session: the sysop's shell,
// the sysop's macros and the DOS commands in displayed text all hand a
// command to RunExternal. The command's star options (*N, *C, *H ...) are
// replaced by values of the session first. Around the run the door hands
// the caller's record back to the BBS, gives up the caller's line unless
// told not to, freezes the session clock, and afterwards takes everything
// back, reading the record again so that what the program changed applies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// A command is a CountedString of up to 255 characters; an option's value
// one of up to 40.
constexpr size_t kCommandCapacity = 255;
constexpr size_t kOptionValueCapacity = 40;
// The on-line status word after *U.
constexpr size_t kStatusWordCapacity = 8;

// A command with its star options replaced, and the run settings they gave.
struct StarOptions {
  std::string command;
  bool keep_line = false;                  // *H: the caller's line stays open for the program
  bool clear_chat = false;                 // *#: a pending chat request is dropped after the run
  std::optional<std::string> status_text;  // *U: the caller's on-line status text for the run
};

// Replaces the star options of a command. Letters count in either case; an
// asterisk before any other character, and one at the end, stay as they
// are. Inserted text is not scanned again. The caller's name parts (*F,
// *L) are inserted without the characters a command interpreter reads as
// syntax (; | & < > ` $ ( ) \ " ' # * ? [ ] { } ~ and the control
// characters 0x00 to 0x1F and 0x7F), since the caller chose the name; a
// part left empty drops out of the command's words.
StarOptions ReplaceStarOptions(std::string_view command);

// Runs the command: the options replaced, the caller's record written and
// USERON.BBS updated before, the status line off, the start folder current,
// the line closed (unless *H) and reopened after, the clock frozen; then
// everything put back and the record read again. A program that cannot be
// started is reported in the BBS log only. May end the door (a record that
// cannot be written or read, a termination signal during the run).
void RunExternal(std::string_view command);

}  // namespace quelm
