// Placeholder page route. Replaced with the template wiring.
#include "cmd/main/routes.h"

namespace guestbook {

asio::awaitable<web::Error> handleIndex(web::RequestContext& ctx) {
  co_return co_await ctx.SendText(200, "guestbook");
}

}  // namespace guestbook
