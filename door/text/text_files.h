// Text files shown to the caller: the version that suits the caller's
// terminal is found by its extension (.RIP, .YRV, .AVT, .ANS, .ASC) in the
// language's text directory, the program's directory, the current directory
// and the BBS's text directory, and written through the output device, so
// every code in it takes effect. Long files stop at each full page with the
// continue prompt; stop keys break a display off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

// What ShowTextFile reports; any other value is the stop key that ended it.
namespace text_file_result {
constexpr uint8_t kShown = 0;
constexpr uint8_t kNotFound = 1;
constexpr uint8_t kStoppedAtPrompt = 2;
}  // namespace text_file_result

// The paths tried for a name, in order: a name with a backslash, a slash or
// a dot is taken as it is; a bare name gets the extensions that suit the
// caller's terminal kind in each of the directories.
std::vector<std::string> TextFileCandidates(std::string_view name);

// Shows the file; with paging, the caller's PageLength rows at a time (a
// page length of 0 or 1 shows the file without stopping). A display started
// from inside another (a ^K! code in the file) is nested: only the
// outermost sets the stop keys and reports a stop key.
uint8_t ShowTextFile(std::string_view name, std::string_view stop_keys, bool paging);

bool TextFileDisplayInProgress();
// The paging switch of the display in progress.
bool CurrentTextFilePaging();

// The display of a file that a ^K! code names: a file named inside a file
// being shown comes without stop keys, with the paging of the file around
// it; any other with the stop keys and paging given.
void ShowNamedTextFile(std::string_view name, std::string_view stop_keys, bool paging);

// Makes ShowTextFile the display of the sysop's keys (the lockout screen,
// the macros that name a file).
void InstallTextFileDisplay();

void ResetTextFiles();

}  // namespace quelm
