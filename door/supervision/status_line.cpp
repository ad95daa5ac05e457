#include "door/supervision/status_line.h"

#include <array>
#include <string_view>
#include <utility>

#include "door/core/date_format.h"
#include "door/core/door_state.h"
#include "door/core/exit_info.h"
#include "door/core/language.h"
#include "door/core/ra_config.h"
#include "door/core/utilities.h"
#include "door/supervision/paging_state.h"
#include "door/terminal/colour.h"
#include "platform/clock.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

struct StatusLineState {
  std::function<void(uint8_t)> Observer;
};

StatusLineState& State() {
  static StatusLineState state;
  return state;
}

constexpr size_t kRowWidth = platform::kScreenColumns;
// The two status rows, 1-based, and the last row left to the door above them.
constexpr int kTopStatusRow = 24;
constexpr int kBottomStatusRow = 25;
constexpr int kLastWindowRowWithStatus = 23;
constexpr uint8_t kPlainAttribute = 7;  // light grey on black: page 10 blanks in it
using attribute::kBlink;

// Live fields: where the session clock rewrites them, 1-based.
constexpr int kTimeLeftColumn = 23;
constexpr uint8_t kTimeLeftWidth = 10;
constexpr int kWantsChatColumn = 57;
constexpr std::string_view kWantsChat = "[WANTS CHAT]";
constexpr int kClockColumn = 68;

constexpr uint8_t kDateWithMonthName = date_format::kDayMonthNameYear;

// Rows are built left to right; every step keeps at most a screen row, so a
// long name pushes what follows off the row rather than anywhere else.
void Add(std::string& row, std::string_view text) {
  row.append(text);
  if (row.size() > kRowWidth) row.resize(kRowWidth);
}
// Pads with spaces to the width; never shortens.
void PadTo(std::string& row, size_t width) {
  if (row.size() < width) row.append(width - row.size(), ' ');
}
// The text that follows starts at the 1-based column, or right after a row
// that is already longer.
void AddAt(std::string& row, int column, std::string_view text) {
  PadTo(row, static_cast<size_t>(column - 1));
  Add(row, text);
}
void CutTo(std::string& row, size_t width) {
  if (row.size() > width) row.resize(width);
}

std::string Number(int32_t n) { return NumberText(n); }

StatusRows PageOne() {
  const ExitInfoRecord& info = ExitInfo();
  StatusRows rows;
  std::string& a = rows.top;
  Add(a, info.CallerName() + " of " + info.CallerLocation() + " at " + Number(info.BaudRate()));
  if (info.ErrorFreeLink()) {
    const std::string error_free = ModemImage().ErrorFreeText();
    if (!error_free.starts_with('/')) Add(a, "/");
    Add(a, error_free);
  }
  Add(a, " bps");
  if (info.EmsiSession()) {
    CutTo(a, 50);
    AddAt(a, 52, "[EMSI]");
  }
  CutTo(a, 57);
  AddAt(a, 59, PagingAllowed() ? "[PAGE ON]" : "[PAGE OFF]");
  AddAt(a, 70, "[Line:" + PadLeftSpaces(Number(DoorSettings().NodeNumber), 2) + "]");

  std::string& b = rows.bottom;
  Add(b,
      "Security: " + PadRightSpaces(Number(info.SecurityLevel()), 5) + " Time: " + Number(info.TimeLeft()) + " mins ");
  if (info.SysopNextOn()) AddAt(b, 39, "[SN]");
  const GraphicsMode& graphics = Terminal().Graphics;
  if (info.RipMode()) {
    AddAt(b, 44, "[RIP]");
  } else {
    if (graphics.Ansi) AddAt(b, 44, "[ANSI]");
    if (graphics.Avatar) AddAt(b, 51, "[AVT]");
  }
  AddAt(b, 70, "[F9]=Help");
  return rows;
}

// A phone number field: at least 22 characters, at most 29.
std::string PhoneField(std::string_view label, const std::string& phone) {
  std::string field = PadRightSpaces(std::string(label) + phone, 22);
  CutTo(field, 29);
  return field;
}

StatusRows PageTwo() {
  const ExitInfoRecord& info = ExitInfo();
  StatusRows rows;
  Add(rows.top, PhoneField("Voice#: ", info.VoicePhone()));
  Add(rows.top, "Last Call    : " + info.LastCallTime() + " on " + FormatDateAsData(info.LastCallDate(), kDateWithMonthName));
  Add(rows.top, "  First Call : " + FormatDateAsData(info.FirstCallDate(), kDateWithMonthName));
  Add(rows.bottom, PhoneField("Data #: ", info.DataPhone()));
  Add(rows.bottom, "Times Called : " + Number(info.CallerCalls()));
  AddAt(rows.bottom, 48, "Age : " + Number(CallerAge()));
  AddAt(rows.bottom, 59, "Birthdate : " + FormatDateAsData(info.BirthDate(), kDateWithMonthName));
  return rows;
}

StatusRows PageThree() {
  const ExitInfoRecord& info = ExitInfo();
  StatusRows rows;
  Add(rows.top, "UpLoads: " + Number(info.UploadKilobytes()) + "k, " + Number(info.UploadFiles()) + " files");
  AddAt(rows.top, 33,
        "Downloads: " + Number(info.DownloadKilobytes()) + "k, " + Number(info.DownloadFiles()) + " files");
  const std::string flags = info.FlagSets();
  constexpr std::array<std::string_view, 4> kLabels = {"Flags: (A):", "  (B):", "  (C):", "  (D):"};
  for (size_t set = 0; set < kLabels.size(); ++set) {
    Add(rows.bottom, kLabels[set]);
    Add(rows.bottom, FlagString(set < flags.size() ? static_cast<uint8_t>(flags[set]) : 0));
  }
  return rows;
}

std::string ClockField() { return "[Time:" + TimeText(false, false) + "]"; }

StatusRows PageFour() {
  const ExitInfoRecord& info = ExitInfo();
  StatusRows rows;
  Add(rows.top, "Last Caller: " + info.LastCaller() + "    Total System Calls : " + Number(info.SystemCalls()));
  // The clock is rewritten in place every minute, so nothing may run into it.
  CutTo(rows.top, kClockColumn - 1);
  AddAt(rows.top, kClockColumn, ClockField());
  if (info.EventActive() == 1) {
    Add(rows.bottom, "Next Event: " + info.EventTime() + ", " + "errlvl: " + Number(info.EventExitCode()));
  } else {
    Add(rows.bottom, "Next Event: none, errlvl: 0");
  }
  const std::string comment = Trim(info.CallerComment());
  if (!comment.empty()) Add(rows.bottom, ", Com: " + comment);
  return rows;
}

StatusRows PageFive() {
  const ExitInfoRecord& info = ExitInfo();
  StatusRows rows;
  Add(rows.top, PadRightSpaces("Msgs posted    : " + Number(info.MessagesPosted()), 29));
  Add(rows.top, "Highread : " + Number(info.HighRead()));
  // The language's name ends at column 65.
  const std::string language = CurrentLanguage().Name();
  PadTo(rows.top, 65 - std::min<size_t>(language.size(), 65));
  Add(rows.top, language);
  AddAt(rows.top, 68, "Group : " + Number(info.UserGroup()));
  Add(rows.bottom, PadRightSpaces("Netmail credit : " + Number(info.NetmailCredit()), 29));
  Add(rows.bottom, "Handle   : " + info.CallerHandle());
  return rows;
}

// The caller's postal address and what the session uses up: the things a
// sysop looks for that the other pages do not show.
StatusRows PageSix() {
  const ExitInfoRecord& info = ExitInfo();
  StatusRows rows;
  std::string address;
  for (const std::string& line : {info.CallerAddress1(), info.CallerAddress2(), info.CallerAddress3()}) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) continue;
    if (!address.empty()) address += ", ";
    address += trimmed;
  }
  Add(rows.top, "Address    : " + (address.empty() ? std::string("none") : address));
  Add(rows.bottom, PadRightSpaces("Used today : " + Number(info.MinutesUsedToday()) + " mins", 29));
  Add(rows.bottom, "DL limit : " + Number(info.DownloadLimitK()) + "k");
  AddAt(rows.bottom, 53, "Pages : " + Number(info.SysopPages()));
  const char protocol = info.ProtocolLetter();
  AddAt(rows.bottom, 68, "Protocol : " + std::string(1, protocol > ' ' && protocol < 127 ? protocol : '-'));
  return rows;
}

// The mailer of an EMSI session: its name on row 24 and, when the name has
// words, the last of them (normally the version) on row 25, in front of the
// caller's requests, which end at column 79.
StatusRows PageSeven() {
  const ExitInfoRecord& info = ExitInfo();
  StatusRows rows;
  if (!info.EmsiSession()) {
    Add(rows.top, "Not an EMSI session");
    return rows;
  }
  const std::string software = info.EmsiSoftware();
  Add(rows.top, "EMSI software : " + software);
  std::string moved;
  if (software.find(' ') != std::string::npos) {
    const size_t last_space = rows.top.rfind(' ');
    moved = rows.top.substr(last_space + 1);
    rows.top.resize(last_space + 1);
  }
  Add(rows.bottom, "Version       : " + moved);
  const std::string requests = info.EmsiRequests();
  PadTo(rows.bottom, 79 - std::min<size_t>(requests.size(), 79));
  Add(rows.bottom, requests);
  return rows;
}

StatusRows PageEight() { return {"   ", "   "}; }

StatusRows PageNine() {
  return {"ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS",
          "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats"};
}

StatusRows PageTen() { return {}; }

using PageBuilder = StatusRows (*)();
constexpr std::array<PageBuilder, kStatusLineOffPage> kPages = {PageOne, PageTwo,   PageThree, PageFour, PageFive,
                                                           PageSix, PageSeven, PageEight, PageNine, PageTen};

void WriteRow(int row, std::string text) {
  text.resize(kRowWidth, ' ');
  WriteAt(0, static_cast<uint8_t>(row - 1), text);
}

// Keeps the door's output off the status rows, or gives it the whole screen
// back; the cursor stays where it was, or moves up to the last row left.
void FitWindow(uint8_t page) {
  platform::LocalScreen& screen = platform::Screen();
  const int column = screen.AbsoluteColumn();
  int row = screen.AbsoluteRow();
  if (page == kStatusLineOffPage) {
    screen.SetWindow({1, 1, platform::kScreenColumns, platform::kScreenRows});
  } else {
    if (row > kLastWindowRowWithStatus) row = kLastWindowRowWithStatus;
    screen.SetWindow({1, 1, platform::kScreenColumns, kLastWindowRowWithStatus});
  }
  screen.GoTo(column, row);
}

void WriteWantsChat() {
  SetCurrentAttribute(ChatFlagColour());
  WriteAt(kWantsChatColumn - 1, kBottomStatusRow - 1, kWantsChat);
}

// Runs the drawing in the given attribute and puts the caller's back.
template <typename Drawing>
void DrawIn(TextAttribute attribute, Drawing drawing) {
  const TextAttribute saved = CurrentAttribute();
  SetCurrentAttribute(attribute);
  drawing();
  SetCurrentAttribute(saved);
}

}  // namespace

void ShowStatusPage(uint8_t page) {
  if (State().Observer) State().Observer(page);
  const uint8_t current = ExitInfo().StatusPage();
  if (page == current) return;
  if (page > kForcedPageOffset) page = static_cast<uint8_t>(page - kForcedPageOffset);
  if (page == 0 || page > kStatusLineOffPage) return;
  const StatusRows rows = StatusPageRows(page);
  DrawIn(page == kStatusLineOffPage ? kPlainAttribute : StatusColour(), [&] {
    if (page != kStatusLineOffPage || current != kStatusLineOffPage) {
      WriteRow(kTopStatusRow, rows.top);
      WriteRow(kBottomStatusRow, rows.bottom);
    }
    if (page == 1 && ExitInfo().WantsChat()) WriteWantsChat();
  });
  FitWindow(page);
  ExitInfo().SetStatusPage(page);
}

void RedrawStatusPage() {
  const int forced = ExitInfo().StatusPage() + kForcedPageOffset;
  if (forced <= UINT8_MAX) ShowStatusPage(static_cast<uint8_t>(forced));
}

StatusRows StatusPageRows(uint8_t page) {
  if (page == 0 || page > kPages.size()) return {};
  return kPages[page - 1]();
}

uint8_t CallerAge() {
  const std::string birth = ExitInfo().BirthDate();
  const auto part = [&birth](size_t start) { return NumberValue(birth.size() > start ? birth.substr(start, 2) : ""); };
  const int32_t month = part(0);
  const int32_t day = part(3);
  const int32_t year = part(6);
  if (year < 0 || year > 99 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  const platform::DateTime today = platform::TheClock().Now();
  const bool birthday_reached = today.month > month || (today.month == month && today.day >= day);
  int age = today.year % 100 - year - (birthday_reached ? 0 : 1);
  // Only two digits of the year are stored: the caller was born in the last
  // year with those digits whose birthday is not after today, so a caller
  // born in 1980 is not taken for one born in 2080.
  if (age < 0) age += 100;
  return static_cast<uint8_t>(age);
}

TextAttribute StatusColour() {
  const ConfigRaImage& config = ConfigImage();
  return static_cast<TextAttribute>(config.StatusLineForeground() + 16 * config.StatusLineBackground());
}

TextAttribute ChatFlagColour() {
  const ConfigRaImage& config = ConfigImage();
  return static_cast<TextAttribute>((config.ChatRequestForeground() + 16 * config.ChatRequestBackground()) | kBlink);
}

void ShowStatusTimeLeft() {
  if (ExitInfo().StatusPage() != 1) return;
  DrawIn(StatusColour(), [] {
    const std::string field = PadRightSpaces(NumberText(ExitInfo().TimeLeft()) + " mins ", kTimeLeftWidth);
    WriteAt(kTimeLeftColumn - 1, kBottomStatusRow - 1, field);
    if (ExitInfo().WantsChat()) {
      WriteWantsChat();
    } else {
      // The row holds blanks under the flag.
      WriteAt(kWantsChatColumn - 1, kBottomStatusRow - 1, std::string(kWantsChat.size(), ' '));
    }
  });
}

void ShowStatusClock() {
  if (ExitInfo().StatusPage() != 4) return;
  DrawIn(StatusColour(), [] { WriteAt(kClockColumn - 1, kTopStatusRow - 1, ClockField()); });
}

void SetStatusPageObserver(std::function<void(uint8_t page)> observer) {
  State().Observer = std::move(observer);
}

void ResetStatusLine() { State() = StatusLineState{}; }

}  // namespace quelm
