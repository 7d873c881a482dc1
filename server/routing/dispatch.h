#pragma once
// The middleware chain around a request's handler.

#include <vector>

#include <asio/awaitable.hpp>

#include "server/http1/error.h"
#include "server/routing/handler.h"

namespace web {

/// Runs `chain` in order around `last`: each middleware gets the rest of the chain as its next
/// handler. Returns what the first middleware (or `last`, without middleware) returns. When
/// `last` or a middleware has returned, a page it left held goes out with the end of the
/// answer; that send's failure is what it returned where it returned none.
asio::awaitable<Error> runChain(const std::vector<Middleware>& chain, const Handler& last, RequestContext& ctx);

}  // namespace web
