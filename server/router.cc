// Placeholder route table: exact patterns only. Replaced by the prefix tree.
#include "server/router.h"

#include <vector>

#include "server/context.h"

namespace web {

struct Router::Tree {
  struct Route {
    std::string method, pattern;
    Handler handler;
  };
  std::vector<Route> routes;
};

Router::Router() : tree_(std::make_unique<Tree>()) {}
// Defined here, where Tree is complete, since unique_ptr needs the full type to delete it.
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

void Router::addRoute(std::string_view method, std::string_view pattern, Handler handler) {
  tree_->routes.push_back({std::string(method), std::string(pattern), std::move(handler)});
}

void Router::findRoute(std::string_view method, std::string_view path, RequestContext& ctx) const {
  // The scan runs on after a match, so of two equal routes the later wins; without a match
  // ctx.handler keeps its value. The pointer leads into routes, and a later addRoute may
  // invalidate it.
  for (const auto& r : tree_->routes)
    if (r.method == method && r.pattern == path) ctx.handler = &r.handler;
}

}  // namespace web
