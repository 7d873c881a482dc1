// GET "/": the whole page.
#include "cmd/main/routes.h"
#include "cmd/main/store.h"
#include "cmd/main/view_values.h"

namespace guestbook {

asio::awaitable<web::Error> handleIndex(web::RequestContext& ctx) {
  // The rendering reads only the page as it stood when the snapshot was taken, which nothing
  // changes while the snapshot is held.
  const PageSnapshot snapshot = snapshotPage();
  tmpl::ValueArena arena;
  const tmpl::Value value = pageValue(*snapshot, arena);
  co_return co_await ctx.RenderView(200, "index", value);
}

}  // namespace guestbook
