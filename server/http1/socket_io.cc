#include "server/http1/socket_io.h"

#include <asio/error.hpp>

#include "server/http1/asio_compat.h"

namespace web {
namespace {

/// Drops the first `n` bytes of `pieces`.
void consume(std::span<asio::const_buffer>& pieces, std::size_t n) {
  while (!pieces.empty() && n >= pieces.front().size()) {
    n -= pieces.front().size();
    pieces = pieces.subspan(1);
  }
  if (!pieces.empty()) pieces.front() += n;
}

}  // namespace

asio::awaitable<std::error_code> sendAll(asio::ip::tcp::socket& socket, std::span<asio::const_buffer> pieces,
                                         asio::socket_base::message_flags flags) {
  std::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  while (!pieces.empty()) {
    std::size_t n = socket.send(pieces, flags, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) co_return ec;
    consume(pieces, n);
  }
  while (!pieces.empty()) {
    auto [error, n] = co_await socket.async_send(pieces, flags, kAsTuple);
    if (error) co_return error;
    consume(pieces, n);
  }
  co_return std::error_code{};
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
