#include "door/terminal/control_codes.h"

#include <array>
#include <optional>

#include "door/core/bbs_files.h"
#include "door/core/date_format.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/core/record_file.h"
#include "door/core/utilities.h"
#include "door/terminal/backquote_codes.h"
#include "door/terminal/fossil.h"
#include "door/terminal/key_input.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "door/terminal/terminal_hooks.h"
#include "platform/byte_scan.h"
#include "platform/clock.h"
#include "platform/file_errors.h"
#include "platform/key_codes.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

namespace file_mode = platform::file_mode;

constexpr uint8_t kCtrlA = 0x01, kCtrlF = 0x06, kCtrlG = 0x07, kCtrlK = 0x0B, kCtrlW = 0x17, kCtrlX = 0x18,
                  kCtrlZ = 0x1A;
using platform::ascii::kBell;
// A file name or a command after ^F/^X runs to this character.
constexpr char kCollectorEnd = '|';
// A colour code is two hex digits (an attribute byte), a prompt code three
// decimal digits (a prompt number written with its leading zeros).
constexpr size_t kColourDigits = 2;
constexpr size_t kPromptDigits = 3;
// ^W pauses the text for one second.
constexpr uint16_t kPauseMilliseconds = 1000;

// The characters that start a code or act on their own: ^A, ^F, ^G, ^K,
// ^W, ^X and ^Z of the control-code stages (the backquote is the backquote
// stage's). Every character that a stage takes must be named here, or the
// output device would pass it by.
constexpr std::array<bool, 256> kActingControls = [] {
  std::array<bool, 256> table{};
  for (uint8_t ch : {kCtrlA, kCtrlF, kCtrlG, kCtrlK, kCtrlW, kCtrlX, kCtrlZ}) table[ch] = true;
  return table;
}();
// Every acting control character lies below this, so a scan can skip words
// with no byte below it.
constexpr uint8_t kActingControlBound = 0x1B;
static_assert([] {
  for (size_t ch = kActingControlBound; ch < kActingControls.size(); ++ch) {
    if (kActingControls[ch]) return false;
  }
  return true;
}());

// The expander's state: at most one of the collectors is active at a time,
// since an active collector takes every character before the tables do.
enum class Collecting { kNothing, kColour, kPrompt, kFileName, kDosCommand };

struct ControlCodeState {
  ControlCodeSettings settings;
  bool FPending = false;
  bool KPending = false;
  Collecting collector = Collecting::kNothing;
  std::string collected;
  DosCommandRunner runner;
};

ControlCodeState& State() {
  static ControlCodeState state;
  return state;
}

// What a code inserts is data: a control character in a record's field
// (a caller's name, a group name) is dropped rather than sent. Dates take
// the month names as data too: a colour code there would show as text.
std::string Printable(std::string text) {
  std::erase_if(text, [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  return text;
}

// "In decimal": negative figures show as 0.
std::string Decimal(int64_t value) { return value <= 0 ? "0" : std::to_string(value); }

// The figures of ^F? and ^F@. The division is made in 64 bits, so no pair
// of stored values can trap; an upload count of -1 divides by 1.
std::string Ratio(int32_t downloads, int32_t uploads) {
  int64_t divisor = int64_t{uploads} + 1;
  if (divisor == 0) divisor = 1;
  return Decimal(int64_t{downloads} / divisor);
}

std::string Switch(bool on) { return PlainPrompt(on ? prompt::kOn : prompt::kOff); }

std::string FirstName(const std::string& name) { return name.substr(0, name.find(' ')); }

std::string WeekdayName() {
  const int weekday = platform::TheClock().Now().day_of_week;
  return PlainPrompt(static_cast<PromptNumber>(prompt::kWeekdayNames + weekday));
}

std::string MessageBasePath(std::string_view file) {
  return CompleteDirectory(ConfigImage().MessageBaseDirectory()) + std::string(file);
}

// The message base's summary record, or nothing when the file is missing. A file that opens but cannot give its record is a fault of the
// BBS's files and ends the door with the run-time error report.
std::optional<MessageInfoRecord> ReadMessageInfo() {
  platform::DosFile file;
  if (file.Open(MessageBasePath(kMessageInfoFile), file_mode::kReadDenyWrite) != platform::kNoError) {
    return std::nullopt;
  }
  MessageInfoRecord record;
  ReadWholeOrFail(file, record.bytes(), QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
  return record;
}

// One of the summary's words, by its offset in the record.
std::string MessageFigure(size_t offset) {
  const std::optional<MessageInfoRecord> record = ReadMessageInfo();
  return record ? Decimal(record->U16(offset)) : "0";
}

std::string UserCount() {
  platform::DosFile file;
  if (file.Open(MessageBasePath(kUserFile), file_mode::kReadDenyWrite) != platform::kNoError) return "0";
  const int64_t size = SizeOrFail(file, QUELM_HERE);
  CloseOrFail(file, QUELM_HERE);
  return Decimal(size / kUserRecordSize);
}

// The name of group `number` from a group file in the working directory,
// else the system directory; empty for group 0, a missing file or a group
// past its end.
std::string GroupName(std::string_view file_name, uint16_t number) {
  if (number == 0) return {};
  const DoorState& door = DoorSettings();
  std::optional<platform::DosFile> file = OpenFirst(
      {door.WorkDir + std::string(file_name), door.SystemDir + std::string(file_name)}, file_mode::kReadDenyWrite);
  if (!file) return {};
  GroupRecord record;
  if (file->Seek((int64_t{number} - 1) * GroupRecord::kSize) != platform::kNoError) return {};
  size_t read_count = 0;
  if (file->Read(record.bytes().data(), record.bytes().size(), &read_count) != platform::kNoError ||
      read_count < record.bytes().size()) {
    return {};
  }
  return record.Name();
}

std::string KCode(uint8_t letter) {
  const ExitInfoRecord& info = CallerRecord();
  switch (UpCaseChar(static_cast<char>(letter))) {
    case '1': return Decimal(info.MessageArea());
    case '2': return Decimal(info.FileArea());
    case 'A': return Decimal(info.SystemCalls());
    case 'B': return info.LastCaller();
    case 'C': return MessageFigure(MessageInfoRecord::kMessageCount);
    case 'D': return MessageFigure(MessageInfoRecord::kLowestMessage);
    case 'E': return MessageFigure(MessageInfoRecord::kHighestMessage);
    case 'F': return Decimal(info.SysopPages());
    case 'G': return WeekdayName();
    case 'H': return UserCount();
    case 'I': return TimeText(false, false);
    case 'J': return FormatDateAsData(DateText(), date_format::kUsersOwn);
    case 'M': return Decimal(info.MinutesUsedToday());
    case 'N':
    case 'P': return "00";
    case 'O': return Decimal(info.TimeLeft());
    case 'R': return Decimal(info.BaudRate());
    case 'S': return WeekdayName().substr(0, 3);
    case 'V': return info.EventTime();
    case 'W': return PadLeft(NumberText(DoorSettings().NodeNumber), 2, '0');
    case 'X':
      // A caller's text cannot hang up whoever reads it.
      if (!CallerTextInProgress() && !DoorSettings().LocalSession) DropDtr();
      return {};
    case '[': State().collector = Collecting::kColour; return {};
    case '\\': ClearToEndOfLine(); return {};
    case ']': State().collector = Collecting::kPrompt; return {};
    case '!':
      // Nor show a file of the machine.
      if (!CallerTextInProgress()) State().collector = Collecting::kFileName;
      return {};
    default: return {};
  }
}

std::string FlagsPicture(const ExitInfoRecord& info, size_t set) {
  return FlagString(static_cast<uint8_t>(info.FlagSets()[set]));
}

std::string FCode(uint8_t letter) {
  const ExitInfoRecord& info = CallerRecord();
  const uint8_t flags1 = info.UserFlags1();
  const uint8_t flags2 = info.UserFlags2();
  switch (UpCaseChar(static_cast<char>(letter))) {
    case 'A': return info.CallerName();
    case 'B': return info.CallerLocation();
    case 'C': return "Unknown";
    case 'D': return info.DataPhone();
    case 'E': return info.VoicePhone();
    case 'F': return FormatDateAsData(info.LastCallDate(), date_format::kUsersOwn);
    case 'G': return info.LastCallTime();
    case 'H': return FlagsPicture(info, 0);
    case 'I': return FlagsPicture(info, 1);
    case 'J': return FlagsPicture(info, 2);
    case 'K': return FlagsPicture(info, 3);
    case 'L': return Decimal(info.NetmailCredit());
    case 'M': return Decimal(info.MessagesPosted());
    case 'N': return Decimal(info.HighRead());
    case 'O': return Decimal(info.SecurityLevel());
    case 'P': return Decimal(info.CallerCalls());
    case 'Q': return Decimal(info.UploadFiles());
    case 'R': return Decimal(info.UploadKilobytes());
    case 'S': return Decimal(info.DownloadFiles());
    case 'T': return Decimal(info.DownloadKilobytes());
    case 'U': return Decimal(info.MinutesUsedToday());
    case 'V': return Decimal(info.PageLength());
    case 'W': return FirstName(info.CallerName());
    case 'X': return Switch((flags1 & (1 << 3)) != 0);
    case 'Y': return Switch((flags1 & (1 << 2)) != 0);
    case 'Z': return Switch((flags1 & (1 << 1)) != 0);
    case '0': return Switch((flags1 & (1 << 6)) != 0);
    case '1': return Switch((flags1 & (1 << 7)) != 0);
    case '2': return Switch((flags2 & (1 << 0)) != 0);
    case '3': return info.CallerHandle();
    case '4': return FormatDateAsData(info.FirstCallDate(), date_format::kUsersOwn);
    case '5': return FormatDateAsData(info.BirthDate(), date_format::kUsersOwn);
    case '6': return FormatDateAsData(info.SubscriptionDate(), date_format::kUsersOwn);
    case '8': return Switch((flags2 & (1 << 1)) != 0);
    case ';': return Switch((flags2 & (1 << 2)) != 0);
    case '(': return Switch((flags2 & (1 << 7)) != 0);
    case '<': return PlainPrompt(static_cast<PromptNumber>(prompt::kDateFormatNames + info.DateFormat()));
    case '=': return Switch(!info.MailForwardTo().empty());
    case '>': return info.MailForwardTo().empty() ? PlainPrompt(prompt::kNobody) : info.MailForwardTo();
    case '?': return Ratio(info.DownloadFiles(), info.UploadFiles());
    case '@': return Ratio(info.DownloadKilobytes(), info.UploadKilobytes());
    case '[': return Decimal(info.DownloadLimitK());
    case '\\': return CurrentLanguage().Name();
    case ']': return info.CallerComment();
    case '$': return info.CallerAddress1();
    case '%': return info.CallerAddress2();
    case '&': return info.CallerAddress3();
    case '\'': return PlainPrompt(static_cast<PromptNumber>(prompt::kSexNames + info.Sex()));
    case '!': return std::string(1, info.ProtocolLetter());
    case '#': return GroupName(kFileGroupFile, info.FileGroup());
    case ')': return GroupName(kMessageGroupFile, info.MessageGroup());
    case '*': return Decimal(info.FileGroup());
    case '+': return Decimal(info.MessageGroup());
    default: return {};
  }
}

// The file named by ^K!, shown by the text-file display above the terminal.
void ShowNamedFile(const std::string& name) {
  const ControlCodeSettings& settings = State().settings;
  if (const auto show = TerminalHooks().ShowNamedFile) show(name, settings.FileStopKeys, settings.FilePaging);
}

void RunDosCommand(const std::string& command) {
  const DosCommandRunner runner = State().runner;
  if (!runner) return;
  ScreenArea screen = SaveScreenArea(1, 1, platform::kScreenColumns, platform::kScreenRows);
  platform::Screen().ClearWindow();
  runner(command);
  RestoreScreenArea(std::move(screen));
}

// The collectors' stages; empty when the character was not theirs.
std::optional<std::string> Collect(uint8_t ch) {
  ControlCodeState& state = State();
  switch (state.collector) {
    case Collecting::kNothing: return std::nullopt;
    case Collecting::kFileName:
    case Collecting::kDosCommand: {
      if (ch != kCollectorEnd) {
        if (state.collected.size() < kMaxCollectedText) state.collected.push_back(static_cast<char>(ch));
        return std::string();
      }
      // The collector is empty again before the file is shown or the
      // command runs, so a ^K! inside that file starts afresh.
      const Collecting finished = state.collector;
      const std::string text = std::move(state.collected);
      state.collected.clear();
      state.collector = Collecting::kNothing;
      if (finished == Collecting::kFileName) ShowNamedFile(text); else RunDosCommand(text);
      return std::string();
    }
    case Collecting::kColour:
    case Collecting::kPrompt: {
      state.collected.push_back(UpCaseChar(static_cast<char>(ch)));
      const bool colour = state.collector == Collecting::kColour;
      if (state.collected.size() < (colour ? kColourDigits : kPromptDigits)) return std::string();
      const std::string digits = std::move(state.collected);
      state.collected.clear();
      state.collector = Collecting::kNothing;
      if (!colour) {
        // The prompt's colour code would show as text, but its control
        // characters are the sysop's to use (a ^G rings); a caller's text
        // gets none of them.
        std::string text = PlainPrompt(static_cast<PromptNumber>(NumberValue(digits)));
        return CallerTextInProgress() ? Printable(std::move(text)) : text;
      }
      // Unlike the backquote code, whatever the caller's terminal kind.
      SetCurrentAttribute(HexValue(digits));
      SyncColour();
      return std::string();
    }
  }
  return std::nullopt;
}

// The single control characters: what they act and what they leave.
std::string SingleControl(uint8_t ch) {
  // A caller's text is shown to others: it cannot make them wait, ring at
  // them or run anything. The output device keeps these from it before they
  // get here; the expander does not rely on that.
  const bool sysop_text = !CallerTextInProgress();
  switch (ch) {
    case kCtrlA: if (sysop_text) WaitForKeyIn("\r"); return {};
    case kCtrlF: State().FPending = true; return {};
    case kCtrlG: if (sysop_text) SendChar(kBell); return {};
    case kCtrlK: State().KPending = true; return {};
    case kCtrlW: if (sysop_text) DoorDelay(kPauseMilliseconds); return {};
    case kCtrlX:
      if (sysop_text && ConfigImage().DosCommandsInText() != 0) State().collector = Collecting::kDosCommand;
      return {};
    case kCtrlZ: return {};
    default: return std::string(1, static_cast<char>(ch));
  }
}

}  // namespace

ControlCodeSettings& ControlCodeOptions() { return State().settings; }

std::string ExpandControlCode(uint8_t ch) {
  ControlCodeState& state = State();
  const ControlCodeSettings& options = state.settings;

  // The backquote stage. A pending code that does not complete comes back
  // with the character after it, which the later stages then never see.
  if (options.BackquoteCodes) {
    if (std::optional<std::string> text = BackquoteStage(ch)) return std::move(*text);
  }
  if (!options.ControlCodes) return std::string(1, static_cast<char>(ch));

  if (std::optional<std::string> text = Collect(ch)) return std::move(*text);
  // A pending flag is cleared by the next character, whatever it is.
  if (state.KPending) {
    state.KPending = false;
    return Printable(KCode(ch));
  }
  if (state.FPending) {
    state.FPending = false;
    return Printable(FCode(ch));
  }
  return SingleControl(ch);
}

namespace {

bool NeverStops(uint8_t) { return false; }

}  // namespace

size_t UnchangedRun(std::string_view text) { return UnchangedRun(text, NeverStops); }

size_t UnchangedRun(std::string_view text, bool (*also_stops)(uint8_t)) {
  const ControlCodeState& state = State();
  const ControlCodeSettings& options = state.settings;
  // A pending code takes the characters that follow it, and so does an
  // active collector or a pending ^F or ^K.
  if (options.BackquoteCodes && BackquoteCodePending()) return 0;
  if (options.ControlCodes && (state.FPending || state.KPending || state.collector != Collecting::kNothing)) return 0;
  const bool controls = options.ControlCodes;
  const auto stops = [controls, also_stops](uint8_t ch) { return (controls && kActingControls[ch]) || also_stops(ch); };
  // Two scans, each with its bytes known when it is compiled. The text is
  // most often a whole step of output, several blocks long.
  if (options.BackquoteCodes) {
    return platform::LengthBeforeInBlocks(text, kActingControlBound, '`',
                                          [&stops](uint8_t ch) { return ch == '`' || stops(ch); });
  }
  return platform::LengthBeforeInBlocks(text, kActingControlBound, -1, stops);
}

void SetDosCommandRunner(DosCommandRunner runner) { State().runner = std::move(runner); }

bool ControlCodePending() {
  const ControlCodeState& state = State();
  return state.FPending || state.KPending || state.collector != Collecting::kNothing;
}

void AbandonControlCodes() {
  ControlCodeState& state = State();
  state.FPending = false;
  state.KPending = false;
  state.collector = Collecting::kNothing;
  state.collected.clear();
}

void ResetControlCodes() {
  ResetBackquoteCodes();
  State() = ControlCodeState{};
}

}  // namespace quelm
