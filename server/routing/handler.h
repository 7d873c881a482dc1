#pragma once
// Handler and middleware types.

#include <functional>

#include <asio/awaitable.hpp>

#include "server/http1/error.h"

namespace web {

class RequestContext;

/// A request handler: answers through the context and returns an empty Error or the failure.
using Handler = std::function<asio::awaitable<Error>(RequestContext&)>;

/// A middleware: runs around the next handler of the chain.
using Middleware = std::function<asio::awaitable<Error>(RequestContext&, const Handler& next)>;

}  // namespace web
