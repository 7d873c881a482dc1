#include "server/http1/socket_io.h"

#include <asio/error.hpp>
#include <asio/write.hpp>

#include "server/http1/asio_compat.h"

namespace web {

asio::awaitable<std::error_code> sendAll(asio::ip::tcp::socket& socket, std::span<asio::const_buffer> pieces) {
  std::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  while (!pieces.empty()) {
    std::size_t n = socket.write_some(pieces, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) co_return ec;
    while (!pieces.empty() && n >= pieces.front().size()) {
      n -= pieces.front().size();
      pieces = pieces.subspan(1);
    }
    if (!pieces.empty()) pieces.front() += n;
  }
  if (pieces.empty()) co_return std::error_code{};
  auto [error, n] = co_await asio::async_write(socket, pieces, kAsTuple);
  co_return error;
}

asio::awaitable<std::pair<std::error_code, std::size_t>> receiveSome(asio::ip::tcp::socket& socket,
                                                                     asio::mutable_buffer into) {
  std::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  std::size_t n = socket.read_some(into, ec);
  if (ec != asio::error::would_block && ec != asio::error::try_again) co_return std::pair{ec, n};
  auto [error, got] = co_await socket.async_read_some(into, kAsTuple);
  co_return std::pair{error, got};
}

}  // namespace web
