#include "door/text/control_codes.h"

#include "door/terminal/backquote_codes.h"

namespace quelm {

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

void ResetControlCodes() {
  ResetBackquoteCodes();
  ControlCodeOptions() = ControlCodeSettings{};
}

}  // namespace quelm
