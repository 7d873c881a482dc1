// Placeholder server answers. Replaced by the routing work.
#include "server/server_answers.h"

#include "server/context.h"

namespace web {

asio::awaitable<Error> handleNotFound(RequestContext&) { co_return errNotFound(); }
asio::awaitable<Error> handleMethodNotAllowed(RequestContext&) { co_return errMethodNotAllowed(); }
asio::awaitable<Error> handleOptions(RequestContext& ctx) {
  ctx.SendStatus(204);
  co_return Error{};
}

// Built on the first call, and once even under concurrent calls, so the returned reference stays
// valid.
const Handler& notFoundHandler() {
  static const Handler h = handleNotFound;
  return h;
}
const Handler& methodNotAllowedHandler() {
  static const Handler h = handleMethodNotAllowed;
  return h;
}
const Handler& optionsHandler() {
  static const Handler h = handleOptions;
  return h;
}

asio::awaitable<void> writeErrorAnswer(const Error& error, RequestContext& ctx) {
  // A committed status can no longer be changed, so the error is dropped here without an answer.
  if (ctx.response.committed) co_return;
  const StatusError* s = error.statusError();
  // An error that carries no StatusError is answered with 500.
  int code = s ? s->code : 500;
  co_await ctx.sendBody(code, "application/json", "{\"message\":\"error\"}\n");
}

}  // namespace web
