#include "server/routing/context.h"

#include "server/forms/form.h"
#include "server/routing/render_buffer.h"
#include "server/routing/renderer.h"
#include "server/routing/server_answers.h"

namespace web {

RequestContext::RequestContext(RequestHost& server, Request& request, ResponseWriter& writer)
    : server(server), request(request), response(writer, server.logger()), handler(&notFoundHandler()) {}

RequestContext::~RequestContext() = default;

const UrlValues& RequestContext::queryValues() {
  if (!query_) query_.emplace(request.query);
  return *query_;
}

std::string_view RequestContext::PathParam(std::string_view name) const {
  for (std::size_t i = 0; i < paramCount; ++i)
    if (paramNames[i] == name) return paramValues[i];
  return {};
}

asio::awaitable<Error> RequestContext::sendBody(int status, std::string_view contentType, std::string_view body,
                                                bool held) {
  if (response.headers().get("Content-Type").empty()) response.headers().set("Content-Type", contentType);
  response.writeStatus(status);
  WriteResult r;
  if (held) r = co_await response.writeHeldBody(body);
  else r = co_await response.writeBody(body);
  co_return r.error;
}

asio::awaitable<Error> RequestContext::SendText(int status, std::string_view text) {
  return sendBody(status, "text/plain; charset=UTF-8", text);
}

Error RequestContext::SendStatus(int status) {
  response.writeStatus(status);
  return {};
}

// Renders into memory first, so a failed rendering leaves the response untouched. The page is
// rendered into the buffer the request keeps until it ends, so that the writer may hold it;
// while the writer holds an earlier page, into another, since that one goes out with this one.
asio::awaitable<Error> RequestContext::RenderView(int status, std::string_view name, const tmpl::Value& data) {
  std::optional<RenderBuffer> other;
  RenderBuffer& buffer = response.writer.holding() ? other.emplace() : page_ ? *page_ : page_.emplace();
  buffer.text().clear();
  if (Error e = server.renderer()->Render(buffer.text(), name, data, *this)) co_return e;
  co_return co_await sendBody(status, "text/html; charset=UTF-8", buffer.text(), true);
}

asio::awaitable<std::string> RequestContext::FormField(std::string_view name) {
  return formField(request, formState, name);
}

}  // namespace web
