#include "server/http1/event_loops.h"

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>

namespace web {
namespace {

/// Descriptors one loop holds for itself: its event queue, its wake-up event and its timer.
constexpr rlim_t kDescriptorsPerLoop = 3;

}  // namespace

EventLoops::EventLoops(std::size_t count) {
  if (count == 0) count = 1;
  for (std::size_t i = 0; i < count; ++i) {
    // A concurrency hint of one: each context is run by one thread only, so it may skip the
    // hand-over between threads that a shared context needs.
    auto loop = std::make_unique<asio::io_context>(1);
    // A timer sets up the loop's event queue now: an accepted connection must not have to do it
    // later, when the descriptor table may be full. A loop that cannot be set up is left out.
    try {
      asio::steady_timer prepare(*loop);
    } catch (const std::system_error&) {
      if (i > 0) break;
      throw;
    }
    loops_.push_back(std::move(loop));
  }
}

std::size_t EventLoops::perCore() {
  unsigned cores = std::thread::hardware_concurrency();
  std::size_t n = cores == 0 ? 1 : cores;
  // The loops' own descriptors take at most a quarter of the process's descriptor limit, so a
  // process started with a small limit still has room for its listening socket and clients.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    n = std::min<std::size_t>(n, std::max<rlim_t>(1, lim.rlim_cur / 4 / kDescriptorsPerLoop));
  return n;
}

asio::io_context& EventLoops::next() {
  asio::io_context& loop = *loops_[next_];
  next_ = (next_ + 1) % loops_.size();
  return loop;
}

namespace {

sigset_t brokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

void runLoop(asio::io_context& loop, std::size_t index, const EventLoops::ThreadStep& enter,
             const EventLoops::ThreadStep& leave) {
  // sendfile(2) has no MSG_NOSIGNAL: a loop keeps SIGPIPE blocked, so a client that has gone
  // ends only its connection. A write to standard output whose reader has gone lets the signal
  // through (writeStdout), so the process still ends by it.
  const sigset_t pipe = brokenPipe();
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  enter(index);
  {
    // A loop without connections waits for the next one instead of returning.
    auto keep = asio::make_work_guard(loop);
    loop.run();
  }
  leave(index);
  // What clients' sockets left pending is dropped before the signal is let through again.
  const timespec none{};
  while (sigtimedwait(&pipe, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

}  // namespace

void EventLoops::run(const ThreadStep& enter, const ThreadStep& leave) {
  // The other threads hold copies of the two steps: run() does not wait for them.
  for (std::size_t i = 1; i < loops_.size(); ++i)
    std::thread([&loop = *loops_[i], i, enter, leave] { runLoop(loop, i, enter, leave); }).detach();
  runLoop(*loops_[0], 0, enter, leave);
}

}  // namespace web
