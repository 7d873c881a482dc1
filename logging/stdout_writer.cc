#include "logging/stdout_writer.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logging {
namespace {

/// A batch keeps up to this much room between turns; a larger one goes back to the heap.
constexpr std::size_t kKeptBatchCapacity = 64 * 1024;

// Writers to standard output must not interleave their bytes. Where the kernel already keeps
// one write(2) whole, two loops write at the same time: a regular file (each write lands whole
// at the file's position, which the kernel moves under its own lock) and a pipe or FIFO for a
// write of at most PIPE_BUF bytes. Anything else (a terminal, a socket, a larger write to a
// pipe) is written under a process-wide lock, taken once per line batch, not per line. An
// adaptive mutex spins briefly before it sleeps: it is held only for one write(2).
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

/// What kind of file standard output is, looked at once: the process never replaces it.
enum class OutputKind { regular, pipe, other };

OutputKind stdoutKind() {
  static const OutputKind kind = [] {
    struct stat st;
    if (::fstat(1, &st) != 0) return OutputKind::other;
    if (S_ISREG(st.st_mode)) return OutputKind::regular;
    if (S_ISFIFO(st.st_mode)) return OutputKind::pipe;
    return OutputKind::other;
  }();
  return kind;
}

/// True when one write(2) of `size` bytes cannot interleave with another writer's.
bool writeStaysWhole(std::size_t size) {
  switch (stdoutKind()) {
    case OutputKind::regular:
      return true;
    case OutputKind::pipe:
      return size <= PIPE_BUF;
    case OutputKind::other:
      return false;
  }
  return false;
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

int writeStdoutNow(std::string_view data) {
  // Without the lock, a short write (a full disk, a signal) sends the rest in a second write,
  // which another writer's may precede; the lines written before it are whole either way.
  std::unique_lock<StdoutLock> hold(stdoutLock(), std::defer_lock);
  if (!writeStaysWhole(data.size())) hold.lock();
  const int err = writeAll(1, data);
  if (hold.owns_lock()) hold.unlock();  // the signal below goes through without the lock
  if (err == EPIPE) {
    // The reader has gone. An event loop's thread keeps SIGPIPE blocked (for its sockets), so
    // the signal of this write is pending: letting it through ends the process, as it would
    // on any other thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  }
  return err;
}

thread_local LineBatch* threadBatch = nullptr;

}  // namespace

void LineBatch::append(std::string_view line) {
  const bool first = lines_.empty();
  lines_.append(line);
  if (first) schedule_(*this);
}

int LineBatch::flush() {
  if (lines_.empty()) return 0;
  int err = writeStdoutNow(lines_);
  lines_.clear();
  if (lines_.capacity() > kKeptBatchCapacity) lines_.shrink_to_fit();
  return err;
}

void setThreadBatch(LineBatch* batch) { threadBatch = batch; }

void flushThreadBatch() {
  if (threadBatch != nullptr) (void)threadBatch->flush();
}

int writeStdout(std::string_view line) {
  if (threadBatch != nullptr) {
    threadBatch->append(line);
    return 0;
  }
  return writeStdoutNow(line);
}

void writeStderr(std::string_view text) { writeAll(2, text); }

}  // namespace logging
