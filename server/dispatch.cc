// Placeholder dispatch. Replaced by the routing work.
#include "server/context.h"
#include "server/server_answers.h"
#include "server/web_server.h"

namespace web {

asio::awaitable<void> WebServer::dispatchRequest(Request& request, ResponseWriter& writer) {
  RequestContext ctx(*this, request, writer);
  router_.findRoute(request.method, request.path, ctx);
  Error e = co_await (*ctx.handler)(ctx);
  if (e) co_await writeErrorAnswer(e, ctx);
}

}  // namespace web
