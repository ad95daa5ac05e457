// The data folder's rule: QUELM_DATA, else the build's folder, else the
// program's own folder.
#include "door/core/data_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quelm {
namespace {

TEST(DataFolderTest, VariableThenBuiltInFolderThenProgramFolder) {
  const std::string home = "\\srv\\bbs\\doors\\quelm\\";
  struct Case {
    std::optional<std::string> variable;
    std::string built_in;
    std::string expected;
  };
  const Case cases[] = {
      {"/srv/wall", "/var/lib/quelm", "\\srv\\wall\\"},
      {"/srv/wall/", "", "\\srv\\wall\\"},
      {std::nullopt, "/var/lib/quelm", "\\var\\lib\\quelm\\"},
      {"", "/var/lib/quelm", "\\var\\lib\\quelm\\"},  // set but empty counts as not set
      {std::nullopt, "", home},
      {"", "", home},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseDataFolder(c.variable, c.built_in, home), c.expected)
        << "QUELM_DATA " << c.variable.value_or("(not set)") << ", built in '" << c.built_in << "'";
  }
}

}  // namespace
}  // namespace quelm
