#pragma once
// Client-side helpers for the connection tests: raw sockets with a deadline.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace conn_test {

/// True when the server closes `fd` within `timeout` (anything it still sends is skipped).
inline bool closedByServer(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;  // end of input, or a reset
  }
}

/// True when nothing arrives on `fd` within `quiet` and the connection is still open.
inline bool staysSilent(int fd, std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(quiet.count())) == 0;
}

/// A request with a Host field; `extra` holds more field lines, each ending in CR LF.
inline std::string request(std::string_view method, std::string_view target, std::string_view extra = {},
                           std::string_view body = {}, std::string_view version = "HTTP/1.1") {
  std::string r(method);
  r += ' ';
  r += target;
  r += ' ';
  r += version;
  r += "\r\nHost: test\r\n";
  r += extra;
  r += "\r\n";
  r += body;
  return r;
}

}  // namespace conn_test
