#pragma once
// The connection task: one accepted TCP connection from its first byte to its close.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace web {

class WebServer;

/// Serves requests on `socket` one after another until the connection closes.
asio::awaitable<void> serveConnection(WebServer& server, asio::ip::tcp::socket socket);

}  // namespace web
