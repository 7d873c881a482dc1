// Placeholder static routes. Replaced by the file-serving work.
#include "server/context.h"
#include "server/web_server.h"

namespace web {

void WebServer::addStaticRoute(std::string_view prefix, std::string_view directory) {
  addRoute("GET", std::string(prefix) + "*", [](RequestContext&) -> asio::awaitable<Error> {
    co_return errNotFound();
  });
}

}  // namespace web
