// The per-request entry of the server: route, run the middleware chain, answer errors.
#include "server/routing/context.h"
#include "server/routing/server_answers.h"
#include "server/web_server.h"

namespace web {
namespace {

// The part of the chain after one middleware: the middleware from `next` on, then `last`.
struct ChainRest {
  const std::vector<Middleware>& chain;
  std::size_t next;
  const Handler& last;
};

asio::awaitable<Error> runChain(ChainRest rest, RequestContext& ctx) {
  if (rest.next == rest.chain.size()) co_return co_await rest.last(ctx);
  ChainRest after{rest.chain, rest.next + 1, rest.last};
  Handler next = [&after](RequestContext& c) { return runChain(after, c); };
  co_return co_await rest.chain[rest.next](ctx, next);
}

}  // namespace

asio::awaitable<void> WebServer::dispatchRequest(Request& request, ResponseWriter& writer) {
  RequestContext ctx(*this, request, writer);
  // Routed on the path as sent where re-encoding the decoded path does not give it back.
  std::string_view routed = request.rawPath.empty() ? request.path : request.rawPath;
  router_.findRoute(request.method, routed, ctx);
  Error e = co_await runChain(ChainRest{middleware_, 0, *ctx.handler}, ctx);
  if (e) co_await writeErrorAnswer(e, ctx);
}

}  // namespace web
