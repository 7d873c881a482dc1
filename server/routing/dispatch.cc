// The middleware chain around a request's handler.
#include "server/routing/dispatch.h"

#include <utility>

#include "server/routing/context.h"

namespace web {
namespace {

// The part of the chain after one middleware: the middleware from `next` on, then `last`.
struct ChainRest {
  const std::vector<Middleware>& chain;
  std::size_t next;
  const Handler& last;
};

asio::awaitable<Error> runRest(ChainRest rest, RequestContext& ctx) {
  Error e;
  if (rest.next == rest.chain.size()) {
    e = co_await rest.last(ctx);
  } else {
    ChainRest after{rest.chain, rest.next + 1, rest.last};
    Handler next = [&after](RequestContext& c) { return runRest(after, c); };
    e = co_await rest.chain[rest.next](ctx, next);
  }
  // The handler, or a middleware that answered itself, has ended: a page it left held goes out
  // now, with the end of the answer, while the context that keeps the page lives, so that the
  // middleware around it sees the send's failure as the page's own write failure.
  if (ctx.response.writer.holding()) {
    Error sent = co_await ctx.endHeldPage();
    if (!e) e = std::move(sent);
  }
  co_return e;
}

}  // namespace

asio::awaitable<Error> runChain(const std::vector<Middleware>& chain, const Handler& last, RequestContext& ctx) {
  return runRest(ChainRest{chain, 0, last}, ctx);
}

}  // namespace web
