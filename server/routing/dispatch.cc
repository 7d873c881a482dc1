// The middleware chain around a request's handler.
#include "server/routing/dispatch.h"

namespace web {
namespace {

// The part of the chain after one middleware: the middleware from `next` on, then `last`.
struct ChainRest {
  const std::vector<Middleware>& chain;
  std::size_t next;
  const Handler& last;
};

asio::awaitable<Error> runRest(ChainRest rest, RequestContext& ctx) {
  if (rest.next == rest.chain.size()) co_return co_await rest.last(ctx);
  ChainRest after{rest.chain, rest.next + 1, rest.last};
  Handler next = [&after](RequestContext& c) { return runRest(after, c); };
  co_return co_await rest.chain[rest.next](ctx, next);
}

}  // namespace

asio::awaitable<Error> runChain(const std::vector<Middleware>& chain, const Handler& last, RequestContext& ctx) {
  return runRest(ChainRest{chain, 0, last}, ctx);
}

}  // namespace web
