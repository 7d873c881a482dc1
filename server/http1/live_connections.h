#pragma once
// The registry of open connections, for the dump that a quit signal writes.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace web {

/// Open connections and what each is doing.
class LiveConnections {
 public:
  struct Entry {
    std::string peer;
    std::atomic<const char*> state{"new"};
    std::atomic<std::uint64_t> requests{0};
  };
  using Token = std::list<Entry>::iterator;

  /// Registers a connection from `peer`.
  Token add(std::string peer);
  /// Removes a registered connection.
  void remove(Token token);
  /// A text listing every open connection, one per line.
  std::string dump() const;

 private:
  mutable std::mutex lock_;
  std::list<Entry> entries_;
};

}  // namespace web
