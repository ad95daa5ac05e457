// The ANSI stage: the last stage of every written character. It carries out
// ANSI escape sequences on the local screen and draws everything else, so
// that the local screen shows what the caller's terminal shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/key_codes.h"

namespace quelm {

using platform::ascii::kEscape;

// Parameters kept per sequence. Display files use a handful at most; the
// ones past this bound are read but ignored, and nothing is stored for them.
constexpr int kMaxAnsiParameters = 100;
// A parameter is a byte, as the run time's parameter array holds it (cursor
// moves of up to 255, the most a display file writes); a larger number
// abandons its sequence.
constexpr unsigned kMaxAnsiParameterValue = 255;

// Splits the characters into text and escape sequences. Its members are its
// whole state, so a sequence split between writes is completed by the next.
//
// Malformed sequences end where a caller's terminal (an ECMA-48 parser, as
// xterm's and libvterm's are) ends them, so that the local screen shows what
// the caller sees: an ESC that is not followed by "[" takes its intermediate
// bytes (0x20 to 0x2F) and one more character and is never drawn; a "["
// among the parameters is a final character, which ends the sequence with no
// effect; a control sequence with a private leader ("<" "=" ">" "?" right
// after the "["), or with intermediate bytes, runs to its final character
// and does nothing on the local screen; ":" starts sub-parameters, which are
// skipped. Inside any sequence, BEL, BS, LF and CR act as in text, TAB moves
// to the next tab stop, and the sequence goes on; other control characters,
// NUL and DEL are ignored; CAN and SUB cancel it. OSC, DCS, SOS, PM and APC
// strings (ESC "]", "P", "X", "^", "_") are swallowed up to BEL or ESC "\".
class AnsiParser {
 public:
  enum class Action {
    kDraw,     // an ordinary character: draw it
    kNone,     // part of a sequence, or the end of one that has no effect
    kFinal,    // the final character of a sequence: carry it out
    kControl,  // a control character inside a sequence: carry it out as text
               // would; the sequence goes on
  };

  Action Add(uint8_t c);
  // Adds the characters of the sequence in progress, one by one, until it
  // ends or the text does; returns how many it took. The last of them is a
  // final character to carry out when the result says kFinal, and a control
  // character to carry out when it says kControl.
  std::pair<size_t, Action> AddToSequence(std::string_view text);
  // Between sequences, takes a whole plain control sequence from the start
  // of the text at once: ESC "[", digits and ";" only, each parameter at
  // most 255, and a letter as its final character, the form nearly every
  // colour and cursor code in a display file has. Returns its length, its
  // final character to carry out as after kFinal; 0 (nothing taken) for any
  // other text, which Add then takes one character at a time.
  size_t TakePlainSequence(std::string_view text);
  // Whether the text, between sequences, is the start of a plain sequence
  // that it cuts short: ESC "[" and digits and ";" only, within the bounds.
  bool StartsPlainSequence(std::string_view text) const;
  // True between sequences, where Add draws every character but ESC.
  bool in_text() const { return state_ == State::kText; }

  uint8_t final_character() const { return final_; }
  // The number of parameters given (AnsiParamCount), 0 when none was.
  int count() const { return count_ > kMaxAnsiParameters ? kMaxAnsiParameters : count_; }
  // Parameter 1 to kMaxAnsiParameters (AnsiParams); 0 when not given.
  uint8_t parameter(int number) const;
  // The parameters given, in order: count() of them.
  std::span<const uint8_t> parameters() const {
    return {parameters_.data() + 1, static_cast<size_t>(count())};
  }
  void Reset();

 private:
  enum class State {
    kText,
    kAfterEscape,
    kEscapeIntermediate,  // ESC and intermediate bytes, until a final one
    kParameters,          // ESC "[" and parameters
    kSubParameter,        // after ":" in the parameters
    kPrivateParameters,   // after a private leader: no local effect
    kSequenceIntermediate,  // intermediate bytes of a control sequence: no local effect
    kString,              // an OSC, DCS, SOS, PM or APC string
    kStringEscape,        // ESC inside such a string
  };

  Action AddInSequence(uint8_t c);
  Action AddParameterCharacter(uint8_t c);
  Action AddDigit(uint8_t digit);
  void BeginParameter();

  State state_ = State::kText;
  // The control sequence has had no parameter character yet, so a private
  // leader may still come.
  bool at_start_ = false;
  // One past the bound once more parameters have begun than are kept.
  int count_ = 0;
  std::array<uint8_t, kMaxAnsiParameters + 1> parameters_{};  // numbered from 1
  uint8_t final_ = 0;
};

// Add runs for every character written, so its path through text is inline.
inline AnsiParser::Action AnsiParser::Add(uint8_t c) {
  if (state_ == State::kText) {
    if (c != kEscape) return Action::kDraw;
    state_ = State::kAfterEscape;
    return Action::kNone;
  }
  return AddInSequence(c);
}

// Takes one character that is about to appear on the local screen.
void AnsiStage(uint8_t c);
// Takes each character of the text in turn, as AnsiStage does; text between
// sequences goes to the local screen in runs.
void AnsiStageText(std::string_view text);

void ResetAnsiStage();

}  // namespace quelm
