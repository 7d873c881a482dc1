#pragma once
// Awaiting Asio operations with their errors as values rather than exceptions.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace web {

/// Completion token: `auto [ec, n] = co_await socket.async_read_some(buf, kAsTuple);`
inline constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace web
