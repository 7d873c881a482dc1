/*
 * Hands out fixed-size blocks from a small per-thread cache first and from a locked free list
 * next, with the heap as last resort. A released block goes back the same way and is freed only
 * when both are full. ByteBuffer holds one such block, or a larger heap array once grown, and
 * tells the two apart by comparing its capacity with the block size.
 */
#include "server/http1/buffer_pool.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace web {

/// The blocks one thread keeps for itself, for the three pools; given back to their pools when
/// the thread ends.
struct ThreadBlocks {
  static constexpr std::size_t kPerPool = 32;
  struct Cache {
    BufferPool* pool = nullptr;
    std::array<char*, kPerPool> blocks{};
    std::size_t count = 0;
  };
  std::array<Cache, 3> caches;

  ~ThreadBlocks() {
    for (Cache& c : caches)
      for (std::size_t i = 0; i < c.count; ++i) c.pool->releaseShared(c.blocks[i]);
  }
  /// The cache for `pool`, or null when all are taken by other pools.
  Cache* of(BufferPool* pool) {
    // Slots fill from the front and are never given up, so the first null slot proves that the
    // pool has none yet.
    for (Cache& c : caches) {
      if (c.pool == pool) return &c;
      if (c.pool == nullptr) {
        c.pool = pool;
        return &c;
      }
    }
    return nullptr;
  }
};

namespace {
thread_local ThreadBlocks threadBlocks;
}  // namespace

BufferPool::~BufferPool() {
  for (char* b : free_) delete[] b;
}

BufferPool& BufferPool::connectionBuffers() {
  // Enough for 1,024 busy connections' read and write buffers (8 MiB) to stay allocated.
  static BufferPool pool(kConnectionBufferSize, 2048);
  return pool;
}

BufferPool& BufferPool::answerBuffers() {
  static BufferPool pool(kAnswerBufferSize, 1024);
  return pool;
}

BufferPool& BufferPool::filePieces() {
  static BufferPool pool(kFilePieceSize, 64);
  return pool;
}

char* BufferPool::acquire() {
  ThreadBlocks::Cache* c = threadBlocks.of(this);
  if (c != nullptr && c->count > 0) return c->blocks[--c->count];
  return acquireShared();
}

void BufferPool::release(char* block) {
  ThreadBlocks::Cache* c = threadBlocks.of(this);
  if (c != nullptr && c->count < ThreadBlocks::kPerPool) {
    c->blocks[c->count++] = block;
    return;
  }
  releaseShared(block);
}

char* BufferPool::acquireShared() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!free_.empty()) {
      char* b = free_.back();
      free_.pop_back();
      return b;
    }
  }
  // Runs after the lock is dropped, so other threads need not wait for the heap.
  return new char[blockSize_];
}

void BufferPool::releaseShared(char* block) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The limit counts the shared list alone; each thread may hold up to 32 more blocks.
    if (free_.size() < maxFree_) {
      free_.push_back(block);
      return;
    }
  }
  delete[] block;
}

void ByteBuffer::acquire() {
  if (data_ != nullptr) return;
  data_ = pool_.acquire();
  capacity_ = pool_.blockSize();
}

void ByteBuffer::release() {
  if (data_ == nullptr) return;
  // Must be tested before capacity_ is cleared, since capacity alone decides where the memory
  // goes.
  if (grown()) delete[] data_;
  else pool_.release(data_);
  data_ = nullptr;
  capacity_ = 0;
}

void ByteBuffer::grow(std::size_t capacity, std::size_t keep) {
  if (capacity <= capacity_) return;
  // At least doubles: asking a 4096-byte buffer for 5000 gives 8192.
  capacity = std::max(capacity, capacity_ * 2);
  char* bigger = new char[capacity];
  if (keep > 0) std::memcpy(bigger, data_, keep);
  // The old memory may go only after the copy, and release() also resets the fields set next.
  release();
  data_ = bigger;
  capacity_ = capacity;
}

void ByteBuffer::shrink(std::size_t keep) {
  if (!grown()) return;
  char* block = pool_.acquire();
  if (keep > 0) std::memcpy(block, data_, keep);
  delete[] data_;
  data_ = block;
  capacity_ = pool_.blockSize();
}

}  // namespace web
