#pragma once
// The per-request context handed to every handler.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "server/forms/urlencoded.h"
#include "server/http1/error.h"
#include "server/http1/request.h"
#include "server/http1/response_writer.h"
#include "server/routing/handler.h"
#include "server/routing/render_buffer.h"
#include "server/routing/tracked_response.h"

namespace tmpl {
class Value;
}

namespace web {

class Renderer;
struct FormState;

/// What a request's context needs of the server that received it.
class RequestHost {
 public:
  /// The renderer that RenderView uses; null while none is installed.
  virtual const Renderer* renderer() const = 0;
  /// The server's levelled logger.
  virtual const logging::Logger& logger() const = 0;

 protected:
  ~RequestHost() = default;
};

/// Most parameters a route pattern holds.
inline constexpr std::size_t kMaxParams = 8;

/// Everything that belongs to one request while it is served.
class RequestContext {
 public:
  RequestContext(RequestHost& server, Request& request, ResponseWriter& writer);
  ~RequestContext();
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  RequestHost& server;
  Request& request;
  TrackedResponse response;
  std::array<std::string_view, kMaxParams> paramNames{};
  std::array<std::string_view, kMaxParams> paramValues{};
  std::size_t paramCount = 0;
  const Handler* handler;               ///< chosen by findRoute; handleNotFound until then
  std::string_view allowedMethods;      ///< set for the 405 and OPTIONS outcomes only

  /// The query parameters: the raw query, looked up in place at each call to get or has.
  const UrlValues& queryValues();

  /// The value of parameter `name` of the matched route, or an empty text.
  std::string_view PathParam(std::string_view name) const;
  /// Sets Content-Type where none is set, commits `status`, writes `body` in one write (held:
  /// through writeHeldBody, the caller keeping `body` while the writer holds it).
  asio::awaitable<Error> sendBody(int status, std::string_view contentType, std::string_view body, bool held = false);
  /// sendBody with "text/plain; charset=UTF-8" and exactly the bytes of `text`.
  asio::awaitable<Error> SendText(int status, std::string_view text);
  /// Commits `status` with no body; always succeeds.
  Error SendStatus(int status);
  /// Renders template `name` with `data` into memory, then answers with it as HTML. A page
  /// that would go out at once is held, and leaves with what follows it, or with the end of the
  /// answer when the handler has ended (endHeldPage).
  asio::awaitable<Error> RenderView(int status, std::string_view name, const tmpl::Value& data);
  /// The handler has ended: a page that RenderView holds goes out with the end of the answer.
  /// Returns that send's failure.
  asio::awaitable<Error> endHeldPage() { return response.endHeld(); }
  /// The first value of form field `name` from the body and the query; empty when absent.
  asio::awaitable<std::string> FormField(std::string_view name);

  /// Per-request state of the form reader (owned by FormField).
  std::shared_ptr<FormState> formState;

 private:
  std::optional<UrlValues> query_;
  /// The last page rendered, kept while the writer holds it: the chain sends it before the
  /// request ends, except after a fault, which ends the connection without sending more.
  std::optional<RenderBuffer> page_;
};

}  // namespace web
