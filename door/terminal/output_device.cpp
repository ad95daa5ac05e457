#include "door/terminal/output_device.h"

#include <algorithm>
#include <array>
#include <string>

#include "door/core/utilities.h"
#include "door/terminal/ansi_stage.h"
#include "door/terminal/avatar_stage.h"
#include "door/terminal/backquote_codes.h"
#include "door/terminal/control_codes.h"
#include "door/terminal/key_input.h"
#include "door/terminal/line_input.h"
#include "door/terminal/screen.h"
#include "door/terminal/stop_keys.h"
#include "platform/byte_scan.h"
#include "platform/key_codes.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

struct OutputDeviceState {
  // The standard texts go through the door's device; otherwise they are the
  // plain local console (LocalConsoleOutput and LocalConsoleInput).
  bool Bound = false;
  // Above 0 while a caller's text is being processed.
  int CallerTextDepth = 0;
  // An ANSI sequence of a caller's text, held until it is whole and known
  // to act alike on both screens.
  std::string HeldSequence;
  bool HeldSequenceRefused = false;
};

// At namespace scope, not in the accessor, so that reading it costs no
// guard check. (Not constinit: clang cannot yet build a std::string at
// compile time. Nothing reads it before main.)
OutputDeviceState device_state;

OutputDeviceState& Device() { return device_state; }

constexpr uint8_t kControlCodeF = 0x06;  // ^F
constexpr uint8_t kControlCodeK = 0x0B;  // ^K
using platform::ascii::kBackspace;
using platform::ascii::kCarriageReturn;
using platform::ascii::kDelete;
using platform::ascii::kLineFeed;

// Centring measures the line as wide as it will show on the screen.
constexpr int kCentreColumn = 41;
constexpr size_t kWidestCentredLine = platform::kScreenColumns;

bool StartsWithCentringCode(std::string_view text) {
  return text.size() >= 3 && text[0] == '`' && UpCaseChar(text[1]) == 'C' && text[2] == ':';
}

// Removes every backquote code, and the backquote of anything that is none.
void StripBackquoteCodes(std::string& line) {
  for (size_t at = line.find('`'); at != std::string::npos; at = line.find('`')) {
    line.erase(at, 1);
    size_t end = at;
    while (end < line.size() && IsBackquoteCodeCharacter(static_cast<uint8_t>(line[end]))) ++end;
    if (end < line.size() && line[end] == ':') ++end;
    line.erase(at, end - at);
  }
}

// Takes each code of one control character out of the line and puts its
// expansion in front of the others. The expansions are not searched again:
// a text inserted by a code never starts further codes, and a code whose
// expansion holds its own control character cannot loop for ever.
void ExpandForMeasure(std::string& line, std::string& expansions, uint8_t control) {
  for (size_t at = line.find(static_cast<char>(control)); at != std::string::npos;
       at = line.find(static_cast<char>(control))) {
    if (at + 1 == line.size()) {
      // A code letter that has not been written yet is measured as nothing;
      // expanding half a code here would leave it pending for the text itself.
      line.erase(at, 1);
      break;
    }
    std::string expansion = ExpandControlCode(control);
    expansion += ExpandControlCode(static_cast<uint8_t>(line[at + 1]));
    line.erase(at, 2);
    expansions.insert(0, expansion);
  }
}

int CentringColumn(std::string_view text) {
  std::string line(text);
  StripBackquoteCodes(line);
  std::string expansions;
  ExpandForMeasure(line, expansions, kControlCodeF);
  ExpandForMeasure(line, expansions, kControlCodeK);
  line.insert(0, expansions);
  line = line.substr(0, line.find('\n'));
  line = line.substr(0, line.find('\r'));
  if (line.size() > kWidestCentredLine) return 1;
  return kCentreColumn - static_cast<int>(line.size() / 2);
}

bool IsControl(uint8_t c) { return c < 0x20 || c == kDelete; }

// The sysop's keys run inside the key polls of a caller's text; what they
// write is the sysop's own.
class SysopTextInterlude {
 public:
  SysopTextInterlude() : saved_depth_(Device().CallerTextDepth) { Device().CallerTextDepth = 0; }
  ~SysopTextInterlude() { Device().CallerTextDepth = saved_depth_; }
  SysopTextInterlude(const SysopTextInterlude&) = delete;
  SysopTextInterlude& operator=(const SysopTextInterlude&) = delete;

 private:
  int saved_depth_;
};

void PollKeysForTheSysop() {
  SysopTextInterlude sysop;
  PollKeys();
}

// The characters of a caller's text that may go on to the stages: all but
// the control characters, of which only line moves, ESC (held until its
// sequence is seen whole) and the information codes' ^F and ^K pass. So no
// AVATAR command, form feed, pause or command collector is ever started.
bool CallerMayWrite(uint8_t c) {
  return !IsControl(c) || c == kBackspace || c == kLineFeed || c == kCarriageReturn || c == kEscape ||
         c == kControlCodeF || c == kControlCodeK;
}

// Both screens show the bytes: the caller's terminal first.
void Emit(std::string_view bytes) {
  SendToCaller(bytes);
  AnsiStageText(bytes);
}

// ESC [, a handful of parameters and the final: longer is no colour or
// cursor sequence a text needs, and is dropped whole.
constexpr size_t kMaxCallerSequence = 24;

// Whether the held sequence, its final byte included, is a colour or cursor
// sequence that the local ANSI stage carries out as the caller's terminal
// does: for an ANSI caller, a colour, or a move that stays inside the
// window. The ANSI stage's own parser reads it (a plain sequence: digits,
// ";", parameters of at most 255, a letter), so the gate and the stage never
// disagree about its parameters. A move past the window's edge stops at the
// edge on the terminal but is ignored locally, and a count of 0, given or
// left empty, moves a terminal one place but the local screen none.
bool ActsAlikeOnBothScreens(std::string_view sequence) {
  // A terminal without ANSI would show the sequence as text, where the
  // local screen carries it out.
  if (!Terminal().Graphics.Ansi) return false;
  AnsiParser parser;
  if (parser.TakePlainSequence(sequence) != sequence.size()) return false;
  const uint8_t final_byte = parser.final_character();
  if (final_byte == 'm') return true;

  const platform::LocalScreen& screen = platform::Screen();
  const platform::Window& window = screen.window();
  const int width = window.right - window.left + 1;
  const int height = window.bottom - window.top + 1;
  const int column = screen.CursorColumn();
  const int row = screen.CursorRow();
  const int first = parser.parameter(1);
  if (final_byte == 'H' || final_byte == 'f') {
    const int second = parser.parameter(2);
    const int to_row = first == 0 ? 1 : first;
    const int to_column = second == 0 ? 1 : second;
    return to_row <= height && to_column <= width;
  }
  if (parser.count() > 0 && first == 0) return false;
  const int steps = parser.count() == 0 ? 1 : first;
  switch (final_byte) {
    case 'A': return steps < row;
    case 'B': return row + steps <= height;
    case 'C': return column + steps <= width;
    case 'D': return steps < column;
    default: return false;
  }
}

// Takes one byte that a caller's text is about to show, after the
// expander: the last gate before both screens.
void GateCallerByte(uint8_t b) {
  OutputDeviceState& device = Device();
  std::string& held = device.HeldSequence;
  if (!held.empty()) {
    if (held.size() == 1) {
      if (b == '[') {
        held.push_back('[');
        return;
      }
      held.clear();  // an ESC that starts no control sequence is dropped
    } else if (b >= 0x20 && b < 0x40) {
      // Parameters, and the private and intermediate bytes that no colour
      // or cursor sequence has: those mark it for dropping.
      if (held.size() < kMaxCallerSequence && ((b >= '0' && b <= '9') || b == ';')) {
        held.push_back(static_cast<char>(b));
      } else {
        device.HeldSequenceRefused = true;
      }
      return;
    } else {
      // A final byte ends the sequence, whether it is sent or dropped with
      // it; a control character breaks it off and is judged on its own.
      const bool final_byte = b >= 0x40 && b < kDelete;
      if (final_byte && !device.HeldSequenceRefused) {
        held.push_back(static_cast<char>(b));
        if (ActsAlikeOnBothScreens(held)) Emit(held);
      }
      held.clear();
      device.HeldSequenceRefused = false;
      if (final_byte) return;
    }
  }
  if (b == kEscape) {
    held.assign(1, static_cast<char>(kEscape));
    return;
  }
  if (IsControl(b) && b != kBackspace && b != kLineFeed && b != kCarriageReturn) return;
  const char c = static_cast<char>(b);
  Emit(std::string_view(&c, 1));
}

// Ends what a text left open: a backquote code not completed shows as it
// was written, a control code in progress is dropped. Neither the sysop's
// half-written code nor a caller's runs on into the other's text.
void EndOpenCodes() {
  const std::string unfinished = AbandonBackquoteCode();
  AbandonControlCodes();
  if (!unfinished.empty()) Emit(unfinished);
}

// Between characters the keyboard is read for a stop key: keys that are not
// in the set are lost, and a stop key marks the set and is put back for the
// display to read.
void WatchStopKeys() {
  SysopTextInterlude sysop;
  if (!PollKeys()) return;
  const uint8_t key = GetKey();
  if (key == 0) {
    GetKey();  // an extended key's scan code; both are dropped
    return;
  }
  std::string& stop_keys = StopKeys();
  if (stop_keys.empty() || stop_keys.find(static_cast<char>(key)) == std::string::npos) return;
  stop_keys.insert(stop_keys.begin(), '\0');
  UnreadKey(key);
}

void ProcessCharacter(uint8_t c) {
  if (!StopKeys().empty()) {
    // A stop key has been pressed: nothing more is written.
    if (StopKeys().front() == '\0') return;
    if (KeyPollDue()) WatchStopKeys();
  }
  if (CallerTextInProgress()) {
    if (!CallerMayWrite(c)) return;
    for (char p : AvatarStage(c)) {
      for (char e : ExpandControlCode(static_cast<uint8_t>(p))) GateCallerByte(static_cast<uint8_t>(e));
    }
    return;
  }
  const std::string passed = AvatarStage(c);
  std::string expanded;
  for (char p : passed) expanded += ExpandControlCode(static_cast<uint8_t>(p));
  SendToCaller(expanded);
  for (char e : expanded) AnsiStage(static_cast<uint8_t>(e));
}

// How many characters from the start of a caller's text are printable.
size_t PrintableLength(std::string_view text) {
  size_t run = platform::PlainWordsLength(text, 0x20, kDelete);
  while (run < text.size() && !IsControl(static_cast<uint8_t>(text[run]))) ++run;
  return run;
}

// The characters from the start of the text that no stage acts on while no
// code or sequence is pending and no stop-key check is due: each would
// reach the caller and the local screen as it is, so the run goes on whole.
// (With a stop-key set, a check between its characters could find nothing.)
size_t PlainRunLength(std::string_view text) {
  if (!StopKeys().empty() && (StopKeys().front() == '\0' || KeyPollDue())) return 0;
  if (CallerTextInProgress()) {
    // A caller's text goes on in runs too, but only printable ones, and none
    // while a sequence is held.
    if (!Device().HeldSequence.empty()) return 0;
    text = text.substr(0, PrintableLength(text));
  }
  // The AVATAR stage and the expander look for their bytes in one scan:
  // the run ends before the first byte that either acts on.
  if (AvatarStageCollecting()) return 0;
  return UnchangedRun(text, StartsAvatarSequence);
}

// One processing step: at most one buffer of text. Text written while it
// runs (by a code, a pattern or a sysop key) is a request of its own and is
// processed by its own steps.
void ProcessStep(std::string_view step) {
  if (StartsWithCentringCode(step)) MoveCursor(CentringColumn(step), CursorRow());
  size_t at = 0;
  while (at < step.size()) {
    const std::string_view rest = step.substr(at);
    if (const size_t run = PlainRunLength(rest); run > 0) {
      // The whole run reaches the caller before the local screen: sending
      // draws nothing and drawing sends nothing, so the order cannot show.
      SendToCaller(rest.substr(0, run));
      AnsiStageText(rest.substr(0, run));
      at += run;
    } else {
      ProcessCharacter(static_cast<uint8_t>(step[at++]));
    }
  }
}

// The device's in-out and flush function for the output text.
void InOut(std::string_view step) {
  ProcessStep(step);
  PollKeysForTheSysop();
}

// Requests up to this long are copied on the stack, which is most of them.
constexpr size_t kShortRequest = 256;

// One request, already copied: processed in steps of a buffer each.
void ProcessRequest(std::string_view request) {
  while (request.size() >= kTextBufferSize) {
    InOut(request.substr(0, kTextBufferSize));
    request.remove_prefix(kTextBufferSize);
  }
  InOut(request);
}

}  // namespace

void Write(std::string_view text) {
  if (!Device().Bound) {
    WriteLocal(text);
    return;
  }
  // The request is taken as it is when it is made, so that a text changed
  // while it is being processed (by a sysop key) does not change it; the
  // buffer then empties each time it is full, and once more at the end.
  if (text.size() <= kShortRequest) {
    std::array<char, kShortRequest> copy;
    std::copy(text.begin(), text.end(), copy.begin());
    ProcessRequest(std::string_view(copy.data(), text.size()));
  } else {
    ProcessRequest(std::string(text));
  }
}

void WriteLine(std::string_view text) {
  constexpr std::string_view kLineEnd = "\r\n";
  if (text.size() + kLineEnd.size() <= kShortRequest) {
    std::array<char, kShortRequest> line;
    std::copy(kLineEnd.begin(), kLineEnd.end(), std::copy(text.begin(), text.end(), line.begin()));
    const std::string_view request(line.data(), text.size() + kLineEnd.size());
    // The line is a copy of its own already, as Write would make it.
    if (Device().Bound) {
      ProcessRequest(request);
    } else {
      WriteLocal(request);
    }
  } else {
    Write(std::string(text) + std::string(kLineEnd));
  }
}

std::string ReadLine(size_t max_length) {
  std::string line;
  if (Device().Bound) {
    line = ReadDeviceLine();
    PollKeys();
  } else {
    line = ReadConsoleLine();
  }
  line.resize(std::min(line.size(), max_length));
  return line;
}

void WriteCallerText(std::string_view text) {
  OutputDeviceState& device = Device();
  if (!device.Bound) {
    // The local console acts on control characters of its own.
    std::string shown(text);
    std::erase_if(shown, [](char c) {
      const auto b = static_cast<uint8_t>(c);
      return IsControl(b) && b != kBackspace && b != kLineFeed && b != kCarriageReturn;
    });
    WriteLocal(shown);
    return;
  }
  const bool outermost = device.CallerTextDepth == 0;
  const TextAttribute colour_before = CurrentAttribute();
  if (outermost) EndOpenCodes();
  ++device.CallerTextDepth;
  struct DepthRestore {
    ~DepthRestore() { --Device().CallerTextDepth; }
  } restore;
  Write(text);
  if (outermost) {
    EndOpenCodes();
    device.HeldSequence.clear();
    device.HeldSequenceRefused = false;
    // The caller's colours are the text's own: what the door writes next
    // (the next wall line, whoever wrote it) keeps the colour it is given,
    // and a background the text set does not run on under it.
    SetTextAttribute(colour_before);
  }
}

bool CallerTextInProgress() { return Device().CallerTextDepth > 0; }

void BindTextDevices() { Device().Bound = true; }

void RestoreConsoleBindings() { Device().Bound = false; }

bool TextDevicesBound() { return Device().Bound; }

void WriteLocal(std::string_view text) {
  platform::LocalScreen& screen = platform::Screen();
  for (char c : text) screen.Write(static_cast<uint8_t>(c));
}

void ResetOutputDevice() {
  Device() = OutputDeviceState{};
  ResetAvatarStage();
  ResetAnsiStage();
  ResetControlCodes();
}

}  // namespace quelm
