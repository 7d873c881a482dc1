#include "logging/stdout_writer.h"

#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace logging {
namespace {

// An adaptive mutex spins briefly before it sleeps: the lock is held only for one write(2),
// so a waiter usually gets it without the cost of a futex sleep and wake-up.
class StdoutLock {
 public:
  StdoutLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};

StdoutLock& stdoutLock() {
  static StdoutLock m;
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
  std::lock_guard<StdoutLock> hold(stdoutLock());
  return writeAll(1, line);
}

void writeStderr(std::string_view text) { writeAll(2, text); }

}  // namespace logging
