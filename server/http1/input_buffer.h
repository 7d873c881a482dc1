#pragma once
// The read buffer of a connection.

#include <cstddef>
#include <span>
#include <string_view>

#include "server/http1/buffer_pool.h"

namespace web {

/// Bytes received on a connection and not yet consumed. While a request is served, the bytes of
/// its head stay in place at the front (pinned), since the request's views point into them.
class InputBuffer {
 public:
  InputBuffer() : buf_(BufferPool::connectionBuffers()) {}

  /// The received bytes not consumed yet.
  std::string_view pending() const { return {buf_.data() + begin_, end_ - begin_}; }
  /// Free space after the pending bytes, for the next read.
  std::span<char> space() { return {buf_.data() + end_, buf_.capacity() - end_}; }
  /// The size of the buffer, pending bytes and free space together.
  std::size_t capacity() const { return buf_.capacity(); }
  /// Notes `n` bytes read into space().
  void filled(std::size_t n) { end_ += n; }
  /// Drops the first `n` pending bytes.
  void consume(std::size_t n);
  /// Consumes the first `n` pending bytes (a request head) and keeps them where they are until
  /// reset(): reads and compaction use only the space after them.
  void pin(std::size_t n) {
    begin_ += n;
    floor_ = begin_;
  }
  /// Moves the pending bytes down to the pinned part, so all free space is at the end.
  void compact();
  /// Grows the buffer to `capacity` bytes; only while nothing is pinned, since it moves bytes.
  void grow(std::size_t capacity);
  /// Unpins and moves the pending bytes to the front; a grown buffer goes back to one block when
  /// they fit in it.
  void reset();
  /// Gives the memory back while the connection waits for its next request; only when nothing
  /// is pending or pinned.
  void release();
  /// Takes memory again after release().
  void acquire() { buf_.acquire(); }

 private:
  ByteBuffer buf_;
  std::size_t floor_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace web
