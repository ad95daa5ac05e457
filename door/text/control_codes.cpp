#include "door/text/control_codes.h"

#include <array>

#include "door/terminal/backquote_codes.h"
#include "platform/byte_scan.h"

namespace quelm {

namespace {

// The characters that start a code or act on their own: ^A, ^F, ^G, ^K,
// ^W, ^X and ^Z of the control-code stages (the backquote is the backquote
// stage's). Every character that a stage takes must be named here, or the
// output device would pass it by.
constexpr std::array<bool, 256> kActingControls = [] {
  std::array<bool, 256> table{};
  for (int ch : {0x01, 0x06, 0x07, 0x0B, 0x17, 0x18, 0x1A}) table[static_cast<size_t>(ch)] = true;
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

}  // namespace

ControlCodeSettings& ControlCodeOptions() {
  static ControlCodeSettings settings;
  return settings;
}

std::string ExpandControlCode(uint8_t ch) {
  const ControlCodeSettings& options = ControlCodeOptions();

  // The backquote stage. A pending code that does not complete comes back
  // with the character after it, which the later stages then never see.
  if (options.BackquoteCodes) {
    if (std::optional<std::string> text = BackquoteStage(ch)) return std::move(*text);
  }
  if (!options.ControlCodes) return std::string(1, static_cast<char>(ch));

  // The control-code stages follow here, in this order: the file-name and
  // DOS-command collectors, the colour and prompt collectors after ^K, the
  // code letter after a pending ^F or ^K, then the single control
  // characters. Until they exist every character passes unchanged.
  return std::string(1, static_cast<char>(ch));
}

size_t UnchangedRun(std::string_view text) {
  const ControlCodeSettings& options = ControlCodeOptions();
  // A pending code takes the characters that follow it; so does an active
  // collector or pending flag of the control-code stages, which belong here
  // as well.
  if (options.BackquoteCodes && BackquoteCodePending()) return 0;
  size_t run = platform::PlainWordsLength(text, kActingControlBound, options.BackquoteCodes ? '`' : -1);
  for (; run < text.size(); ++run) {
    const auto ch = static_cast<uint8_t>(text[run]);
    if ((ch == '`' && options.BackquoteCodes) || (options.ControlCodes && kActingControls[ch])) break;
  }
  return run;
}

void ResetControlCodes() {
  ResetBackquoteCodes();
  ControlCodeOptions() = ControlCodeSettings{};
}

}  // namespace quelm
