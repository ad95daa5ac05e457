// Language files for tests, built byte by byte: .RAL prompt files and
// LANGUAGE.RA records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::test {

struct RalPrompt {
  uint8_t colour = 0;
  std::string text;
};

// The index word that points at a record position (v - v div 256 = position).
uint16_t RalIndexWord(size_t position);
// A prompt file holding the prompts in order, prompt 1 first, each record
// right after the one before.
std::string RalFile(const std::vector<RalPrompt>& prompts);
// The same with `count` prompts, all empty and colourless except those given.
std::string RalFile(uint16_t count, const std::vector<std::pair<uint16_t, RalPrompt>>& prompts);
// One 466-byte LANGUAGE.RA record.
std::string LanguageRaRecord(std::string_view name, std::string_view prompt_file,
                             std::string_view text_directory = {});

}  // namespace quelm::test
