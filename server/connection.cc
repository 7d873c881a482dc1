// Placeholder connection task: closes at once. Replaced by the connection layer.
#include "server/connection.h"

namespace web {

asio::awaitable<void> serveConnection(WebServer&, asio::ip::tcp::socket socket) {
  std::error_code ec;
  socket.close(ec);
  co_return;
}

}  // namespace web
