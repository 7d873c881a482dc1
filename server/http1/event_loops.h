#pragma once
// The server's event loops: one per core, each an I/O context of its own run by one thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <asio/io_context.hpp>

namespace web {

/// A fixed set of event loops. A connection is given to one loop and lives its whole life on
/// it, so nothing of a request crosses threads; the only cross-thread step is the hand-off of
/// an accepted connection.
class EventLoops {
 public:
  /// `count` loops (at least one), fewer when the descriptors of a loop cannot be had; none
  /// runs until run().
  explicit EventLoops(std::size_t count);
  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;

  /// One loop per core, as the host reports its cores, and no more than a quarter of the
  /// descriptor limit allows.
  static std::size_t perCore();

  std::size_t size() const { return loops_.size(); }
  /// Loop `i`; loop 0 is the one run() runs on the calling thread.
  asio::io_context& at(std::size_t i) { return *loops_[i]; }
  /// The next loop in turn, for the next accepted connection.
  asio::io_context& next();

  /// What runs on a loop's thread before its loop starts (enter) and after it stops (leave),
  /// given the loop's index.
  using ThreadStep = std::function<void(std::size_t)>;

  /// Runs loop 0 on the calling thread and every other loop on a thread of its own, each
  /// between `enter` and `leave`. Returns when loop 0 stops; the other threads are left running
  /// (the process is about to end).
  void run(const ThreadStep& enter, const ThreadStep& leave);

 private:
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::size_t next_ = 0;
};

}  // namespace web
