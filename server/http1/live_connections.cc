#include "server/http1/live_connections.h"

namespace web {

LiveConnections::Token LiveConnections::add(std::string peer) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.emplace_back();
  auto it = std::prev(entries_.end());
  it->peer = std::move(peer);
  return it;
}

void LiveConnections::remove(Token token) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.erase(token);
}

std::string LiveConnections::dump() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::string out = "connections: " + std::to_string(entries_.size()) + " open\n";
  for (const auto& e : entries_) {
    out += "connection ";
    out += e.peer;
    out += " [";
    out += e.state.load();
    out += "], requests served: ";
    out += std::to_string(e.requests.load());
    out += '\n';
  }
  return out;
}

}  // namespace web
