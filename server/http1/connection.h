#pragma once
// The connection task: one accepted TCP connection from its first byte to its close.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "logging/logger.h"
#include "server/http1/live_connections.h"
#include "server/http1/request.h"
#include "server/http1/response_writer.h"

namespace web {

/// What a connection needs of the server that accepted it.
class ConnectionHost {
 public:
  /// The registry that every open connection is entered in.
  virtual LiveConnections& liveConnections() = 0;
  /// The plain-line log that reports a fault which escaped a request.
  virtual logging::ErrorLog& errorLog() = 0;
  /// Routes one well-formed request and answers it through `writer`.
  virtual asio::awaitable<void> dispatchRequest(Request& request, ResponseWriter& writer) = 0;

 protected:
  ~ConnectionHost() = default;
};

/// Serves requests on `socket` one after another until the connection closes.
asio::awaitable<void> serveConnection(ConnectionHost& host, asio::ip::tcp::socket socket);

}  // namespace web
