#include "server/routing/context.h"

#include "logging/logger.h"
#include "server/routing/server_answers.h"
#include "server/web_server.h"

namespace web {

void TrackedResponse::writeStatus(int newStatus) {
  if (committed) {
    log_.warn("response already committed");
    return;
  }
  status = newStatus;
  writer.writeHeader(newStatus);
  committed = true;
}

asio::awaitable<WriteResult> TrackedResponse::writeBody(std::string_view bytes) {
  if (!committed) writeStatus(status);
  WriteResult r = co_await writer.write(bytes);
  bytesWritten += static_cast<std::int64_t>(r.n);
  co_return r;
}

asio::awaitable<WriteResult> TrackedResponse::writeFileBody(int fd, std::int64_t offset, std::size_t length) {
  if (!committed) writeStatus(status);
  WriteResult r = co_await writer.writeFile(fd, offset, length);
  bytesWritten += static_cast<std::int64_t>(r.n);
  co_return r;
}

RequestContext::RequestContext(WebServer& server, Request& request, ResponseWriter& writer)
    : server(server), request(request), response(writer, server.serverLog), handler(&notFoundHandler()) {}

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

asio::awaitable<Error> RequestContext::sendBody(int status, std::string_view contentType, std::string_view body) {
  if (response.headers().get("Content-Type").empty()) response.headers().set("Content-Type", contentType);
  response.writeStatus(status);
  WriteResult r = co_await response.writeBody(body);
  co_return r.error;
}

asio::awaitable<Error> RequestContext::SendText(int status, std::string_view text) {
  return sendBody(status, "text/plain; charset=UTF-8", text);
}

Error RequestContext::SendStatus(int status) {
  response.writeStatus(status);
  return {};
}

}  // namespace web
