#pragma once
// The registry of open connections, for the dump that a quit signal writes.

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace web {

/// Open connections and what each is doing. The registry is split in shards, one for each
/// thread that registers connections, so that the loops do not share a lock: a shard's lock is
/// taken by its own thread when a connection comes and goes, and by the dump.
class LiveConnections {
 public:
  struct Entry {
    std::string peer;
    std::atomic<const char*> state{"new"};
    std::atomic<std::uint64_t> requests{0};
  };

 private:
  struct alignas(64) Shard {
    mutable std::mutex lock;
    std::list<Entry> entries;
  };

 public:
  /// A registered connection.
  class Token {
   public:
    Entry& operator*() const { return *entry_; }
    Entry* operator->() const { return &*entry_; }

   private:
    friend class LiveConnections;
    Token(Shard* shard, std::list<Entry>::iterator entry) : shard_(shard), entry_(entry) {}
    Shard* shard_;
    std::list<Entry>::iterator entry_;
  };

  /// Registers a connection from `peer`, in the shard of the calling thread.
  Token add(std::string peer);
  /// Removes a registered connection.
  void remove(Token token);
  /// A text listing every open connection, one per line.
  std::string dump() const;

 private:
  static constexpr std::size_t kShards = 64;
  std::array<Shard, kShards> shards_;
};

}  // namespace web
