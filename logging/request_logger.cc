// Placeholder request logger: answers errors, writes no line yet. Replaced by the request log.
#include "logging/request_logger.h"

#include "server/context.h"
#include "server/server_answers.h"

namespace logging {

web::Middleware requestLogger() {
  return [](web::RequestContext& ctx, const web::Handler& next) -> asio::awaitable<web::Error> {
    web::Error e = co_await next(ctx);
    if (e) co_await web::writeErrorAnswer(e, ctx);
    co_return web::Error{};
  };
}

}  // namespace logging
