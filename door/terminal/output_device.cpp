#include "door/terminal/output_device.h"

#include <algorithm>
#include <array>
#include <string>

#include "door/supervision/key_input.h"
#include "door/supervision/stop_keys.h"
#include "door/terminal/ansi_stage.h"
#include "door/terminal/avatar_stage.h"
#include "door/terminal/backquote_codes.h"
#include "door/terminal/line_input.h"
#include "door/terminal/screen.h"
#include "door/terminal/utilities.h"
#include "door/text/control_codes.h"
#include "platform/local_screen.h"

namespace quelm {

namespace {

struct OutputDeviceState {
  // The standard texts go through the door's device; otherwise they are the
  // plain local console (LocalConsoleOutput and LocalConsoleInput).
  bool Bound = false;
};

OutputDeviceState& Device() {
  static OutputDeviceState state;
  return state;
}

constexpr uint8_t kControlCodeF = 0x06;  // ^F
constexpr uint8_t kControlCodeK = 0x0B;  // ^K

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

// Between characters the keyboard is read for a stop key: keys that are not
// in the set are lost, and a stop key marks the set and is put back for the
// display to read.
void WatchStopKeys() {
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
    WatchStopKeys();
  }
  const std::string passed = AvatarStage(c);
  std::string expanded;
  for (char p : passed) expanded += ExpandControlCode(static_cast<uint8_t>(p));
  SendToCaller(expanded);
  for (char e : expanded) AnsiStage(static_cast<uint8_t>(e));
}

// The characters from the start of the text that no stage acts on while no
// code or sequence is pending and no stop-key set is in force: each would
// reach the caller and the local screen as it is, so the run goes on whole.
size_t PlainRunLength(std::string_view text) {
  if (!StopKeys().empty()) return 0;
  const size_t passed = AvatarPassingRun(text);
  return passed == 0 ? 0 : UnchangedRun(text.substr(0, passed));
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
  PollKeys();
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
    Write(std::string_view(line.data(), text.size() + kLineEnd.size()));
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
