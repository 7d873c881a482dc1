// Placeholder delete route. Replaced by the delete-entry work.
#include "cmd/main/routes.h"

namespace guestbook {

asio::awaitable<web::Error> handleDeleteEntry(web::RequestContext& ctx) { co_return ctx.SendStatus(200); }

}  // namespace guestbook
