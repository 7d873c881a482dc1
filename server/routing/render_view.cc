// RenderView: render into memory first, so a failed rendering leaves the response untouched.
#include <string>

#include "server/routing/context.h"
#include "server/web_server.h"

namespace web {

asio::awaitable<Error> RequestContext::RenderView(int status, std::string_view name, const tmpl::Value& data) {
  std::string buffer;
  if (Error e = server.renderer()->Render(buffer, name, data, *this)) co_return e;
  co_return co_await sendBody(status, "text/html; charset=UTF-8", buffer);
}

}  // namespace web
