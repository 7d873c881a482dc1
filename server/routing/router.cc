#include "server/routing/router.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "server/routing/context.h"
#include "server/routing/server_answers.h"

namespace web {
namespace {

// The methods an allowed-methods text lists after "OPTIONS", in this order; others follow.
constexpr std::array<std::string_view, 10> kMethodOrder = {
    "CONNECT", "DELETE", "GET", "HEAD", "PATCH", "POST", "PROPFIND", "PUT", "TRACE", "REPORT"};

}  // namespace

// One node of the tree. A literal node matches its label; a parameter or wildcard node takes
// path bytes as a value. The routes are those whose pattern ends at this node.
struct Router::Node {
  enum class Kind { literal, param, wildcard };

  struct Route {
    std::string method;
    Handler handler;
    std::vector<std::string> paramNames;
  };

  Kind kind = Kind::literal;
  std::string label;                            // literal nodes only; empty at the root
  std::vector<std::unique_ptr<Node>> literals;  // children, with distinct first bytes
  std::unique_ptr<Node> param;
  std::unique_ptr<Node> wildcard;
  std::vector<Route> routes;                    // one per method
  std::string allowed;                          // allowed-methods text, set with the first route

  bool isLeaf() const { return literals.empty() && !param && !wildcard; }

  const Route* route(std::string_view method) const {
    for (const auto& r : routes)
      if (r.method == method) return &r;
    return nullptr;
  }

  // The literal node reached from this one by `bytes`, made where missing; a label that only
  // shares a prefix with `bytes` is split at the end of the shared part.
  Node* descend(std::string_view bytes) {
    Node* n = this;
    while (!bytes.empty()) {
      auto it = std::find_if(n->literals.begin(), n->literals.end(),
                             [&](const auto& c) { return c->label[0] == bytes[0]; });
      if (it == n->literals.end()) {
        n->literals.push_back(std::make_unique<Node>());
        n->literals.back()->label = std::string(bytes);
        return n->literals.back().get();
      }
      const std::string& label = (*it)->label;
      std::size_t k = static_cast<std::size_t>(
          std::mismatch(label.begin(), label.end(), bytes.begin(), bytes.end()).first - label.begin());
      if (k < label.size()) {
        auto mid = std::make_unique<Node>();
        mid->label = label.substr(0, k);
        (*it)->label.erase(0, k);
        mid->literals.push_back(std::move(*it));
        *it = std::move(mid);
      }
      n = it->get();
      bytes.remove_prefix(k);
    }
    return n;
  }

  Node* child(std::unique_ptr<Node> Node::*slot, Kind kind) {
    if (!(this->*slot)) {
      this->*slot = std::make_unique<Node>();
      (this->*slot)->kind = kind;
    }
    return (this->*slot).get();
  }

  void addRoute(std::string_view method, Handler handler, std::vector<std::string> names) {
    auto it = std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.method == method; });
    if (it != routes.end()) {
      it->handler = std::move(handler);
      it->paramNames = std::move(names);
    } else {
      routes.push_back({std::string(method), std::move(handler), std::move(names)});
    }
    allowed = "OPTIONS";
    for (std::string_view m : kMethodOrder)
      if (route(m)) allowed.append(", ").append(m);
    for (const auto& r : routes) {
      bool listed = r.method == "OPTIONS" ||
                    std::find(kMethodOrder.begin(), kMethodOrder.end(), r.method) != kMethodOrder.end();
      if (!listed) allowed.append(", ").append(r.method);
    }
  }
};

// The state of one lookup.
struct Router::Search {
  std::string_view method;
  RequestContext& ctx;
  const Node* fitted = nullptr;  // the first node met whose pattern fits but lacks the method
  bool stop = false;             // a wildcard fitted but lacked the method: look no further
};

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

namespace {

// One piece of a route pattern: a literal run of bytes, a parameter or the wildcard.
struct PatternPiece {
  enum class Kind { literal, param, wildcard };
  Kind kind;
  std::string_view text;  // the bytes of a literal, the name of a parameter
};

}  // namespace

void Router::addRoute(std::string_view method, std::string_view pattern, Handler handler) {
  std::string p(pattern);
  if (p.empty() || p[0] != '/') p.insert(0, "/");

  // The whole pattern is checked before the tree changes, so a refused pattern leaves no trace.
  std::vector<PatternPiece> pieces;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < p.size();) {
    std::size_t special = p.find_first_of(":*", i);
    if (special != i) pieces.push_back({PatternPiece::Kind::literal, std::string_view(p).substr(i, special - i)});
    if (special == std::string::npos) break;
    if (p[special] == ':') {
      std::size_t end = std::min(p.find('/', special), p.size());
      names.push_back(p.substr(special + 1, end - special - 1));
      pieces.push_back({PatternPiece::Kind::param, {}});
      i = end;
    } else {
      if (special + 1 != p.size()) throw std::invalid_argument("route pattern " + p + ": \"*\" must end it");
      names.emplace_back("*");
      pieces.push_back({PatternPiece::Kind::wildcard, {}});
      i = p.size();
    }
  }
  if (names.size() > kMaxParams)
    throw std::invalid_argument("route pattern " + p + ": more than " + std::to_string(kMaxParams) + " parameters");

  Node* n = root_.get();
  for (const PatternPiece& piece : pieces) {
    switch (piece.kind) {
      case PatternPiece::Kind::literal: n = n->descend(piece.text); break;
      case PatternPiece::Kind::param: n = n->child(&Node::param, Node::Kind::param); break;
      case PatternPiece::Kind::wildcard: n = n->child(&Node::wildcard, Node::Kind::wildcard); break;
    }
  }
  n->addRoute(method, std::move(handler), std::move(names));
}

// Walks on from `node`, whose own bytes are consumed, with `rest` of the path left and `depth`
// parameter values taken. Returns true once a route is chosen.
bool Router::search(const Node& node, std::string_view rest, std::size_t depth, Search& s) const {
  if (rest.empty() && !node.routes.empty()) {
    if (const Node::Route* r = node.route(s.method)) {
      s.ctx.handler = &r->handler;
      for (std::size_t i = 0; i < r->paramNames.size(); ++i) s.ctx.paramNames[i] = r->paramNames[i];
      s.ctx.paramCount = r->paramNames.size();
      return true;
    }
    if (!s.fitted) s.fitted = &node;
    if (node.kind == Node::Kind::wildcard) {
      s.stop = true;
      return false;
    }
  }
  auto& values = s.ctx.paramValues;
  if (!rest.empty()) {
    for (const auto& c : node.literals) {
      if (c->label[0] != rest[0]) continue;
      if (rest.starts_with(c->label) && search(*c, rest.substr(c->label.size()), depth, s)) return true;
      if (s.stop) return false;
      break;
    }
    if (node.param) {
      // A parameter that no pattern continues after takes the whole rest, "/" included.
      std::size_t len = node.param->isLeaf() ? rest.size() : std::min(rest.find('/'), rest.size());
      values[depth] = rest.substr(0, len);
      if (search(*node.param, rest.substr(len), depth + 1, s)) return true;
      values[depth] = {};
      if (s.stop) return false;
    }
  }
  if (node.wildcard) {
    values[depth] = rest;
    if (search(*node.wildcard, {}, depth + 1, s)) return true;
    values[depth] = {};
  }
  return false;
}

void Router::findRoute(std::string_view method, std::string_view path, RequestContext& ctx) const {
  Search s{method, ctx};
  if (search(*root_, path, 0, s)) return;
  if (!s.fitted) return;  // fits nothing: handleNotFound stays
  ctx.allowedMethods = s.fitted->allowed;
  ctx.handler = method == "OPTIONS" ? &optionsHandler() : &methodNotAllowedHandler();
}

}  // namespace web
