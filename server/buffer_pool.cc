/*
 * Recycles fixed-size blocks through mutex-guarded free lists, and lets a buffer move from a pool
 * block to a larger heap array and back. Pool blocks return through release(); grown arrays are
 * deleted, never pooled.
 */
#include "server/buffer_pool.h"

#include <algorithm>
#include <cstring>

namespace web {

BufferPool::~BufferPool() {
  for (char* b : free_) delete[] b;
}

BufferPool& BufferPool::connectionBuffers() {
  // Enough for 1,024 busy connections' read and write buffers (8 MiB) to stay allocated.
  static BufferPool pool(4096, 2048);
  return pool;
}

BufferPool& BufferPool::answerBuffers() {
  static BufferPool pool(2048, 1024);
  return pool;
}

char* BufferPool::acquire() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!free_.empty()) {
      char* b = free_.back();
      free_.pop_back();
      return b;
    }
  }
  return new char[blockSize_];
}

void BufferPool::release(char* block) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Limits only the idle blocks kept; acquire() still allocates when the list is empty.
    if (free_.size() < maxFree_) {
      free_.push_back(block);
      return;
    }
  }
  delete[] block;
}

ByteBuffer::~ByteBuffer() {
  if (grown()) delete[] data_;
  else pool_.release(data_);
}

void ByteBuffer::grow(std::size_t capacity, std::size_t keep) {
  if (capacity <= capacity_) return;
  // At least doubles: from 4096, a request for 5000 gives 8192 and one for 10000 gives 10000.
  capacity = std::max(capacity, capacity_ * 2);
  char* bigger = new char[capacity];
  std::memcpy(bigger, data_, keep);
  if (grown()) delete[] data_;
  else pool_.release(data_);
  data_ = bigger;
  capacity_ = capacity;
}

// The first `keep` bytes survive, so `keep` must fit in one pool block.
void ByteBuffer::shrink(std::size_t keep) {
  if (!grown()) return;
  char* block = pool_.acquire();
  std::memcpy(block, data_, keep);
  delete[] data_;
  data_ = block;
  capacity_ = pool_.blockSize();
}

}  // namespace web
