// How the end of a program run is decided when the exit procedure itself
// ends early.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "platform/runtime.h"

namespace quelm::platform {
namespace {

struct EndCase {
  const char* name;
  std::function<void()> body;
  std::function<void()> exit_procedure;
  int exit_code;
  bool error_address;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ProgramEndTest : public ::testing::TestWithParam<EndCase> {
 protected:
  void TearDown() override { SetExitProcedure(nullptr); }
};

TEST_P(ProgramEndTest, TheExitCodeTellsWhatEndedTheRun) {
  const EndCase& c = GetParam();
  SetExitProcedure(c.exit_procedure);
  EXPECT_EQ(RunProgram(c.body, [](const char*) {}), c.exit_code);
  EXPECT_EQ(ErrorAddressOfEnd().has_value(), c.error_address);
}

const ErrorAddress kHere{0x1234, 42};

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramEndTest,
    ::testing::Values(
        EndCase{"HaltInTheBody", [] { Halt(3); }, [] {}, 3, false},
        EndCase{"RunErrorInTheBody", [] { RunError(5, kHere); }, [] {}, 5, true},
        // A write-back that fails halts the exit procedure with 0: a run-time
        // error in progress must still reach the BBS as one.
        EndCase{"HaltOfTheExitProcedureAfterARunError", [] { RunError(5, kHere); }, [] { Halt(0); }, 5, true},
        EndCase{"HaltOfTheExitProcedureAfterAHalt", [] { Halt(0); }, [] { Halt(0); }, 0, false},
        EndCase{"RunErrorOfTheExitProcedure", [] { Halt(0); }, [] { RunError(101, kHere); }, 101, true},
        EndCase{"RunErrorOfTheExitProcedureAfterARunError", [] { RunError(5, kHere); },
                [] { RunError(101, kHere); }, 101, true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quelm::platform
