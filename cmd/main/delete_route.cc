#include "cmd/main/delete_route.h"

#include <chrono>
#include <limits>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "cmd/main/routes.h"
#include "cmd/main/store.h"
#include "server/http1/asio_compat.h"

namespace guestbook {
namespace {

/// Every delete answers one second after it reached the route.
constexpr std::chrono::seconds kDeleteDelay{1};

/// Waits until `delay` has passed, whatever happens to the connection meanwhile: the timer is
/// tied to no cancellation slot, so a cancelled or closed connection does not cut it short.
asio::awaitable<void> waitFullDelay(std::chrono::steady_clock::duration delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < deadline) {
    timer.expires_at(deadline);
    co_await timer.async_wait(asio::bind_cancellation_slot(asio::cancellation_slot(), web::kAsTuple));
  }
}

}  // namespace

std::optional<std::int64_t> parseEntryId(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude of the most negative value, 2^63, is one more than the largest positive one.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1u : 0u);
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // Negate in unsigned arithmetic: 2^63 becomes the most negative value without overflow.
  return static_cast<std::int64_t>(0u - magnitude);
}

asio::awaitable<web::Error> handleDeleteEntry(web::RequestContext& ctx) {
  // The answer must go out even when the connection's task was cancelled during the wait, so
  // the awaits of this handler do not throw on cancellation; the previous setting comes back
  // before the handler returns.
  const bool throwing = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);

  co_await waitFullDelay(kDeleteDelay);

  web::Error result;
  std::optional<std::int64_t> id = parseEntryId(ctx.PathParam("id"));
  if (!id) {
    result = co_await ctx.SendText(400, "Invalid ID");
  } else if (!removeEntry(*id)) {
    result = co_await ctx.SendText(404, "Entry not found");
  } else {
    result = ctx.SendStatus(200);
  }

  co_await asio::this_coro::throw_if_cancelled(throwing);
  co_return result;
}

}  // namespace guestbook
