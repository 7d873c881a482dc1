// Placeholder form reader: the query only. Replaced by the form reader.
#include "server/context.h"

namespace web {

asio::awaitable<std::string> RequestContext::FormField(std::string_view name) {
  co_return std::string(queryValues().get(name));
}

}  // namespace web
