/*
 * Supplies the answers the server gives without a route's handler. The 404 and 405 handlers write
 * no body but return an error, which writeErrorAnswer turns into a response; the OPTIONS handler
 * commits its 204 itself.
 */
#include "server/routing/server_answers.h"

#include "logging/logger.h"
#include "server/routing/context.h"
#include "text/json_text.h"

namespace web {

asio::awaitable<Error> handleNotFound(RequestContext&) { co_return errNotFound(); }

asio::awaitable<Error> handleMethodNotAllowed(RequestContext& ctx) {
  if (!ctx.allowedMethods.empty()) ctx.response.headers().set("Allow", ctx.allowedMethods);
  co_return errMethodNotAllowed();
}

asio::awaitable<Error> handleOptions(RequestContext& ctx) {
  ctx.response.headers().add("Allow", ctx.allowedMethods);
  co_return ctx.SendStatus(204);
}

const Handler& notFoundHandler() {
  // Built on first use and kept until exit, so contexts can hold its address.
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
  if (ctx.response.committed) co_return;
  int code = 500;
  std::string_view message = "Internal Server Error";
  if (const StatusError* s = error.statusError()) {
    // A StatusError directly inside another decides both code and message; deeper ones are not
    // looked at.
    if (const StatusError* inner = s->inner.statusError()) s = inner;
    code = s->code;
    message = s->message;
  }
  if (ctx.request.method == "HEAD") {
    ctx.SendStatus(code);
    co_return;
  }
  if (ctx.response.headers().get("Content-Type").empty())
    ctx.response.headers().set("Content-Type", "application/json");
  // Only stored here: writeBody commits this status before it sends the first byte.
  ctx.response.status = code;
  bool pretty = ctx.queryValues().has("pretty");
  std::string body;
  body.reserve(32 + 6 * message.size());
  body += pretty ? "{\n  \"message\": \"" : "{\"message\":\"";
  text::appendJsonHtmlSafe(body, message);
  body += pretty ? "\"\n}\n" : "\"}\n";
  WriteResult r = co_await ctx.response.writeBody(body);
  if (r.error) ctx.server.logger().error(r.error.text());
}

}  // namespace web
