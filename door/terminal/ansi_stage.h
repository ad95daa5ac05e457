// The ANSI stage: the last stage of every written character. It carries out
// ANSI escape sequences on the local screen and draws everything else, so
// that the local screen shows what the caller's terminal shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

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
  // Adds the characters of the sequence in progress, one by one, until it
  // ends or the text does; returns how many it took. The last of them is a
  // final character to carry out when the result says kFinal.
  std::pair<size_t, Action> AddToSequence(std::string_view text);
  // True between sequences, where Add draws every character but ESC.
  bool in_text() const { return state_ == State::kText; }

  uint8_t final_character() const { return final_; }
  // The number of parameters given (AnsiParamCount), 0 when none was.
  int count() const { return count_ > kMaxAnsiParameters ? kMaxAnsiParameters : count_; }
  // Parameter 1 to kMaxAnsiParameters (AnsiParams); 0 when not given.
  uint8_t parameter(int number) const;
  void Reset();

 private:
  enum class State { kText, kAfterEscape, kParameters };

  Action AddDigit(uint8_t digit);
  void BeginParameter();

  State state_ = State::kText;
  // One past the bound once more parameters have begun than are kept.
  int count_ = 0;
  std::array<uint8_t, kMaxAnsiParameters + 1> parameters_{};  // numbered from 1
  uint8_t final_ = 0;
};

// Add runs for every character of a sequence, so it is inline.
inline AnsiParser::Action AnsiParser::Add(uint8_t c) {
  if (c == kEscape) {
    state_ = State::kAfterEscape;
    return Action::kNone;
  }
  switch (state_) {
    case State::kText:
      return Action::kDraw;
    case State::kAfterEscape:
      // Only control sequences are known; any other escape ends here, and
      // its character is not drawn.
      state_ = c == '[' ? State::kParameters : State::kText;
      if (c == '[') count_ = 0;
      return Action::kNone;
    case State::kParameters:
      break;
  }
  if (c >= '0' && c <= '9') return AddDigit(static_cast<uint8_t>(c - '0'));
  if (c == ';') {
    if (count_ == 0) BeginParameter();
    BeginParameter();
    return Action::kNone;
  }
  final_ = c;
  state_ = State::kText;
  return Action::kFinal;
}

// The next parameter starts at 0. Parameters past the last one begun are
// never read, so each is cleared only when it begins.
inline void AnsiParser::BeginParameter() {
  if (count_ > kMaxAnsiParameters) return;
  ++count_;
  if (count_ <= kMaxAnsiParameters) parameters_[static_cast<size_t>(count_)] = 0;
}

inline AnsiParser::Action AnsiParser::AddDigit(uint8_t digit) {
  if (count_ == 0) BeginParameter();
  if (count_ > kMaxAnsiParameters) return Action::kNone;
  uint8_t& value = parameters_[static_cast<size_t>(count_)];
  // A parameter holds 0 to 255; a digit that would pass it abandons the
  // whole sequence.
  if (value > 25 || (value == 25 && digit > 5)) {
    state_ = State::kText;
    return Action::kNone;
  }
  value = static_cast<uint8_t>(value * 10 + digit);
  return Action::kNone;
}

// Takes one character that is about to appear on the local screen.
void AnsiStage(uint8_t c);
// Takes each character of the text in turn, as AnsiStage does; text between
// sequences goes to the local screen in runs.
void AnsiStageText(std::string_view text);

void ResetAnsiStage();

}  // namespace quelm
