// The ANSI stage: the last stage of every written character. It carries out
// ANSI escape sequences on the local screen and draws everything else, so
// that the local screen shows what the caller's terminal shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quelm {

constexpr uint8_t kEscape = 0x1B;

// Parameters kept per sequence. Display files use a handful at most; the
// ones past this bound are read but ignored, and nothing is stored for them.
constexpr int kMaxAnsiParameters = 100;

// Splits the characters into text and escape sequences. Its members are its
// whole state, so a sequence split between writes is completed by the next.
class AnsiParser {
 public:
  enum class Action {
    kDraw,    // an ordinary character: draw it
    kNone,    // part of a sequence, or the end of one that has no effect
    kFinal,   // the final character of a sequence: carry it out
  };

  Action Add(uint8_t c);

  uint8_t final_character() const { return final_; }
  // The number of parameters given (AnsiParamCount), 0 when none was.
  int count() const { return count_ > kMaxAnsiParameters ? kMaxAnsiParameters : count_; }
  // Parameter 1 to kMaxAnsiParameters (AnsiParams); 0 when not given.
  uint8_t parameter(int number) const;
  void Reset();

 private:
  enum class State { kText, kAfterEscape, kParameters };

  Action AddDigit(uint8_t digit);

  State state_ = State::kText;
  // One past the bound once more parameters have begun than are kept.
  int count_ = 0;
  std::array<uint8_t, kMaxAnsiParameters + 1> parameters_{};  // numbered from 1
  uint8_t final_ = 0;
};

// Takes one character that is about to appear on the local screen.
void AnsiStage(uint8_t c);

void ResetAnsiStage();

}  // namespace quelm
