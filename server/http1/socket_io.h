#pragma once
// Socket reads and writes that complete at once when the socket is ready, and wait otherwise.

#include <cstddef>
#include <span>
#include <system_error>
#include <tuple>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>

namespace web {

/// Writes every byte of `pieces` (which it uses up), with the send flags `flags`. Bytes the
/// socket takes at once go out without suspending the task; only the rest waits for the socket.
asio::awaitable<std::error_code> sendAll(asio::ip::tcp::socket& socket, std::span<asio::const_buffer> pieces,
                                         asio::socket_base::message_flags flags = 0);
/// The part of sendAll that does not wait: sends what the socket takes now and drops it from
/// `pieces`; what is left needs sendRest.
std::error_code sendNow(asio::ip::tcp::socket& socket, std::span<asio::const_buffer>& pieces,
                        asio::socket_base::message_flags flags = 0);
/// The part of sendAll that waits: writes what sendNow left, as the socket takes it.
asio::awaitable<std::error_code> sendRest(asio::ip::tcp::socket& socket, std::span<asio::const_buffer> pieces,
                                          asio::socket_base::message_flags flags = 0);

/// Waits until the socket may have bytes to read (or has ended or failed), holding no buffer
/// while it waits. Unlike a bare wait for readability, it does not make the loop re-arm the
/// socket's registration when no readiness can have been missed since the last wait. The wait's
/// own awaitable, with no task around it: `auto [ec] = co_await awaitReadable(socket);`.
asio::awaitable<std::tuple<std::error_code>> awaitReadable(asio::ip::tcp::socket& socket);

/// Reads what is there into `into` without waiting; nothingYet() tells when nothing was.
/// End of input is asio::error::eof.
std::pair<std::error_code, std::size_t> receiveNow(asio::ip::tcp::socket& socket, asio::mutable_buffer into);
/// True for the outcome of a read that found no bytes yet.
bool nothingYet(std::error_code ec);

/// Reads what is there into `into`, waiting for bytes only when none have arrived yet.
/// End of input is asio::error::eof.
asio::awaitable<std::pair<std::error_code, std::size_t>> receiveSome(asio::ip::tcp::socket& socket,
                                                                     asio::mutable_buffer into);

}  // namespace web
