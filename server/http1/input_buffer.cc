/*
 * Moves the pending bytes, from begin_ up to end_, down to floor_ to gather the free space behind
 * them.
 */
#include "server/http1/input_buffer.h"

#include <cstring>

namespace web {

void InputBuffer::consume(std::size_t n) {
  begin_ += n;
  if (begin_ == end_) begin_ = end_ = floor_;
}

void InputBuffer::compact() {
  if (begin_ == floor_) return;
  std::memmove(buf_.data() + floor_, buf_.data() + begin_, end_ - begin_);
  end_ -= begin_ - floor_;
  begin_ = floor_;
}

void InputBuffer::grow(std::size_t capacity) {
  compact();
  buf_.grow(capacity, end_);
}

void InputBuffer::release() {
  floor_ = begin_ = end_ = 0;
  buf_.release();
}

void InputBuffer::reset() {
  // With floor_ at 0, compact() leaves end_ equal to the number of pending bytes, which the next
  // test needs.
  floor_ = 0;
  compact();
  if (buf_.grown() && end_ <= BufferPool::connectionBuffers().blockSize()) buf_.shrink(end_);
}

}  // namespace web
