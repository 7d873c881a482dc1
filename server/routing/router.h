#pragma once
// The route table: a tree of shared pattern prefixes with literal, parameter and wildcard
// continuations.

#include <memory>
#include <string>
#include <string_view>

#include "server/routing/handler.h"

namespace web {

class RequestContext;

/// Routes by method and routed path.
///
/// Pattern syntax: every byte stands for itself (case-sensitive); ":name" is a parameter that
/// runs to the next "/" or the end of the pattern; "*" is the wildcard and ends the pattern.
class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  /// Adds a route ("/" put in front where missing, "" means "/") and recomputes the
  /// allowed-methods text of the pattern's path. Throws std::invalid_argument for a pattern
  /// with bytes after "*" or with more than kMaxParams parameters.
  void addRoute(std::string_view method, std::string_view pattern, Handler handler);
  /// Fills handler, params and allowedMethods of `ctx` for `method` and the routed `path`;
  /// allocates nothing, and parameter values are views into `path`.
  void findRoute(std::string_view method, std::string_view path, RequestContext& ctx) const;

 private:
  struct Node;
  struct Search;
  bool search(const Node& node, std::string_view rest, std::size_t depth, Search& s) const;
  std::unique_ptr<Node> root_;
};

}  // namespace web
