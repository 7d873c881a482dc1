/*
 * Formats an endpoint once into a fixed buffer inside the object, so that text() and ip() are
 * views into it and last only as long as the object.
 */
#include "server/http1/peer_address.h"

#include <charconv>
#include <cstring>

namespace web {

PeerAddress::PeerAddress(const asio::ip::tcp::endpoint& endpoint) {
  asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  loopback_ = address.is_loopback();
  std::string ip = address.to_string();
  // Leaves room for two brackets, the colon and five port digits: 62 + 8 = 70 of the 72 bytes.
  if (ip.size() > sizeof text_ - 10) ip.resize(sizeof text_ - 10);
  const bool v6 = address.is_v6();
  char* p = text_;
  if (v6) *p++ = '[';
  ipStart_ = static_cast<std::size_t>(p - text_);
  ipSize_ = ip.size();
  std::memcpy(p, ip.data(), ip.size());
  p += ip.size();
  if (v6) *p++ = ']';
  *p++ = ':';
  p = std::to_chars(p, text_ + sizeof text_, endpoint.port()).ptr;
  size_ = static_cast<std::size_t>(p - text_);
}

}  // namespace web
