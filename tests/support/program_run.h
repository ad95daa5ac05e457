// Running the built program in a test, the way a BBS would.
#pragma once

#include <string>

namespace quelm::test {

// The path of the built quelm program.
inline std::string QuelmBinary() { return QUELM_BINARY; }

}  // namespace quelm::test
