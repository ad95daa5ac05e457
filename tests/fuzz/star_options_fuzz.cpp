// Feeds arbitrary commands (the sysop's macros and ^X commands come from
// the BBS's files) and caller names through the star options and the
// command-tail split, and checks their bounds: a command stays within its
// 255 characters, a status word within 8, the split never makes text up,
// and nothing of a caller's name that a shell reads as syntax gets into a
// command.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/core/exit_info.h"
#include "door/session/external_programs.h"
#include "platform/child_programs.h"

namespace {

using namespace quelm;

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kShellSyntax = ";|&<>`$()\\\"'#*?[]{}~";

bool IsControl(char character) {
  const auto byte = static_cast<unsigned char>(character);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how much of the rest is the caller's name.
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t name_length = std::min<size_t>(data[0] % 36, input.size());
  const std::string_view name = input.substr(0, name_length);
  const std::string_view command = input.substr(name_length);
  ExitInfo().SetCallerName(name);

  const StarOptions options = ReplaceStarOptions(command);
  Check(options.command.size() <= kCommandCapacity);
  if (options.status_text) Check(options.status_text->size() <= kStatusWordCapacity);

  const StarOptions names = ReplaceStarOptions("*F*L");
  Check(names.command.find_first_of(kShellSyntax) == std::string::npos);
  Check(std::none_of(names.command.begin(), names.command.end(), IsControl));

  size_t characters = 0;
  for (const std::string& argument : platform::SplitCommandTail(options.command)) {
    Check(argument.find('"') == std::string::npos);
    characters += argument.size();
  }
  Check(characters <= options.command.size());
  return 0;
}
