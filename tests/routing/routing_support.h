#pragma once
// Test support for routing: stub handlers that name themselves and their parameters, and one
// request dispatched through a server into a recording writer.

#include <string>
#include <string_view>

#include "server/routing/context.h"
#include "server/web_server.h"
#include "tests/static/fake_response.h"

namespace routing_test {

/// A handler that answers 200 with `name` followed by " name=value" for each parameter.
inline web::Handler stub(std::string name) {
  return [name](web::RequestContext& ctx) -> asio::awaitable<web::Error> {
    std::string text = name;
    for (std::size_t i = 0; i < ctx.paramCount; ++i)
      text.append(" ").append(ctx.paramNames[i]).append("=").append(ctx.paramValues[i]);
    co_return co_await ctx.SendText(200, text);
  };
}

/// A request as the connection layer would hand it over; `rawPath` only where it differs.
inline web::Request request(std::string_view method, std::string_view path, std::string_view rawPath = {},
                            std::string_view query = {}) {
  web::Request r;
  r.method = method;
  r.path = path;
  r.rawPath = rawPath;
  r.query = query;
  r.target = rawPath.empty() ? path : rawPath;
  r.peer = "127.0.0.1:40000";
  r.peerIp = "127.0.0.1";
  r.peerLoopback = true;
  return r;
}

/// What one dispatched request wrote.
struct Answer {
  int status = 0;
  std::string body;
  web::ResponseHeaders headers;  ///< as fixed when the status was written
};

/// Runs `req` through `server.dispatchRequest` into a recording writer.
inline Answer dispatch(web::WebServer& server, web::Request req) {
  static_test::RecordingWriter writer;
  static_test::run(server.dispatchRequest(req, writer));
  return Answer{writer.status(), writer.body, writer.sent()};
}

/// The guestbook's route table with stub handlers, in the order start-up registers it.
inline void addGuestbookRoutes(web::WebServer& server) {
  server.addRoute("GET", "/css*", stub("css"));
  server.addRoute("GET", "/images*", stub("images"));
  server.addRoute("GET", "/", stub("index"));
  server.addRoute("POST", "/guestbook", stub("add"));
  server.addRoute("DELETE", "/guestbook/:id", stub("delete"));
}

}  // namespace routing_test
