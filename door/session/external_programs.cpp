#include "door/session/external_programs.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "door/core/door_log.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/utilities.h"
#include "door/session/drop_files.h"
#include "door/supervision/session_clock.h"
#include "door/supervision/status_line.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/screen.h"
#include "platform/child_programs.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/runtime.h"

namespace quelm {

namespace {

// Characters that would let a name act in a command interpreter: they
// separate, pipe, redirect, substitute, escape, quote, comment out the rest
// of the command, expand to file names or a home folder, or are control
// characters (tab and line ends split, escape drives a terminal). The
// program runs without a shell unless the sysop's command names one, and
// then the name is just text in its command line; quotes added around it
// would reach a program run directly as part of its argument, so nothing
// is added and these are left out. Bytes from 0x80 up are CP437 letters.
constexpr std::string_view kCommandSyntax = ";|&<>`$()\\\"'#*?[]{}~";

bool IsCommandSyntax(char character) {
  const auto byte = static_cast<unsigned char>(character);
  return byte < 0x20 || byte == 0x7F || kCommandSyntax.find(character) != std::string_view::npos;
}

// A name part with the syntax left out. One that is left empty is no word
// of the command at all: the sysop's later arguments move up one place.
std::string PlainParameterText(std::string_view text) {
  std::string plain;
  for (const char character : text) {
    if (!IsCommandSyntax(character)) plain.push_back(character);
  }
  return plain;
}

// The caller's first name: up to the first space, the whole name without one.
std::string FirstName(std::string_view name) {
  const size_t space = name.find(' ');
  return std::string(space == std::string_view::npos ? name : name.substr(0, space));
}

// The rest of the caller's name after the first space, the whole name without one.
std::string LastName(std::string_view name) {
  const size_t space = name.find(' ');
  return std::string(space == std::string_view::npos ? name : name.substr(space + 1));
}

// The value of a star option, or nothing when the letter is no option.
// *U is handled by the scan itself, which takes its word out as well.
std::optional<std::string> OptionValue(char letter, StarOptions& options) {
  const ExitInfoRecord& info = ExitInfo();
  switch (letter) {
    case '!':
    case '0':
    case '1':
    case 'A':
    case 'D':
    case 'M':
      return std::string();
    case '#':
      options.clear_chat = true;
      return std::string();
    case 'H':
      options.keep_line = true;
      return std::string();
    case 'B':
      return NumberText(info.BaudRate());
    case 'C':
      return platform::CommandInterpreter();
    case 'F':
      return PlainParameterText(FirstName(info.CallerName()));
    case 'G':
      return std::string(Terminal().Graphics.Ansi ? "1" : "0");
    case 'L':
      return PlainParameterText(LastName(info.CallerName()));
    case 'N':
      return NumberText(Door().NodeNumber);
    case 'P':
      return NumberText(Door().ComPort);
    case 'R':
      return NumberText(info.UserRecordNumber());
    case 'T':
      return NumberText(info.TimeLeft());
    default:
      return std::nullopt;
  }
}

void LogNotStarted(std::string_view program, std::string_view failure) {
  if (program.empty()) {
    WriteLogLine("Could not run an external program: " + std::string(failure) + ".");
  } else {
    WriteLogLine("Could not run " + std::string(program) + ": " + std::string(failure) + ".");
  }
}

// Runs the program, the clock frozen and the status line off meanwhile;
// the caller's line is closed for it unless kept.
void RunProgram(const std::string& command, bool keep_line) {
  // The program path up to the first space (which is dropped); the rest is
  // the parameter text.
  const size_t start = command.find_first_not_of(' ');
  const std::string rest = start == std::string::npos ? std::string() : command.substr(start);
  const size_t space = rest.find(' ');
  platform::ChildRun run;
  run.program = rest.substr(0, space);
  run.parameters = space == std::string::npos ? std::string() : rest.substr(space + 1);
  run.keep_line = keep_line;

  WriteUserOn();
  if (keep_line) {
    // The program writes to the same line: what the door sent goes first.
    WaitOutputDrained();
    run.line_descriptors = CallerLineDescriptors();
  } else {
    CloseFossil();
  }
  const platform::ChildOutcome outcome = platform::TheChildPrograms().Run(run);
  if (!outcome.started) LogNotStarted(run.program, outcome.failure);
  OpenCallerLine();
}

}  // namespace

StarOptions ReplaceStarOptions(std::string_view command) {
  StarOptions options;
  std::string& text = options.command;
  text = command.substr(0, kCommandCapacity);
  size_t position = 0;
  while (position + 1 < text.size()) {
    if (text[position] != '*') {
      ++position;
      continue;
    }
    const char letter = UpCaseChar(text[position + 1]);
    if (letter == 'U') {
      const size_t word_start = position + 2;
      size_t word_end = text.find(' ', word_start);
      if (word_end == std::string::npos) word_end = text.size();
      word_end = std::min(word_end, word_start + kStatusWordCapacity);
      options.status_text = text.substr(word_start, word_end - word_start);
      text.erase(position, word_end - position);
      continue;
    }
    std::optional<std::string> value = OptionValue(letter, options);
    if (!value) {
      ++position;
      continue;
    }
    value->resize(std::min(value->size(), kOptionValueCapacity));
    text.replace(position, 2, *value);
    position += value->size();
    if (text.size() > kCommandCapacity) text.resize(kCommandCapacity);
  }
  return options;
}

void RunExternal(std::string_view command) {
  OnlineRecord& user_on = UserOnRecord();
  const uint8_t saved_status = user_on.OnlineStatus();
  const std::string saved_status_text = user_on.OnlineStatusText();
  const StarOptions options = ReplaceStarOptions(command);
  if (options.status_text) {
    user_on.SetOnlineStatusText(*options.status_text);
    user_on.SetOnlineStatus(OnlineRecord::kStatusText);
  }
  const bool was_frozen = SessionClock().ClockFrozen;
  SetClockFrozen(true);
  WriteExitInfo();
  // The record read back after the run brings the page back; a session
  // with no write-back has none to read, so the page is kept here.
  const uint8_t page = ExitInfo().StatusPage();
  ShowStatusPage(kStatusLineOffPage);

  const std::string directory = platform::CurrentDirectory();
  platform::FailOnError(platform::ChangeDirectory(Door().StartDir), QUELM_HERE);
  RunProgram(options.command, options.keep_line);
  ResetIdleCounters();
  platform::FailOnError(platform::ChangeDirectory(directory), QUELM_HERE);

  ReadExitInfo();
  if (!SessionHasExitInfoFile()) ExitInfo().SetStatusPage(page);
  if (options.clear_chat) ExitInfo().SetWantsChat(false);
  RedrawStatusPage();
  SetClockFrozen(was_frozen);
  if (saved_status == OnlineRecord::kStatusText) user_on.SetOnlineStatusText(saved_status_text);
  user_on.SetOnlineStatus(saved_status);
  WriteUserOn();
  // A signal that ended the program ends the door too, now that everything
  // is back in its place.
  EndIfTerminationRequested();
}

}  // namespace quelm
