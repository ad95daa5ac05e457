#include "door/terminal/avatar_stage.h"

#include <algorithm>
#include <array>

#include "door/terminal/colour.h"
#include "door/terminal/output_device.h"
#include "door/terminal/screen.h"
#include "platform/byte_scan.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

// The ^V commands, by their second byte.
enum AvatarCode : uint8_t {
  kSetAttribute = 0x01,      // ^V ^A a
  kBlinkOn = 0x02,           // ^V ^B
  kCursorUp = 0x03,          // ^V ^C
  kCursorDown = 0x04,        // ^V ^D
  kCursorLeft = 0x05,        // ^V ^E
  kCursorRight = 0x06,       // ^V ^F
  kClearToEndOfLine = 0x07,  // ^V ^G
  kCursorTo = 0x08,          // ^V ^H r c
  kInsertModeOn = 0x09,      // ^V ^I
  kScrollUp = 0x0A,          // ^V ^J n t l b r
  kScrollDown = 0x0B,        // ^V ^K n t l b r
  kClearArea = 0x0C,         // ^V ^L a h w
  kFillArea = 0x0D,          // ^V ^M a c h w
  kDeleteChar = 0x0E,        // ^V ^N
  kCommandCount,
  kRepeatPattern = 0x19,     // ^V ^Y k p1..pk n
};

// The length of each ^V command with its parameters, indexed by its code;
// 0 marks a code that is no command.
constexpr std::array<uint8_t, kCommandCount> kCommandLength = {
    0,  // 0x00
    3,  // ^V ^A a
    2, 2, 2, 2, 2, 2,  // ^V ^B .. ^V ^G
    4,  // ^V ^H r c
    2,  // ^V ^I
    7,  // ^V ^J n t l b r
    7,  // ^V ^K n t l b r
    5,  // ^V ^L a h w
    6,  // ^V ^M a c h w
    2,  // ^V ^N
};
static_assert(kCommandLength[kDeleteChar] == 2, "one length for every code up to ^V ^N");

uint8_t Byte(const std::string& s, size_t index) { return static_cast<uint8_t>(s[index]); }

// Every byte that starts a sequence lies below this, so a scan can skip
// words with no byte below it.
constexpr uint8_t kSequenceStartBound = kAvatarSequenceBound;
static_assert(kAvatarClearScreen < kSequenceStartBound && kAvatarCommand < kSequenceStartBound &&
              kAvatarRepeat < kSequenceStartBound);

bool StartsSequence(uint8_t c) { return c == kAvatarClearScreen || c == kAvatarCommand || c == kAvatarRepeat; }

bool IsCommandCode(uint8_t code) {
  return (code < kCommandCount && kCommandLength[code] != 0) || code == kRepeatPattern;
}

// A pattern may hold a ^V ^Y of its own, one level deep: that is all a
// valid file needs, and it keeps the output of one sequence bounded (at most
// 255 repetitions of 255 repetitions of a pattern).
constexpr int kMostPatternDepth = 2;

struct AvatarStageState {
  AvatarCollector collector;
  // How many ^V ^Y patterns are being written through the output device,
  // one inside the other.
  int PatternDepth = 0;
};

// At namespace scope, not in the accessor, so that reading it costs no
// guard check. (Not constinit: clang cannot yet build a std::string at
// compile time. Nothing reads it before main.)
AvatarStageState avatar_stage_state;

AvatarStageState& State() { return avatar_stage_state; }

AvatarCollector& Collector() { return State().collector; }

void InsertModeOff() { Terminal().InsertMode = false; }

// Both sides take the colour, since the caller's terminal gets the code too.
void TakeColour(TextAttribute attribute) {
  SetCurrentAttribute(attribute);
  Terminal().CallerAttribute = attribute;
}

void StepCursor(int columns, int rows) {
  platform::LocalScreen& screen = platform::Screen();
  screen.GoTo(screen.CursorColumn() + columns, screen.CursorRow() + rows);
}

// Scrolls a rectangle of the local screen by n lines, in a window of its
// own; a rectangle the local screen refuses scrolls nothing.
void ScrollArea(bool up, const std::string& s) {
  const uint8_t lines = Byte(s, 2);
  auto corner = [](uint8_t value, int limit) { return std::min<int>(value == 0 ? 1 : value, limit); };
  const int last_row = LastUsableRow();
  const platform::Window area{corner(Byte(s, 4), platform::kScreenColumns), corner(Byte(s, 3), last_row),
                              corner(Byte(s, 6), platform::kScreenColumns), corner(Byte(s, 5), last_row)};

  platform::LocalScreen& screen = platform::Screen();
  const platform::Window old_window = screen.window();
  const int column = screen.AbsoluteColumn();
  const int row = screen.AbsoluteRow();
  if (!screen.SetWindow(area)) return;

  const int height = area.bottom - area.top + 1;
  if (lines == 0) screen.ClearWindow();
  // Scrolls past the window's height leave it as blank as height scrolls do.
  const int count = std::min<int>(lines, height);
  if (up) {
    screen.GoTo(1, height);
    for (int i = 0; i < count; ++i) {
      screen.Write('\r');
      screen.Write('\n');
    }
  } else {
    screen.GoTo(1, 1);
    for (int i = 0; i < count; ++i) screen.InsertLine();
  }
  screen.SetWindow(old_window);
  screen.GoTo(column - old_window.left + 1, row - old_window.top + 1);
}

// Fills a rectangle that starts at the cursor straight into the cells,
// clipped to the screen's right edge and the caller's last row.
void FillArea(TextAttribute attribute, uint8_t character, uint8_t height, uint8_t width) {
  TakeColour(attribute);
  platform::LocalScreen& screen = platform::Screen();
  const int left = screen.AbsoluteColumn();
  const int top = screen.AbsoluteRow();
  const int right = std::min(left + width - 1, platform::kScreenColumns);
  const int bottom = std::min(top + height - 1, LastUsableRow());
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) screen.At(column, row) = {character, attribute};
  }
}

void DeleteCharacter() {
  platform::LocalScreen& screen = platform::Screen();
  const int row = screen.AbsoluteRow();
  for (int column = screen.AbsoluteColumn(); column < platform::kScreenColumns; ++column) {
    screen.At(column, row) = screen.At(column + 1, row);
  }
  screen.At(platform::kScreenColumns, row) = {' ', Terminal().CallerAttribute};
}

// The pattern goes through the output device, one write per repetition, so
// both screens get its characters; the collector is already empty, so a
// pattern's text passes this stage as text and its sequences as sequences.
// A ^V ^Y deeper than kMostPatternDepth is dropped on both sides, or a few
// bytes of text could repeat 255 times over at every level and never finish.
void RepeatPattern(const std::string& s) {
  int& depth = State().PatternDepth;
  if (depth >= kMostPatternDepth) return;
  struct PatternGuard {
    int& depth;
    explicit PatternGuard(int& d) : depth(d) { ++depth; }
    ~PatternGuard() { --depth; }
  } guard(depth);
  const std::string pattern = s.substr(3, Byte(s, 2));
  const uint8_t count = Byte(s, s.size() - 1);
  for (int i = 0; i < count; ++i) Write(pattern);
}

// Carries out one ^V command on the local screen.
void CarryOutCommand(const std::string& s) {
  const uint8_t code = Byte(s, 1);
  if (code != kInsertModeOn && code != kRepeatPattern) InsertModeOff();
  switch (code) {
    case kSetAttribute: TakeColour(Byte(s, 2) & 0x7F); break;
    case kBlinkOn: TakeColour(CurrentAttribute() | attribute::kBlink); break;
    case kCursorUp: StepCursor(0, -1); break;
    case kCursorDown: StepCursor(0, 1); break;
    case kCursorLeft: StepCursor(-1, 0); break;
    case kCursorRight: StepCursor(1, 0); break;
    case kClearToEndOfLine: platform::Screen().ClearToEndOfLine(); break;
    case kCursorTo: platform::Screen().GoTo(Byte(s, 3), Byte(s, 2)); break;
    case kInsertModeOn: Terminal().InsertMode = true; break;
    case kScrollUp: ScrollArea(true, s); break;
    case kScrollDown: ScrollArea(false, s); break;
    case kClearArea: FillArea(Byte(s, 2) & 0x7F, ' ', Byte(s, 3), Byte(s, 4)); break;
    case kFillArea: FillArea(Byte(s, 2), Byte(s, 3), Byte(s, 4), Byte(s, 5)); break;
    case kDeleteChar: DeleteCharacter(); break;
    default: break;
  }
}

// Carries out a complete sequence and sends it to the caller.
void CarryOut(const std::string& s) {
  switch (Byte(s, 0)) {
    case kAvatarClearScreen:
      // The caller's terminal clears in its current colour, so it is set to
      // cyan first, as the local screen is.
      SendToCaller("\x16\x01\x03");
      TakeColour(3);
      platform::Screen().ClearWindow();
      InsertModeOff();
      break;
    case kAvatarRepeat:
      WriteLocal(std::string(Byte(s, 2), s[1]));
      break;
    default:
      if (Byte(s, 1) == kRepeatPattern) {
        RepeatPattern(s);
        return;  // the caller receives the pattern, not the command
      }
      CarryOutCommand(s);
      break;
  }
  SendToCaller(s);
}

}  // namespace

AvatarCollector::Outcome AvatarCollector::Add(uint8_t c) {
  if (sequence_.empty() && !StartsSequence(c)) {
    return Outcome::kPassed;
  }
  sequence_.push_back(static_cast<char>(c));
  if (Complete()) return Outcome::kComplete;
  if (sequence_.size() == 2 && Byte(sequence_, 0) == kAvatarCommand && !IsCommandCode(c)) {
    return Outcome::kNoCommand;
  }
  return Outcome::kCollecting;
}

bool AvatarCollector::Complete() const {
  const size_t length = sequence_.size();
  switch (Byte(sequence_, 0)) {
    case kAvatarClearScreen: return true;
    case kAvatarRepeat: return length == 3;
    default: break;
  }
  if (length < 2) return false;
  const uint8_t code = Byte(sequence_, 1);
  if (code == kRepeatPattern) return length > 3 && length == Byte(sequence_, 2) + 4u;
  return code < kCommandCount && length == kCommandLength[code];
}

std::string AvatarCollector::Take() {
  std::string sequence;
  sequence.swap(sequence_);
  return sequence;
}

std::string AvatarStage(uint8_t c) {
  AvatarCollector& collector = Collector();
  switch (collector.Add(c)) {
    case AvatarCollector::Outcome::kPassed: return std::string(1, static_cast<char>(c));
    case AvatarCollector::Outcome::kCollecting: return {};
    case AvatarCollector::Outcome::kNoCommand: return collector.Take();
    case AvatarCollector::Outcome::kComplete: break;
  }
  // Taken before it is carried out: the pattern of ^V ^Y is written through
  // this stage again and must not be added to the finished sequence.
  CarryOut(collector.Take());
  return {};
}

size_t AvatarPassingRun(std::string_view text) {
  if (Collector().collecting()) return 0;
  return platform::LengthBefore(text, kSequenceStartBound, -1, StartsSequence);
}

bool AvatarStageCollecting() { return Collector().collecting(); }

bool StartsAvatarSequence(uint8_t c) { return StartsSequence(c); }

void ResetAvatarStage() { State() = AvatarStageState{}; }

}  // namespace quelm
