/*
 * Lays out a prompt file as a count, one index word per prompt and then the records, with words
 * low byte first. The overload with numbered prompts fills in a whole list and passes it on, so
 * both share that layout.
 */
#include "support/language_files.h"

#include "door/core/language.h"

namespace quelm::test {

namespace {

void AppendWord(std::string& bytes, uint16_t word) {
  bytes.push_back(static_cast<char>(word & 0xFF));
  bytes.push_back(static_cast<char>(word >> 8));
}

}  // namespace

// Position 255 becomes 256, and 256 - 256 / 256 gives 255 back.
uint16_t RalIndexWord(size_t position) { return static_cast<uint16_t>(position + position / 255); }

std::string RalFile(const std::vector<RalPrompt>& prompts) {
  std::string bytes;
  AppendWord(bytes, static_cast<uint16_t>(prompts.size()));
  // The first record follows the count and the index: with two prompts it starts at 6.
  size_t position = 2 + 2 * prompts.size();
  for (const RalPrompt& prompt : prompts) {
    AppendWord(bytes, RalIndexWord(position));
    position += 1 + prompt.text.size();
  }
  for (const RalPrompt& prompt : prompts) {
    bytes.push_back(static_cast<char>(prompt.colour));
    bytes += prompt.text;
  }
  return bytes;
}

std::string RalFile(uint16_t count, const std::vector<std::pair<uint16_t, RalPrompt>>& prompts) {
  std::vector<RalPrompt> all(count);
  // Numbers start at 1; 0 or one above count makes at() throw, and a repeated number keeps the
  // later prompt.
  for (const auto& [number, prompt] : prompts) all.at(number - 1) = prompt;
  return RalFile(all);
}

std::string LanguageRaRecord(std::string_view name, std::string_view prompt_file, std::string_view text_directory) {
  LanguageRecord record;
  record.SetName(name);
  record.SetPromptFile(prompt_file);
  record.SetTextDirectory(text_directory);
  return std::string(record.bytes().begin(), record.bytes().end());
}

}  // namespace quelm::test
