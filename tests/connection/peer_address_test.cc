// The peer address as the server reports it.

#include <gtest/gtest.h>

#include "server/http1/peer_address.h"

namespace {

using asio::ip::make_address;
using asio::ip::tcp;

TEST(PeerAddress, Forms) {
  struct Row {
    const char* address;
    unsigned short port;
    const char* text;
    const char* ip;
    bool loopback;
  } rows[] = {
      {"127.0.0.1", 54321, "127.0.0.1:54321", "127.0.0.1", true},
      {"127.8.9.10", 1, "127.8.9.10:1", "127.8.9.10", true},
      {"192.0.2.7", 80, "192.0.2.7:80", "192.0.2.7", false},
      {"::1", 8080, "[::1]:8080", "::1", true},
      {"2001:db8::1", 443, "[2001:db8::1]:443", "2001:db8::1", false},
      {"::ffff:127.0.0.1", 5000, "127.0.0.1:5000", "127.0.0.1", true},  // IPv4 mapped into IPv6
      {"::ffff:192.0.2.7", 5000, "192.0.2.7:5000", "192.0.2.7", false},
  };
  for (const Row& row : rows) {
    // Mapped addresses come out in their plain IPv4 form, and loopback is judged on that form too.
    web::PeerAddress p(tcp::endpoint(make_address(row.address), row.port));
    EXPECT_EQ(p.text(), row.text);
    EXPECT_EQ(p.ip(), row.ip);
    EXPECT_EQ(p.loopback(), row.loopback) << row.address;
  }
}

}  // namespace
