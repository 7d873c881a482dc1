#include "server/http1/live_connections.h"

namespace web {
namespace {

/// The shard of the calling thread: threads take the shards in turn, so up to kShards loops
/// each have one of their own.
std::size_t threadShard(std::size_t shards) {
  static std::atomic<std::size_t> nextShard{0};
  thread_local std::size_t shard = nextShard.fetch_add(1, std::memory_order_relaxed) % shards;
  return shard;
}

}  // namespace

LiveConnections::Token LiveConnections::add(std::string peer) {
  Shard& shard = shards_[threadShard(kShards)];
  std::lock_guard<std::mutex> hold(shard.lock);
  shard.entries.emplace_back();
  auto it = std::prev(shard.entries.end());
  it->peer = std::move(peer);
  return Token(&shard, it);
}

void LiveConnections::remove(Token token) {
  std::lock_guard<std::mutex> hold(token.shard_->lock);
  token.shard_->entries.erase(token.entry_);
}

std::string LiveConnections::dump() const {
  std::string lines;
  std::size_t open = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard<std::mutex> hold(shard.lock);
    for (const Entry& e : shard.entries) {
      ++open;
      lines += "connection ";
      lines += e.peer;
      lines += " [";
      lines += e.state.load();
      lines += "], requests served: ";
      lines += std::to_string(e.requests.load());
      lines += '\n';
    }
  }
  return "connections: " + std::to_string(open) + " open\n" + lines;
}

}  // namespace web
