#include "quelm/services.h"

#include "door/core/door_log.h"
#include "door/session/external_programs.h"
#include "door/text/text_files.h"
#include "platform/console.h"
#include "platform/forked_work.h"
#include "platform/runtime.h"

namespace quelm::door {

static_assert(text_file_result::kShown == quelm::text_file_result::kShown &&
              text_file_result::kNotFound == quelm::text_file_result::kNotFound &&
              text_file_result::kStoppedAtPrompt == quelm::text_file_result::kStoppedAtPrompt);

uint8_t ShowTextFile(std::string_view name, std::string_view stop_keys, bool paging) {
  return quelm::ShowTextFile(name, stop_keys, paging);
}

void RunExternal(std::string_view command) { quelm::RunExternal(command); }

void LogLine(std::string_view text) { WriteLogLine(text); }

std::string RunInChildProcess(const ChildWork& child) {
  return platform::RunForked(
      [&child]() -> std::string {
        // Nothing of the parent's session may be drawn on or sent to.
        platform::InstallConsole(nullptr);
        // The end of the door is the parent's: here it is only a failure
        // of the work, and the exit procedure is not the child's to run.
        try {
          return child.work ? child.work() : std::string();
        } catch (const platform::ProgramEnd& end) {
          return end.detail.empty() ? child.if_ended : end.detail;
        }
      },
      child.name, child.if_failed);
}

}  // namespace quelm::door
