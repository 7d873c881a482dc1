// Placeholder RenderView. Replaced with the template wiring.
#include "server/context.h"

namespace web {

asio::awaitable<Error> RequestContext::RenderView(int, std::string_view name, const tmpl::Value&) {
  co_return Error("template: \"" + std::string(name) + "\" is undefined");
}

}  // namespace web
