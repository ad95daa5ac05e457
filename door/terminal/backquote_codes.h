// The backquote codes: inline colour and cursor commands in written text. A
// code is the backquote, a letter, an optional argument and a colon, for
// example "`F14:" (yellow text) or "`G1,1:" (home). Two backquotes write one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelm {

// The longest code kept: backquote, letter, seven argument characters and
// the colon fill a counted string of ten. Characters past it are lost, and
// a colon that arrives then still ends the code.
constexpr size_t kMaxPendingCode = 10;

// A complete code as it is carried out: the letter in upper case and the
// argument text as written.
struct BackquoteCode {
  char letter = 0;
  std::string argument;
  bool operator==(const BackquoteCode&) const = default;
};

// Collects one code at a time. Its member is its whole state, so a code
// split between two writes is completed by the second.
class BackquoteCollector {
 public:
  struct Step {
    // The text to use in place of the character (empty while collecting).
    std::string text;
    // Set when the character completed a code.
    std::optional<BackquoteCode> code;
  };

  // True when the character belongs to this stage: a backquote, or anything
  // while a code is being collected.
  bool Takes(uint8_t ch) const { return ch == '`' || !pending_code_.empty(); }
  // Handles one character that the stage takes.
  Step Add(uint8_t ch);
  void Reset() { pending_code_.clear(); }
  // The pending text as it shows when the code is given up; empty after.
  std::string Abandon() { return GiveUp().text; }
  bool pending() const { return !pending_code_.empty(); }

 private:
  Step GiveUp();

  std::string pending_code_;  // PendingCode: the code collected so far
};

// The backquote stage: nothing when the character is not the stage's (it
// goes on to the control-code stages), otherwise the text to use in its
// place. A completed code is carried out before the call returns.
std::optional<std::string> BackquoteStage(uint8_t ch);

// Carries out one complete code with the screen primitives.
void CarryOutBackquoteCode(const BackquoteCode& code);

// True for a code letter or an argument character other than the colon, in
// either case: what the centring measure strips after a backquote.
bool IsBackquoteCodeCharacter(uint8_t ch);

// True while a code is being collected (PendingCode is not empty).
bool BackquoteCodePending();
// Ends the code being collected without carrying it out and gives back its
// text as it would show, as if a character that is no code had followed.
std::string AbandonBackquoteCode();

void ResetBackquoteCodes();

}  // namespace quelm
