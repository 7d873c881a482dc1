#pragma once
// The three guestbook routes.

#include <asio/awaitable.hpp>

#include "server/routing/context.h"

namespace guestbook {

/// GET "/": renders "index" from a snapshot of the page.
asio::awaitable<web::Error> handleIndex(web::RequestContext& ctx);
/// POST "/guestbook": adds an entry and answers with a fresh form and the new entry.
asio::awaitable<web::Error> handleAddEntry(web::RequestContext& ctx);
/// DELETE "/guestbook/:id": waits one second, then removes the entry.
asio::awaitable<web::Error> handleDeleteEntry(web::RequestContext& ctx);

}  // namespace guestbook
