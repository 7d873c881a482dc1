#pragma once
// Fixed-size buffer blocks shared by all connections, and a byte buffer built on them.

#include <cstddef>
#include <mutex>
#include <vector>

namespace web {

/// The size of a connection's read buffer and of its write buffer.
inline constexpr std::size_t kConnectionBufferSize = 4096;
/// Body bytes an answer holds back before its framing is decided: the answer buffer.
inline constexpr std::size_t kAnswerBufferSize = 2048;
/// The largest piece of a file body that goes to the socket at once, and the size of the
/// buffers in which file answers gather their pieces.
inline constexpr std::size_t kFilePieceSize = 32768;

/// A free list of blocks of one size. Blocks given back are handed out again to later requests
/// and connections, so a busy server stops allocating buffers once it has as many as it needs.
/// Each thread keeps a few blocks of its own, so most hand-outs take no lock.
class BufferPool {
 public:
  /// A pool of `blockSize`-byte blocks that keeps at most `maxFree` unused ones.
  BufferPool(std::size_t blockSize, std::size_t maxFree) : blockSize_(blockSize), maxFree_(maxFree) {}
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  /// The pool of the read and write buffers of connections (kConnectionBufferSize bytes).
  static BufferPool& connectionBuffers();
  /// The pool of the answer buffers (kAnswerBufferSize bytes).
  static BufferPool& answerBuffers();
  /// The pool of the buffers that file answers gather their pieces in (kFilePieceSize).
  static BufferPool& filePieces();

  /// The size of every block of this pool.
  std::size_t blockSize() const { return blockSize_; }
  /// A block of blockSize() bytes (uninitialised).
  char* acquire();
  /// Gives back a block that acquire() returned.
  void release(char* block);

 private:
  friend struct ThreadBlocks;
  char* acquireShared();
  void releaseShared(char* block);

  const std::size_t blockSize_;
  const std::size_t maxFree_;
  std::mutex lock_;
  std::vector<char*> free_;
};

/// A byte buffer that holds one pool block while in use, grows on the heap only when asked
/// to, and gives its memory back when released.
class ByteBuffer {
 public:
  /// A buffer that holds one block of `pool`.
  explicit ByteBuffer(BufferPool& pool) : pool_(pool) { acquire(); }
  ~ByteBuffer() { release(); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  /// Takes a block from the pool unless the buffer holds memory already.
  void acquire();
  /// Gives the memory back: a block to the pool, a grown buffer to the heap.
  void release();
  /// True while the buffer holds memory.
  bool held() const { return data_ != nullptr; }

  /// The bytes of the buffer.
  char* data() { return data_; }
  const char* data() const { return data_; }
  /// How many bytes data() holds.
  std::size_t capacity() const { return capacity_; }
  /// Grows to at least `capacity` bytes, keeping the first `keep` bytes.
  void grow(std::size_t capacity, std::size_t keep);
  /// Goes back to one pool block, keeping the first `keep` bytes (which must fit in it).
  void shrink(std::size_t keep);
  /// True while the buffer is larger than one pool block.
  bool grown() const { return capacity_ > pool_.blockSize(); }

 private:
  BufferPool& pool_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace web
