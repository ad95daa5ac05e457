// The AVATAR stage: the first stage of every written character. It collects
// AVATAR sequences, carries each one out on the local screen and sends it to
// the caller, and lets every other character through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelm {

// AVATAR control bytes.
constexpr uint8_t kAvatarClearScreen = 0x0C;  // ^L
constexpr uint8_t kAvatarCommand = 0x16;      // ^V
constexpr uint8_t kAvatarRepeat = 0x19;       // ^Y

// The longest sequence there is: ^V ^Y, the pattern length, a pattern of up
// to 255 characters and the count. Every sequence completes at a length
// fixed by its first bytes, so none grows past this.
constexpr size_t kMaxAvatarSequence = 4 + 255;

// Collects one sequence at a time (AvatarSequence). Its member is its whole
// state, so a sequence split between writes is completed by the next one.
class AvatarCollector {
 public:
  enum class Outcome {
    kPassed,      // not part of a sequence: the character goes on as it is
    kCollecting,  // part of a sequence that is not complete yet
    kComplete,    // the sequence is complete; Take it
    kNoCommand,   // ^V and a byte that is no command; Take both as text
  };

  Outcome Add(uint8_t c);
  // The collected bytes; the collector is empty afterwards.
  std::string Take();
  void Reset() { sequence_.clear(); }
  bool collecting() const { return !sequence_.empty(); }

 private:
  bool Complete() const;

  std::string sequence_;
};

// Takes one written character and returns what goes on to the next stage:
// nothing, the character itself, or two characters (a ^V that is no command).
std::string AvatarStage(uint8_t c);

// How many characters from the start of the text the stage would pass on
// unchanged, one by one, leaving its state as it is: none while a sequence
// is being collected, else those before the first ^L, ^V or ^Y.
size_t AvatarPassingRun(std::string_view text);
// The parts of that run for a scan that serves another stage as well: the
// stage passes nothing while it collects a sequence, and otherwise stops at
// the bytes that start one, which all lie below kAvatarSequenceBound.
bool AvatarStageCollecting();
bool StartsAvatarSequence(uint8_t c);
constexpr uint8_t kAvatarSequenceBound = 0x1A;

void ResetAvatarStage();

}  // namespace quelm
