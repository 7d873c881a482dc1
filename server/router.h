#pragma once
// The route table: a tree of shared pattern prefixes with literal, parameter and wildcard
// continuations.

#include <memory>
#include <string>
#include <string_view>

#include "server/handler.h"

namespace web {

class RequestContext;

/// Routes by method and routed path.
class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  /// Adds a route; recomputes the allowed-methods text of the pattern's path.
  void addRoute(std::string_view method, std::string_view pattern, Handler handler);
  /// Fills handler, params and allowedMethods of `ctx` for `method` and the routed `path`.
  void findRoute(std::string_view method, std::string_view path, RequestContext& ctx) const;

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};

}  // namespace web
