#include "logging/stdout_writer.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace logging {
namespace {

std::mutex& stdoutLock() {
  static std::mutex m;
  return m;
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

int writeStdout(std::string_view line) {
  std::lock_guard<std::mutex> hold(stdoutLock());
  return writeAll(1, line);
}

void writeStderr(std::string_view text) { writeAll(2, text); }

}  // namespace logging
