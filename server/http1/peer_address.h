#pragma once
// The peer of a connection as the server reports it.

#include <cstddef>
#include <string_view>

#include <asio/ip/tcp.hpp>

namespace web {

/// "ip:port" with an IPv6 address in square brackets; an IPv4 address mapped into IPv6 shows
/// as plain IPv4.
class PeerAddress {
 public:
  PeerAddress() = default;
  /// The address of `endpoint`.
  explicit PeerAddress(const asio::ip::tcp::endpoint& endpoint);

  /// "ip:port".
  std::string_view text() const { return {text_, size_}; }
  /// The IP address alone, without brackets.
  std::string_view ip() const { return {text_ + ipStart_, ipSize_}; }
  /// True for 127.0.0.0/8 and ::1.
  bool loopback() const { return loopback_; }

 private:
  char text_[72] = {};
  std::size_t size_ = 0;
  std::size_t ipStart_ = 0;
  std::size_t ipSize_ = 0;
  bool loopback_ = false;
};

}  // namespace web
