#pragma once
// A server in the test process: a WebServer with test routes, its connection task on a
// loopback port of its own, and its first loop on a thread.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "server/web_server.h"

namespace conn_test {

class TestServer {
 public:
  /// Starts a server whose routes `setup` registers.
  explicit TestServer(const std::function<void(web::WebServer&)>& setup);
  /// Waits for every connection task to end (the clients must have closed), then stops.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  web::WebServer& server() { return server_; }
  /// A connected client socket (blocking), or -1.
  int connect() const;

 private:
  web::WebServer server_;
  asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::vector<std::thread> threads_;
};

/// Captures what the process writes to standard output while it lives.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  /// Everything written so far.
  std::string text() const;

 private:
  int saved_ = -1;
  std::string path_;
};

}  // namespace conn_test
