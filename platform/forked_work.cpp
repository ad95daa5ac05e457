/*
 * Runs a function in a forked child and brings its failure text back through a pipe. The parent
 * reads to the end before it reaps the child, since a child blocked on a full pipe would never
 * exit.
 */
#include "platform/forked_work.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelm::platform {

std::string RunForked(const std::function<std::string()>& work, std::string_view name, std::string_view if_failed) {
  const auto reason = [name] { return std::string(name) + ": " + std::strerror(errno); };
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return reason();
  const pid_t child = fork();
  if (child < 0) {
    const std::string failure = reason();
    close(report[0]);
    close(report[1]);
    return failure;
  }
  if (child == 0) {
    close(report[0]);
    std::string failure;
    try {
      failure = work();
    } catch (...) {
      failure = if_failed;
    }
    if (!failure.empty()) {
      [[maybe_unused]] const ssize_t written = write(report[1], failure.data(), failure.size());
    }
    _exit(failure.empty() ? 0 : 1);
  }
  // While the parent holds a write end of its own, read cannot report the end and the loop below
  // would hang.
  close(report[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    failure.append(buffer, static_cast<size_t>(n));
  }
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Covers a child that a signal killed before it wrote anything.
  if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failure = if_failed;
  return failure;
}

}  // namespace quelm::platform
