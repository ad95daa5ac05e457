/*
 * Turns the text of a FOSSIL_COM<n> setting into a LineConfig, or into nothing when it names no
 * line. ParseLineConfig strips the options off the end, picks the kind by the word or prefix that
 * is left, and has WholeNumber or ParseSocketAddress check the rest. ConfiguredLines walks the
 * environment and puts each matching value through the same parser.
 */
#include "platform/fossil_config.h"

#include <charconv>
#include <climits>
#include <utility>

extern char** environ;

namespace quelm::platform {

namespace {

constexpr std::string_view kLineVariablePrefix = "FOSSIL_COM";
constexpr std::string_view kTelnetSuffix = ",telnet";
constexpr std::string_view kUtf8Suffix = ",utf8";
constexpr std::string_view kDescriptorPrefix = "fd:";
constexpr std::string_view kListenPrefix = "listen:";
constexpr std::string_view kConnectPrefix = "connect:";

// The number must fill the text: "80x" stops at the x and is refused, and so are a sign or a
// leading space with an unsigned type. "65536" parses but fails a maximum of 65535.
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text, Number maximum) {
  Number value{};
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > maximum) return std::nullopt;
  return value;
}

// Takes a known option off the end, once: a device path may hold commas of
// its own, so only these exact endings are options.
bool TakeSuffix(std::string_view& value, std::string_view suffix, bool& flag) {
  // The flag doubles as the guard against a repeat: "stdio,telnet,telnet" loses one ending, and
  // the "stdio,telnet" left over matches no kind.
  if (flag || !value.ends_with(suffix)) return false;
  flag = true;
  value.remove_suffix(suffix.size());
  return true;
}

// "ADDR:PORT" or "[ADDR]:PORT"; the port names where callers connect, so 0 is no port.
bool ParseSocketAddress(std::string_view text, LineConfig& config) {
  std::string_view address;
  std::string_view port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    // For "[::1]:2323" the bracket closes at 4, the colon stands at 5, the address is "::1" and
    // the port starts at 6. The size check comes before the look at the next character.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.find(':') != std::string_view::npos) return false;  // IPv6 needs brackets
  }
  const std::optional<unsigned> number = WholeNumber<unsigned>(port, 65535);
  if (!number || *number == 0) return false;
  config.address = std::string(address);
  config.port = static_cast<uint16_t>(*number);
  return true;
}

}  // namespace

std::optional<LineConfig> ParseLineConfig(std::string_view value) {
  LineConfig config;
  // Either order works because each round tries both: "fd:3,utf8,telnet" loses ",telnet" first and
  // ",utf8" in the next round.
  while (TakeSuffix(value, kTelnetSuffix, config.telnet) || TakeSuffix(value, kUtf8Suffix, config.utf8)) {
  }
  if (value == "stdio") {
    config.kind = LineKind::kStdio;
  } else if (value.starts_with(kDescriptorPrefix)) {
    // The INT_MAX limit keeps the cast to int below from turning negative.
    const std::optional<unsigned> descriptor =
        WholeNumber<unsigned>(value.substr(kDescriptorPrefix.size()), INT_MAX);
    if (!descriptor) return std::nullopt;
    config.kind = LineKind::kDescriptor;
    config.descriptor = static_cast<int>(*descriptor);
  } else if (value.starts_with(kListenPrefix)) {
    config.kind = LineKind::kListen;
    if (!ParseSocketAddress(value.substr(kListenPrefix.size()), config)) return std::nullopt;
  } else if (value.starts_with(kConnectPrefix)) {
    config.kind = LineKind::kConnect;
    if (!ParseSocketAddress(value.substr(kConnectPrefix.size()), config)) return std::nullopt;
    // A connection needs somewhere to go; listening on every address does not.
    if (config.address.empty()) return std::nullopt;
  } else if (value.starts_with('/')) {
    config.kind = LineKind::kDevice;
    config.path = std::string(value);
  } else {
    return std::nullopt;
  }
  return config;
}

std::string LineVariableName(uint16_t port) { return std::string(kLineVariablePrefix) + std::to_string(port + 1); }

std::vector<LineConfig> ConfiguredLines() {
  std::vector<LineConfig> lines;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const size_t equals = variable.find('=');
    if (equals == std::string_view::npos || !variable.starts_with(kLineVariablePrefix)) continue;
    // The prefix holds no '=', so the first one lies at or after its end and the subtraction
    // cannot wrap.
    const std::string_view number = variable.substr(kLineVariablePrefix.size(), equals - kLineVariablePrefix.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (std::optional<LineConfig> config = ParseLineConfig(variable.substr(equals + 1))) {
      lines.push_back(std::move(*config));
    }
  }
  return lines;
}

}  // namespace quelm::platform
