// Work done in a child process made by fork, for what must leave the
// parent's state as it was (its screen, its session). The child's work
// reports a failure as text, which comes back to the parent on a pipe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quelm::platform {

// Forks, runs work in the child (which then ends at once, running no exit
// handler) and waits for it. Empty when the work gave empty; else what it
// gave, "NAME: the system's reason" when the child cannot be made, or
// if_failed when the child ended badly without saying why.
std::string RunForked(const std::function<std::string()>& work, std::string_view name, std::string_view if_failed);

}  // namespace quelm::platform
