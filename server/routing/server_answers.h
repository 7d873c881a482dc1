#pragma once
// The server's own answers: 404, 405, OPTIONS, and the error answer.

#include <asio/awaitable.hpp>

#include "server/http1/error.h"
#include "server/routing/handler.h"

namespace web {

class RequestContext;

/// Returns the shared 404 StatusError.
asio::awaitable<Error> handleNotFound(RequestContext& ctx);
/// Sets "Allow" when the allowed methods are known and returns the shared 405 StatusError.
asio::awaitable<Error> handleMethodNotAllowed(RequestContext& ctx);
/// Adds "Allow" with the path's allowed methods and answers 204.
asio::awaitable<Error> handleOptions(RequestContext& ctx);

/// The three answers above as Handler values, made once.
const Handler& notFoundHandler();
const Handler& methodNotAllowedHandler();
const Handler& optionsHandler();

/// Turns an error that reached the server into an answer: nothing when already committed; else
/// the StatusError's status and message (500 "Internal Server Error" for any other error) as
/// {"message":"..."} in application/json, indented when the query has "pretty"; the status
/// alone for HEAD. A failed write is logged at ERROR through serverLog.
asio::awaitable<void> writeErrorAnswer(const Error& error, RequestContext& ctx);

}  // namespace web
