// Placeholder add route. Replaced by the add-entry work.
#include "cmd/main/routes.h"

namespace guestbook {

asio::awaitable<web::Error> handleAddEntry(web::RequestContext& ctx) { co_return ctx.SendStatus(200); }

}  // namespace guestbook
