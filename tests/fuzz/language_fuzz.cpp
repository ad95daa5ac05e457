// A prompt file comes from the BBS's language folder and may be damaged in
// any way: reading prompts from it, in memory and through the open session
// file, must stay inside the file and give texts a CountedString can hold,
// the same on both paths.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "door/core/door_state.h"
#include "door/core/language.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

// Every prompt number the framework uses lies below this; beyond it only
// the count and its neighbours are looked at.
constexpr quelm::PromptNumber kPromptsRead = 700;

// A folder of our own for the prompt file, removed when the run ends.
class FuzzFolder {
 public:
  FuzzFolder() {
    std::string pattern = quelm::fuzz::TemporaryBase() + "/quelm-language-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~FuzzFolder() {
    unlink((path_ + "/FUZZ.RAL").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& FuzzDirectory() {
  static const FuzzFolder folder;
  return folder.path();
}

void Check(const std::string& text) {
  if (text.size() > quelm::kMaxPromptLength) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  static const std::string path = FuzzDirectory() + "/FUZZ.RAL";
  // Rewritten in place with three system calls: the prompt reads are what
  // each input is for.
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0 || write(out, data, size) != static_cast<ssize_t>(size) || close(out) != 0) std::abort();
  quelm::ResetLanguage();
  quelm::ResetDoorState();
  quelm::Door().WorkDir = quelm::Door().SystemDir = FuzzDirectory() + "/";
  quelm::LanguageOptions().ShowLanguageWarnings = false;
  quelm::LanguageOptions().DefaultPromptFile = path;
  bool session_file = true;
  try {
    // As at the door's start-up, which chooses the language: the folders on
    // the way are looked at once and listed at most once, however often the
    // fall-back chain looks in them for a file that is not there.
    const quelm::platform::DirectoryListingsKept listings;
    quelm::LoadLanguage();
  } catch (const quelm::platform::ProgramEnd&) {
    session_file = false;  // too short for its count
  }
  const quelm::PromptNumber count = size >= 2 ? static_cast<quelm::PromptNumber>(data[0] | data[1] << 8) : 0;
  const auto read = [&](quelm::PromptNumber n) {
    const std::string from_memory = quelm::PromptFromImage(file, n);
    Check(from_memory);
    if (session_file && quelm::GetPrompt(n) != from_memory) std::abort();
  };
  for (int colour = 0; colour < 2; ++colour) {
    quelm::LanguageOptions().ColourPrompts = colour == 1;
    for (quelm::PromptNumber n = 0; n < kPromptsRead; ++n) read(n);
    for (int step = -1; step <= 1; ++step) read(static_cast<quelm::PromptNumber>(count + step));
  }
  quelm::ResetLanguage();
  return 0;
}
